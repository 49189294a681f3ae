/*
 * Runs the control API on the current executor: opens the loopback listener into an acceptor,
 * builds the route table from the endpoint handlers and runs the accept loop, which waits on the
 * listener's event.
 */
#include "service/hub/serve_hub.h"

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include "service/hub/accept_loop.h"
#include "service/hub/endpoint_handlers.h"
#include "service/hub/listener.h"
#include "service/hub/route_table.h"

namespace zorvent::hub {

asio::awaitable<void> serve_hub() {
  asio::ip::tcp::acceptor acceptor(co_await asio::this_coro::executor);
  asio::windows::object_handle connection_ready = open_listener(acceptor);
  const auto routes = make_route_table(EndpointHandlers{handle_start, handle_stop, handle_logs});
  co_await accept_loop(acceptor, routes, wait_until_signalled(connection_ready), prepare_accepted_socket);
}

}  // namespace zorvent::hub
