// The HTTP/1 surface end to end over real loopback sockets.
#include "service/hub/http_connection.h"

#include <gtest/gtest.h>

#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include "service/hub/accept_loop.h"
#include "service/hub/expected_digest.h"

namespace zorvent::hub {
namespace {

using asio::ip::tcp;

// Starts the real accept loop on a loopback port with two server threads, while tests drive
// blocking client sockets owned by a second io_context that nothing runs, so every client call
// completes synchronously.
class HttpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    acceptor_.open(tcp::v4());
    // Binding to port 0 lets the operating system choose a free port, which is read back into
    // port_ for connect().
    acceptor_.bind({asio::ip::address_v4::loopback(), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // The start handler echoes path|arg so a test sees what the body decoded to, stop answers
    // empty, and logs returns a fixed multi-line body whose content type has no charset.
    auto routes = make_route_table(EndpointHandlers{
        [](StartParams params) { return text_response(200, TEXT_UTF8, params.path + "|" + params.arg); },
        [] { return text_response(200, TEXT_UTF8, ""); },
        [] { return text_response(200, "text/plain", "a\n\nb\n"); },
    });
    asio::co_spawn(server_, accept_loop(acceptor_, routes, wait_until_readable(acceptor_), nullptr), asio::detached);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { server_.run(); });
  }
  void TearDown() override {
    // Stopping makes run() return in both threads; without it the joins would block forever.
    // Joining has to finish before the context and acceptor members are destroyed.
    server_.stop();
    for (auto& thread : threads_) thread.join();
  }

  tcp::socket connect() {
    tcp::socket socket(client_);
    socket.connect({asio::ip::address_v4::loopback(), port_});
    return socket;
  }

  static void send(tcp::socket& socket, std::string_view bytes) {
    asio::write(socket, asio::buffer(bytes));
  }

  // parsed stays false when the head or body could not be read, which tells a missing reply apart
  // from one with an empty body.
  struct Reply {
    std::string head;  // status line and header lines, CRLF-separated, without the empty line
    std::string body;
    bool parsed = false;
  };

  // Reads one response, its length taken from content-length.
  static Reply read_reply(tcp::socket& socket, std::string& pending) {
    Reply reply;
    std::error_code error;
    // read_until may read past the head, and pending may already hold bytes from an earlier call.
    // head_end is the index just after the blank line: for "HTTP/1.1 200 OK\r\n\r\n" it is 19, so
    // head keeps the first 15 bytes.
    const std::size_t head_end = asio::read_until(socket, asio::dynamic_buffer(pending), "\r\n\r\n", error);
    if (error) return reply;
    reply.head = pending.substr(0, head_end - 4);
    pending.erase(0, head_end);
    // The search matches only the lowercase name; 16 is the length of "content-length: ", and
    // stoul stops at the following CR. Without the field the body length is 0.
    const std::size_t at = reply.head.find("content-length: ");
    const std::size_t length = at == std::string::npos ? 0 : std::stoul(reply.head.substr(at + 16));
    // Only the missing bytes are read, since part or all of the body may have arrived together
    // with the head.
    if (pending.size() < length) {
      asio::read(socket, asio::dynamic_buffer(pending), asio::transfer_exactly(length - pending.size()), error);
      if (error) return reply;
    }
    reply.body = pending.substr(0, length);
    // Bytes after this body stay in pending, so pipelined responses that arrived in one read are
    // kept for the next call.
    pending.erase(0, length);
    reply.parsed = true;
    return reply;
  }

  Reply exchange(tcp::socket& socket, std::string_view request) {
    send(socket, request);
    // A fresh buffer means bytes beyond the first response are dropped, so this suits only one
    // response per request.
    std::string pending;
    return read_reply(socket, pending);
  }

  // True when the server has closed the connection (nothing more arrives).
  static bool closed_by_server(tcp::socket& socket) {
    char byte;
    std::error_code error;
    // Blocks while the connection stays open and silent, so it is only called where a close is
    // expected.
    socket.read_some(asio::buffer(&byte, 1), error);
    return error == asio::error::eof || error == asio::error::connection_reset;
  }

  static std::vector<std::string> header_names(const std::string& head) {
    std::vector<std::string> names;
    // The first CRLF ends the status line; each later line yields the text up to its colon, so
    // "HTTP/1.1 200 OK\r\ndate: x" gives {"date"}.
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos) {
      const std::size_t start = line + 2;
      names.push_back(head.substr(start, head.find(':', start) - start));
      line = head.find("\r\n", start);
    }
    return names;
  }

  asio::io_context server_;
  asio::io_context client_;
  tcp::acceptor acceptor_{server_};
  unsigned short port_ = 0;
  std::vector<std::thread> threads_;
};

TEST_F(HttpServer, Http11RejectionHasExactHeadAndKeepsTheConnection) {
  tcp::socket socket = connect();
  const Reply reply = exchange(socket, "GET /nothing-here HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(reply.parsed);
  EXPECT_TRUE(reply.head.starts_with("HTTP/1.1 405 Method Not Allowed\r\n")) << reply.head;
  // The header order is exact, and 23 is the length of "HTTP method not allowed".
  EXPECT_EQ(header_names(reply.head), (std::vector<std::string>{"content-type", "content-length", "date"}));
  EXPECT_NE(reply.head.find("content-type: text/plain; charset=utf-8\r\ncontent-length: 23\r\ndate: "),
            std::string::npos);
  // The value is measured as everything after "date: " (6 bytes), so date must be the last header
  // and its value exactly 29 bytes.
  EXPECT_EQ(reply.head.size() - reply.head.find("date: ") - 6, 29u);
  EXPECT_EQ(reply.body, "HTTP method not allowed");

  // A second answer on the same socket shows that a 405 leaves the HTTP/1.1 connection open.
  const Reply second = exchange(socket, "GET /ping HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(second.head.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(second.body, EXPECTED_DIGEST);
}

TEST_F(HttpServer, Http10ClosesUnlessKeepAliveIsAsked) {
  tcp::socket plain = connect();
  const Reply reply = exchange(plain, "GET /ping HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(reply.head.starts_with("HTTP/1.0 200 OK\r\n"));
  EXPECT_EQ(reply.head.find("connection:"), std::string::npos);
  EXPECT_EQ(reply.body, EXPECTED_DIGEST);
  EXPECT_TRUE(closed_by_server(plain));

  tcp::socket kept = connect();
  // An explicit keep-alive is echoed back, and the same socket then serves a second 1.0 request.
  const Reply first = exchange(kept, "GET /ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_NE(first.head.find("\r\nconnection: keep-alive"), std::string::npos);
  const Reply second = exchange(kept, "GET /logs HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(second.body, "a\n\nb\n");
  EXPECT_NE(second.head.find("content-type: text/plain\r\n"), std::string::npos);
}

TEST_F(HttpServer, ConnectionCloseIsHonoured) {
  tcp::socket socket = connect();
  const Reply reply = exchange(socket, "GET /ping HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.body, EXPECTED_DIGEST);
  EXPECT_TRUE(closed_by_server(socket));
}

TEST_F(HttpServer, PipelinedRequestsAreAnsweredInOrder) {
  tcp::socket socket = connect();
  // Three requests go out in one write, and the POST carries exactly 5 body bytes. The third reply
  // being the logs body shows those bytes were skipped rather than parsed as part of a method
  // "helloGET".
  send(socket, "GET /ping HTTP/1.1\r\n\r\nPOST /stop HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET /logs HTTP/1.1\r\n\r\n");
  std::string pending;
  EXPECT_EQ(read_reply(socket, pending).body, EXPECTED_DIGEST);
  const Reply stop = read_reply(socket, pending);
  EXPECT_TRUE(stop.head.starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(stop.body, "");
  EXPECT_EQ(read_reply(socket, pending).body, "a\n\nb\n");
}

TEST_F(HttpServer, MalformedHeadsAreAnsweredAndClosed) {
  std::string many_fields = "GET /ping HTTP/1.1\r\n";
  for (int i = 0; i < 101; ++i) many_fields += "X-" + std::to_string(i) + ": v\r\n";
  many_fields += "\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {many_fields, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"GET /" + std::string(65534, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 URI Too Long\r\n"},
      {"GET /ping HTTP/3.0\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
  };
  // Each case uses its own connection because every one of these errors closes it.
  for (const auto& [request, status_line] : cases) {
    tcp::socket socket = connect();
    const Reply reply = exchange(socket, request);
    EXPECT_TRUE(reply.head.starts_with(status_line)) << reply.head;
    EXPECT_EQ(header_names(reply.head), (std::vector<std::string>{"content-length", "date"}));
    EXPECT_NE(reply.head.find("content-length: 0"), std::string::npos);
    EXPECT_TRUE(closed_by_server(socket));
  }
}

TEST_F(HttpServer, StartBodiesArriveWithLengthOrChunked) {
  tcp::socket socket = connect();
  const Reply length = exchange(socket,
      "POST /start HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 24\r\n\r\n"
      R"({"path":"p","arg":"a b"})");
  EXPECT_EQ(length.body, "p|a b");
  // Two chunks of 4 and 5 bytes, the second carrying an extension, then the last chunk and a
  // trailer field; together the chunks form ["x","y"].
  const Reply chunked = exchange(socket,
      "POST /start HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "4\r\n[\"x\"\r\n5;ext=1\r\n,\"y\"]\r\n0\r\nTrailer: t\r\n\r\n");
  EXPECT_EQ(chunked.body, "x|y");
}

TEST_F(HttpServer, ExpectContinueGetsTheInterimResponseBeforeTheBodyIsRead) {
  tcp::socket socket = connect();
  // Only the head goes out, declaring a 9-byte body, and the body is sent after the interim
  // response arrives.
  send(socket, "POST /start HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 9\r\n\r\n");
  std::string pending;
  asio::read_until(socket, asio::dynamic_buffer(pending), "\r\n\r\n");
  EXPECT_EQ(pending, "HTTP/1.1 100 Continue\r\n\r\n");
  pending.clear();
  send(socket, R"(["a","b"])");
  EXPECT_EQ(read_reply(socket, pending).body, "a|b");
}

TEST_F(HttpServer, RefusedMediaTypeLeavesTheBodyUnreadAndTheConnectionUsable) {
  tcp::socket socket = connect();
  const Reply refused = exchange(socket,
      "POST /start HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\n[\"a\",\"b\"]");
  EXPECT_TRUE(refused.head.starts_with("HTTP/1.1 415 Unsupported Media Type\r\n"));
  EXPECT_EQ(refused.body, "The request's content-type is not supported");
  // This answer shows the 9 unread body bytes were not taken as the start of the next request.
  EXPECT_EQ(exchange(socket, "GET /ping HTTP/1.1\r\n\r\n").body, EXPECTED_DIGEST);
}

TEST_F(HttpServer, BodyFaultsAreBodyReadRejectionsAndCloseTheConnection) {
  struct Case { std::string request; bool shut_down_sending; std::string body; };
  // The first request sends 4 of 10 declared bytes, the second has a size line without hex digits,
  // and the third has 3 data bytes followed by 'd' where the CR belongs.
  const Case cases[] = {
      {"POST /start HTTP/1.1\r\nContent-Length: 10\r\n\r\n[\"a\"", true,
       "Request body read error: error reading a body from connection: end of file before message length reached"},
      {"POST /start HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
       "Request body read error: error reading a body from connection: Invalid chunk size line: missing size digit"},
      {"POST /start HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd", false,
       "Request body read error: error reading a body from connection: Invalid chunk body CR"},
  };
  for (const Case& c : cases) {
    tcp::socket socket = connect();
    send(socket, c.request);
    // Without the shutdown the server would keep waiting for the remaining 6 bytes instead of
    // seeing end of file.
    if (c.shut_down_sending) socket.shutdown(tcp::socket::shutdown_send);
    std::string pending;
    const Reply reply = read_reply(socket, pending);
    EXPECT_TRUE(reply.head.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply.head;
    EXPECT_EQ(reply.body, c.body);
    EXPECT_TRUE(closed_by_server(socket));
  }
}

TEST_F(HttpServer, OversizedStartBodyIs413AndCloses) {
  tcp::socket declared = connect();
  // 1048577 is one byte over the limit, so the declared length alone is refused and no body is
  // sent.
  const Reply reply = exchange(declared, "POST /start HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n");
  EXPECT_TRUE(reply.head.starts_with("HTTP/1.1 413 Payload Too Large\r\n")) << reply.head;
  EXPECT_NE(reply.head.find("content-type: text/plain; charset=utf-8"), std::string::npos);
  EXPECT_EQ(reply.body, "Request body is larger than the limit of 1048576 bytes");
  EXPECT_TRUE(closed_by_server(declared));

  tcp::socket chunked = connect();
  send(chunked, "POST /start HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
  // The size line "10000" is hex for 0x10000. Sixteen such chunks reach exactly 1048576 bytes, and
  // the 17th passes the limit.
  const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  std::error_code error;
  // Writing stops at the first error because the server may answer and close before all chunks are
  // taken.
  for (int i = 0; i < 17 && !error; ++i) asio::write(chunked, asio::buffer(chunk), error);
  std::string pending;
  EXPECT_TRUE(read_reply(chunked, pending).head.starts_with("HTTP/1.1 413 "));
}

TEST_F(HttpServer, AnIdleClientDoesNotDelayAnother) {
  tcp::socket idle = connect();
  send(idle, "GET /pi");  // never finished
  // The second connection is answered while the first still holds an unfinished request line.
  tcp::socket active = connect();
  EXPECT_EQ(exchange(active, "GET /ping HTTP/1.1\r\n\r\n").body, EXPECTED_DIGEST);
}

}  // namespace
}  // namespace zorvent::hub
