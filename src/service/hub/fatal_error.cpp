/*
 * Reports an unrecoverable failure and ends the process at once. `fatal_error` writes one line
 * straight to the standard error handle, then raises the fail-fast interrupt.
 * `install_fatal_handlers` routes allocation failure and terminate to it.
 */
#include "service/hub/fatal_error.h"

#include <windows.h>

#include <exception>
#include <new>
#include <string>

namespace zorvent::hub {

void fatal_error(std::string_view message) {
  const HANDLE error_handle = GetStdHandle(STD_ERROR_HANDLE);
  if (error_handle != nullptr && error_handle != INVALID_HANDLE_VALUE) {
    std::string line(message);
    line.push_back('\n');
    DWORD written = 0;
    // The write's result is not checked, since the process ends next either way.
    WriteFile(error_handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT); MinGW has no intrinsic for it.
  asm volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  __builtin_unreachable();
}

void install_fatal_handlers() {
  std::set_new_handler([] { fatal_error("memory allocation failed"); });
  std::set_terminate([] { fatal_error("internal error: unexpected termination"); });
}

}  // namespace zorvent::hub
