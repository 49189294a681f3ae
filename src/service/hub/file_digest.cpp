#include "service/hub/file_digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstddef>

#include "service/hub/wide_text.h"

namespace zorvent::hub {

namespace {

// One read buffer, reused for the whole file: memory stays the same whatever
// the file's size.
constexpr DWORD READ_BUFFER_SIZE = 4096;
constexpr ULONG SHA256_SIZE = 32;

// Below this length a drive-absolute or UNC path still fits the classic limit
// with room for an 8.3 file name (MAX_PATH - 12 - 1), so it is used as written.
constexpr std::size_t SHORT_PATH_LIMIT = 247;

constexpr std::wstring_view EXTENDED_PREFIX = L"\\\\?\\";
constexpr std::wstring_view EXTENDED_UNC_PREFIX = L"\\\\?\\UNC\\";
constexpr std::wstring_view DEVICE_PREFIX = L"\\\\.\\";

bool is_slash(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool starts_with_drive_root(std::wstring_view path) {
  return path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == L':' && is_slash(path[2]);
}

bool starts_with_two_slashes(std::wstring_view path) {
  return path.size() >= 2 && is_slash(path[0]) && is_slash(path[1]);
}

// GetFullPathNameW against the current directory. Asks for the size first;
// retries when another thread changed the current directory to a longer one
// between the two calls.
std::optional<std::wstring> full_path_of(const std::wstring& path) {
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (int attempt = 0; attempt < 3 && needed != 0; ++attempt) {
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0) return std::nullopt;
    if (written < needed) {
      full.resize(written);
      return full;
    }
    needed = written;
  }
  return std::nullopt;
}

// Owns the CNG objects of one SHA-256 computation.
class Sha256 {
 public:
  Sha256() {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      algorithm_ = nullptr;
      return;
    }
    // No object buffer of our own: CNG allocates the hash state itself.
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0))) hash_ = nullptr;
  }
  ~Sha256() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  bool ready() const { return hash_ != nullptr; }

  bool feed(const unsigned char* bytes, DWORD count) {
    return BCRYPT_SUCCESS(BCryptHashData(hash_, const_cast<PUCHAR>(bytes), count, 0));
  }

  bool finish(std::array<unsigned char, SHA256_SIZE>& digest) {
    return BCRYPT_SUCCESS(BCryptFinishHash(hash_, digest.data(), SHA256_SIZE, 0));
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

std::string lower_hex(const std::array<unsigned char, SHA256_SIZE>& bytes) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    hex.push_back(DIGITS[byte >> 4]);
    hex.push_back(DIGITS[byte & 0x0f]);
  }
  return hex;
}

// Reads `file` from its current position to the end. Empty text when a read
// or the hashing fails: a partial digest must never be compared.
std::string sha256_hex_of_handle(HANDLE file) {
  Sha256 sha;
  if (!sha.ready()) return {};
  std::array<unsigned char, READ_BUFFER_SIZE> buffer;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), READ_BUFFER_SIZE, &got, nullptr)) {
      const DWORD error = GetLastError();
      // A pipe whose writer has gone has simply ended.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      return {};
    }
    if (got == 0) break;
    if (!sha.feed(buffer.data(), got)) return {};
  }
  std::array<unsigned char, SHA256_SIZE> digest;
  if (!sha.finish(digest)) return {};
  return lower_hex(digest);
}

}  // namespace

std::optional<std::wstring> to_openable_path(std::string_view utf8_path) {
  std::optional<std::wstring> wide = to_wide(utf8_path);
  if (!wide) return std::nullopt;
  const std::wstring_view path = *wide;
  if (path.starts_with(EXTENDED_PREFIX)) return wide;
  if (path.size() < SHORT_PATH_LIMIT && (starts_with_drive_root(path) || starts_with_two_slashes(path))) {
    return wide;
  }

  std::optional<std::wstring> full = full_path_of(*wide);
  if (!full) return std::nullopt;
  const std::wstring_view resolved = *full;
  // Device (\\.\) and extended (\\?\) forms come back from GetFullPathNameW
  // as they are: they need no prefix, and the UNC one would break them.
  if (resolved.starts_with(EXTENDED_PREFIX) || resolved.starts_with(DEVICE_PREFIX)) return full;
  if (starts_with_two_slashes(resolved)) {
    return std::wstring(EXTENDED_UNC_PREFIX).append(resolved.substr(2));
  }
  return std::wstring(EXTENDED_PREFIX).append(resolved);
}

FileDigest sha256_hex_of_file(std::string_view path) {
  const std::optional<std::wstring> openable = to_openable_path(path);
  if (!openable) return {};
  // Readers only: while this handle is open nobody can write, rename or delete
  // the file, and a file someone already writes to cannot be opened at all.
  // A synchronous handle, and a directory fails to open. The path comes from
  // a client: if it names a pipe, its server must not be able to act with
  // this service's rights, so only identification is granted to it.
  constexpr DWORD flags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
  UniqueHandle file(CreateFileW(openable->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, flags, nullptr));
  if (!file) return {};
  std::string hex = sha256_hex_of_handle(file.get());
  if (hex.empty()) return {};  // `file` closes here
  return FileDigest{std::move(hex), std::move(file)};
}

}  // namespace zorvent::hub
