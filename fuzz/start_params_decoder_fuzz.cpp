// Differential fuzz target: the start body decoder against nlohmann::json as
// an independent, strict JSON reader.
//
// What is asserted, in both directions:
// - a body we accept is JSON to nlohmann too, and has the same path and arg;
// - a body we reject with a syntax message is rejected by nlohmann too;
// - a body nlohmann accepts is never rejected by us with a syntax message, and
//   when it has the StartParams shape (an object with the members "path" and
//   "arg" once each, both strings, or an array of exactly two strings) we
//   accept it with the same texts.
//
// Deliberate exclusions, where the two readers differ on purpose:
// - nlohmann skips a UTF-8 byte-order mark at the start; we refuse it. Bodies
//   that begin with EF BB BF are only run, not compared.
// - "trailing characters" is a syntax failure after the record, but for a
//   third array element it is a record-level one (the array is valid JSON);
//   it is compared only when the record is not an array.
// - nlohmann keeps the last of duplicate member names; duplicates of "path"
//   or "arg" are a record-level failure here, so such bodies are counted with
//   a parser callback and never expected to decode.
// - nlohmann takes a NUL byte outside a string as the end of its input. A raw
//   NUL is never valid JSON, so such bodies are only checked to be refused.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "service/hub/start_params_decoder.h"

namespace {

using nlohmann::json;
using zorvent::hub::DecodeError;
using zorvent::hub::StartParams;

[[noreturn]] void mismatch(const char* what, std::string_view body) {
  std::fprintf(stderr, "oracle mismatch: %s (body of %zu bytes)\n", what, body.size());
  std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Failures about the record's shape rather than its JSON syntax.
bool is_record_level(std::string_view message) {
  for (const std::string_view prefix : {"missing field ", "duplicate field ", "invalid type: ", "invalid length "}) {
    if (starts_with(message, prefix)) return true;
  }
  return false;
}

bool record_is_array(std::string_view body) {
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && body[first] == '[';
}

struct TopLevelNames {
  int path = 0;
  int arg = 0;
};

// The StartParams the document has, when it has that shape.
std::optional<StartParams> start_params_shape(const json& document, const TopLevelNames& names) {
  if (document.is_array() && document.size() == 2 && document[0].is_string() && document[1].is_string()) {
    return StartParams{document[0].get<std::string>(), document[1].get<std::string>()};
  }
  if (document.is_object() && names.path == 1 && names.arg == 1 && document["path"].is_string() &&
      document["arg"].is_string()) {
    return StartParams{document["path"].get<std::string>(), document["arg"].get<std::string>()};
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto decoded = zorvent::hub::decode_start_params(body);
  if (starts_with(body, "\xEF\xBB\xBF")) return 0;
  if (body.find('\0') != std::string_view::npos) {
    if (std::holds_alternative<StartParams>(decoded)) mismatch("accepted a raw NUL byte", body);
    return 0;
  }

  TopLevelNames names;
  const json::parser_callback_t count_names = [&names](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key && parsed.is_string()) {
      const auto& name = parsed.get_ref<const std::string&>();
      if (name == "path") ++names.path;
      if (name == "arg") ++names.arg;
    }
    return true;
  };
  const json document = json::parse(body.begin(), body.end(), count_names, /*allow_exceptions=*/false,
                                     /*ignore_comments=*/false);
  const bool oracle_accepts = !document.is_discarded();

  if (const auto* params = std::get_if<StartParams>(&decoded)) {
    if (!oracle_accepts) mismatch("accepted a body that is not JSON", body);
    const auto expected = start_params_shape(document, names);
    if (!expected) mismatch("accepted a body without the StartParams shape", body);
    if (expected->path != params->path) mismatch("path differs", body);
    if (expected->arg != params->arg) mismatch("arg differs", body);
    return 0;
  }

  const std::string& message = std::get<DecodeError>(decoded).message;
  const bool syntax = !is_record_level(message) &&
                      !(starts_with(message, "trailing characters ") && record_is_array(body));
  if (syntax && oracle_accepts) mismatch("syntax failure on a body that is JSON", body);
  if (oracle_accepts && start_params_shape(document, names)) mismatch("rejected a valid StartParams body", body);
  return 0;
}
