// The demo program the default build admits: writes a numbered line to its
// standard error every second until it is stopped. Its first argument, if
// any, is echoed once so that a caller can see what arrived.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string to_utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(bytes > 0 ? static_cast<std::size_t>(bytes - 1) : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) std::fprintf(stderr, "zorvent-demo started with argument [%s]\n", to_utf8(argv[1]).c_str());
  for (unsigned long n = 1;; ++n) {
    std::fprintf(stderr, "zorvent-demo line %lu\n", n);
    std::fflush(stderr);
    Sleep(1000);
  }
}
