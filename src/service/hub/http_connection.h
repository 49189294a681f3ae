#pragma once
// Serves one accepted connection: reads requests, routes them and writes the
// responses, until the client or the protocol ends the connection.

#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "service/hub/route_table.h"

namespace zorvent::hub {

// Run it on an executor of its own (a strand): its timers and reads must not
// run at the same time.
asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket,
                                       std::shared_ptr<const RouteTable> routes);

}  // namespace zorvent::hub
