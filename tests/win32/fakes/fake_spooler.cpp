// A print spooler for the spool-command tests: started as
// "fake_spooler <event> <output> <spool file>", it waits (at most ten
// seconds) until the named event is set, then copies the spool file to the
// output.  The test sets the event only once the program that started it
// went on.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[1]);
  if (go) {
    WaitForSingleObject(go, 10000);
    CloseHandle(go);
  }
  return CopyFileA(argv[3], argv[2], FALSE) ? 0 : 1;
}
