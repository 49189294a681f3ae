#pragma once
// The executable digest gate: SHA-256 of a file's current contents, read
// through a handle that stays open so the file cannot change before launch.

#include <optional>
#include <string>
#include <string_view>

#include "service/hub/unique_handle.h"

namespace zorvent::hub {

// The path as it is handed to CreateFileW (and later to CreateProcessW, so both
// name the same file). Drive-absolute (X:\ or X:/) and UNC or double-slash
// paths shorter than 247 UTF-16 units, and paths already starting with \\?\,
// are kept as written. Every other path is made absolute with GetFullPathNameW
// against the current directory and put in the \\?\ or \\?\UNC\ form, so that
// relative and long paths open as well. nullopt when the text holds a NUL or
// cannot be resolved.
std::optional<std::wstring> to_openable_path(std::string_view utf8_path);

// `hex` is 64 lowercase hexadecimal characters and `file` the still open,
// read-only handle (shared with readers only); or both are empty when the file
// could not be opened or read. The caller owns `file` and closes it once the
// launch decision is made.
struct FileDigest {
  std::string hex;
  UniqueHandle file;
};

// Never fails: every failure (bad path, open refused, read error) gives the
// empty text, with any handle already closed.
FileDigest sha256_hex_of_file(std::string_view path);

}  // namespace zorvent::hub
