/*
 * Turns a Win32 or Winsock error code into readable UTF-8 text. system_message asks the system for
 * the UTF-16 text, trims its end and converts it, and os_error_text appends the code in brackets.
 */
#include "service/hub/system_error_text.h"

#include <windows.h>

#include "service/hub/wide_text.h"

namespace zorvent::hub {

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Either failure returns the fixed wording before LocalFree is reached.
  if (length == 0 || buffer == nullptr) return "no system message for this error";
  std::wstring_view text(buffer, length);
  // Trimming only moves the view's end, so `buffer` still points at the whole allocation that
  // LocalFree releases below.
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n' ||
                           text.back() == L'\t')) {
    text.remove_suffix(1);
  }
  // The conversion must come before LocalFree, because `text` still views the buffer.
  std::string message = to_utf8(text);
  LocalFree(buffer);
  return message;
}

std::string os_error_text(std::uint32_t code) {
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace zorvent::hub
