#pragma once
// The loopback listening socket of the control API.

#include <array>
#include <cstdint>

#include <asio/ip/tcp.hpp>

namespace zorvent::hub {

struct ListenAddress {
  std::array<std::uint8_t, 4> ipv4;
  std::uint16_t port;
};

// Reachable from this machine only.
inline constexpr ListenAddress LISTEN_ADDRESS{{127, 0, 0, 1}, 47890};
inline constexpr int LISTEN_BACKLOG = 128;

// Creates the socket by hand (never inheritable, no socket option touched),
// binds LISTEN_ADDRESS, listens and hands the socket to `acceptor`. Any
// failure is fatal: "error binding to 127.0.0.1:47890: error creating server
// listener: <system text> (os error N)".
void open_listener(asio::ip::tcp::acceptor& acceptor);

// Keeps a launched child from inheriting an accepted connection.
void make_uninheritable(asio::ip::tcp::socket& socket);

}  // namespace zorvent::hub
