#pragma once
// The start request's body: its media type and its JSON decoding into
// StartParams, with the client-visible failure texts.

#include <string>
#include <string_view>
#include <variant>

namespace zorvent::hub {

// What a start request asks for: the executable to verify and launch, and the
// single argument to launch it with. Both are UTF-8, taken as sent.
struct StartParams {
  std::string path;
  std::string arg;
};

// The media-type rule of the start body: `content_type` is the value of the
// request's first Content-Type header. True when it is JSON (application/json,
// any parameters, any +suffix, type/subtype case-insensitive); false for every
// other media type, for bytes outside tab and 0x20-0x7E, or an unparsable
// value. (The caller treats an absent header as JSON and never calls this
// then.)
bool is_json_media_type(std::string_view content_type);

// Decoding failure: the decoder's message with its " at line L column C"
// suffix, e.g. "missing field `path` at line 1 column 2".
struct DecodeError {
  std::string message;
};

// Decodes a whole body, either {"path": "...", "arg": "..."} (other members
// are checked and ignored) or ["path", "arg"]. Reads the body once, front to
// back; nested values of ignored members are skipped without recursion, so
// any depth is safe.
std::variant<StartParams, DecodeError> decode_start_params(std::string_view body);

}  // namespace zorvent::hub
