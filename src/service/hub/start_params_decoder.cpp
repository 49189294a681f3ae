#include "service/hub/start_params_decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace zorvent::hub {
namespace {

// ---------------------------------------------------------------------------
// Media type
// ---------------------------------------------------------------------------

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_optional_whitespace(unsigned char c) { return c == ' ' || c == '\t'; }

std::size_t skip_optional_whitespace(std::string_view text, std::size_t at) {
  while (at < text.size() && is_optional_whitespace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

std::size_t token_end(std::string_view text, std::size_t at) {
  while (at < text.size() && is_token_char(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The end of a quoted parameter value that opens at `at`, or nothing when it
// is not closed.
std::optional<std::size_t> quoted_string_end(std::string_view text, std::size_t at) {
  ++at;  // opening quote
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') return at + 1;
    if (c == '\\') {
      if (at + 1 == text.size()) return std::nullopt;
      at += 2;
      continue;
    }
    ++at;
  }
  return std::nullopt;
}

// Parameters after the subtype: `*( OWS ";" OWS [ name "=" value ] )`. The
// parameter after a ";" is optional in the HTTP grammar, so
// "application/json;" is well-formed and accepted.
bool parameters_are_well_formed(std::string_view text, std::size_t at) {
  while (true) {
    at = skip_optional_whitespace(text, at);
    if (at == text.size()) return true;
    if (text[at] != ';') return false;
    at = skip_optional_whitespace(text, at + 1);
    if (at == text.size() || text[at] == ';') continue;
    const std::size_t name_end = token_end(text, at);
    if (name_end == at || name_end == text.size() || text[name_end] != '=') return false;
    at = name_end + 1;
    if (at < text.size() && text[at] == '"') {
      const auto end = quoted_string_end(text, at);
      if (!end) return false;
      at = *end;
    } else {
      const std::size_t value_end = token_end(text, at);
      if (value_end == at) return false;
      at = value_end;
    }
  }
}

// ---------------------------------------------------------------------------
// JSON decoding
// ---------------------------------------------------------------------------

constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EXPECTED_COLON = "expected `:`";
constexpr std::string_view EXPECTED_COMMA_OR_BRACKET = "expected `,` or `]`";
constexpr std::string_view EXPECTED_COMMA_OR_BRACE = "expected `,` or `}`";
constexpr std::string_view EXPECTED_IDENT = "expected ident";
constexpr std::string_view EXPECTED_VALUE = "expected value";
constexpr std::string_view INVALID_ESCAPE = "invalid escape";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view NUMBER_OUT_OF_RANGE = "number out of range";
constexpr std::string_view INVALID_CODE_POINT = "invalid unicode code point";
constexpr std::string_view CONTROL_CHARACTER = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view KEY_MUST_BE_STRING = "key must be a string";
constexpr std::string_view LONE_LEADING_SURROGATE = "lone leading surrogate in hex escape";
constexpr std::string_view TRAILING_COMMA = "trailing comma";
constexpr std::string_view TRAILING_CHARACTERS = "trailing characters";
constexpr std::string_view HEX_ESCAPE_END = "unexpected end of hex escape";

// A failure and the byte offset it is reported at; the offset becomes the
// line and column of the message only once, when decoding has failed.
struct Failure {
  std::string message;
  std::size_t position;
};

// Empty when a step succeeded.
using Outcome = std::optional<Failure>;

Failure fail(std::string_view message, std::size_t position) { return Failure{std::string(message), position}; }

struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool at_end() const { return pos == text.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text[pos]); }
  // Failures about the byte under the cursor point just past it.
  std::size_t past_peeked() const { return std::min(pos + 1, text.size()); }
};

void skip_whitespace(Cursor& c) {
  while (!c.at_end()) {
    const unsigned char b = c.peek();
    if (b != ' ' && b != '\t' && b != '\n' && b != '\r') return;
    ++c.pos;
  }
}

char closing_of(char opening) { return opening == '[' ? ']' : '}'; }

// --- Strings ---------------------------------------------------------------

// Where the bytes of a string go: straight into a StartParams field, into a
// member-name check, or nowhere for skipped values.
struct AppendTo {
  std::string& out;
  void append(std::string_view bytes) { out.append(bytes); }
};

struct Discard {
  void append(std::string_view) {}
};

enum class Member { path, arg, other };

// Tells "path" and "arg" from other member names without keeping the name:
// only the first four bytes matter.
struct MemberNameMatcher {
  char head[4] = {};
  std::size_t length = 0;

  void append(std::string_view bytes) {
    if (length < sizeof head) {
      std::memcpy(head + length, bytes.data(), std::min(bytes.size(), sizeof head - length));
    }
    length += bytes.size();
  }
  Member member() const {
    const std::string_view name(head, std::min(length, sizeof head));
    if (length == 4 && name == "path") return Member::path;
    if (length == 3 && name == "arg") return Member::arg;
    return Member::other;
  }
};

template <typename Sink>
void append_code_point(Sink& sink, std::uint32_t cp) {
  char bytes[4];
  std::size_t n = 0;
  if (cp < 0x80) {
    bytes[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  sink.append(std::string_view(bytes, n));
}

// Checks one multi-byte UTF-8 sequence starting at `at` (a byte >= 0x80) and
// moves `at` past it. Overlong forms, surrogates and values above U+10FFFF are
// refused, as for any UTF-8 text. The failure points past the first byte that
// cannot belong to a valid sequence.
Outcome skip_utf8_sequence(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  int continuation = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return fail(INVALID_CODE_POINT, at + 1);
  }
  ++at;
  for (int k = 0; k < continuation; ++k) {
    if (at == text.size()) return fail(EOF_STRING, at);
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < low || b > high) return fail(INVALID_CODE_POINT, at + 1);
    low = 0x80;
    high = 0xBF;
    ++at;
  }
  return std::nullopt;
}

int hex_digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits of a \u escape; the cursor is just past the "u".
std::variant<std::uint32_t, Failure> read_hex4(Cursor& c) {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    if (c.at_end()) return fail(EOF_STRING, c.pos);
    const int digit = hex_digit_value(c.peek());
    ++c.pos;
    if (digit < 0) return fail(HEX_ESCAPE_END, c.pos);
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// A \u escape, the cursor just past the "u". A high surrogate must be
// followed at once by a \u escape of a low surrogate; a low surrogate on its
// own is not a code point.
template <typename Sink>
Outcome scan_unicode_escape(Cursor& c, Sink& sink) {
  auto first = read_hex4(c);
  if (auto* f = std::get_if<Failure>(&first)) return std::move(*f);
  std::uint32_t cp = std::get<std::uint32_t>(first);
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(INVALID_CODE_POINT, c.pos);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    for (const char expected : {'\\', 'u'}) {
      if (c.at_end()) return fail(EOF_STRING, c.pos);
      const bool matches = c.peek() == static_cast<unsigned char>(expected);
      ++c.pos;
      if (!matches) return fail(LONE_LEADING_SURROGATE, c.pos);
    }
    auto second = read_hex4(c);
    if (auto* f = std::get_if<Failure>(&second)) return std::move(*f);
    const std::uint32_t low = std::get<std::uint32_t>(second);
    if (low < 0xDC00 || low > 0xDFFF) return fail(LONE_LEADING_SURROGATE, c.pos);
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_code_point(sink, cp);
  return std::nullopt;
}

// The escape after a backslash; the cursor is just past the backslash.
template <typename Sink>
Outcome scan_escape(Cursor& c, Sink& sink) {
  if (c.at_end()) return fail(EOF_STRING, c.pos);
  const unsigned char e = c.peek();
  ++c.pos;
  char plain = 0;
  switch (e) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': return scan_unicode_escape(c, sink);
    default: return fail(INVALID_ESCAPE, c.pos);
  }
  sink.append(std::string_view(&plain, 1));
  return std::nullopt;
}

// Bytes that stand for themselves inside a string: printable ASCII other than
// the quote and the backslash. A table keeps the hot loop to one load per byte.
constexpr auto PLAIN_STRING_BYTE = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

// A string's contents, the cursor just past its opening quote; leaves the
// cursor past the closing quote. Unescaped runs go to the sink in one piece.
template <typename Sink>
Outcome scan_string(Cursor& c, Sink& sink) {
  const std::string_view text = c.text;
  std::size_t run_start = c.pos;
  std::size_t at = c.pos;
  while (true) {
    if (at == text.size()) {
      c.pos = at;
      return fail(EOF_STRING, at);
    }
    const auto b = static_cast<unsigned char>(text[at]);
    if (PLAIN_STRING_BYTE[b]) {
      ++at;
      continue;
    }
    if (b == '"') {
      sink.append(text.substr(run_start, at - run_start));
      c.pos = at + 1;
      return std::nullopt;
    }
    if (b == '\\') {
      sink.append(text.substr(run_start, at - run_start));
      c.pos = at + 1;
      if (auto f = scan_escape(c, sink)) return f;
      at = run_start = c.pos;
      continue;
    }
    if (b < 0x20) {
      c.pos = at + 1;
      return fail(CONTROL_CHARACTER, at + 1);
    }
    if (auto f = skip_utf8_sequence(text, at)) {
      c.pos = f->position;
      return f;
    }
  }
}

// A string as it appears in a failure message: in double quotes, with
// backslash escapes for quotes, backslashes and control characters (C0, DEL
// and C1), so the message stays one printable line.
std::string quoted_for_message(std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    switch (b) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    std::uint32_t control = 0x100;  // none
    if (b < 0x20 || b == 0x7F) {
      control = b;
    } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      control = static_cast<unsigned char>(s[i + 1]);
      ++i;
    }
    if (control == 0x100) {
      out += static_cast<char>(b);
      continue;
    }
    out += "\\u{";
    if (control >= 0x10) out += HEX[control >> 4];
    out += HEX[control & 0xF];
    out += '}';
  }
  out += '"';
  return out;
}

// --- Numbers ---------------------------------------------------------------

struct Number {
  enum class Kind { unsigned_integer, negative_integer, floating };
  Kind kind;
  std::uint64_t magnitude;  // integers: the absolute value
  double value;             // floating
};

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Far beyond any exponent a double can use, small enough never to overflow.
constexpr std::int64_t EXPONENT_CAP = 1'000'000'000;

// A number, the cursor at its "-" or first digit. Integers stay integers while
// they fit in 64 bits (signed when negative); anything else becomes a double,
// and a value too large for a double is refused while one too small becomes
// zero. "-0" is a double, as it has no 64-bit integer form distinct from 0.
std::variant<Number, Failure> scan_number(Cursor& c) {
  const std::size_t start = c.pos;
  const bool negative = c.peek() == '-';
  if (negative) ++c.pos;
  if (c.at_end()) return fail(EOF_VALUE, c.pos);

  const unsigned char first = c.peek();
  ++c.pos;
  std::uint64_t significand = 0;
  bool beyond_64_bits = false;
  bool nonzero = false;
  std::int64_t integer_digits = 0;  // significant digits before the point
  if (first == '0') {
    if (!c.at_end() && is_digit(c.peek())) return fail(INVALID_NUMBER, c.past_peeked());
  } else if (is_digit(first)) {
    significand = first - '0';
    nonzero = true;
    integer_digits = 1;
    while (!c.at_end() && is_digit(c.peek())) {
      const unsigned digit = c.peek() - '0';
      if (!beyond_64_bits && significand > (UINT64_MAX - digit) / 10) beyond_64_bits = true;
      if (!beyond_64_bits) significand = significand * 10 + digit;
      ++integer_digits;
      ++c.pos;
    }
  } else {
    return fail(INVALID_NUMBER, c.pos);
  }

  bool floating = false;
  std::int64_t leading_fraction_zeros = 0;
  if (!c.at_end() && c.peek() == '.') {
    floating = true;
    ++c.pos;
    const std::size_t digits_from = c.pos;
    while (!c.at_end() && is_digit(c.peek())) {
      if (!nonzero) {
        if (c.peek() == '0') {
          ++leading_fraction_zeros;
        } else {
          nonzero = true;
        }
      }
      ++c.pos;
    }
    if (c.pos == digits_from) return fail(c.at_end() ? EOF_VALUE : INVALID_NUMBER, c.past_peeked());
  }

  std::int64_t exponent = 0;
  if (!c.at_end() && (c.peek() == 'e' || c.peek() == 'E')) {
    floating = true;
    ++c.pos;
    bool negative_exponent = false;
    if (!c.at_end() && (c.peek() == '+' || c.peek() == '-')) {
      negative_exponent = c.peek() == '-';
      ++c.pos;
    }
    if (c.at_end()) return fail(EOF_VALUE, c.pos);
    if (!is_digit(c.peek())) return fail(INVALID_NUMBER, c.past_peeked());
    while (!c.at_end() && is_digit(c.peek())) {
      exponent = std::min(exponent * 10 + (c.peek() - '0'), EXPONENT_CAP);
      ++c.pos;
    }
    if (negative_exponent) exponent = -exponent;
  }

  if (!floating && !beyond_64_bits) {
    if (!negative) return Number{Number::Kind::unsigned_integer, significand, 0.0};
    if (significand == 0) return Number{Number::Kind::floating, 0, -0.0};
    if (significand <= (std::uint64_t{1} << 63)) return Number{Number::Kind::negative_integer, significand, 0.0};
  }
  if (!nonzero) return Number{Number::Kind::floating, 0, negative ? -0.0 : 0.0};

  double value = 0.0;
  const auto converted = std::from_chars(c.text.data() + start, c.text.data() + c.pos, value);
  if (converted.ec == std::errc::result_out_of_range || std::isinf(value)) {
    // Out of range one way or the other: the decimal exponent of the first
    // significant digit tells which.
    const std::int64_t magnitude =
        integer_digits > 0 ? exponent + integer_digits - 1 : exponent - leading_fraction_zeros - 1;
    if (magnitude > 0) return fail(NUMBER_OUT_OF_RANGE, c.pos);
    value = negative ? -0.0 : 0.0;
  }
  return Number{Number::Kind::floating, 0, value};
}

// The shortest text that reads back as the same double; a whole number keeps
// a ".0" so it does not read as an integer.
std::string floating_text(double value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, written.ptr);
  if (text.find_first_of(".e") == std::string::npos && text.find("inf") == std::string::npos &&
      text.find("nan") == std::string::npos) {
    text += ".0";
  }
  return text;
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_integer: return "integer `" + std::to_string(n.magnitude) + "`";
    case Number::Kind::negative_integer: return "integer `-" + std::to_string(n.magnitude) + "`";
    case Number::Kind::floating: break;
  }
  return "floating point `" + floating_text(n.value) + "`";
}

// --- Values ----------------------------------------------------------------

// The rest of true, false or null after its first byte.
Outcome expect_ident_rest(Cursor& c, std::string_view rest) {
  for (const char expected : rest) {
    if (c.at_end()) return fail(EOF_VALUE, c.pos);
    const bool matches = c.peek() == static_cast<unsigned char>(expected);
    ++c.pos;
    if (!matches) return fail(EXPECTED_IDENT, c.pos);
  }
  return std::nullopt;
}

// Reads a value found where something else was expected and names it for the
// "invalid type" message. Arrays and objects are named from their opening
// bracket, and the cursor stays on it.
std::variant<std::string, Failure> describe_value(Cursor& c) {
  const unsigned char b = c.peek();
  switch (b) {
    case 'n':
      ++c.pos;
      if (auto f = expect_ident_rest(c, "ull")) return std::move(*f);
      return std::string("null");
    case 't':
      ++c.pos;
      if (auto f = expect_ident_rest(c, "rue")) return std::move(*f);
      return std::string("boolean `true`");
    case 'f':
      ++c.pos;
      if (auto f = expect_ident_rest(c, "alse")) return std::move(*f);
      return std::string("boolean `false`");
    case '"': {
      ++c.pos;
      std::string contents;
      AppendTo sink{contents};
      if (auto f = scan_string(c, sink)) return std::move(*f);
      return "string " + quoted_for_message(contents);
    }
    case '[': return std::string("sequence");
    case '{': return std::string("map");
    default: break;
  }
  if (b == '-' || is_digit(b)) {
    auto number = scan_number(c);
    if (auto* f = std::get_if<Failure>(&number)) return std::move(*f);
    return describe_number(std::get<Number>(number));
  }
  return fail(EXPECTED_VALUE, c.past_peeked());
}

Outcome expect_colon(Cursor& c) {
  skip_whitespace(c);
  if (c.at_end()) return fail(EOF_OBJECT, c.pos);
  if (c.peek() != ':') return fail(EXPECTED_COLON, c.past_peeked());
  ++c.pos;
  return std::nullopt;
}

// A skipped object's member name and its colon; the cursor is at the name.
Outcome skip_member_name(Cursor& c) {
  if (c.peek() != '"') return fail(KEY_MUST_BE_STRING, c.past_peeked());
  ++c.pos;
  Discard discard;
  if (auto f = scan_string(c, discard)) return f;
  return expect_colon(c);
}

// A value that is not an array or object; the cursor is at its first byte.
Outcome skip_scalar(Cursor& c) {
  const unsigned char b = c.peek();
  switch (b) {
    case 'n': ++c.pos; return expect_ident_rest(c, "ull");
    case 't': ++c.pos; return expect_ident_rest(c, "rue");
    case 'f': ++c.pos; return expect_ident_rest(c, "alse");
    case '"': {
      ++c.pos;
      Discard discard;
      return scan_string(c, discard);
    }
    default: break;
  }
  if (b == '-' || is_digit(b)) {
    auto number = scan_number(c);
    if (auto* f = std::get_if<Failure>(&number)) return std::move(*f);
    return std::nullopt;
  }
  return fail(EXPECTED_VALUE, c.past_peeked());
}

// Skips one complete value of any type and depth, checking it as strictly as
// the record itself. A client controls the nesting, so the open brackets live
// on an explicit stack (one byte each), never on the machine stack.
Outcome skip_value(Cursor& c) {
  std::vector<char> open;
  while (true) {
    // A value starts here.
    skip_whitespace(c);
    if (c.at_end()) return fail(EOF_VALUE, c.pos);
    const unsigned char b = c.peek();
    if (b == '[' || b == '{') {
      const char opening = static_cast<char>(b);
      ++c.pos;
      skip_whitespace(c);
      if (c.at_end()) return fail(opening == '[' ? EOF_LIST : EOF_OBJECT, c.pos);
      if (c.peek() != static_cast<unsigned char>(closing_of(opening))) {
        open.push_back(opening);
        if (opening == '{') {
          if (auto f = skip_member_name(c)) return f;
        }
        continue;
      }
      ++c.pos;  // an empty array or object is a complete value
    } else if (auto f = skip_scalar(c)) {
      return f;
    }

    // A value has ended: close brackets until a comma leads to the next value.
    while (true) {
      if (open.empty()) return std::nullopt;
      const char frame = open.back();
      skip_whitespace(c);
      if (c.at_end()) return fail(frame == '[' ? EOF_LIST : EOF_OBJECT, c.pos);
      const unsigned char next = c.peek();
      if (next == static_cast<unsigned char>(closing_of(frame))) {
        ++c.pos;
        open.pop_back();
        continue;
      }
      if (next != ',') {
        return fail(frame == '[' ? EXPECTED_COMMA_OR_BRACKET : EXPECTED_COMMA_OR_BRACE, c.past_peeked());
      }
      ++c.pos;
      skip_whitespace(c);
      if (c.at_end()) return fail(EOF_VALUE, c.pos);
      if (c.peek() == static_cast<unsigned char>(closing_of(frame))) return fail(TRAILING_COMMA, c.past_peeked());
      if (frame == '{') {
        if (auto f = skip_member_name(c)) return f;
      }
      break;
    }
  }
}

// --- The record --------------------------------------------------------------

// A field's string value, unescaped straight into `out`; anything else is an
// invalid type, reported just past the value (at the bracket of an array or
// object).
Outcome read_string_value(Cursor& c, std::string& out) {
  skip_whitespace(c);
  if (c.at_end()) return fail(EOF_VALUE, c.pos);
  if (c.peek() == '"') {
    ++c.pos;
    AppendTo sink{out};
    return scan_string(c, sink);
  }
  auto found = describe_value(c);
  if (auto* f = std::get_if<Failure>(&found)) return std::move(*f);
  return fail("invalid type: " + std::get<std::string>(found) + ", expected a string", c.pos);
}

// "path" or "arg" once its name has been read: a repeat fails before its value.
Outcome read_known_member(Cursor& c, bool& seen, std::string_view name, std::string& out) {
  if (seen) {
    skip_whitespace(c);
    return fail("duplicate field `" + std::string(name) + "`", c.pos);
  }
  seen = true;
  if (auto f = expect_colon(c)) return f;
  return read_string_value(c, out);
}

// The object shape; the cursor is at "{".
Outcome decode_object(Cursor& c, StartParams& out) {
  ++c.pos;
  bool have_path = false;
  bool have_arg = false;
  bool first = true;
  while (true) {
    skip_whitespace(c);
    if (c.at_end()) return fail(EOF_OBJECT, c.pos);
    unsigned char b = c.peek();
    if (b == '}') break;
    if (!first) {
      if (b != ',') return fail(EXPECTED_COMMA_OR_BRACE, c.past_peeked());
      ++c.pos;
      skip_whitespace(c);
      if (c.at_end()) return fail(EOF_VALUE, c.pos);
      b = c.peek();
      if (b == '}') return fail(TRAILING_COMMA, c.past_peeked());
    }
    first = false;
    if (b != '"') return fail(KEY_MUST_BE_STRING, c.past_peeked());
    ++c.pos;
    MemberNameMatcher name;
    if (auto f = scan_string(c, name)) return f;
    Outcome member;
    switch (name.member()) {
      case Member::path: member = read_known_member(c, have_path, "path", out.path); break;
      case Member::arg: member = read_known_member(c, have_arg, "arg", out.arg); break;
      case Member::other:
        member = expect_colon(c);
        if (!member) member = skip_value(c);
        break;
    }
    if (member) return member;
  }
  ++c.pos;  // "}"
  if (!have_path) return fail("missing field `path`", c.pos);
  if (!have_arg) return fail("missing field `arg`", c.pos);
  return std::nullopt;
}

Failure invalid_length(std::size_t elements, std::size_t position) {
  return fail("invalid length " + std::to_string(elements) + ", expected struct StartParams with 2 elements", position);
}

// The array shape; the cursor is at "[".
Outcome decode_array(Cursor& c, StartParams& out) {
  ++c.pos;
  skip_whitespace(c);
  if (c.at_end()) return fail(EOF_LIST, c.pos);
  if (c.peek() == ']') {
    ++c.pos;
    return invalid_length(0, c.pos);
  }
  if (auto f = read_string_value(c, out.path)) return f;

  skip_whitespace(c);
  if (c.at_end()) return fail(EOF_LIST, c.pos);
  if (c.peek() == ']') {
    ++c.pos;
    return invalid_length(1, c.pos);
  }
  if (c.peek() != ',') return fail(EXPECTED_COMMA_OR_BRACKET, c.past_peeked());
  ++c.pos;
  skip_whitespace(c);
  if (c.at_end()) return fail(EOF_VALUE, c.pos);
  if (c.peek() == ']') return fail(TRAILING_COMMA, c.past_peeked());
  if (auto f = read_string_value(c, out.arg)) return f;

  // Exactly two elements: anything but "]" here is surplus.
  skip_whitespace(c);
  if (c.at_end()) return fail(EOF_LIST, c.pos);
  if (c.peek() == ']') {
    ++c.pos;
    return std::nullopt;
  }
  if (c.peek() == ',') {
    ++c.pos;
    skip_whitespace(c);
    if (!c.at_end() && c.peek() == ']') return fail(TRAILING_COMMA, c.past_peeked());
  }
  return fail(TRAILING_CHARACTERS, c.past_peeked());
}

Outcome decode_record(Cursor& c, StartParams& out) {
  skip_whitespace(c);
  if (c.at_end()) return fail(EOF_VALUE, c.pos);
  if (c.peek() == '[') return decode_array(c, out);
  if (c.peek() == '{') return decode_object(c, out);
  auto found = describe_value(c);
  if (auto* f = std::get_if<Failure>(&found)) return std::move(*f);
  return fail("invalid type: " + std::get<std::string>(found) + ", expected struct StartParams", c.pos);
}

// Line: 1 + line feeds before the position; column: bytes from the start of
// that line up to the position.
std::string with_position(const Failure& failure, std::string_view body) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < failure.position; ++i) {
    if (body[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return failure.message + " at line " + std::to_string(line) + " column " +
         std::to_string(failure.position - line_start);
}

}  // namespace

bool is_json_media_type(std::string_view content_type) {
  for (const char ch : content_type) {
    const auto b = static_cast<unsigned char>(ch);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  const std::size_t type_start = skip_optional_whitespace(content_type, 0);
  const std::size_t type_end = token_end(content_type, type_start);
  if (type_end == type_start || type_end == content_type.size() || content_type[type_end] != '/') return false;
  const std::size_t subtype_start = type_end + 1;
  const std::size_t subtype_end = token_end(content_type, subtype_start);
  if (subtype_end == subtype_start) return false;
  if (!parameters_are_well_formed(content_type, subtype_end)) return false;

  const std::string_view type = content_type.substr(type_start, type_end - type_start);
  std::string_view subtype = content_type.substr(subtype_start, subtype_end - subtype_start);
  // A structured-syntax suffix ("+x") plays no part: only the subtype proper counts.
  subtype = subtype.substr(0, subtype.find('+'));
  return equals_ignoring_ascii_case(type, "application") && equals_ignoring_ascii_case(subtype, "json");
}

std::variant<StartParams, DecodeError> decode_start_params(std::string_view body) {
  Cursor cursor{body};
  StartParams params;
  Outcome failure = decode_record(cursor, params);
  if (!failure) {
    skip_whitespace(cursor);
    if (!cursor.at_end()) failure = fail(TRAILING_CHARACTERS, cursor.past_peeked());
  }
  if (failure) return DecodeError{with_position(*failure, body)};
  return params;
}

}  // namespace zorvent::hub
