#pragma once
// The loopback listening socket of the control API.

#include <array>
#include <cstdint>

#include <asio/ip/tcp.hpp>
#include <asio/windows/object_handle.hpp>

#include "service/hub/accept_loop.h"

namespace zorvent::hub {

struct ListenAddress {
  std::array<std::uint8_t, 4> ipv4;
  std::uint16_t port;
};

// Reachable from this machine only.
inline constexpr ListenAddress LISTEN_ADDRESS{{127, 0, 0, 1}, 47890};
inline constexpr int LISTEN_BACKLOG = 128;

// Creates the socket by hand (never inheritable, no socket option touched),
// binds LISTEN_ADDRESS, listens and hands the socket to `acceptor`. Returns
// the event that is signalled when a connection waits to be accepted. Any
// failure is fatal: "error binding to 127.0.0.1:47890: error creating server
// listener: <system text> (os error N)".
asio::windows::object_handle open_listener(asio::ip::tcp::acceptor& acceptor);

// The accept loop's wait, on the event that open_listener returned.
WaitForConnection wait_until_signalled(asio::windows::object_handle& connection_ready);

// Readies an accepted socket for the runtime: uninheritable, so that a
// launched child never holds a client's connection open, and free of the
// listener's event association, which accept() hands down.
void prepare_accepted_socket(asio::ip::tcp::socket& socket);

}  // namespace zorvent::hub
