// kvnview-win: the debugger front-end for Windows.
#include "core/host/platform.h"
#include "drivers/main/registrations.h"
#include "platform/win32/display/winpump.h"
#include "platform/win32/win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  KVN_RegisterComponents();
  // The program ends through the message pump, with the code it is given.
  OS_SetExitHook(&WIN32_Quit);
  return WIN32_Main(instance, previous, commandLine, showCommand);
}
