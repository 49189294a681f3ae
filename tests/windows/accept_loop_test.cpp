// The accept loop and HTTP layer on Windows sockets (IOCP), in process.
#include "service/hub/accept_loop.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "service/hub/expected_digest.h"
#include "service/hub/listener.h"

namespace zorvent::hub {
namespace {

using asio::ip::tcp;

// Binds the service's own address: run it in a private network namespace.
TEST(AcceptLoop, ServesPingOverWindowsSockets) {
  // The server context runs on the two threads started below, so the accept loop and its
  // connections are served from two threads at once.
  asio::io_context server;
  tcp::acceptor acceptor(server);
  asio::windows::object_handle connection_ready = open_listener(acceptor);
  // The port is read back after open_listener, so the client connects wherever the listener was
  // actually bound.
  const unsigned short port = acceptor.local_endpoint().port();
  // All three handlers answer with an empty body; the test only checks that a ping reply starts
  // with a 200 status line and ends with EXPECTED_DIGEST.
  auto routes = make_route_table(EndpointHandlers{
      [](StartParams) { return text_response(200, TEXT_UTF8, ""); },
      [] { return text_response(200, TEXT_UTF8, ""); },
      [] { return text_response(200, "text/plain", ""); },
  });
  asio::co_spawn(server, accept_loop(acceptor, routes, wait_until_signalled(connection_ready), prepare_accepted_socket),
                 asio::detached);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&server] { server.run(); });

  asio::io_context client;
  tcp::socket socket(client);
  socket.connect({asio::ip::address_v4::loopback(), port});
  // Connection: close makes the server end the connection after replying, so the read below runs
  // to end of stream and its end-of-file error is expected and left unchecked.
  asio::write(socket, asio::buffer(std::string_view("GET /ping HTTP/1.1\r\nConnection: close\r\n\r\n")));
  std::string reply;
  std::error_code error;
  asio::read(socket, asio::dynamic_buffer(reply), error);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
  EXPECT_TRUE(reply.ends_with(std::string(EXPECTED_DIGEST))) << reply;

  // stop makes both run calls return; without it the pending accept keeps them running and the
  // joins never finish.
  server.stop();
  for (auto& thread : threads) thread.join();
}

TEST(AcceptLoop, AcceptedSocketsAreNotInheritable) {
  asio::io_context context;
  // Port 0 lets the system choose a free port, and the synchronous connect completes against the
  // listen backlog before accept is called.
  tcp::acceptor acceptor(context, {asio::ip::address_v4::loopback(), 0});
  tcp::socket client(context);
  client.connect(acceptor.local_endpoint());
  tcp::socket accepted = acceptor.accept();
  const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<SOCKET>(accepted.native_handle()));

  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(handle, &flags));
  // This precondition must hold first; otherwise the check below would pass even if
  // prepare_accepted_socket did nothing.
  ASSERT_NE(flags & HANDLE_FLAG_INHERIT, 0u) << "the runtime's own sockets start inheritable";
  prepare_accepted_socket(accepted);
  ASSERT_TRUE(GetHandleInformation(handle, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

}  // namespace
}  // namespace zorvent::hub
