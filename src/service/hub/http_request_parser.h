#pragma once
// Reads one HTTP/1 request head (request line and header fields) from the
// bytes a connection has received so far, with the reader's limits.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "service/hub/http_message.h"

namespace zorvent::hub {

inline constexpr std::size_t MAX_HEAD_BYTES = 417792;
inline constexpr std::size_t MAX_HEADER_FIELDS = 100;
inline constexpr std::size_t MAX_TARGET_BYTES = 65534;

struct BodyFraming {
  enum class Kind { none, length, chunked };
  Kind kind = Kind::none;
  std::uint64_t length = 0;  // for Kind::length
};

struct ParsedHead {
  Request request;
  BodyFraming framing;
  bool keep_alive = false;       // the connection may serve another request after this one
  bool expect_continue = false;  // "Expect: 100-continue"
  std::size_t head_size = 0;     // bytes of the buffer the head took
};

// More bytes are needed to finish the head.
struct NeedMoreInput {};

// A head the server answers by itself with this status (400, 414 or 431) and
// then closes the connection.
struct HeadError {
  int status;
};

using HeadParse = std::variant<NeedMoreInput, ParsedHead, HeadError>;

// Parses the head at the start of `buffer`. Empty lines before the request
// line are skipped, as clients may send a stray CRLF after a body.
HeadParse parse_request_head(std::string_view buffer);

// The path of a request target without its query: "/ping" for "/ping?x=1",
// "/x" for "http://host/x"; "/" when the target has no path.
std::string_view request_path(std::string_view target);

}  // namespace zorvent::hub
