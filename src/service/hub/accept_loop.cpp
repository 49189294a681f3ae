/*
 * Runs the listener's accept cycle as a coroutine. Each pass awaits the supplied readiness wait,
 * then accepts without blocking. Failures either retry at once or pause first. An accepted socket
 * goes to `prepare_socket`, has Nagle turned off, and is served by serve_connection on a strand of
 * its own, sharing the route table pointer. The loop ends only when an accepted socket's local
 * address cannot be read.
 */
#include "service/hub/accept_loop.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "service/hub/http_connection.h"
#include "service/hub/use_tuple.h"

namespace zorvent::hub {
namespace {

// Errors that concern one connection only: accept the next one at once.
bool is_per_connection_error(const std::error_code& error) {
  return error == asio::error::connection_aborted || error == asio::error::connection_reset ||
         error == asio::error::connection_refused;
}

// Readiness can be signalled while a non-blocking accept still finds nothing queued; such a pass
// simply waits again.
bool is_would_block(const std::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

}  // namespace

WaitForConnection wait_until_readable(asio::ip::tcp::acceptor& acceptor) {
  return [&acceptor]() -> asio::awaitable<std::error_code> {
    auto [error] = co_await acceptor.async_wait(asio::ip::tcp::acceptor::wait_read, use_tuple);
    co_return error;
  };
}

asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor& acceptor,
                                  std::shared_ptr<const RouteTable> routes,
                                  WaitForConnection wait_for_connection,
                                  PrepareSocket prepare_socket) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  std::error_code ignored;
  // Non-blocking mode makes the accept below return would_block instead of stalling the executor
  // when nothing is queued; a failure to set it is ignored.
  acceptor.non_blocking(true, ignored);
  for (;;) {
    std::error_code error = co_await wait_for_connection();
    asio::ip::tcp::socket socket(executor);
    // Accept runs only after a successful wait, so a wait error falls through to the same
    // classification as an accept error.
    if (!error) acceptor.accept(socket, error);
    if (error) {
      if (is_would_block(error) || is_per_connection_error(error)) continue;
      // Something beyond one connection (out of descriptors, say): give the
      // system a moment instead of spinning on the same failure.
      pause.expires_after(ACCEPT_ERROR_PAUSE);
      co_await pause.async_wait(use_tuple);
      continue;
    }
    if (prepare_socket != nullptr) prepare_socket(socket);
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    std::error_code address_error;
    socket.local_endpoint(address_error);
    if (address_error) {
      socket.close(ignored);
      acceptor.close(ignored);
      co_return;
    }
    // Detached: the loop never waits for a connection, and each one runs on its own strand of the
    // same executor.
    asio::co_spawn(asio::make_strand(executor), serve_connection(std::move(socket), routes),
                   asio::detached);
  }
}

}  // namespace zorvent::hub
