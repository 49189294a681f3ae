#pragma once
// The request and response records that pass between the HTTP layer, the
// route table and the handlers.

#include <string>
#include <string_view>
#include <vector>

namespace zorvent::hub {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

struct Request {
  std::string method;
  std::string target;
  int version_minor = 1;  // HTTP/1.<minor>; 1 on HTTP/2 as well
  Headers headers;
};

struct Response {
  int status = 200;
  Headers headers;  // in the order they were set
  std::string body;
};

inline constexpr std::string_view TEXT_UTF8 = "text/plain; charset=utf-8";

// A response with one Content-Type header and a text body.
inline Response text_response(int status, std::string_view content_type, std::string body) {
  return Response{status, {Header{"Content-Type", std::string(content_type)}}, std::move(body)};
}

// ASCII case-insensitive equality, as header names and tokens compare.
inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The value of the first header called `name`, or null.
inline const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (equals_ignoring_case(header.name, name)) return &header.value;
  }
  return nullptr;
}

}  // namespace zorvent::hub
