/*
 * Splits an HTTP/1 request head into the request line and header fields, checks each part against
 * the token, target and field-value rules, and works out from the fields how the body is framed
 * and whether the connection may go on. The end of the head is found first, so a head that arrives
 * in pieces is parsed only once its empty line is in the buffer. The lines are then walked with
 * LineCursor, and header fields are kept in arrival order.
 */
#include "service/hub/http_request_parser.h"

#include <optional>

namespace zorvent::hub {
namespace {

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
  return specials.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Field values: visible ASCII, blanks, tabs and (obsolete but allowed) bytes
// above 0x7F; no other control byte.
bool is_field_value(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// A letter, then letters, digits, '+', '-' or '.': the token characters left once the listed
// specials are excluded.
bool is_scheme(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
    return false;
  for (unsigned char c : text) {
    if (!(is_token_char(c) && c != '!' && c != '#' && c != '$' && c != '%' && c != '&' &&
          c != '\'' && c != '*' && c != '^' && c != '_' && c != '`' && c != '|' && c != '~'))
      return false;
  }
  return true;
}

// Origin form ("/path?query"), asterisk form ("*"), absolute form
// ("http://host/path") or authority form ("host:port").
bool is_valid_target(std::string_view target) {
  if (target.empty()) return false;
  // Blanks are refused here as well, so a request line with more than two spaces, whose target
  // then holds a space, fails with 400.
  for (unsigned char c : target) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  if (target[0] == '/' || target == "*") return true;
  const std::size_t scheme_end = target.find("://");
  // An absolute form is judged by its scheme alone; what follows "://" has only passed the byte
  // check above.
  if (scheme_end != std::string_view::npos) return is_scheme(target.substr(0, scheme_end));
  // Anything else is taken as authority form, for example "example.com:443" or "[::1]:80", and may
  // hold only host characters.
  for (unsigned char c : target) {
    const bool host_char = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == ':' ||
                           c == '[' || c == ']' || c == '_' || c == '~';
    if (!host_char) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls `visit` for each comma-separated, trimmed, non-empty element.
template <typename Visit>
void for_each_list_element(std::string_view list, Visit visit) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view element = trim_blanks(list.substr(0, comma));
    if (!element.empty()) visit(element);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  // At most 19 digits, so the value stays below 10^19 and cannot overflow 64 bits; signs, blanks
  // and empty text are refused.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

struct LineCursor {
  std::string_view rest;
  // The next line without its LF and an optional CR before it.
  std::string_view next() {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
};

// Index just past the empty line that ends the head, or npos.
std::size_t find_head_end(std::string_view buffer) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t lf = buffer.find('\n', from);
    if (lf == std::string_view::npos) return std::string_view::npos;
    std::size_t next = lf + 1;
    // Accepts CRLF CRLF, LF LF and the mixed forms: after each LF, an optional CR followed by a LF
    // ends the head.
    if (next < buffer.size() && buffer[next] == '\r') ++next;
    if (next < buffer.size() && buffer[next] == '\n') return next + 1;
    from = lf + 1;
  }
}

}  // namespace

std::string_view request_path(std::string_view target) {
  std::string_view path = target;
  const std::size_t scheme_end = path.find("://");
  if (!path.empty() && path[0] != '/' && path != "*") {
    if (scheme_end == std::string_view::npos) return "/";  // authority form
    path.remove_prefix(scheme_end + 3);
    const std::size_t slash = path.find_first_of("/?#");
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  return path.empty() ? std::string_view("/") : path;
}

HeadParse parse_request_head(std::string_view buffer) {
  std::size_t skipped = 0;
  while (skipped < buffer.size() && (buffer[skipped] == '\r' || buffer[skipped] == '\n')) ++skipped;
  const std::string_view input = buffer.substr(skipped);
  const std::size_t end = find_head_end(input);
  if (end == std::string_view::npos) {
    // Without an end of head, the whole buffer counts against the limit, skipped line breaks
    // included, so a client cannot make it grow without bound.
    if (buffer.size() >= MAX_HEAD_BYTES) return HeadError{431};
    return NeedMoreInput{};
  }
  if (skipped + end > MAX_HEAD_BYTES) return HeadError{431};

  ParsedHead head;
  head.head_size = skipped + end;
  LineCursor lines{input.substr(0, end)};

  // Request line: method SP target SP version.
  const std::string_view request_line = lines.next();
  const std::size_t first_space = request_line.find(' ');
  const std::size_t last_space = request_line.rfind(' ');
  // The method ends at the first space and the version starts after the last one, so a line with a
  // single space, such as "GET /", has first_space == last_space and is refused.
  if (first_space == std::string_view::npos || first_space == last_space) return HeadError{400};
  const std::string_view method = request_line.substr(0, first_space);
  const std::string_view target =
      request_line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view version = request_line.substr(last_space + 1);
  if (!is_token(method)) return HeadError{400};
  if (version == "HTTP/1.1") {
    head.request.version_minor = 1;
  } else if (version == "HTTP/1.0") {
    head.request.version_minor = 0;
  } else {
    return HeadError{400};
  }
  if (target.size() > MAX_TARGET_BYTES) return HeadError{414};
  if (!is_valid_target(target)) return HeadError{400};
  head.request.method = std::string(method);
  head.request.target = std::string(target);

  // Header fields.
  std::optional<std::uint64_t> content_length;
  bool has_transfer_encoding = false;
  bool chunked = false;
  bool connection_close = false;
  bool connection_keep_alive = false;
  for (std::string_view line = lines.next(); !line.empty(); line = lines.next()) {
    // Checked before each field is stored, so 100 fields are accepted and a 101st gives 431.
    if (head.request.headers.size() == MAX_HEADER_FIELDS) return HeadError{431};
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return HeadError{400};
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (!is_token(name) || !is_field_value(value)) return HeadError{400};

    if (equals_ignoring_case(name, "content-length")) {
      const std::optional<std::uint64_t> length = parse_content_length(value);
      // Repeated Content-Length fields pass only when they agree: "5" then "5" is accepted, "5"
      // then "6" gives 400.
      if (!length || (content_length && *content_length != *length)) return HeadError{400};
      content_length = length;
    } else if (equals_ignoring_case(name, "transfer-encoding")) {
      // Only a lone "chunked" can be read; anything else would leave the body's
      // end unknown.
      bool valid = true;
      for_each_list_element(value, [&](std::string_view coding) {
        // chunked carries over between Transfer-Encoding fields, so "chunked, chunked" and two
        // fields that each say chunked both fail; an empty value visits nothing and is refused
        // below because chunked stays false.
        if (!equals_ignoring_case(coding, "chunked") || chunked) valid = false;
        chunked = true;
      });
      if (!valid) return HeadError{400};
      has_transfer_encoding = true;
    } else if (equals_ignoring_case(name, "connection")) {
      for_each_list_element(value, [&](std::string_view option) {
        if (equals_ignoring_case(option, "close")) connection_close = true;
        if (equals_ignoring_case(option, "keep-alive")) connection_keep_alive = true;
      });
    } else if (equals_ignoring_case(name, "expect")) {
      // The last Expect field decides; any value other than 100-continue clears the flag.
      head.expect_continue = equals_ignoring_case(value, "100-continue");
    }
    head.request.headers.push_back(Header{std::string(name), std::string(value)});
  }

  if (has_transfer_encoding) {
    // A length beside chunked coding is the classic request-smuggling shape;
    // HTTP/1.0 has no chunked coding.
    if (!chunked || content_length || head.request.version_minor == 0) return HeadError{400};
    head.framing.kind = BodyFraming::Kind::chunked;
  } else if (content_length) {
    head.framing = BodyFraming{BodyFraming::Kind::length, *content_length};
    // A zero length is treated as no body, so the body reader has nothing to read.
    if (*content_length == 0) head.framing.kind = BodyFraming::Kind::none;
  }
  // HTTP/1.1 stays open unless "close" is listed; HTTP/1.0 closes unless "keep-alive" is listed
  // without "close".
  head.keep_alive = head.request.version_minor == 1 ? !connection_close
                                                    : connection_keep_alive && !connection_close;
  return head;
}

}  // namespace zorvent::hub
