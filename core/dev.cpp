#include "core/dev.h"

#include <array>
#include <cstring>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/zevfunc.h"
#include "window/winhelpkeys.h"

// The device-prefix rows: two host rows with an empty name, one row per
// device after the host, the end row.
CommandEntry DEV_PrefixRows[8] = {};

namespace {

constexpr std::size_t kDeviceCount = 4;
constexpr const char* kTorvixLabel = " TORVIX  ";

// Minimal for now: the commands of the EPROM simulator and the stimuli
// generator come with their subsystems; until then their root tables are
// empty and their commands are those of the host.  The tables of the host
// and of the debugger are empty until their owners register their own.
CommandEntry g_hostTable[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
CommandEntry g_zovTable[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
CommandEntry g_jexTable[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
CommandEntry g_debuggerTable[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};

// The rows and hooks that the owners registered, by device index; kept
// through resets.
constinit std::array<SystemDeviceOwner, kDeviceCount> g_owners{};

// Puts the owner's rows and hooks into the device record; what the owner
// left null keeps the record's own.
void ApplyOwner(SystemDevice& d, const SystemDeviceOwner& owner) {
  if (owner.rootTable) d.rootTable = owner.rootTable;
  if (owner.serviceTable) d.serviceTable = owner.serviceTable;
  if (owner.statusPainter) d.statusPainter = owner.statusPainter;
  if (owner.afterUpdate) d.afterUpdate = owner.afterUpdate;
  if (owner.beforeUpdate) d.beforeUpdate = owner.beforeUpdate;
  if (owner.init) d.init = owner.init;
  if (owner.exit) d.exit = owner.exit;
  if (owner.query) d.query = owner.query;
}

SystemDevice MakeHost() {
  SystemDevice d;
  std::strcpy(d.prompt, "::");
  std::strcpy(d.longPrompt, "::");
  d.helpPrefix = ":";
  std::strcpy(d.label, "   ::    ");
  d.select = &DEV_RunPrefix;
  d.rootTable = g_hostTable;
  d.serviceTable = DEV_HostFunctions;
  d.version = "Operation System";
  return d;
}

SystemDevice MakeTool(const char* name, const char* label, const char* helpPrefix,
                      CommandEntry* table, int toolKind, const char* version) {
  SystemDevice d;
  std::strcpy(d.prompt, name);
  std::strcat(d.prompt, "::");
  std::strcpy(d.longPrompt, d.prompt);
  d.helpPrefix = helpPrefix;
  std::strcpy(d.shortName, name);
  std::strcpy(d.longName, name);
  std::strcpy(d.label, label);
  d.select = &DEV_RunPrefix;
  d.rootTable = table;
  d.toolKind = toolKind;
  d.version = version;
  return d;
}

SystemDevice MakeDebugger() {
  SystemDevice d = MakeTool("B", "    B    ", "emu:", g_debuggerTable, 0, "Apr 23 2009   Debugger ");
  d.statusHelpKey = kHelpKeyDebuggerState;
  return d;
}

SystemDevice WithServices(SystemDevice d, const ScriptFunctionEntry* table) {
  d.serviceTable = table;
  return d;
}

SystemDevice MakeZov() {
  SystemDevice d = WithServices(MakeTool("ZOV", "   ZOV   ", "zov:", g_zovTable, 3, "Eprom Simulator"), DEV_ZovFunctions);
  d.statusHelpKey = kHelpKeyEpromState;
  return d;
}

// The stimuli generator answers to "S::" and to its long prompt "JEX::".
SystemDevice MakeJex() {
  SystemDevice d = WithServices(MakeTool("S", "   Jex   ", "jex:", g_jexTable, 4, "Stimuli Generator"), DEV_JexFunctions);
  std::strcpy(d.longPrompt, "JEX::");
  std::strcpy(d.longName, "JEX");
  d.statusHelpKey = kHelpKeyStimuliState;
  return d;
}

std::array<SystemDevice, kDeviceCount> MakeDevices() {
  std::array<SystemDevice, kDeviceCount> devices{
      MakeHost(), MakeDebugger(),
      MakeZov(),
      MakeJex()};
  for (std::size_t i = 0; i < kDeviceCount; ++i) ApplyOwner(devices[i], g_owners[i]);
  return devices;
}

struct DevState {
  std::array<SystemDevice, kDeviceCount> devices = MakeDevices();
  SystemDevice* current = nullptr;
  SystemDevice* commandLine = nullptr;
  std::array<int, kDevChangeMarkers> markers{};
  DevTorvixHook torvixHook = nullptr;
  std::uintptr_t torvixValue = 0;
  const char* torvixLabel = kTorvixLabel;
  const ScriptFunctionEntry* services = nullptr;  // the current service table
};
DevState g_dev;

void BuildPrefixRows();

// The devices, the current devices and the prefix rows at their start-up
// state (also before the first reset).
void DevReset() {
  g_dev = DevState{};
  g_dev.current = g_dev.commandLine = &g_dev.devices[0];
  BuildPrefixRows();
}
KvnResetRegistration g_devReset(DevReset);
struct DevInit {
  DevInit() { DevReset(); }
} g_devInit;

std::uintptr_t DeviceValue(SystemDevice& d) { return reinterpret_cast<std::uintptr_t>(&d); }

// The two host rows, then one row per device after the host that has a
// select handler.
void BuildPrefixRows() {
  std::size_t n = 0;
  SystemDevice& host = g_dev.devices[0];
  DEV_PrefixRows[n++] = CommandEntry{kCmdDevice, "", nullptr, host.label, DeviceValue(host), host.select,
                                     host.helpPrefix};
  DEV_PrefixRows[n++] =
      CommandEntry{kCmdDevice, "", nullptr, "", DeviceValue(host), host.select, host.helpPrefix};
  for (std::size_t i = 1; i < kDeviceCount; ++i) {
    SystemDevice& d = g_dev.devices[i];
    if (!d.select) continue;
    DEV_PrefixRows[n++] =
        CommandEntry{kCmdDevice, d.shortName, d.longName, d.label, DeviceValue(d), d.select, d.helpPrefix};
  }
  while (n < std::size(DEV_PrefixRows)) DEV_PrefixRows[n++] = CommandEntry{};
  CBF_NoteTableChange();
}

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
SystemDevice* DEV_Zov() { return &g_dev.devices[2]; }
SystemDevice* DEV_Jex() { return &g_dev.devices[3]; }

void DEV_RegisterOwner(const SystemDevice* device, const SystemDeviceOwner& owner) {
  for (std::size_t i = 0; i < kDeviceCount; ++i) {
    SystemDevice& d = g_dev.devices[i];
    if (&d != device) continue;
    g_owners[i] = owner;
    ApplyOwner(d, owner);
    CBF_NoteTableChange();
    if (g_dev.current == &d) DEV_SelectServices();
  }
}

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

int DEV_RunPrefix(std::uintptr_t device) {
  return CBF_RunDeviceCommand(reinterpret_cast<SystemDevice*>(device));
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
  BuildPrefixRows();
}

SystemDevice* DEV_SelectDefault() {
  SystemDevice* zov = DEV_Zov();
  for (auto& d : g_dev.devices) {
    if (d.shortName[0] == 'E' && &d != zov) return &d;
  }
  for (auto& d : g_dev.devices) {
    if (d.shortName[0] == 'B') return &d;
  }
  if (zov->select) return zov;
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
  // The command line starts with the prompt of this device.
  CBF_ResetCommandLine();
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
  for (int& marker : g_dev.markers) {
    if (marker > 0) --marker;
  }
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

int DEV_ListVersions(const char** texts, std::size_t capacity) {
  std::size_t n = 0;
  for (auto& d : g_dev.devices) {
    if (d.version && *d.version && n < capacity) texts[n++] = d.version;
  }
  return static_cast<int>(n);
}

void DEV_SelectServices() {
  const SystemDevice* d = g_dev.current;
  const ScriptFunctionEntry* table = d ? d->serviceTable : nullptr;
  g_dev.services = table;
  const AddressTypeDescriptor* descriptor = nullptr;
  if (table && table[0].name[0] != '\0' && std::strcmp(table[1].name, "_ACCESS") == 0)
    descriptor = table[1].descriptor;
  PAR_SetAddressDescriptor(descriptor);
}

const ScriptFunctionEntry* DEV_ServiceTable() { return g_dev.services; }

int& DEV_ChangeMarker(int index) {
  return g_dev.markers[static_cast<std::size_t>(index < 0 ? 0 : index % kDevChangeMarkers)];
}

void DEV_SetTorvixHook(DevTorvixHook hook, std::uintptr_t value, const char* label) {
  DEV_ClearTorvixHook();
  g_dev.torvixHook = hook;
  g_dev.torvixValue = value;
  g_dev.torvixLabel = label ? label : kTorvixLabel;
}

void DEV_ClearTorvixHook() {
  DevTorvixHook hook = g_dev.torvixHook;
  g_dev.torvixHook = nullptr;
  g_dev.torvixValue = 0;
  g_dev.torvixLabel = kTorvixLabel;
  if (hook) hook(0);
}

void DEV_CallTorvixHook(std::uintptr_t value) {
  if (g_dev.torvixHook) g_dev.torvixHook(value);
}

const char* DEV_TorvixLabel() { return g_dev.torvixLabel; }

std::uintptr_t DEV_TorvixValue() { return g_dev.torvixValue; }
