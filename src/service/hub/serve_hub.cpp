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
  open_listener(acceptor);
  const auto routes = make_route_table(EndpointHandlers{handle_start, handle_stop, handle_logs});
  co_await accept_loop(acceptor, routes, make_uninheritable);
}

}  // namespace zorvent::hub
