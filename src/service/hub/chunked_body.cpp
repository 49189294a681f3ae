/*
 * Decodes chunked transfer coding incrementally. `feed` keeps `state_`, `remaining_` and
 * `extension_bytes_` between calls, so input may be split anywhere, even one byte at a time. Chunk
 * data is copied in runs, and every other byte advances the state by one character. A malformed
 * byte stops decoding, and `consumed` includes that byte. `end_of_input_error` picks its message
 * by whether the stream ended inside a size line.
 */
#include "service/hub/chunked_body.h"

#include <algorithm>

namespace zorvent::hub {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ChunkedDecoder::Step ChunkedDecoder::feed(std::string_view input, std::string* out) {
  Step step;
  std::size_t i = 0;
  // By the time this runs, `i` has already passed the offending byte, so `consumed` counts it.
  auto fail = [&](std::string_view error) {
    step.consumed = i;
    step.error = error;
    return step;
  };
  // Stops at done, so bytes after the body stay unconsumed and `consumed` tells the caller where
  // the body ended.
  while (i < input.size() && state_ != State::done) {
    if (state_ == State::data) {
      // Takes the smaller of the chunk's remaining bytes and the input left: with 10 remaining and
      // 4 available, 4 are copied and 6 wait for the next feed.
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size() - i));
      if (out != nullptr) out->append(input.substr(i, take));
      i += take;
      remaining_ -= take;
      if (remaining_ == 0) state_ = State::data_cr;
      continue;
    }
    const char c = input[i++];
    switch (state_) {
      case State::size_start:
        if (hex_value(c) < 0) return fail("Invalid chunk size line: missing size digit");
        remaining_ = static_cast<std::uint64_t>(hex_value(c));
        state_ = State::size;
        break;
      case State::size:
        if (hex_value(c) >= 0) {
          // Only values up to UINT64_MAX >> 4 survive a multiplication by 16. Sixteen F digits
          // reach UINT64_MAX; a seventeenth significant digit fails, while leading zeros never do.
          if (remaining_ > (UINT64_MAX >> 4)) return fail("invalid chunk size: overflow");
          remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(hex_value(c));
        } else if (c == ' ' || c == '\t') {
          state_ = State::size_blanks;
        } else if (c == ';') {
          state_ = State::extension;
        } else if (c == '\r') {
          state_ = State::size_lf;
        } else {
          return fail("Invalid chunk size line: Invalid Size");
        }
        break;
      case State::size_blanks:
        if (c == ';') {
          state_ = State::extension;
        } else if (c == '\r') {
          state_ = State::size_lf;
        } else if (c != ' ' && c != '\t') {
          return fail("Invalid chunk size linear white space");
        }
        break;
      case State::extension:
        if (c == '\r') {
          state_ = State::size_lf;
        } else if (c == '\n') {
          return fail("invalid chunk extension contains newline");
        } else if (++extension_bytes_ > MAX_CHUNK_EXTENSION_BYTES) {
          return fail("chunk extensions over limit");
        }
        break;
      case State::size_lf:
        if (c != '\n') return fail("Invalid chunk size LF");
        // A zero size marks the last chunk, which carries no data; the trailer section follows.
        state_ = remaining_ == 0 ? State::end_cr : State::data;
        break;
      case State::data_cr:
        if (c != '\r') return fail("Invalid chunk body CR");
        state_ = State::data_lf;
        break;
      case State::data_lf:
        if (c != '\n') return fail("Invalid chunk body LF");
        state_ = State::size_start;
        break;
      case State::end_cr:
        // After the last chunk, a bare CRLF ends the body. Any other byte starts a trailer line,
        // skipped up to its CRLF, and then the next line is checked again.
        state_ = c == '\r' ? State::end_lf : State::trailer;
        break;
      case State::trailer:
        // Trailer fields are read and dropped.
        if (c == '\r') state_ = State::trailer_lf;
        break;
      case State::trailer_lf:
        if (c != '\n') return fail("Invalid trailer end LF");
        state_ = State::end_cr;
        break;
      case State::end_lf:
        if (c != '\n') return fail("Invalid chunk end LF");
        state_ = State::done;
        break;
      case State::data:
      case State::done:
        break;
    }
  }
  step.consumed = i;
  step.done = state_ == State::done;
  return step;
}

// Ending anywhere from a size line's first digit to its LF gets the size-line message.
std::string_view ChunkedDecoder::end_of_input_error() const {
  switch (state_) {
    case State::size_start:
    case State::size:
    case State::size_blanks:
    case State::extension:
    case State::size_lf:
      return "unexpected EOF during chunk size line";
    default:
      return "end of file before message length reached";
  }
}

}  // namespace zorvent::hub
