// Configuration file and environment.
#include "drivers/cfg.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/host/os.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "emu/simcore.h"
#include "drivers/drvgdb.h"
#include "emu/emukez.h"
#include "core/host/platform.h"
#include "drivers/rem.h"
#include "simul/simflash.h"

namespace {

// References that expand into further references stop after this many
// substitutions in one line.
constexpr int kMaxSubstitutions = 64;
// "$INCLUDE" files nest at most this deep.
constexpr int kMaxIncludeDepth = 16;

struct CfgState {
  std::array<std::string, kCfgDirCount> dirs;
  std::string instanceId = "kvn";
  std::string configName;
  std::string configOption;  // the name given by "-c"
  std::string programPath;
  std::vector<std::string> args;
  int includeDepth = 0;
};

CfgState g;

void Reset() {
  g = CfgState{};
  g.dirs[static_cast<int>(CfgDir::Temp)] = "/tmp/";
}

struct Init {
  Init() { Reset(); }
} g_init;
KvnResetRegistration g_reset(&Reset);

std::string& Dir(CfgDir which) { return g.dirs[static_cast<int>(which)]; }

const char* GetEnv(const char* name) { return std::getenv(name); }

[[noreturn]] void ConfigFail(const std::string& text) {
  OS_ConfigError(text.c_str());
  OS_Exit(2);
}

// The value of a reference "${name}".
std::string Lookup(const std::string& name) {
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
    std::size_t n = static_cast<std::size_t>(name[0] - '0');
    if (n >= g.args.size()) return {};
    std::string value = g.args[n];
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    if (!value.empty() && value.back() == '"') value.pop_back();
    return value;
  }
  const char* value = GetEnv(name.c_str());
  return value ? std::string(value) : std::string();
}

// Opens a file for reading; null when it cannot be opened.
CfgFile OpenRead(const std::string& path) {
  if (path.empty()) return nullptr;
  return CfgFile(std::fopen(path.c_str(), "r"));
}

// Reads one line into the buffer: at most size-1 characters are kept, the rest
// of a longer line is dropped.  False at the end of the file.
bool ReadRawLine(char* buffer, std::size_t size, std::FILE* file) {
  std::size_t n = 0;
  int c = std::getc(file);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (n + 1 < size) buffer[n++] = static_cast<char>(c);
    c = std::getc(file);
  }
  buffer[n] = '\0';
  return true;
}

// Sends one section line to the slot's driver as operation 2.
void SendSetting(int slot, const char* line) {
  std::size_t n = std::strlen(line);
  std::array<std::uint8_t, kCfgLineSize + 3> request{};
  StoreU16LE(request.data(), static_cast<std::uint16_t>(n + 2));
  request[2] = kDrvOpConfig;
  std::memcpy(request.data() + 3, line, n + 1);
  std::array<std::uint8_t, 1024> reply{};
  DRV_CallSlot(slot, std::span(request.data(), n + 4), reply);
  std::size_t length = DrvReplyLength(reply);
  if (length == 0) return;
  std::string text;
  if (length > 2) {
    const char* p = reinterpret_cast<const char*>(DrvReplyData(reply)) + 2;
    text.assign(p, strnlen(p, length - 2));
  }
  ConfigFail(std::string(line) + " (error:" + text + ")");
}

// A section key and the slot it chooses.
enum class Key { Printer, Sound, Key, Mouse, Screen, Link, File, Os, Boot, HperLink, Rcl, Remote, Gdb, Assist, Ic, Kez };
struct KeyRow {
  const char* text;
  Key key;
};
const KeyRow kKeys[] = {
    {"PRINTER=", Key::Printer}, {"SOUND=", Key::Sound},   {"KEY=", Key::Key},
    {"MOUSE=", Key::Mouse},     {"SCREEN=", Key::Screen}, {"LINK=", Key::Link},
    {"FILE=", Key::File},       {"OS=", Key::Os},         {"BOOT=", Key::Boot},
    {"HPERLINK=", Key::HperLink}, {"RCL=", Key::Rcl},     {"REMOTE=", Key::Remote},
    {"GDB=", Key::Gdb},         {"ASSIST=", Key::Assist}, {"IC=", Key::Ic},
    {"KEZ=", Key::Kez},
};

int FreeSlotOrFail(const char* line) {
  int slot = DRV_FirstFreeSlot();
  if (slot < 0) ConfigFail(std::string(line) + " (no free driver slot)");
  return slot;
}

// A section header: chooses the slot, applies the value and returns the slot.
int ApplySectionKey(const char* line) {
  const KeyRow* row = nullptr;
  for (const KeyRow& r : kKeys) {
    if (std::strncmp(line, r.text, std::strlen(r.text)) == 0) {
      row = &r;
      break;
    }
  }
  if (!row) ConfigFail(std::string(line) + " (illegal command)");
  std::string value = line + std::strlen(row->text);

  int slot = 0;
  switch (row->key) {
    case Key::Printer: slot = FreeSlotOrFail(line); break;
    case Key::Sound: slot = kSlotSound; break;
    case Key::Key: slot = kSlotKeyboard; break;
    case Key::Mouse: slot = kSlotMouse; break;
    case Key::Screen: slot = kSlotScreen; break;
    case Key::Link:
      slot = 15;
      DRV_SetSlotEntry(slot, &DRV_NullDriver);
      value.clear();
      break;
    case Key::File: slot = kSlotFile; break;
    case Key::Os: slot = kSlotHost; break;
    case Key::Boot: slot = kSlotBoot; break;
    case Key::HperLink: slot = kSlotTorvix; break;
    case Key::Rcl: {
      slot = FreeSlotOrFail(line);
      int channel = DRV_AddRclChannel();
      if (channel < 0) ConfigFail(std::string(line) + " (no free driver slot)");
      DRV_SetSlot(slot, &DRV_EmptyRclDriver, "RCL");
      DRV_SlotState(slot) = static_cast<std::uint32_t>(channel);
      break;
    }
    case Key::Remote:
    case Key::Gdb:
    case Key::Assist:
    case Key::Ic: {
      slot = FreeSlotOrFail(line);
      int channel = row->key == Key::Remote ? kChannelRemote
                    : row->key == Key::Gdb  ? kChannelGdb
                    : row->key == Key::Assist ? kChannelAssist
                                              : kChannelInterCom;
      const char* name = row->key == Key::Remote ? "REMOTE"
                         : row->key == Key::Gdb  ? "GDB"
                         : row->key == Key::Assist ? "ASSIST"
                                                   : "InterCom";
      // The name marks the slot as taken; its driver comes with the value.
      DRV_SetSlot(slot, nullptr, name);
      DRV_SlotState(slot) = static_cast<std::uint32_t>(channel);
      DRV_SetChannelSlot(channel, slot);
      break;
    }
    case Key::Kez: {
      slot = kSlotTorvix;
      if (!value.empty()) {
        int kind = EMU_ParseKezMode(value.c_str());
        if (EMU_KezMode() == KezMode::Gdb) GDBRSP_RegisterBackEnd();
        if (EMU_KezMode() == KezMode::Simulator) SIMCORE_RegisterBackEnd();
        if (kind == 1) {
          DRV_SetSlotEntry(slot, &DRV_NullDriver);
        } else if (kind != 0) {
          ConfigFail(std::string(line) + " (illegal command)");
        }
      }
      value.clear();
      break;
    }
  }

  if (!value.empty() && static_cast<unsigned char>(value[0]) > ' ') {
    if (value == "REMOTE") {
      if (slot >= kSlotScreen && slot <= kSlotSound) ConfigFail("redirection of i/o not possible");
      DRV_SetSlotEntry(slot, &DRV_RemoteForward);
    } else if (value == "OFF") {
      DRV_SetSlotEntry(slot, &DRV_NullDriver);
      if (slot == kSlotScreen) DRV_SetScreenOff(true);
    } else {
      DRV_SelectByName(value.c_str(), slot);
    }
  }
  if (!DRV_SlotEntry(slot)) ConfigFail(std::string(line) + " (no such driver)");
  return slot;
}

}  // namespace

// ---- Program arguments -------------------------------------------------------------

std::string CFG_TakeProgramArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  std::string name;
  if (args.size() >= 2 && args[1].compare(0, 2, "-c") == 0) {
    if (args[1] == "-c" && args.size() >= 3) {
      name = args[2];
      args.erase(args.begin() + 1, args.begin() + 3);
    } else {
      name = args[1].substr(2);
      args.erase(args.begin() + 1);
    }
  }
  CFG_SetProgramArguments(std::move(args), name);
  return name;
}

void CFG_SetProgramArguments(std::vector<std::string> args, std::string configOption) {
  g.args = std::move(args);
  g.configOption = std::move(configOption);
}

const std::vector<std::string>& CFG_ProgramArguments() { return g.args; }

// ---- Environment ---------------------------------------------------------------------

bool CFG_SetDirectory(CfgDir destination, std::string_view text) {
  auto separatorAt = [&](std::size_t i) { return i < text.size() && (text[i] == '/' || text[i] == '\\'); };
  std::string result;
  if (text.size() >= 3 && text[0] == '~' && text[1] == '~' && separatorAt(2)) {
    result = Dir(CfgDir::System) + std::string(text.substr(3));
  } else if (text.size() >= 2 && text[0] == '~' && separatorAt(1)) {
    result = Dir(CfgDir::Program) + std::string(text.substr(2));
  } else if (text.size() >= 2 && text[0] == '.' && separatorAt(1)) {
    result = Dir(CfgDir::Current) + std::string(text.substr(2));
  } else {
    result = text;
  }
  if (!result.empty() && result.back() != '/') result += '/';
  if (result.size() >= kCfgDirLimit) return false;
  Dir(destination) = std::move(result);
  return true;
}

void CFG_ReadEnvironment() {
  std::array<char, 4096> cwd{};
  if (getcwd(cwd.data(), cwd.size())) {
    Dir(CfgDir::Current) = cwd.data();
    if (Dir(CfgDir::Current).back() != '/') Dir(CfgDir::Current) += '/';
  } else {
    Dir(CfgDir::Current) = "./";  // the working directory cannot be named
  }

#ifdef _WIN32
  // Entry 0 of a Windows program's arguments is empty: the path is the host's.
  g.programPath = OS_HostProgramPath();
#else
  g.programPath = g.args.empty() ? std::string() : g.args[0];
#endif
  std::size_t cut = g.programPath.find_last_of("/\\");
  Dir(CfgDir::Program) = cut == std::string::npos ? g.programPath : g.programPath.substr(0, cut + 1);

  struct EnvDir {
    const char* name;
    CfgDir dir;
    const char* tooLong;
  };
  const EnvDir kDirs[] = {
      {"KVNSYS", CfgDir::System, "KVNSYS too long"},
      {"KVNSYSFCC", CfgDir::Firmware, "KVNSYSFCC too long"},
      {"KVNSYSFCCCPU", CfgDir::CpuFirmware, "KVNSYSFCCCPU too long"},
  };
  for (const EnvDir& d : kDirs) {
    Dir(d.dir).clear();
    if (const char* value = GetEnv(d.name)) {
      if (!CFG_SetDirectory(d.dir, value)) DRV_FatalExit(d.tooLong);
    }
  }

  Dir(CfgDir::Temp).clear();
  if (const char* value = GetEnv("KVNTMP")) {
    if (!CFG_SetDirectory(CfgDir::Temp, value)) DRV_FatalExit("KVNTMP too long");
  }
  if (Dir(CfgDir::Temp).empty()) {
    const char* value = GetEnv("TEMP");
    if (!value || !*value) value = GetEnv("TMP");
    if (value && !CFG_SetDirectory(CfgDir::Temp, value)) DRV_FatalExit("KVNTMP too long");
  }
#ifdef _WIN32
  // Else the system's temporary path.
  if (Dir(CfgDir::Temp).empty() && !CFG_SetDirectory(CfgDir::Temp, OS_HostTempPath().c_str()))
    DRV_FatalExit("KVNTMP too long");
#endif
  // The traditional "/usr/tmp/" is gone from current systems.
  if (Dir(CfgDir::Temp).empty()) Dir(CfgDir::Temp) = "/tmp/";

  Dir(CfgDir::Help).clear();
  if (const char* value = GetEnv("KVNHELP")) {
    if (!CFG_SetDirectory(CfgDir::Help, value)) DRV_FatalExit("KVNHELP too long");
  }

  const char* id = GetEnv("KVNID");
  g.instanceId = id ? std::string(id).substr(0, kCfgInstanceIdMax) : std::string("kvn");
}

// ---- Configuration file --------------------------------------------------------------------

void CFG_ReadConfigFile() {
  CFG_ReadEnvironment();
  g.includeDepth = 0;

  std::string name = g.configOption;
  if (name.empty()) {
    const char* env = GetEnv("KVNCONFIG");
    if (env) name = env;
  }
  CfgFile file;
  if (!name.empty()) {
    g.configName = name;
    std::string path = name.substr(0, name.find(','));
    file = OpenRead(path);
    if (!file) ConfigFail(path + " not found");
  } else {
    std::string path = "config.kvn";
    file = OpenRead(path);
    if (!file) {
      path = Dir(CfgDir::System) + "config.kvn";
      file = OpenRead(path);
    }
    g.configName = path;
    if (!file) ConfigFail(path + " not found");
  }

  CFG_ParseConfigFile(std::move(file));

  if (DRV_ChannelSlot(kChannelRemote) != 0) {
    DRV_SetSlotEntry(kSlotHost, &DRV_RemoteHostDriver);
    DRV_SetSlotEntry(kSlotFile, &DRV_RemoteFileDriver);
  }
}

char* CFG_ReadLine(char* buffer, std::size_t size, std::FILE* file) {
  if (size < 2) return nullptr;
  do {
    if (!ReadRawLine(buffer, size, file)) return nullptr;
  } while (buffer[0] == ';');

  if (char* comment = std::strchr(buffer, ';')) *comment = '\0';

  std::string line = buffer;
  const std::size_t limit = size - 1;
  std::size_t pos = 0;
  for (int done = 0; done < kMaxSubstitutions; ++done) {
    pos = line.find("${", pos);
    if (pos == std::string::npos) break;
    std::size_t close = line.find('}', pos + 2);
    if (close == std::string::npos) break;  // stays as written
    std::string value = Lookup(line.substr(pos + 2, close - pos - 2));
    line = line.substr(0, pos) + value + line.substr(close + 1);
    if (line.size() > limit) line.resize(limit);
    // Continue behind the first inserted character, so references that an
    // inserted value brings along are expanded too.
    if (!value.empty()) ++pos;
  }

  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  std::memcpy(buffer, line.c_str(), line.size() + 1);
  return buffer;
}

void CFG_ParseConfigFile(CfgFile file) {
  if (!file) return;
  std::array<char, kCfgLineSize> line{};
  while (CFG_ReadLine(line.data(), line.size(), file.get())) {
    if (line[0] == '\0') continue;

    if (std::strncmp(line.data(), "$INCLUDE ", 9) == 0) {
      std::string name = line.data() + 9;
      CfgFile included = OpenRead(name);
      std::string systemPath = Dir(CfgDir::System) + name;
      if (!included) included = OpenRead(systemPath);
      if (!included) {
        OS_ConsolePrint((systemPath + " not found").c_str());
        OS_Exit(2);
      }
      if (g.includeDepth >= kMaxIncludeDepth) ConfigFail(std::string(line.data()) + " (nested too deeply)");
      ++g.includeDepth;
      CFG_ParseConfigFile(std::move(included));
      --g.includeDepth;
      continue;
    }

    int slot = ApplySectionKey(line.data());

    // Section lines up to an empty line or the end of the file.
    bool linkSection = std::strncmp(line.data(), "LINK=", 5) == 0;
    // The simulator's section places its memory devices.
    bool simulatorSection = std::strncmp(line.data(), "KEZ=", 4) == 0 && EMU_KezMode() == KezMode::Simulator;
    while (CFG_ReadLine(line.data(), line.size(), file.get())) {
      if (line[0] == '\0') break;
      if (linkSection) continue;  // accepted and dropped
      if (simulatorSection && SIMUL_IsFlashLine(line.data())) {
        const std::string error = SIMUL_ConfigureFlash(line.data());
        if (!error.empty()) ConfigFail(std::string(line.data()) + " (error:" + error + ")");
        continue;
      }
      SendSetting(slot, line.data());
    }
  }
}

std::uint32_t CFG_ParseNumber(const char* text) {
  if (!text || !*text) return 0;
  std::uint32_t value = 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (const char* p = text + 2; *p; ++p) {
      int digit;
      if (*p >= '0' && *p <= '9') digit = *p - '0';
      else if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
      else return 0;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
  }
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = value * 10 + static_cast<std::uint32_t>(*p - '0');
  }
  return value;
}

// ---- Settings ----------------------------------------------------------------------------------

const std::string& CFG_Directory(CfgDir which) { return Dir(which); }
const std::string& CFG_InstanceId() { return g.instanceId; }

bool CFG_ApplyInstanceId(std::string_view text) {
  std::string id = g.instanceId == "kvn" ? std::string(text) : g.instanceId + std::string(text);
  if (id.size() >= kCfgInstanceIdMax + 1) return false;
  g.instanceId = std::move(id);
  return true;
}

const std::string& CFG_ConfigFileName() { return g.configName; }
const std::string& CFG_ProgramPath() { return g.programPath; }
