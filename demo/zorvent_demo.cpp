// The demo program the default build admits: writes a numbered line to its
// standard error every second until it is stopped. Its first argument, if
// any, is echoed once so that a caller can see what arrived.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) std::fwprintf(stderr, L"zorvent-demo started with argument [%ls]\n", argv[1]);
  for (unsigned long n = 1;; ++n) {
    std::fprintf(stderr, "zorvent-demo line %lu\n", n);
    std::fflush(stderr);
    Sleep(1000);
  }
}
