/*
 * Tests ChunkedDecoder by feeding chunked bodies through it. The checks cover the joined payload,
 * how far the decoder reads, and the exact error text for each malformed form.
 */
#include "service/hub/chunked_body.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvent::hub {
namespace {

struct Outcome {
  std::string body;
  std::string error;  // empty when the body ended cleanly
  // True only when the decoder reported that the body ended.
  bool done = false;
};

// Feeds `input` one byte at a time, the hardest split a connection can make.
Outcome decode_bytewise(const std::string& input, bool end_of_input = true) {
  ChunkedDecoder decoder;
  Outcome outcome;
  for (char c : input) {
    // Each byte goes in as its own one-byte view, and payload bytes are appended to outcome.body.
    const ChunkedDecoder::Step step = decoder.feed(std::string_view(&c, 1), &outcome.body);
    // The first error ends the run; the bytes after it are not fed.
    if (!step.error.empty()) {
      outcome.error = step.error;
      return outcome;
    }
    // Stopping at done keeps any byte after the body's end away from the decoder.
    if (step.done) {
      outcome.done = true;
      return outcome;
    }
  }
  // Only reached when the input ran out with neither done nor an error. With end_of_input false,
  // error stays empty and done stays false.
  if (end_of_input) outcome.error = decoder.end_of_input_error();
  return outcome;
}

TEST(ChunkedDecoder, JoinsChunksAndSkipsExtensionsAndTrailers) {
  struct Case { const char* input; const char* body; };
  // Sizes are hex, so "A" announces the ten bytes "0123456789". Extensions after ';', blanks
  // before ';' and trailer lines after the zero chunk leave the body unchanged.
  const Case cases[] = {
      {"0\r\n\r\n", ""},
      {"3\r\nabc\r\n0\r\n\r\n", "abc"},
      {"3;name=value\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", "abc0123456789"},
      {"3  ;x\r\nabc\r\n0\r\n\r\n", "abc"},
      {"1\r\nx\r\n0\r\nTrailer: yes\r\nMore: 1\r\n\r\n", "x"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = decode_bytewise(c.input);
    EXPECT_TRUE(outcome.done) << c.input << " error: " << outcome.error;
    EXPECT_EQ(outcome.body, c.body);
  }
}

TEST(ChunkedDecoder, StopsAtTheEndOfTheBody) {
  ChunkedDecoder decoder;
  std::string body;
  const std::string input = "2\r\nhi\r\n0\r\n\r\nGET / HTTP/1.1\r\n";
  // The whole input is fed in one call. "2\r\n" (3) + "hi\r\n" (4) + "0\r\n" (3) + "\r\n" (2)
  // gives consumed 12, the offset of "GET", which is left unread.
  const ChunkedDecoder::Step step = decoder.feed(input, &body);
  EXPECT_TRUE(step.done);
  EXPECT_EQ(step.consumed, input.find("GET"));
  EXPECT_EQ(body, "hi");
}

TEST(ChunkedDecoder, MalformedBodiesNameTheirFault) {
  struct Case { std::string input; const char* error; };
  // Seventeen hex digits need more than 64 bits. The extension case is one byte over the limit.
  // The last two cases stop short and get their text from end_of_input_error.
  const Case cases[] = {
      {"x\r\n", "Invalid chunk size line: missing size digit"},
      {"3x\r\n", "Invalid chunk size line: Invalid Size"},
      {"11111111111111111\r\n", "invalid chunk size: overflow"},
      {"3", "unexpected EOF during chunk size line"},
      {"3;ext", "unexpected EOF during chunk size line"},
      {"3 x\r\n", "Invalid chunk size linear white space"},
      {"3\rx", "Invalid chunk size LF"},
      {"3;a\n", "invalid chunk extension contains newline"},
      {"1;" + std::string(MAX_CHUNK_EXTENSION_BYTES + 1, 'e'), "chunk extensions over limit"},
      {"3\r\nabcX", "Invalid chunk body CR"},
      {"3\r\nabc\rX", "Invalid chunk body LF"},
      {"0\r\n\rX", "Invalid chunk end LF"},
      {"0\r\nT: 1\rX", "Invalid trailer end LF"},
      {"5\r\nab", "end of file before message length reached"},
      {"0\r\n", "end of file before message length reached"},
  };
  // Only 40 characters are printed, which keeps the long extension case readable.
  for (const Case& c : cases) EXPECT_EQ(decode_bytewise(c.input).error, c.error) << c.input.substr(0, 40);
}

}  // namespace
}  // namespace zorvent::hub
