// kvnview-win: the debugger front-end for Windows.
#include "drivers/main/registrations.h"
#include "platform/win32/win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  KVN_RegisterComponents();
  return WIN32_Main(instance, previous, commandLine, showCommand);
}
