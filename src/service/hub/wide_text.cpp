/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page calls. Each direction makes two
 * calls: the first only measures the result, and the second fills a string of exactly that length.
 */
#include "service/hub/wide_text.h"

#include <windows.h>

namespace zorvent::hub {

std::optional<std::wstring> to_wide(std::string_view text) {
  // A NUL would cut the string short at any Windows call, so the text is refused here instead.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // Empty input is answered directly, without a zero-length conversion call.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  // The size is passed explicitly, so `units` counts no terminator; std::wstring adds its own.
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

}  // namespace zorvent::hub
