#include "service/hub/listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

#include "service/hub/fatal_error.h"
#include "service/hub/system_error_text.h"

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
  if (error != WSAEPROTOTYPE && error != WSAEINVAL) fail_listener(INVALID_SOCKET, error);
  // Systems before Windows 7 SP1 do not know WSA_FLAG_NO_HANDLE_INHERIT.
  socket = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (socket == INVALID_SOCKET) fail_listener(INVALID_SOCKET, WSAGetLastError());
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0)) {
    fail_listener(socket, GetLastError());
  }
  return socket;
}

}  // namespace

void open_listener(asio::ip::tcp::acceptor& acceptor) {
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

  sockaddr_storage bound{};
  int bound_size = sizeof bound;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0) {
    fail_listener(socket, WSAGetLastError());
  }
  if (bound.ss_family != AF_INET && bound.ss_family != AF_INET6) {
    fail_listener(socket, WSAEAFNOSUPPORT);
  }
}

void make_uninheritable(asio::ip::tcp::socket& socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket.native_handle())), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace zorvent::hub
