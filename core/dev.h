// System devices: the logical devices that one program serves, each with its
// own prompt, commands, status line and hooks.  The host "::" (device 0)
// holds the commands that every device shares; the debugger is "B::".
#pragma once

#include <cstddef>
#include <cstdint>

struct CommandEntry;

struct SystemDevice {
  // 0 for most devices; -2 to -16 name the InterCom index 1 to 15 (the
  // number's bitwise complement) under which its InterCom handler registers.
  int number = 0;
  char prompt[16] = {};      // "::", "B::"; room for a digit
  char longPrompt[16] = {};
  const char* helpPrefix = "";
  char shortName[8] = {};
  char longName[8] = {};
  char label[12] = {};       // softkey label of the device-prefix row
  void (*statusPainter)() = nullptr;
  const char* statusHelpKey = nullptr;
  void (*statusHook)(char* buffer) = nullptr;
  void (*afterUpdate)(int flag) = nullptr;
  void (*beforeUpdate)() = nullptr;
  void (*init)() = nullptr;
  void (*exit)(int code) = nullptr;
  int (*query)(int value) = nullptr;
  void (*select)(std::uintptr_t value) = nullptr;  // handler of the device-prefix row
  const CommandEntry* rootTable = nullptr;
  const void* serviceTable = nullptr;
  int toolKind = 0;
  const char* version = "";
};

// The device table in its order (host, debugger).
std::size_t DEV_Count();
SystemDevice* DEV_At(std::size_t index);  // null beyond the table
SystemDevice* DEV_Host();
SystemDevice* DEV_Debugger();

SystemDevice* DEV_Current();
void DEV_SetCurrent(SystemDevice* device);
SystemDevice* DEV_CommandLineDevice();
void DEV_SetCommandLineDevice(SystemDevice* device);
// The InterCom index of a device (1-15 from its number, else 0).
int DEV_InterComIndex(const SystemDevice* device);

void DEV_RenumberDevices();
SystemDevice* DEV_SelectDefault();
void DEV_InitAll();
void DEV_ExitAll(int code);
void DEV_BeforeUpdateAll();
void DEV_AfterUpdateAll(int flag);
void DEV_CallHookAll(int value);
int DEV_QueryAny(int value);
void DEV_SelectServices();
