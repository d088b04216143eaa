// Holds the Wine prefix of the Windows suite while its tests run, so that
// Wine keeps the prefix (and its services) up between test processes. The
// suite's runner ends it; it also ends by itself after an hour, so that a
// run that was cut short leaves nothing behind for long.
#include <windows.h>

int main() {
  Sleep(60 * 60 * 1000);
  return 0;
}
