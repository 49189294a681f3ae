#pragma once
// The single owner of a Windows HANDLE: closes it exactly once.
//
// Win32 uses two different "no handle" values: CreateFileW and friends return
// INVALID_HANDLE_VALUE, most other calls return NULL. Both count as empty here,
// so a caller can wrap whatever an API returns and test the result with one
// check, and neither value is ever passed to CloseHandle.

#include <windows.h>

#include <utility>

namespace zorvent::hub {

class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle) {}

  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }

  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  ~UniqueHandle() { reset(); }

  // The raw value, still owned by this object.
  HANDLE get() const noexcept { return handle_; }

  // Gives up ownership without closing; this object is empty afterwards.
  [[nodiscard]] HANDLE release() noexcept { return std::exchange(handle_, nullptr); }

  // Closes the handle held so far (if any) and takes ownership of `handle`.
  // Resetting to the value already held keeps it open: closing it would leave
  // this object owning a dead handle that a later reset would close again.
  void reset(HANDLE handle = nullptr) noexcept {
    if (handle == handle_) return;
    const HANDLE old = std::exchange(handle_, handle);
    if (is_handle(old)) CloseHandle(old);
  }

  bool valid() const noexcept { return is_handle(handle_); }
  explicit operator bool() const noexcept { return valid(); }

 private:
  static bool is_handle(HANDLE handle) noexcept {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  }

  HANDLE handle_ = nullptr;
};

}  // namespace zorvent::hub
