#pragma once
// UTF-8 inside the helper, UTF-16 at every Windows call.

#include <optional>
#include <string>
#include <string_view>

namespace zorvent::hub {

// The UTF-16 form of `text`, NUL-terminated by std::wstring. Refuses (nullopt)
// a text that holds a NUL character, which a Windows string cannot carry.
std::optional<std::wstring> to_wide(std::string_view text);

// The UTF-8 form of a UTF-16 text; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace zorvent::hub
