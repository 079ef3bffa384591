// Paths and host file-system settings.
//
// The core never assumes the host's path syntax: at start-up it asks the
// file-system driver for the line end, the directory separator and the case
// rule, and for the directories it works with.  Names are expanded here into
// full paths in one of three syntaxes: hierarchical paths with a separator,
// the same with drive letters, and a bracket syntax for hosts whose separator
// byte is 0.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/host/drvslot.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/host/state.h"

namespace {

struct PathState {
  int lineEndKind = 0;
  char separator = '/';
  char driveSeparator = 0;  // ':' for the CR LF kinds, else none
  bool caseInsensitive = false;
  std::uint8_t listingLayout[4] = {128, 28, 0, 28};
  std::uint32_t tempCounter = 0;
  std::string currentDir;
  std::string programFile;
  std::string homeDir;
  std::string systemDir;
  std::string firmwareDir;
  std::string cpuFirmwareDir;
  std::string helpDir;
  std::string tempDir;
  std::string configFile;
  std::string configScript;
  std::string instanceId = "kvn";
  std::string scriptDir;
};
PathState g_path;

void PathReset() { g_path = PathState{}; }
KvnResetRegistration g_pathReset(PathReset);

constexpr std::uint8_t kOpCapability = 3;
constexpr std::uint8_t kOpSystemDir = 49;
constexpr std::uint8_t kOpTempDir = 50;
constexpr std::uint8_t kOpInstanceId = 57;
constexpr std::uint8_t kOpHomeDir = 58;
constexpr std::uint8_t kOpConfigFile = 59;
constexpr std::uint8_t kOpHelpDir = 60;
constexpr std::uint8_t kOpFirmwareDir = 61;
constexpr std::uint8_t kOpCpuFirmwareDir = 62;
constexpr std::uint8_t kOpProgramFile = 63;
constexpr std::size_t kReplyCapacity = 600;

bool IsSeparator(char c) { return c == '/' || (g_path.separator != 0 && c == g_path.separator); }
char HostSeparator() { return g_path.separator ? g_path.separator : '/'; }

// Sends a file-system request without arguments; on success the text of the
// reply (after its status word) is in text.  Returns the status (8 for an
// empty reply).
std::uint32_t AskText(std::uint8_t op, std::string& text) {
  const std::uint8_t request[] = {2, 0, 3, op};
  HOST_SendRequest(request);
  std::uint8_t reply[2 + kReplyCapacity];
  StoreU16LE(reply, static_cast<std::uint16_t>(kReplyCapacity));
  HOST_GetReply(reply);
  std::size_t n = std::min<std::size_t>(LoadU16LE(reply), kReplyCapacity);
  if (n < 2) return 8;
  std::uint16_t status = LoadU16LE(reply + 2);
  if (status != 0) return status;
  const char* begin = reinterpret_cast<const char*>(reply + 4);
  std::size_t len = n - 2;
  text.assign(begin, strnlen(begin, len));
  return 0;
}

// A trailing separator is removed unless the directory is a root.
std::string TrimDirectory(std::string dir) {
  const bool driveRoot = g_path.driveSeparator && dir.size() == 3 && dir[1] == g_path.driveSeparator;
  if (dir.size() > 1 && IsSeparator(dir.back()) && !driveRoot) dir.pop_back();
  return dir;
}

std::string AskDirectory(std::uint8_t op, const std::string& fallback) {
  std::string text;
  if (AskText(op, text) != 0 || text.empty()) return fallback;
  return TrimDirectory(text);
}

// Appends the rest of a name to out: every separator written as the host's
// separator, no empty component, at most kNameComponentMax characters a
// component and kPathMax in all.  Null on success, else the failing character.
const char* AppendChecked(std::string& out, const char* name, bool afterSeparator) {
  std::size_t component = 0;
  for (const char* p = name; *p; ++p) {
    if (IsSeparator(*p)) {
      if (afterSeparator) return p;
      afterSeparator = true;
      component = 0;
      out.push_back(g_path.separator ? g_path.separator : '/');
    } else {
      afterSeparator = false;
      if (++component > kNameComponentMax) return p;
      out.push_back(static_cast<char>(FILE_FoldCase(static_cast<unsigned char>(*p))));
    }
    if (out.size() > kPathMax) return p;
  }
  return nullptr;
}

const char* Finish(char* out, const std::string& path, const char* failAt) {
  if (path.size() > kPathMax) return failAt;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return nullptr;
}

void AppendFolded(std::string& out, const char* text) {
  for (const char* p = text; *p; ++p) out.push_back(static_cast<char>(FILE_FoldCase(static_cast<unsigned char>(*p))));
}

// Bracket syntax (separator byte 0): dev:[a.b]name.  "[.c]" goes down from
// the base directory, "[-]" up (to "[000000]" at the top), "[c]" and "dev:"
// are absolute; any other name is appended to the whole base.
const char* ExpandBracket(char* out, const char* name, const char* base) {
  const std::string b = base;
  std::string path;
  if (name[0] == '[' || name[0] == '<') {
    const std::size_t open = b.find_last_of("[<");
    const std::string device = open == std::string::npos ? b : b.substr(0, open);
    if (name[1] != '.' && name[1] != '-') {
      path = device;
      AppendFolded(path, name);
      return Finish(out, path, name);
    }
    if (open == std::string::npos) return name;  // nothing to go down or up from
    const std::size_t close = b.find_first_of("]>", open);
    std::string dir = b.substr(open + 1, (close == std::string::npos ? b.size() : close) - open - 1);
    const char* p = name + 1;
    while (*p == '-') {
      if (dir.empty()) return p;
      const std::size_t dot = dir.find_last_of('.');
      dir.resize(dot == std::string::npos ? 0 : dot);
      ++p;
    }
    path = device;
    path.push_back(b[open]);
    if (!dir.empty())
      path += dir;
    else if (*p == '.')
      ++p;  // subdirectories of the top: no leading dot
    else
      path += "000000";
    AppendFolded(path, p);
    return Finish(out, path, name);
  }
  path = std::strchr(name, ':') ? std::string() : b;
  AppendFolded(path, name);
  return Finish(out, path, name);
}

}  // namespace

int FILE_FoldCase(int c) {
  if (!g_path.caseInsensitive || c < -128 || c > 255) return c;
  return std::toupper(static_cast<unsigned char>(c));
}

void FILE_Init() { FILE_ReadHostInfo(); }

void FILE_ReadHostInfo() {
  const std::uint8_t request[] = {2, 0, 3, kOpCapability};
  HOST_SendRequest(request);
  std::uint8_t caps[2 + 128];
  StoreU16LE(caps, 128);
  HOST_GetReply(caps);
  std::size_t n = std::min<std::size_t>(LoadU16LE(caps), 128);
  if (n > 70) {
    const std::uint8_t* d = caps + 2;
    g_path.lineEndKind = d[64];
    g_path.separator = static_cast<char>(d[65]);
    std::memcpy(g_path.listingLayout, d + 66, 4);
    if (g_path.lineEndKind < 1 || g_path.lineEndKind > 4) {
      if (g_path.listingLayout[1] < 20) g_path.listingLayout[1] = 28;
      if (g_path.listingLayout[3] < 20) g_path.listingLayout[3] = 28;
    }
    g_path.caseInsensitive = d[70] == 1;
    g_path.driveSeparator = g_path.lineEndKind == 1 || g_path.lineEndKind == 3 ? ':' : 0;
  }

  FILE_UpdateCurrentDir();
  const std::string& cur = g_path.currentDir;
  std::string program;
  g_path.programFile = AskText(kOpProgramFile, program) == 0 ? program : std::string();
  g_path.homeDir = AskDirectory(kOpHomeDir, cur);
  g_path.systemDir = AskDirectory(kOpSystemDir, cur);
  g_path.firmwareDir = AskDirectory(kOpFirmwareDir, g_path.systemDir);
  g_path.cpuFirmwareDir = AskDirectory(kOpCpuFirmwareDir, g_path.systemDir);
  std::string help = g_path.systemDir;
  if (help.empty() || !IsSeparator(help.back())) help.push_back(g_path.separator ? g_path.separator : '/');
  help += "pdf";
  g_path.helpDir = AskDirectory(kOpHelpDir, help);
  g_path.tempDir = AskDirectory(kOpTempDir, cur);

  std::string config;
  g_path.configFile.clear();
  g_path.configScript.clear();
  if (AskText(kOpConfigFile, config) == 0) {
    std::size_t comma = config.find(',');
    if (comma != std::string::npos) {
      g_path.configScript = config.substr(comma + 1);
      config.resize(comma);
    }
    char expanded[kPathBuffer];
    g_path.configFile = FILE_ExpandPath(expanded, config.c_str(), cur.c_str()) ? config : expanded;
  }
  std::string id;
  g_path.instanceId = AskText(kOpInstanceId, id) == 0 && !id.empty() ? id : "kvn";
}

const char* FILE_ExpandPath(char* out, const char* name, const char* base) {
  if (!name) name = "";
  if (!base) base = "";
  if (*name == '\0') return Finish(out, base, name);

  // "~/" home, "~~/" system, "~~~/" temporary, "~~~~/" script directory.
  if (*name == '~') {
    std::size_t tildes = std::strspn(name, "~");
    if (tildes <= 4 && IsSeparator(name[tildes])) {
      const std::string* dirs[] = {&g_path.homeDir, &g_path.systemDir, &g_path.tempDir,
                                   g_path.scriptDir.empty() ? &g_path.currentDir : &g_path.scriptDir};
      return FILE_ExpandPath(out, name + tildes + 1, dirs[tildes - 1]->c_str());
    }
    return Finish(out, name, name);  // any other "~" name stands as it is
  }

  if (g_path.separator == 0) return ExpandBracket(out, name, base);

  std::string path;
  if (g_path.driveSeparator) {
    // A drive must be the first character with a separator after it; the
    // rest is then absolute.
    if (const char* colon = std::strchr(name, g_path.driveSeparator)) {
      if (colon != name + 1) return colon;
      if (!IsSeparator(name[2])) return name + 2;
      const char drive[3] = {static_cast<char>(FILE_FoldCase(static_cast<unsigned char>(name[0]))),
                             g_path.driveSeparator, HostSeparator()};
      path.assign(drive, sizeof drive);
      if (const char* bad = AppendChecked(path, name + 3, true)) return bad;
      return Finish(out, path, name);
    }
    // An absolute name without a drive takes the drive of the base.
    if (IsSeparator(name[0]) && !IsSeparator(name[1]) && std::strlen(base) >= 2 && base[1] == g_path.driveSeparator) {
      const char drive[3] = {base[0], base[1], HostSeparator()};
      path.assign(drive, sizeof drive);
      if (const char* bad = AppendChecked(path, name + 1, true)) return bad;
      return Finish(out, path, name);
    }
  }
  if (IsSeparator(*name)) {
    // Absolute: one separator, two for a network path.
    const char* p = name + 1;
    path.push_back(g_path.separator ? g_path.separator : '/');
    if (IsSeparator(*p)) {
      path.push_back(g_path.separator ? g_path.separator : '/');
      ++p;
    }
    if (const char* bad = AppendChecked(path, p, true)) return bad;
    return Finish(out, path, name);
  }

  std::string work = base;
  const char* p = name;
  if (*p == '.') {
    std::size_t dots = std::strspn(p, ".");
    if (IsSeparator(p[dots])) {
      bool doubleEnd = work.size() >= 2 && IsSeparator(work.back()) && IsSeparator(work[work.size() - 2]);
      if (!work.empty() && IsSeparator(work.back())) work.pop_back();
      // Groups such as "../../" repeat; each dot after the first goes up one.
      while (*p == '.') {
        dots = std::strspn(p, ".");
        if (!IsSeparator(p[dots])) break;
        for (std::size_t up = 1; up < dots; ++up) {
          std::size_t cut = std::string::npos;
          for (std::size_t i = work.size(); i-- > 0;) {
            if (IsSeparator(work[i])) {
              cut = i;
              break;
            }
          }
          if (doubleEnd || cut == std::string::npos) return p + up;
          work.resize(cut);
        }
        p += dots + 1;
      }
      path = work;
      path.push_back(g_path.separator ? g_path.separator : '/');
      if (path.size() > kPathMax) return name;
      if (const char* bad = AppendChecked(path, p, true)) return bad;
      return Finish(out, path, name);
    }
  }

  path = base;
  if (path.empty() || !IsSeparator(path.back())) path.push_back(g_path.separator ? g_path.separator : '/');
  if (path.size() > kPathMax) return name;
  if (const char* bad = AppendChecked(path, name, true)) return bad;
  return Finish(out, path, name);
}

const char* FILE_ExpandPathDefault(char* out, const char* name) {
  return FILE_ExpandPath(out, name, g_path.currentDir.c_str());
}

const char* FILE_ExpandPathTemp(char* out, const char* name) {
  return FILE_ExpandPath(out, name, g_path.tempDir.c_str());
}

const std::string& FILE_CurrentDir() { return g_path.currentDir; }
const std::string& FILE_HomeDir() { return g_path.homeDir; }
const std::string& FILE_SystemDir() { return g_path.systemDir; }
const std::string& FILE_TempDir() { return g_path.tempDir; }
const std::string& FILE_ScriptDir() { return g_path.scriptDir; }
const std::string& FILE_ConfigFile() { return g_path.configFile; }
const std::string& FILE_ConfigScript() { return g_path.configScript; }
const std::string& FILE_InstanceId() { return g_path.instanceId; }
char FILE_Separator() { return g_path.separator; }

const char* FILE_ExpandSystemPath(char* out, const char* name) {
  const std::size_t len = std::strlen(name);
  const std::string* dir = &g_path.systemDir;
  if (std::strcmp(name, "fcc.kvn") == 0)
    dir = &g_path.firmwareDir;
  else if (len >= 7 && std::strncmp(name, "fcc", 3) == 0 && std::strcmp(name + len - 4, ".kvn") == 0)
    dir = &g_path.cpuFirmwareDir;
  return FILE_ExpandPath(out, name, dir->c_str());
}

const char* STR_BaseName(const char* path) {
  const char* start = path;
  for (const char* p = path; *p; ++p) {
    if (g_path.separator == 0) {
      if (*p == ']' || *p == '>' || *p == ':') start = p + 1;
    } else if (IsSeparator(*p) || (g_path.driveSeparator && *p == g_path.driveSeparator)) {
      start = p + 1;
    }
  }
  return start;
}

const char* FILE_FindExtension(const char* name) {
  const char* base = STR_BaseName(name);
  const char* dot = std::strrchr(base, '.');
  return dot && dot != base ? dot : nullptr;
}

void FILE_SplitPath(const char* path, char* directory, char* name) {
  if (g_path.separator == 0) return;
  const char* last = nullptr;
  for (const char* p = path; *p; ++p)
    if (IsSeparator(*p)) last = p;
  if (!last) {
    directory[0] = '\0';
    std::snprintf(name, kPathBuffer, "%s", path);
    return;
  }
  std::snprintf(name, kPathBuffer, "%s", last + 1);
  std::size_t dirLen = static_cast<std::size_t>(last - path);
  // A root keeps its separator: "/" or a drive with its separator.
  const bool root = dirLen == 0 || (g_path.driveSeparator && dirLen == 2 && path[1] == g_path.driveSeparator);
  if (root) ++dirLen;
  dirLen = std::min(dirLen, kPathMax);
  std::memcpy(directory, path, dirLen);
  directory[dirLen] = '\0';
}

int FILE_CompareNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = FILE_FoldCase(static_cast<unsigned char>(*a));
    const int cb = FILE_FoldCase(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
    if (*a == '\0') return 0;
  }
}

void FILE_MakeTempName(std::string& out) {
  out = g_path.instanceId.substr(0, kNameComponentMax);
  char digits[8];
  if (const std::uint32_t core = DRV_Direct().torvixCoreNumber ? DRV_Direct().torvixCoreNumber() : 0) out.append(digits, static_cast<std::size_t>(FMT_Dec5Zero(digits, core)));
  out.append(digits, static_cast<std::size_t>(FMT_Dec5Zero(digits, ++g_path.tempCounter)));
}

int FILE_LineEndKind() { return g_path.lineEndKind; }
const std::uint8_t* FILE_ListingLayout() { return g_path.listingLayout; }
const std::string& FILE_ProgramFile() { return g_path.programFile; }
const std::string& FILE_FirmwareDir() { return g_path.firmwareDir; }
const std::string& FILE_CpuFirmwareDir() { return g_path.cpuFirmwareDir; }
const std::string& FILE_HelpDir() { return g_path.helpDir; }
void FILE_SetScriptDir(const std::string& directory) { g_path.scriptDir = directory; }
void FILE_SetCurrentDir(const std::string& directory) { g_path.currentDir = TrimDirectory(directory); }
