#pragma once
// Accepts connections for as long as the listener lives and serves each in a
// task of its own.

#include <chrono>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "service/hub/route_table.h"

namespace zorvent::hub {

inline constexpr std::chrono::seconds ACCEPT_ERROR_PAUSE{1};

// Applied to every accepted socket before it is served (the Windows build
// makes it uninheritable, so that a launched child never holds a client's
// connection open).
using PrepareSocket = void (*)(asio::ip::tcp::socket&);

// Returns only when the local address of an accepted connection cannot be
// read; the listener is closed then.
asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor& acceptor,
                                  std::shared_ptr<const RouteTable> routes,
                                  PrepareSocket prepare_socket);

}  // namespace zorvent::hub
