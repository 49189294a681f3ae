#pragma once
// Texts for Win32 and Winsock error codes.

#include <cstdint>
#include <string>

namespace zorvent::hub {

// The system's message for `code` (FormatMessageW, inserts left as they are),
// without trailing blanks and line breaks; a fixed wording when the system has
// no text for the code.
std::string system_message(std::uint32_t code);

// system_message(code) followed by " (os error <code>)".
std::string os_error_text(std::uint32_t code);

}  // namespace zorvent::hub
