#pragma once
// The one executable this build admits, named by its SHA-256 digest.

#include <string>
#include <string_view>

namespace zorvent::hub {

// 64 lowercase hexadecimal characters, chosen when the helper is built. It is
// the body of the ping reply, what the digest gate compares with and the tail
// of its refusal text.
extern const std::string_view EXPECTED_DIGEST;

// True exactly when `computed` is 64 bytes equal to EXPECTED_DIGEST: no
// trimming, no case folding. The empty text (an unreadable file) never matches.
bool digest_matches(std::string_view computed);

// The reply to a start request whose file is not the admitted one. `computed`
// is the file's digest, or empty when the file could not be read.
std::string refusal_message(std::string_view computed);

}  // namespace zorvent::hub
