#pragma once
// Decodes a body sent with "Transfer-Encoding: chunked", fed in pieces as
// they arrive from the connection.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvent::hub {

// Extension bytes allowed over one whole body; more is refused.
inline constexpr std::size_t MAX_CHUNK_EXTENSION_BYTES = 16 * 1024;

class ChunkedDecoder {
 public:
  struct Step {
    std::size_t consumed = 0;  // bytes of the input used
    bool done = false;         // the last chunk and the trailer have been read
    std::string_view error;    // set when the input is malformed
  };

  // Consumes bytes of `input` up to the end of the body, appending the data
  // to `out` (or dropping it when `out` is null).
  Step feed(std::string_view input, std::string* out);

  // The error to report when the connection ends before the body does.
  std::string_view end_of_input_error() const;

 private:
  enum class State {
    size_start, size, size_blanks, extension, size_lf,
    data, data_cr, data_lf, end_cr, end_lf, trailer, trailer_lf, done,
  };
  State state_ = State::size_start;
  std::uint64_t remaining_ = 0;
  std::size_t extension_bytes_ = 0;
};

}  // namespace zorvent::hub
