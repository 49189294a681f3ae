#include "service/hub/endpoint_handlers.h"

#include "service/hub/expected_digest.h"
#include "service/hub/file_digest.h"

namespace zorvent::hub {

// Child supervision is not part of this build yet: nothing is ever launched,
// so there is no child to stop and no captured line to show.
constexpr std::string_view LAUNCH_UNAVAILABLE = "launching is not available in this build";

Response handle_start(StartParams params) {
  FileDigest digest = sha256_hex_of_file(params.path);
  if (!digest_matches(digest.hex)) return text_response(200, TEXT_UTF8, refusal_message(digest.hex));
  // The file stays open (readers only) until the launch decision is made.
  return text_response(200, TEXT_UTF8, std::string(LAUNCH_UNAVAILABLE));
}

Response handle_stop() { return text_response(200, TEXT_UTF8, ""); }

Response handle_logs() { return text_response(200, "text/plain", ""); }

}  // namespace zorvent::hub
