// Keeps one user process alive in the Wine prefix. Wine ends services.exe and
// every service once no user process is left, so the system tests and the run
// command hold this idle program open for as long as the service should live.
#include <windows.h>

int main() {
  Sleep(INFINITE);
  return 0;
}
