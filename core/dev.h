// System devices: the logical devices that one program serves, each with its
// own prompt, commands, status line and hooks.  The host "::" (device 0)
// holds the commands that every device shares; the debugger is "B::", the
// EPROM simulator "ZOV::" and the stimuli generator "JEX::".
//
// A command line begins with a device prompt: its device-prefix row (in the
// " devices " folder of the host's root table) makes the device current and
// runs the rest of the line against the device's root table.
#pragma once

#include <cstddef>
#include <cstdint>

struct CommandEntry;
struct ScriptFunctionEntry;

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
  // The handler of the device-prefix row (called with the device record).
  int (*select)(std::uintptr_t device) = nullptr;
  CommandEntry* rootTable = nullptr;
  // The device's script-function table: rows 0 "_SYMBOL", 1 "_ACCESS"
  // (the target's address description), 2 "_SEGMENT", then its functions.
  const ScriptFunctionEntry* serviceTable = nullptr;
  int toolKind = 0;  // 0 host and debugger, 3 ZOV, 4 JEX
  const char* version = "";
};

// The device table in its order (host, debugger, ZOV, JEX).
std::size_t DEV_Count();
SystemDevice* DEV_At(std::size_t index);  // null beyond the table
SystemDevice* DEV_Host();
SystemDevice* DEV_Debugger();
SystemDevice* DEV_Zov();
SystemDevice* DEV_Jex();

// What the owner of a device registers with the core at start-up: the
// device's root command table, its script-function table and its hooks.
// The registration outlives KVN_ResetAll: every reset of the devices puts
// the owner's rows and hooks back into the device's record.
struct SystemDeviceOwner {
  CommandEntry* rootTable = nullptr;
  const ScriptFunctionEntry* serviceTable = nullptr;
  void (*statusPainter)() = nullptr;
  void (*afterUpdate)(int flag) = nullptr;
  void (*beforeUpdate)() = nullptr;
  void (*init)() = nullptr;
  void (*exit)(int code) = nullptr;
  int (*query)(int value) = nullptr;
};
void DEV_RegisterOwner(const SystemDevice* device, const SystemDeviceOwner& owner);

SystemDevice* DEV_Current();
void DEV_SetCurrent(SystemDevice* device);
SystemDevice* DEV_CommandLineDevice();
void DEV_SetCommandLineDevice(SystemDevice* device);
// The InterCom index of a device (1-15 from its number, else 0).
int DEV_InterComIndex(const SystemDevice* device);

// The device-prefix rows: the two host rows, then one row of kind 3 per
// device after the host, built by DEV_RenumberDevices.
extern CommandEntry DEV_PrefixRows[];
// The handler of the prefix rows of the devices after the host.
int DEV_RunPrefix(std::uintptr_t device);

void DEV_RenumberDevices();
SystemDevice* DEV_SelectDefault();
void DEV_InitAll();
void DEV_ExitAll(int code);
void DEV_BeforeUpdateAll();
void DEV_AfterUpdateAll(int flag);
void DEV_CallHookAll(int value);
int DEV_QueryAny(int value);
int DEV_ListVersions(const char** texts, std::size_t capacity);
// Makes the current device's service table current and its "_ACCESS"
// row's address description the expression parser's.
void DEV_SelectServices();
const ScriptFunctionEntry* DEV_ServiceTable();

// The symbol services of the current device's table, called by the
// expression parser: the "_SYMBOL" row resolves the symbol path, the
// "_SEGMENT" row a segment name.  A non-negative answer on success (the
// address is in PAR_LastSymbol()); -1 on failure, with the message key left
// for the parser (PAR_LookupErrorKey).
int DEV_SymbolValue(const char* path);
int DEV_SegmentValue(const char* name);

// The script-function tables of the host and the tool devices
// (core/devfunc.cpp); the debugger's table is registered by its owner.
extern const ScriptFunctionEntry DEV_HostFunctions[];
extern ScriptFunctionEntry DEV_ZovFunctions[];
extern ScriptFunctionEntry DEV_JexFunctions[];
// The owner of a pending row of a tool device's table hands it its handler
// and result type at start-up; false when no such row waits.
bool DEV_ProvideFunction(ScriptFunctionEntry* table, const char* name, void (*handler)(void*, const void* const*),
                         std::uint32_t resultType);
// The "_SYMBOL" and "_SEGMENT" handler of a device without symbols: the
// look-up fails with "#sym_notavail".
void DEV_FnNoSymbols(void* result, const void* const* args);

// Change markers of other subsystems (0 to 3): a marker set to 1 by a change
// reads positive until the end of the next update pass.
inline constexpr int kDevChangeMarkers = 4;
int& DEV_ChangeMarker(int index);

// The module-bus notification hook and its softkey label (" TORVIX  ").
using DevTorvixHook = void (*)(std::uintptr_t value);
void DEV_SetTorvixHook(DevTorvixHook hook, std::uintptr_t value, const char* label);
void DEV_ClearTorvixHook();
void DEV_CallTorvixHook(std::uintptr_t value);
const char* DEV_TorvixLabel();
// The value word of the installed hook (its input's prescale); 0 with none.
std::uintptr_t DEV_TorvixValue();
