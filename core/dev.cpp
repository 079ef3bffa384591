// Minimal for now: the device-prefix command rows and the service tables
// come with the command tables; the device records, their order, the
// current devices and the hook calls are here.
#include "core/dev.h"

#include <array>
#include <cstring>

#include "core/state.h"

namespace {

constexpr std::size_t kDeviceCount = 2;

SystemDevice MakeHost() {
  SystemDevice d;
  std::strcpy(d.prompt, "::");
  std::strcpy(d.longPrompt, "::");
  d.helpPrefix = ":";
  std::strcpy(d.label, "   ::    ");
  d.version = "Operation System";
  return d;
}

SystemDevice MakeDebugger() {
  SystemDevice d;
  std::strcpy(d.prompt, "B::");
  std::strcpy(d.longPrompt, "B::");
  d.helpPrefix = "emu:";
  std::strcpy(d.shortName, "B");
  std::strcpy(d.longName, "B");
  std::strcpy(d.label, "    B    ");
  d.statusHelpKey = "_emu_stateline";
  d.version = "Debugger";
  return d;
}

struct DevState {
  std::array<SystemDevice, kDeviceCount> devices{MakeHost(), MakeDebugger()};
  SystemDevice* current = nullptr;
  SystemDevice* commandLine = nullptr;
  DevState() { current = commandLine = &devices[0]; }
};
DevState g_dev;

void DevReset() {
  g_dev.devices = {MakeHost(), MakeDebugger()};
  g_dev.current = g_dev.commandLine = &g_dev.devices[0];
}
KvnResetRegistration g_devReset(DevReset);

// Writes the digit into the device's names: before the "::" of the prompt,
// at the end of the short and long name, into the label at its first blank
// from the fifth character on.
void NumberDevice(SystemDevice& d, char digit) {
  std::size_t len = std::strlen(d.shortName);
  if (len + 1 < sizeof d.shortName) {
    d.shortName[len] = digit;
    d.shortName[len + 1] = '\0';
  }
  len = std::strlen(d.longName);
  if (len + 1 < sizeof d.longName) {
    d.longName[len] = digit;
    d.longName[len + 1] = '\0';
  }
  for (char* prompt : {d.prompt, d.longPrompt}) {
    char* colon = std::strstr(prompt, "::");
    if (colon && std::strlen(prompt) + 1 < sizeof d.prompt) {
      std::memmove(colon + 1, colon, std::strlen(colon) + 1);
      *colon = digit;
    }
  }
  for (std::size_t i = 4; d.label[i] != '\0' && i + 1 < sizeof d.label; ++i) {
    if (d.label[i] == ' ') {
      d.label[i] = digit;
      break;
    }
  }
}

}  // namespace

std::size_t DEV_Count() { return kDeviceCount; }

SystemDevice* DEV_At(std::size_t index) {
  return index < kDeviceCount ? &g_dev.devices[index] : nullptr;
}

SystemDevice* DEV_Host() { return &g_dev.devices[0]; }
SystemDevice* DEV_Debugger() { return &g_dev.devices[1]; }

SystemDevice* DEV_Current() { return g_dev.current; }
void DEV_SetCurrent(SystemDevice* device) {
  if (device) g_dev.current = device;
}
SystemDevice* DEV_CommandLineDevice() { return g_dev.commandLine; }
void DEV_SetCommandLineDevice(SystemDevice* device) {
  if (device) g_dev.commandLine = device;
}

int DEV_InterComIndex(const SystemDevice* device) {
  if (!device) return 0;
  int n = device->number;
  return n >= -16 && n <= -2 ? ~n : 0;
}

void DEV_RenumberDevices() {
  char digit = '1';
  for (std::size_t i = 1; i < kDeviceCount; ++i) {
    SystemDevice& d = g_dev.devices[i];
    if (!d.select) continue;
    bool duplicate = false;
    for (std::size_t j = 1; j < i; ++j) {
      const SystemDevice& e = g_dev.devices[j];
      if (e.select && std::strcmp(e.shortName, d.shortName) == 0) duplicate = true;
    }
    if (duplicate && digit < '9') NumberDevice(d, ++digit);
  }
}

SystemDevice* DEV_SelectDefault() {
  for (auto& d : g_dev.devices) {
    if (d.shortName[0] == 'E') return &d;
  }
  for (auto& d : g_dev.devices) {
    if (d.shortName[0] == 'B') return &d;
  }
  for (auto& d : g_dev.devices) {
    if (d.shortName[0] == 'P') return &d;
  }
  return &g_dev.devices[0];
}

void DEV_InitAll() {
  for (auto& d : g_dev.devices) {
    if (d.init) d.init();
  }
  SystemDevice* d = DEV_SelectDefault();
  g_dev.current = g_dev.commandLine = d;
  DEV_SelectServices();
}

void DEV_ExitAll(int code) {
  for (auto& d : g_dev.devices) {
    if (d.exit) d.exit(code);
  }
}

void DEV_BeforeUpdateAll() {
  for (auto& d : g_dev.devices) {
    if (d.beforeUpdate) d.beforeUpdate();
  }
}

void DEV_AfterUpdateAll(int flag) {
  for (auto& d : g_dev.devices) {
    if (d.afterUpdate) d.afterUpdate(flag);
  }
}

void DEV_CallHookAll(int value) {
  for (auto& d : g_dev.devices) {
    if (d.query) d.query(value);
  }
}

int DEV_QueryAny(int value) {
  for (auto& d : g_dev.devices) {
    if (d.query && d.query(value)) return 1;
  }
  return 0;
}

void DEV_SelectServices() {
  // The service tables and address descriptions come with the expression
  // parser; the current device has none to select yet.
}
