#pragma once
// Accepts connections for as long as the listener lives and serves each in a
// task of its own.

#include <chrono>
#include <functional>
#include <memory>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "service/hub/route_table.h"

namespace zorvent::hub {

inline constexpr std::chrono::seconds ACCEPT_ERROR_PAUSE{1};

// Applied to every accepted socket before it is served (the Windows build
// makes it uninheritable, so that a launched child never holds a client's
// connection open).
using PrepareSocket = void (*)(asio::ip::tcp::socket&);

// Waits until the listener has a connection to accept, or fails.
using WaitForConnection = std::function<asio::awaitable<std::error_code>()>;

// Readiness through the runtime's own reactor (what Linux and the tests use).
WaitForConnection wait_until_readable(asio::ip::tcp::acceptor& acceptor);

// Waits for readiness, then accepts without blocking: the socket is created
// only at accept time, not ahead of it (as an overlapped accept would), so
// `prepare_socket` sees it before any child launch could inherit it.
// Returns only when the local address of an accepted connection cannot be
// read; the listener is closed then.
asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor& acceptor,
                                  std::shared_ptr<const RouteTable> routes,
                                  WaitForConnection wait_for_connection,
                                  PrepareSocket prepare_socket);

}  // namespace zorvent::hub
