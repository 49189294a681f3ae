// Feeds arbitrary bytes to the HTTP/1 head parser and the chunked body
// decoder and checks what must hold whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/hub/chunked_body.h"
#include "service/hub/http_request_parser.h"

namespace {

using namespace zorvent::hub;

void check(bool condition) {
  if (!condition) std::abort();
}

void fuzz_head(std::string_view input) {
  const HeadParse parsed = parse_request_head(input);
  if (const auto* head = std::get_if<ParsedHead>(&parsed)) {
    check(head->head_size <= input.size() && head->head_size <= MAX_HEAD_BYTES);
    check(head->request.headers.size() <= MAX_HEADER_FIELDS);
    check(head->request.target.size() <= MAX_TARGET_BYTES);
    check(!request_path(head->request.target).empty());
    // The head alone parses the same way: nothing after it was looked at.
    const HeadParse again = parse_request_head(input.substr(0, head->head_size));
    const auto* same = std::get_if<ParsedHead>(&again);
    check(same != nullptr && same->head_size == head->head_size &&
          same->request.target == head->request.target);
  } else if (const auto* error = std::get_if<HeadError>(&parsed)) {
    check(error->status == 400 || error->status == 414 || error->status == 431);
  }
}

// Whole input at once and byte by byte must give the same body and verdict.
void fuzz_chunked(std::string_view input) {
  ChunkedDecoder whole;
  std::string whole_body;
  const ChunkedDecoder::Step all = whole.feed(input, &whole_body);
  check(all.consumed <= input.size());

  ChunkedDecoder split;
  std::string split_body;
  std::size_t consumed = 0;
  ChunkedDecoder::Step step;
  while (consumed < input.size()) {
    step = split.feed(input.substr(consumed, 1), &split_body);
    consumed += step.consumed;
    if (!step.error.empty() || step.done || step.consumed == 0) break;
  }
  check(split_body == whole_body);
  check(step.error == all.error && step.done == all.done);
  check(consumed == all.consumed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz_head(input);
  fuzz_chunked(input);
  return 0;
}
