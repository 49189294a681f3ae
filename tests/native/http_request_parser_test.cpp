/*
 * Exercises parse_request_head, which yields a ParsedHead, NeedMoreInput or a HeadError carrying a
 * status, and request_path. parse_ok fails the test unless a head parsed, and error_status folds
 * every outcome into one int: the error's status, -1 for incomplete input, 0 for success. The
 * tables cover request-line and field syntax, keep-alive defaults per version, length and chunked
 * framing, the target, field-count and head-size limits, and stripping query and authority from
 * targets.
 */
#include "service/hub/http_request_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvent::hub {
namespace {

ParsedHead parse_ok(const std::string& text) {
  HeadParse parsed = parse_request_head(text);
  EXPECT_TRUE(std::holds_alternative<ParsedHead>(parsed)) << text;
  // A default ParsedHead is returned on failure, so std::get never throws and the test goes on
  // past the failed expectation.
  if (!std::holds_alternative<ParsedHead>(parsed)) return {};
  return std::get<ParsedHead>(parsed);
}

int error_status(const std::string& text) {
  HeadParse parsed = parse_request_head(text);
  if (auto* error = std::get_if<HeadError>(&parsed)) return error->status;
  return std::holds_alternative<NeedMoreInput>(parsed) ? -1 : 0;
}

TEST(HttpRequestParser, ReadsRequestLineHeadersAndHeadSize) {
  const std::string text = "GET /ping?x=1 HTTP/1.1\r\nHost: a\r\nX-Two:  spaced value \r\n\r\nBODY";
  ParsedHead head = parse_ok(text);
  EXPECT_EQ(head.request.method, "GET");
  EXPECT_EQ(head.request.target, "/ping?x=1");
  EXPECT_EQ(head.request.version_minor, 1);
  ASSERT_EQ(head.request.headers.size(), 2u);
  EXPECT_EQ(head.request.headers[1].name, "X-Two");
  EXPECT_EQ(head.request.headers[1].value, "spaced value");
  // "BODY" is 4 bytes, so head_size ends right after the blank line and never counts body bytes.
  EXPECT_EQ(head.head_size, text.size() - 4);
  EXPECT_TRUE(head.keep_alive);
  EXPECT_EQ(head.framing.kind, BodyFraming::Kind::none);
}

TEST(HttpRequestParser, WaitsForTheWholeHead) {
  // Every input lacks the terminating blank line; the last is a single LF short.
  for (std::string partial : {"", "GET / HTTP/1.1", "GET / HTTP/1.1\r\nHost: a\r\n", "GET / HTTP/1.1\r\n\r"}) {
    EXPECT_EQ(error_status(partial), -1) << partial;
  }
}

TEST(HttpRequestParser, SkipsEmptyLinesBeforeTheRequestLineAndAcceptsBareLineFeeds) {
  ParsedHead head = parse_ok("\r\n\r\nGET /a HTTP/1.0\nHost: x\n\n");
  EXPECT_EQ(head.request.target, "/a");
  EXPECT_EQ(head.request.version_minor, 0);
}

TEST(HttpRequestParser, KeepAliveRules) {
  struct Case { const char* head; bool keep_alive; };
  // HTTP/1.1 stays open unless a close token appears anywhere in a comma list, matched
  // case-insensitively; HTTP/1.0 stays open only with an explicit keep-alive.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nConnection: Upgrade, CLOSE\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
      {"GET / HTTP/1.0\r\nconnection: Keep-Alive\r\n\r\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ok(c.head).keep_alive, c.keep_alive) << c.head;
}

TEST(HttpRequestParser, BodyFraming) {
  ParsedHead length = parse_ok("POST / HTTP/1.1\r\nContent-Length: 12\r\n\r\n");
  EXPECT_EQ(length.framing.kind, BodyFraming::Kind::length);
  EXPECT_EQ(length.framing.length, 12u);
  // A zero length means no body at all, repeated identical lengths merge into one, and the chunked
  // coding is matched case-insensitively.
  EXPECT_EQ(parse_ok("POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n").framing.kind,
            BodyFraming::Kind::none);
  EXPECT_EQ(parse_ok("POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n").framing.length, 3u);
  EXPECT_EQ(parse_ok("POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n").framing.kind,
            BodyFraming::Kind::chunked);
  EXPECT_TRUE(parse_ok("POST / HTTP/1.1\r\nExpect: 100-Continue\r\n\r\n").expect_continue);
}

TEST(HttpRequestParser, MalformedHeadsEarnTheirStatus) {
  const std::string long_target(MAX_TARGET_BYTES + 1, 'a');
  std::string many_fields = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 101; ++i) many_fields += "X-" + std::to_string(i) + ": v\r\n";
  many_fields += "\r\n";
  std::string hundred_fields = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 100; ++i) hundred_fields += "X-" + std::to_string(i) + ": v\r\n";
  hundred_fields += "\r\n";
  // With MAX_HEAD_BYTES value bytes and no blank line, the head can never complete, so it must
  // fail with 431 rather than wait for more input.
  const std::string endless_head = "GET / HTTP/1.1\r\nX: " + std::string(MAX_HEAD_BYTES, 'v');

  struct Case { std::string head; int status; };
  // Rows with status 0 mark the boundary cases that must still parse: a target of exactly
  // MAX_TARGET_BYTES counting its slash, and exactly 100 fields. One byte or one field more earns
  // 414 or 431.
  const Case cases[] = {
      {"G(T / HTTP/1.1\r\n\r\n", 400},                       // invalid method token
      {"GET / HTTP/2.0\r\n\r\n", 400},                       // unsupported version
      {"GET / http/1.1\r\n\r\n", 400},
      {"GET /a b HTTP/1.1\r\n\r\n", 400},                    // blank in the target
      {"GET  HTTP/1.1\r\n\r\n", 400},                        // empty target
      {"GET /\x01 HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nBad Name: v\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: a\x01z\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n folded: v\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1, 1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", 400},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"GET /" + long_target + " HTTP/1.1\r\n\r\n", 414},
      {"GET /" + std::string(MAX_TARGET_BYTES - 1, 'a') + " HTTP/1.1\r\n\r\n", 0},
      {many_fields, 431},
      {hundred_fields, 0},
      {endless_head, 431},
  };
  for (const Case& c : cases) EXPECT_EQ(error_status(c.head), c.status) << c.head.substr(0, 80);
}

TEST(HttpRequestParser, RequestPathDropsQueryAndAuthority) {
  struct Case { const char* target; const char* path; };
  const Case cases[] = {
      {"/ping", "/ping"}, {"/ping?x=1", "/ping"}, {"/?x", "/"}, {"*", "*"},
      {"http://h:1/logs/x?y", "/logs/x"}, {"http://h", "/"}, {"h:80", "/"}, {"//ping", "//ping"},
  };
  for (const Case& c : cases) EXPECT_EQ(request_path(c.target), c.path) << c.target;
}

}  // namespace
}  // namespace zorvent::hub
