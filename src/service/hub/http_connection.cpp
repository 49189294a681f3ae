#include "service/hub/http_connection.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "service/hub/chunked_body.h"
#include "service/hub/http1_response.h"
#include "service/hub/http_date.h"
#include "service/hub/http_request_parser.h"
#include "service/hub/use_tuple.h"

namespace zorvent::hub {
namespace {

using asio::ip::tcp;
constexpr std::size_t READ_CHUNK = 16 * 1024;

// Appends what the socket has to `buffer`; an end of input is an error here.
asio::awaitable<std::error_code> read_more(tcp::socket& socket, std::string& buffer) {
  const std::size_t old_size = buffer.size();
  buffer.resize(old_size + READ_CHUNK);
  auto [error, count] =
      co_await socket.async_read_some(asio::buffer(buffer.data() + old_size, READ_CHUNK), use_tuple);
  buffer.resize(old_size + count);
  co_return error;
}

asio::awaitable<std::error_code> write_all(tcp::socket& socket, std::string_view bytes) {
  auto [error, count] = co_await asio::async_write(socket, asio::buffer(bytes), use_tuple);
  co_return error;
}

// Closes after a last response without resetting it away: unread input at
// close time makes TCP send a reset, which can destroy the response before
// the client has read it. So the sending side is shut first and the rest of
// the input drained, for a bounded time.
asio::awaitable<void> close_after_response(tcp::socket& socket) {
  std::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  asio::steady_timer deadline(co_await asio::this_coro::executor, std::chrono::seconds(1));
  deadline.async_wait([&socket](std::error_code error) {
    if (!error) socket.cancel();
  });
  std::string sink;
  for (std::size_t drained = 0; drained < MAX_HEAD_BYTES; drained += sink.size()) {
    sink.clear();
    if (co_await read_more(socket, sink)) break;
  }
  deadline.cancel();
  socket.close(ignored);
}

// The body of one HTTP/1 request, read from the connection only when asked.
class Http1Body final : public BodyReader {
 public:
  Http1Body(tcp::socket& socket, std::string& buffer, const ParsedHead& head)
      : socket_(socket),
        buffer_(buffer),
        framing_(head.framing),
        remaining_(head.framing.length),
        expect_continue_(head.expect_continue),
        finished_(head.framing.kind == BodyFraming::Kind::none) {}

  asio::awaitable<BodyRead> read_all(std::size_t limit) override {
    if (framing_.kind == BodyFraming::Kind::length && framing_.length > limit) {
      broken_ = true;
      co_return BodyRead{BodyRead::Status::too_large, {}, {}};
    }
    if (!finished_ && expect_continue_) {
      expect_continue_ = false;
      if (co_await write_all(socket_, "HTTP/1.1 100 Continue\r\n\r\n")) {
        broken_ = true;
        co_return BodyRead{BodyRead::Status::failed, {}, body_error("connection closed")};
      }
    }
    std::string body;
    co_return co_await collect(&body, limit);
  }

  // The body could not be read to its end: the connection cannot go on.
  bool broken() const { return broken_; }

  // Drops what no stage read, so that the next request can be parsed. False
  // when the connection cannot serve another request.
  asio::awaitable<bool> discard_rest() {
    if (finished_) co_return true;
    // The client waits for "100 Continue" that never came; it may never send
    // the body.
    if (broken_ || expect_continue_) co_return false;
    BodyRead read = co_await collect(nullptr, SIZE_MAX);
    co_return read.status == BodyRead::Status::complete;
  }

 private:
  static std::string body_error(std::string_view cause) {
    return "error reading a body from connection: " + std::string(cause);
  }

  BodyRead fail(std::string_view cause) {
    broken_ = true;
    return BodyRead{BodyRead::Status::failed, {}, body_error(cause)};
  }

  // Moves body bytes from the buffer (and the socket) to `out` until the body
  // ends; `out` null drops them.
  asio::awaitable<BodyRead> collect(std::string* out, std::size_t limit) {
    for (;;) {
      if (framing_.kind == BodyFraming::Kind::length) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, buffer_.size()));
        if (out != nullptr) out->append(buffer_, 0, take);
        buffer_.erase(0, take);
        remaining_ -= take;
        finished_ = remaining_ == 0;
      } else if (framing_.kind == BodyFraming::Kind::chunked) {
        const ChunkedDecoder::Step step = chunked_.feed(buffer_, out);
        buffer_.erase(0, step.consumed);
        if (!step.error.empty()) co_return fail(step.error);
        if (out != nullptr && out->size() > limit) {
          broken_ = true;
          co_return BodyRead{BodyRead::Status::too_large, {}, {}};
        }
        finished_ = step.done;
      }
      if (finished_) {
        BodyRead read;
        if (out != nullptr) read.body = std::move(*out);
        co_return read;
      }
      if (const std::error_code error = co_await read_more(socket_, buffer_)) {
        if (error != asio::error::eof) co_return fail(error.message());
        co_return fail(framing_.kind == BodyFraming::Kind::chunked
                           ? chunked_.end_of_input_error()
                           : "end of file before message length reached");
      }
    }
  }

  tcp::socket& socket_;
  std::string& buffer_;
  BodyFraming framing_;
  std::uint64_t remaining_;
  ChunkedDecoder chunked_;
  bool expect_continue_;
  bool finished_;
  bool broken_ = false;
};

Response to_response(RouteOutcome outcome) {
  if (auto* rejection = std::get_if<Rejection>(&outcome)) return rejection_response(*rejection);
  return std::get<Response>(std::move(outcome));
}

}  // namespace

asio::awaitable<void> serve_connection(tcp::socket socket,
                                       std::shared_ptr<const RouteTable> routes) {
  std::string buffer;
  for (;;) {
    HeadParse parsed = parse_request_head(buffer);
    while (std::holds_alternative<NeedMoreInput>(parsed)) {
      if (co_await read_more(socket, buffer)) co_return;
      parsed = parse_request_head(buffer);
    }
    if (const auto* error = std::get_if<HeadError>(&parsed)) {
      const Response response{error->status, {}, {}};
      if (!co_await write_all(socket, serialize_http1_response(response, 1, false,
                                                               current_http_date()))) {
        co_await close_after_response(socket);
      }
      co_return;
    }

    const ParsedHead head = std::get<ParsedHead>(std::move(parsed));
    buffer.erase(0, head.head_size);
    Http1Body body(socket, buffer, head);
    const Response response = to_response(co_await route_request(*routes, head.request, body));

    const bool keep_alive = head.keep_alive && !body.broken();
    const int version = head.request.version_minor;
    const std::string bytes = serialize_http1_response(response, version, keep_alive && version == 0,
                                                       current_http_date());
    if (co_await write_all(socket, bytes)) co_return;
    if (!keep_alive || !co_await body.discard_rest()) {
      co_await close_after_response(socket);
      co_return;
    }
  }
}

}  // namespace zorvent::hub
