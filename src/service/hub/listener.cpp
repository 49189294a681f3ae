/*
 * Creates the service's IPv4 listening socket directly with Winsock and hands it to an asio
 * acceptor. Incoming connections are then reported through a Windows event rather than through the
 * acceptor's own readiness. open_listener must run first: it returns the event handle that
 * wait_until_signalled waits on, and each socket accepted afterwards goes through
 * prepare_accepted_socket. Every setup failure ends in fatal_error with the address and the system
 * error text, closing the socket first when one exists.
 */
#include "service/hub/listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

#include "service/hub/fatal_error.h"
#include "service/hub/system_error_text.h"
#include "service/hub/use_tuple.h"

namespace zorvent::hub {
namespace {

std::string address_text() {
  const auto& ip = LISTEN_ADDRESS.ipv4;
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]) + ":" + std::to_string(LISTEN_ADDRESS.port);
}

[[noreturn]] void fail_listener(SOCKET socket, unsigned long code) {
  if (socket != INVALID_SOCKET) closesocket(socket);
  fatal_error("error binding to " + address_text() +
              ": error creating server listener: " + os_error_text(code));
}

void start_winsock_once() {
  // A function-local static runs WSAStartup once per process, even when first calls happen at the
  // same time.
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  (void)started;  // a failure shows up as the socket creation's error
}

SOCKET create_uninheritable_socket() {
  SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket != INVALID_SOCKET) return socket;
  const int error = WSAGetLastError();
  // Only these two errors are taken to mean the flag is unknown; any other error is fatal at once.
  if (error != WSAEPROTOTYPE && error != WSAEINVAL) fail_listener(INVALID_SOCKET, error);
  // Systems before Windows 7 SP1 do not know WSA_FLAG_NO_HANDLE_INHERIT.
  socket = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (socket == INVALID_SOCKET) fail_listener(INVALID_SOCKET, WSAGetLastError());
  // The fallback socket is made uninheritable afterwards, so in either case child processes do not
  // get the listener.
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0)) {
    fail_listener(socket, GetLastError());
  }
  return socket;
}

}  // namespace

asio::windows::object_handle open_listener(asio::ip::tcp::acceptor& acceptor) {
  start_winsock_once();
  const SOCKET socket = create_uninheritable_socket();

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(LISTEN_ADDRESS.port);
  std::memcpy(&address.sin_addr, LISTEN_ADDRESS.ipv4.data(), 4);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail_listener(socket, WSAGetLastError());
  }
  if (listen(socket, LISTEN_BACKLOG) != 0) fail_listener(socket, WSAGetLastError());
  u_long non_blocking = 1;
  if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0) fail_listener(socket, WSAGetLastError());

  std::error_code error;
  acceptor.assign(asio::ip::tcp::v4(), socket, error);
  if (error) fail_listener(socket, static_cast<unsigned long>(error.value()));
  // Readiness comes as an event rather than through the runtime's select()
  // reactor, which does not report a listener's readiness under Wine.
  const HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (ready == nullptr) fail_listener(socket, GetLastError());
  asio::windows::object_handle connection_ready(acceptor.get_executor(), ready);
  // WSAEventSelect also puts the socket in non-blocking mode and signals the event when a
  // connection can be accepted.
  if (WSAEventSelect(socket, ready, FD_ACCEPT) != 0) fail_listener(socket, WSAGetLastError());

  sockaddr_storage bound{};
  int bound_size = sizeof bound;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0) {
    fail_listener(socket, WSAGetLastError());
  }
  if (bound.ss_family != AF_INET && bound.ss_family != AF_INET6) {
    fail_listener(socket, WSAEAFNOSUPPORT);
  }
  return connection_ready;
}

WaitForConnection wait_until_signalled(asio::windows::object_handle& connection_ready) {
  // The lambda holds connection_ready by reference, so the handle must outlive every wait the
  // lambda starts.
  return [&connection_ready]() -> asio::awaitable<std::error_code> {
    auto [error] = co_await connection_ready.async_wait(use_tuple);
    co_return error;
  };
}

void prepare_accepted_socket(asio::ip::tcp::socket& socket) {
  const SOCKET handle = static_cast<SOCKET>(socket.native_handle());
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
  // An accepted socket takes on the listener's WSAEventSelect association, which must be cancelled
  // before FIONBIO can make the socket blocking again, so these two calls have to stay in this
  // order.
  WSAEventSelect(handle, nullptr, 0);
  u_long blocking = 0;  // the runtime's overlapped I/O expects the default mode
  ioctlsocket(handle, FIONBIO, &blocking);
}

}  // namespace zorvent::hub
