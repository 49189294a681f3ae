/*
 * Drives route_request without sockets. route() builds a table whose handlers record which
 * endpoint ran, passes a Request and a canned body through FixedBody, and runs the coroutine to
 * completion on a private io_context. A Rejection outcome is turned into a response by
 * rejection_response, so both kinds of result are checked the same way. The tests cover ping
 * matching on its first path segment, 405 for every unrouted request, the start endpoint's body
 * stages and their precedence, and how combine_rejections orders kinds.
 */
#include "service/hub/route_table.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "service/hub/expected_digest.h"

namespace zorvent::hub {
namespace {

// A body already received in full; counts how often a stage asked for it.
class FixedBody final : public BodyReader {
 public:
  explicit FixedBody(BodyRead read) : read_(std::move(read)) {}
  // The size limit is ignored, and the preset result comes back on every call; reads lets a test
  // prove a stage decided without asking for the body.
  asio::awaitable<BodyRead> read_all(std::size_t) override {
    ++reads;
    co_return read_;
  }
  int reads = 0;

 private:
  BodyRead read_;
};

// Result of one routing, with body_reads taken from the reader after the run.
struct Routed {
  Response response;
  std::string handler;  // which endpoint answered; empty for a rejection
  int body_reads = 0;
};

Routed route(const std::string& method, const std::string& target, Headers headers = {},
             BodyRead body = {}) {
  // Shared ownership lets the handler copies held by the table write into the same string the test
  // reads after routing.
  auto called = std::make_shared<std::string>();
  auto routes = make_route_table(EndpointHandlers{
      [called](StartParams params) {
        *called = "start";
        return text_response(200, TEXT_UTF8, params.path + "|" + params.arg);
      },
      [called] {
        *called = "stop";
        return text_response(200, TEXT_UTF8, "");
      },
      [called] {
        *called = "logs";
        return text_response(200, "text/plain", "");
      },
  });
  FixedBody reader(std::move(body));
  const Request request{method, target, 1, std::move(headers)};
  asio::io_context context;
  // context.run() returns once the coroutine has finished, and get() then yields its outcome or
  // rethrows its exception.
  auto outcome = asio::co_spawn(context, route_request(*routes, request, reader), asio::use_future);
  context.run();
  RouteOutcome result = outcome.get();
  Routed routed;
  if (auto* rejection = std::get_if<Rejection>(&result)) {
    routed.response = rejection_response(*rejection);
  } else {
    routed.response = std::get<Response>(result);
    // No handler exists for ping in EndpointHandlers, so an answered request that recorded no name
    // is attributed to ping.
    routed.handler = called->empty() ? "ping" : *called;
  }
  routed.body_reads = reader.reads;
  return routed;
}

TEST(RouteTable, PingAnswersWithTheDigestWhateverFollowsTheSegment) {
  // A trailing slash, extra segments and a query all still select ping.
  for (const char* target : {"/ping", "/ping/", "/ping/anything/more", "/ping?x=1"}) {
    const Routed routed = route("GET", target);
    EXPECT_EQ(routed.handler, "ping") << target;
    EXPECT_EQ(routed.response.status, 200);
    ASSERT_EQ(routed.response.headers.size(), 1u);
    EXPECT_EQ(routed.response.headers[0].name, "Content-Type");
    EXPECT_EQ(routed.response.headers[0].value, "text/plain; charset=utf-8");
    EXPECT_EQ(routed.response.body, EXPECTED_DIGEST);
  }
}

TEST(RouteTable, EveryUnroutedRequestEarns405NeverA404) {
  // Matching is case-sensitive for both path and method, "/pingx" is not the ping segment, and
  // "//ping" has an empty first segment; every case answers 405, never 404.
  const std::pair<const char*, const char*> cases[] = {
      {"GET", "/PING"}, {"GET", "/pingx"}, {"GET", "//ping"}, {"GET", "/"},
      {"GET", "/nothing-here"}, {"GET", "*"}, {"POST", "/ping"}, {"PUT", "/stop"},
      {"HEAD", "/ping"}, {"DELETE", "/logs"}, {"OPTIONS", "*"}, {"OPTIONS", "/ping"},
      {"get", "/ping"}, {"BREW", "/start"}, {"POST", "/nothing"}, {"GET", "/start"},
  };
  for (const auto& [method, target] : cases) {
    const Routed routed = route(method, target);
    EXPECT_EQ(routed.response.status, 405) << method << " " << target;
    EXPECT_EQ(routed.response.body, "HTTP method not allowed");
    ASSERT_EQ(routed.response.headers.size(), 1u);  // no Allow header
    EXPECT_EQ(routed.response.headers[0].value, "text/plain; charset=utf-8");
    // No row reads the body, since each is refused before any body stage runs.
    EXPECT_EQ(routed.body_reads, 0);
  }
}

TEST(RouteTable, SegmentsSelectTheirEndpoints) {
  EXPECT_EQ(route("POST", "/stop/extra").handler, "stop");
  EXPECT_EQ(route("POST", "/stop").handler, "stop");
  EXPECT_EQ(route("GET", "/logs/x").handler, "logs");
  // An absolute-form target is routed by its path alone.
  EXPECT_EQ(route("GET", "http://127.0.0.1:47890/logs").handler, "logs");
  const Routed start = route("POST", "/start/x", {}, {BodyRead::Status::complete, R"(["a","b"])", {}});
  EXPECT_EQ(start.handler, "start");
  EXPECT_EQ(start.response.body, "a|b");
}

TEST(RouteTable, StartBodyStageRejectionsBeat405) {
  const Routed media = route("POST", "/start", {{"Content-Type", "text/html"}},
                             {BodyRead::Status::complete, R"(["a","b"])", {}});
  EXPECT_EQ(media.response.status, 415);
  EXPECT_EQ(media.response.body, "The request's content-type is not supported");
  // The media type is checked from the headers first, so a refused type costs no body read.
  EXPECT_EQ(media.body_reads, 0);  // decided before the body is read

  const Routed decode = route("POST", "/start", {{"content-type", "application/json"}},
                              {BodyRead::Status::complete, "{}", {}});
  EXPECT_EQ(decode.response.status, 400);
  EXPECT_EQ(decode.response.body, "Request body deserialize error: missing field `path` at line 1 column 2");

  const Routed read = route("POST", "/start", {},
                            {BodyRead::Status::failed, {}, "error reading a body from connection: x"});
  EXPECT_EQ(read.response.status, 400);
  EXPECT_EQ(read.response.body, "Request body read error: error reading a body from connection: x");

  const Routed large = route("POST", "/start", {}, {BodyRead::Status::too_large, {}, {}});
  EXPECT_EQ(large.response.status, 413);
  // A too_large read becomes 413, and its message names the limit.
  EXPECT_EQ(large.response.body, "Request body is larger than the limit of 1048576 bytes");
}

TEST(Rejection, CombiningKeepsTheMoreTellingOne) {
  using K = RejectionKind;
  struct Case { K so_far; K next; K kept; };
  // Per these rows, unsupported_media_type outranks method_not_allowed, body_decode and
  // payload_too_large, while body_decode and payload_too_large outrank not_found and
  // method_not_allowed.
  const Case cases[] = {
      {K::not_found, K::not_found, K::not_found},
      {K::not_found, K::method_not_allowed, K::method_not_allowed},
      {K::method_not_allowed, K::not_found, K::method_not_allowed},
      {K::method_not_allowed, K::body_decode, K::body_decode},
      {K::unsupported_media_type, K::method_not_allowed, K::unsupported_media_type},
      {K::body_decode, K::unsupported_media_type, K::unsupported_media_type},
      {K::unsupported_media_type, K::payload_too_large, K::unsupported_media_type},
      {K::not_found, K::payload_too_large, K::payload_too_large},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(combine_rejections({c.so_far, {}}, {c.next, {}}).kind, c.kept);
  }
  // Equal statuses: the earlier one stays.
  EXPECT_EQ(combine_rejections({K::body_read, "first"}, {K::body_decode, "second"}).cause, "first");
}

TEST(Rejection, NotFoundResponseIsBare) {
  // Unlike the 405, a 404 carries no content type and no body.
  const Response response = rejection_response({RejectionKind::not_found, {}});
  EXPECT_EQ(response.status, 404);
  EXPECT_TRUE(response.headers.empty());
  EXPECT_TRUE(response.body.empty());
}

}  // namespace
}  // namespace zorvent::hub
