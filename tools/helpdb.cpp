// The help database reader: finding and opening "help.kvn" or "man.kvn" at
// start-up, the container's directory, the error list, the links list, the
// file list and the index records of the old format.
//
// Everything read from the files is checked against the file before it is
// used: the directory's offsets, lengths and counts must lie inside the
// container, lines and fields are cut at their limits, and a damaged part is
// not used.
#include "tools/helpdb.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/area.h"
#include "core/host/file.h"
#include "core/host/gzip.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/host/osenv.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "tools/help.h"
#include "tools/helphash.h"
#include "tools/helpsearch.h"
#include "window/scr.h"
#include "window/scrproto.h"

namespace {

constexpr const char* kContainerName = "help.kvn";
constexpr const char* kOldName = "man.kvn";
constexpr const char* kOldSecondName = "simman.kvn";
constexpr std::uint32_t kReadMode = kFileRead;  // errors are only recorded, never raised
constexpr int kLoadProgressLines = 256;

// One key of a loaded list: the key and the byte position of its line.
struct HelpKeyRow {
  std::string key;
  long long position = 0;
};

// A list that is found through a hash table (error list, links list).
struct HelpKeyList {
  bool loaded = false;
  std::vector<HelpKeyRow> rows;
  std::vector<std::int32_t> slots;
};

struct HelpDbState {
  int state = kHelpNone;
  std::string helpDir;
  BufferedFile* container = nullptr;
  std::vector<HelpDirectoryEntry> directory;
  // Indexes of the system entries in the directory (-1 absent).
  int dirEntry = -1, indexEntry = -1, shortIndexEntry = -1, fileListEntry = -1, errorEntry = -1,
      linksEntry = -1;
  int firstSearchEntry = 0;
  HelpKeyList errors;
  HelpKeyList links;
  std::vector<HelpFileEntry> files;
  // The old format.
  BufferedFile* oldManual = nullptr;
  std::string hypertextManual;
  bool windowsConvention = false;
  bool diagnostics = false;
  // The error lines read so far, by their position in the container: a
  // message text is read from the file once and kept.
  std::unordered_map<long long, HelpErrorLine> errorLines;
};
HelpDbState g_db;

void HelpDbReset() { g_db = HelpDbState{}; }
KvnResetRegistration g_helpDbReset(HelpDbReset);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a directory line into blank-separated words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A decimal number of at most 10 digits that fits 32 bits.
bool ParseNumber(std::string_view text, std::uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// A decimal number in a list field; 0 for anything else.
int FieldNumber(const std::string& text) {
  std::uint32_t v = 0;
  if (!ParseNumber(text, v) || v > 0x7FFFFFFFu) return 0;
  return static_cast<int>(v);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (FILE_FoldCase(static_cast<unsigned char>(text[i])) != FILE_FoldCase(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool Seek(BufferedFile* file, long long position) {
  return file && position >= 0 && FILE_Seek64(file, position) == position;
}

// Reads the first line and the directory of an open container; false when it
// is damaged in any way (the caller then tries the old format).
bool ReadDirectory(BufferedFile* file) {
  HelpDbState& h = g_db;
  std::string line;
  if (!Seek(file, 0) || !HelpReadLine(file, line, kHelpDirLineMax)) return false;
  std::vector<std::string_view> first = Words(line);
  std::uint32_t length = 0, count = 0;
  if (first.size() < 4 || !ParseNumber(first[2], length) || !ParseNumber(first[3], count)) return false;
  const std::uint64_t real = FILE_GetLength64(file);
  if (count == 0 || length != real) return false;
  // Every directory line takes at least two bytes of the file.
  if (count > real / 2) return false;

  std::vector<HelpDirectoryEntry> directory;
  directory.reserve(count);
  bool systemPart = true;
  int firstSearch = static_cast<int>(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!HelpReadLine(file, line, kHelpDirLineMax)) return false;
    std::vector<std::string_view> words = Words(line);
    const std::size_t numbers = systemPart ? 3 : 2;
    if (words.size() < 1 + numbers) return false;
    HelpDirectoryEntry e;
    e.name.assign(words[0].substr(0, kHelpFieldMax));
    if (!ParseNumber(words[1], e.offset) || !ParseNumber(words[2], e.length)) return false;
    if (systemPart && !ParseNumber(words[3], e.count)) return false;
    if (systemPart && e.name[0] != '_') {  // this line ends the system part
      systemPart = false;
      firstSearch = static_cast<int>(i) + 1;
    }
    directory.push_back(std::move(e));
  }

  int dirEntry = -1, indexEntry = -1, shortIndexEntry = -1, fileListEntry = -1, errorEntry = -1, linksEntry = -1;
  for (std::size_t i = 0; i < directory.size(); ++i) {
    const HelpDirectoryEntry& e = directory[i];
    const int n = static_cast<int>(i);
    // The last of several lines of one kind wins.
    if (StartsWithNoCase(e.name, "_dir.")) dirEntry = n;
    else if (StartsWithNoCase(e.name, "_indexs.")) shortIndexEntry = n;
    else if (StartsWithNoCase(e.name, "_index.")) indexEntry = n;
    else if (StartsWithNoCase(e.name, "_filelist.")) fileListEntry = n;
    else if (StartsWithNoCase(e.name, "_error.")) errorEntry = n;
    else if (StartsWithNoCase(e.name, "_links.")) linksEntry = n;
  }
  if (dirEntry < 0 || fileListEntry < 0 || errorEntry < 0 || linksEntry < 0) return false;
  if (indexEntry < 0 && shortIndexEntry < 0) return false;

  // The entries that are read must lie inside the file, and a list cannot
  // hold more lines than it has bytes.
  auto inside = [&](int index, bool hasLength) {
    if (index < 0) return true;
    const HelpDirectoryEntry& e = directory[static_cast<std::size_t>(index)];
    if (e.offset > real) return false;
    const std::uint64_t room = real - e.offset;
    if (hasLength && e.length > room) return false;
    return e.count <= room;
  };
  if (!inside(dirEntry, true) || !inside(indexEntry, true) || !inside(shortIndexEntry, true) ||
      !inside(fileListEntry, true) || !inside(errorEntry, true) || !inside(linksEntry, false))
    return false;

  h.directory = std::move(directory);
  h.dirEntry = dirEntry;
  h.indexEntry = indexEntry;
  h.shortIndexEntry = shortIndexEntry;
  h.fileListEntry = fileListEntry;
  h.errorEntry = errorEntry;
  h.linksEntry = linksEntry;
  h.firstSearchEntry = firstSearch;
  return true;
}

// Unpacks a gzip-packed old-format file into a temporary file beside it and
// puts that in its place, so that the file is never left half unpacked.
bool UnpackOldManual(const char* name) {
  char path[kPathBuffer];
  if (FILE_ExpandSystemPath(path, name)) return false;
  std::string temp = std::string(path) + ".unpack";
  BufferedFile* in = FILE_Open(path, kReadMode);
  if (!in) return false;
  BufferedFile* out = FILE_Open(temp.c_str(), kFileRead | kFileWrite | kFileCreate | kFileStartEmpty);
  if (!out) {
    FILE_Close(in);
    return false;
  }
  const int r = ZIP_GunzipFile(in, out);
  FILE_Close(in);
  const int closed = FILE_Close(out);
  if (r != 0 || closed != 0) {
    FILE_Delete(temp.c_str(), 0);
    return false;
  }
  // The file layer never renames over an existing file.
  if (FILE_Delete(path, 0) != 1 || FILE_Rename(temp.c_str(), path, 0) != 1) {
    FILE_Delete(temp.c_str(), 0);
    return false;
  }
  return true;
}

// The old format (HLP_InitOldManual): true when a file was found (whether or
// not it could be used), false when neither name exists.
bool InitOldManual() {
  HelpDbState& h = g_db;
  const char* name = kOldName;
  BufferedFile* file = FILE_OpenSystemFile(name, kReadMode);
  if (!file) {
    name = kOldSecondName;
    file = FILE_OpenSystemFile(name, kReadMode);
  }
  if (!file) return false;
  std::uint8_t magic[4] = {};
  const long got = FILE_Read(file, magic, 4);
  if (got >= 2 && magic[0] == 0x1F && magic[1] == 0x8B) {
    FILE_Close(file);
    WIN_Info("Unpacking online manual, please be patient ...");
    if (!UnpackOldManual(name)) {
      WIN_FatalError("WARNING: unpacking online manual failed, use UNZIP command");
      return true;
    }
    file = FILE_OpenSystemFile(name, kReadMode);
    if (!file) {
      WIN_FatalError("WARNING: unpacking online manual failed, use UNZIP command");
      return true;
    }
    WIN_Info("Unpacking done.");
  }
  std::uint8_t header[64];
  if (FILE_SetPosition(file, 0) < 0 || FILE_Read(file, header, sizeof header) != static_cast<long>(sizeof header)) {
    const char* text = FILE_LastErrorText();
    WIN_FatalError(text && *text ? text : "online manual not ready");
    FILE_Close(file);
    return true;
  }
  h.oldManual = file;
  h.state = kHelpOldFormat;
  // The hypertext manual, when the display has a viewer for it.
  // Display flags: bit 5 help kind 1 (a hypertext viewer), bit 4 help kind 2
  // (the Windows help convention; it takes precedence).
  const int flags = SCR_Display().displayFlags;
  const int helpKind = (flags & 0x10) ? 2 : (flags & 0x20) ? 1 : 0;
  h.windowsConvention = helpKind == 2;
  if (helpKind != 0) {
    const char* manual = h.windowsConvention ? "man.hlp" : "manhh.hlp";
    if (BufferedFile* hyper = FILE_OpenSystemFile(manual, kReadMode)) {
      h.hypertextManual = FILE_GetName(hyper);
      FILE_Close(hyper);
    }
  }
  return true;
}

// Loads a list of key lines (error list, links list) into its hash table.
// `links` selects the links form (key up to the first closing quote).
bool LoadKeyList(HelpKeyList& list, int entry, std::uint32_t (*hash)(std::string_view), std::uint32_t slots,
                 const char* progress, bool everyLine) {
  HelpDbState& h = g_db;
  list = HelpKeyList{};
  if (entry < 0 || !h.container) return false;
  const HelpDirectoryEntry& e = h.directory[static_cast<std::size_t>(entry)];
  WIN_StatusText(0, progress);
  HelpKeyList loaded;
  try {
    loaded.slots.assign(slots, -1);
    loaded.rows.reserve(e.count);
  } catch (const std::bad_alloc&) {
    MEM_ReportOutOfMemory();
    return false;
  }
  if (!Seek(h.container, e.offset)) return false;
  std::string line;
  for (std::uint32_t i = 0; i < e.count; ++i) {
    const long long position = FILE_Tell64(h.container);
    if (!HelpReadLine(h.container, line, kHelpListLineMax)) return false;
    if (line.empty() || line[0] != '"') return false;
    const std::size_t close = line.find('"', 1);
    if (close == std::string::npos) return false;
    std::string key = line.substr(1, std::min(close - 1, kHelpFieldMax));
    bool found = false;
    const long slot = HLP_ProbeSlot(
        loaded.slots, hash(key), [&](std::int32_t row) { return loaded.rows[static_cast<std::size_t>(row)].key == key; },
        &found);
    // A key whose probe sequence is full cannot be stored; a repeated key
    // keeps its first line.
    if (slot >= 0 && !found) {
      loaded.slots[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(loaded.rows.size());
      loaded.rows.push_back(HelpKeyRow{std::move(key), position});
    }
    if (everyLine || (i + 1) % kLoadProgressLines == 0) {
      WIN_SetProgress(static_cast<int>((static_cast<std::uint64_t>(i + 1) * 100) / e.count), progress);
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        return false;
      }
    }
  }
  WIN_SetProgress(0, nullptr);
  loaded.loaded = true;
  list = std::move(loaded);
  return true;
}

long long FindInList(const HelpKeyList& list, std::string_view key, std::uint32_t (*hash)(std::string_view)) {
  if (!list.loaded) return -1;
  bool found = false;
  const long slot = HLP_ProbeSlot(
      list.slots, hash(key), [&](std::int32_t row) { return list.rows[static_cast<std::size_t>(row)].key == key; },
      &found);
  if (slot < 0 || !found) return -1;
  return list.rows[static_cast<std::size_t>(list.slots[static_cast<std::size_t>(slot)])].position;
}

std::uint32_t ErrorHash(std::string_view key) { return HLP_ErrorHash(key); }
std::uint32_t LinkHash(std::string_view key) { return HLP_LinkHash(key); }

// A file-list line: eight quoted fields separated by commas.
bool ParseFileLine(std::string_view line, HelpFileEntry& out) {
  std::vector<std::string> f;
  if (!HelpSplitQuoted(line, f, 8) || f.size() < 8) return false;
  out.file = f[0];
  out.title = f[1];
  out.third = f[2];
  out.filter = f[3];
  out.visible = true;
  out.searchPage = FieldNumber(f[4]);
  out.length = static_cast<std::uint32_t>(FieldNumber(f[5]));
  out.date = static_cast<std::uint32_t>(FieldNumber(f[6]));
  out.pages = FieldNumber(f[7]);
  return true;
}

}  // namespace

// ---- Lines and fields --------------------------------------------------------------------

bool HelpReadLine(BufferedFile* file, std::string& out, std::size_t limit) {
  out.clear();
  bool any = false;
  for (;;) {
    const int c = FILE_GetChar(file);
    if (c < 0) break;
    any = true;
    if (c == '\n') break;
    if (out.size() < limit) out.push_back(static_cast<char>(c));
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return any;
}

bool HelpSplitQuoted(std::string_view line, std::vector<std::string>& fields, std::size_t maxFields) {
  fields.clear();
  std::size_t i = 0;
  while (fields.size() < maxFields) {
    if (i >= line.size() || line[i] != '"') return !fields.empty();
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return false;
    fields.emplace_back(line.substr(i + 1, std::min(close - i - 1, kHelpFieldMax)));
    i = close + 1;
    if (i >= line.size() || line[i] != ',') break;
    ++i;
  }
  return true;
}

bool HelpParseErrorLine(std::string_view line, HelpErrorLine& out) {
  std::vector<std::string> f;
  if (!HelpSplitQuoted(line, f, 5) || f.size() < 4) return false;
  out.key = f[0];
  out.document = FieldNumber(f[1]);
  out.topic = f[2];
  out.text = f[3];
  out.slots.clear();
  if (f.size() >= 5) {
    std::string_view numbers = f[4];
    while (!numbers.empty() && static_cast<int>(out.slots.size()) < kHelpSlotNumbers) {
      const std::size_t comma = numbers.find(',');
      std::string_view one = numbers.substr(0, comma);
      std::uint32_t v = 0;
      // A slot number that names no slot inserts nothing.
      out.slots.push_back(ParseNumber(one, v) && v < 0x7FFFFFFFu ? static_cast<int>(v) : -1);
      if (comma == std::string_view::npos) break;
      numbers.remove_prefix(comma + 1);
    }
  }
  return true;
}

// ---- Start -----------------------------------------------------------------------------------

void HLP_Init() {
  HelpDbState& h = g_db;
  if (h.container) FILE_Close(h.container);
  if (h.oldManual) FILE_Close(h.oldManual);
  h = HelpDbState{};
  h.helpDir = FILE_HelpDir();
  const std::string env = OS_GetEnv("KVNHELP");
  if (!env.empty()) h.helpDir = env;

  if (BufferedFile* file = FILE_OpenSystemFile(kContainerName, kReadMode)) {
    if (ReadDirectory(file)) {
      h.container = file;
      h.state = kHelpContainer;
      return;
    }
    FILE_Close(file);
  }
  if (InitOldManual()) return;
  WIN_FatalError("Could not load online help - please check the installation of the online help");
}

int HLP_State() { return g_db.state; }
const std::string& HLP_HelpDirectory() { return g_db.helpDir; }
bool HLP_Diagnostics() { return g_db.diagnostics; }
void HLP_SetDiagnostics(bool on) { g_db.diagnostics = on; }

BufferedFile* HLP_Container() { return g_db.container; }
const std::vector<HelpDirectoryEntry>& HLP_Directory() { return g_db.directory; }

const HelpFileEntry* HLP_FileEntry(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= g_db.files.size()) return nullptr;
  return &g_db.files[static_cast<std::size_t>(index)];
}

int HLP_FileCount() { return static_cast<int>(g_db.files.size()); }

// ---- Lists ------------------------------------------------------------------------------------

int HLP_LoadErrorList() {
  HelpDbState& h = g_db;
  if (h.errors.loaded) return 1;
  if (h.state != kHelpContainer && h.state != kHelpLoaded) return 0;
  return LoadKeyList(h.errors, h.errorEntry, &ErrorHash, kHelpErrorSlots, "Loading help error list...", false) ? 1 : 0;
}

int HLP_LoadLinks() {
  HelpDbState& h = g_db;
  if (h.links.loaded) return 1;
  if (h.state != kHelpContainer && h.state != kHelpLoaded) return 0;
  return LoadKeyList(h.links, h.linksEntry, &LinkHash, kHelpLinkSlots, "Loading help links...", true) ? 1 : 0;
}

namespace {

// A document is outdated when it cannot be opened, or when its length
// differs from the file list's and its creation date (the eight digits after
// "/CreationDate" near its end) is older than the list's date or missing.
bool Outdated(const HelpFileEntry& f, const std::string& helpDir) {
  char path[kPathBuffer];
  if (FILE_ExpandPath(path, f.file.c_str(), helpDir.c_str())) return true;
  BufferedFile* file = FILE_Open(path, kReadMode);
  if (!file) return true;
  const std::uint64_t length = FILE_GetLength64(file);
  bool outdated = false;
  if (length != f.length) {
    char tail[100];
    const std::uint64_t from = length > sizeof tail ? length - sizeof tail : 0;
    const long n = Seek(file, static_cast<long long>(from)) ? FILE_Read(file, tail, static_cast<long>(length - from)) : -1;
    const std::string_view text(tail, n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::size_t at = text.find("/CreationDate");
    if (at == std::string_view::npos || at + 22 > text.size()) {
      outdated = true;
    } else {
      std::size_t p = at + 13;
      while (p < text.size() && text[p] == ' ') ++p;
      std::uint32_t date = 0;
      int digits = 0;
      for (; p < text.size() && digits < 8 && text[p] >= '0' && text[p] <= '9'; ++p, ++digits)
        date = date * 10 + static_cast<std::uint32_t>(text[p] - '0');
      outdated = digits < 8 || date < f.date;
    }
  }
  FILE_Close(file);
  return outdated;
}

}  // namespace

int HLP_LoadFileList() {
  HelpDbState& h = g_db;
  if (h.state == kHelpLoaded) return 1;
  if (h.state != kHelpContainer || h.fileListEntry < 0) return 0;
  const HelpDirectoryEntry& e = h.directory[static_cast<std::size_t>(h.fileListEntry)];
  WIN_StatusText(0, "Loading help filelist...");
  std::vector<HelpFileEntry> files;
  bool ok = Seek(h.container, e.offset);
  std::string line;
  for (std::uint32_t i = 0; ok && i < e.count; ++i) {
    HelpFileEntry row;
    ok = HelpReadLine(h.container, line, kHelpListLineMax) && ParseFileLine(line, row);
    if (ok) files.push_back(std::move(row));
  }
  WIN_SetProgress(0, nullptr);
  if (!ok) {
    HLP_ReportNoHelp();
    return 0;
  }
  for (HelpFileEntry& f : files) {
    char path[kPathBuffer];
    f.present = !FILE_ExpandPath(path, f.file.c_str(), h.helpDir.c_str()) && FILE_Stat(path, 0) == 0;
  }
  for (HelpDirectoryEntry& d : h.directory) {
    d.document = 0;
    if (d.name.size() <= 4) continue;
    const std::string_view stem = std::string_view(d.name).substr(0, d.name.size() - 3);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].file.size() >= stem.size() && StartsWithNoCase(files[i].file, stem)) {
        d.document = static_cast<int>(i);
        break;
      }
    }
  }
  h.files = std::move(files);
  h.state = kHelpLoaded;
  if (HLP_Settings().checkUpdates) {
    std::vector<std::string> outdated;
    for (std::size_t i = 0; i < h.files.size(); ++i) {
      if (!HLP_FilterMatch(h.files[i].filter)) continue;
      WIN_SetProgress(static_cast<int>((i + 1) * 100 / h.files.size()), "Checking for help updates...");
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        break;
      }
      if (Outdated(h.files[i], h.helpDir)) outdated.push_back(h.files[i].file);
    }
    WIN_SetProgress(0, nullptr);
    if (!outdated.empty()) {
      WIN_Warning("#hlp_update");
      AREA_PrintString(0, "These help files are not up to date:");
      AREA_PrintString(0, "    help.kvn");
      for (const std::string& name : outdated) AREA_PrintString(0, ("    " + name).c_str());
    }
  }
  HLP_ApplyFilters();
  return 1;
}

int HLP_IndexEntry(bool shortIndex) { return shortIndex ? g_db.shortIndexEntry : g_db.indexEntry; }
int HLP_ContentEntry() { return g_db.dirEntry; }
int HLP_FirstSearchEntry() { return g_db.firstSearchEntry; }

bool HLP_ReadEntryText(int entry, std::string& out) {
  HelpDbState& h = g_db;
  out.clear();
  if (!h.container || entry < 0 || entry >= static_cast<int>(h.directory.size())) return false;
  const HelpDirectoryEntry& e = h.directory[static_cast<std::size_t>(entry)];
  const std::uint64_t real = FILE_GetLength64(h.container);
  if (e.offset > real || e.length > real - e.offset) return false;
  try {
    out.resize(e.length);
  } catch (const std::bad_alloc&) {
    MEM_ReportOutOfMemory();
    return false;
  }
  if (!Seek(h.container, e.offset)) return false;
  if (e.length != 0 && FILE_Read(h.container, out.data(), e.length) != static_cast<long>(e.length)) {
    out.clear();
    return false;
  }
  return true;
}

void HLP_SetFileVisible(int index, bool visible) {
  if (index >= 0 && index < static_cast<int>(g_db.files.size())) g_db.files[static_cast<std::size_t>(index)].visible = visible;
}

long long HLP_FindErrorLine(std::string_view lookupKey) { return FindInList(g_db.errors, lookupKey, &ErrorHash); }

bool HLP_ReadErrorLine(long long position, HelpErrorLine& out) {
  if (const auto kept = g_db.errorLines.find(position); kept != g_db.errorLines.end()) {
    out = kept->second;
    return true;
  }
  std::string line;
  if (!Seek(g_db.container, position) || !HelpReadLine(g_db.container, line, kHelpErrorLineMax)) return false;
  if (!HelpParseErrorLine(line, out)) return false;
  g_db.errorLines.emplace(position, out);
  return true;
}

long long HLP_FindLinkLine(std::string_view key) { return FindInList(g_db.links, key, &LinkHash); }

bool HLP_ReadLinkLine(long long position, HelpLinkLine& out) {
  std::string line;
  if (!Seek(g_db.container, position) || !HelpReadLine(g_db.container, line, kHelpListLineMax)) return false;
  std::vector<std::string> f;
  if (!HelpSplitQuoted(line, f, 4) || f.size() < 4) return false;
  out.key = f[0];
  out.document = FieldNumber(f[1]);
  out.topic = f[2];
  out.value = f[3];
  return true;
}

// ---- The old format ----------------------------------------------------------------------------

bool HLP_PackOldKey(std::string_view key, std::uint8_t packed[13]) {
  if (key.size() > kHelpOldKeyMax) return false;
  std::uint32_t kind = 0;
  if (key.starts_with("##")) {
    kind = 2;
    key.remove_prefix(2);
  } else if (key.starts_with("#")) {
    kind = 1;
    key.remove_prefix(1);
  } else if (key.starts_with("_")) {
    kind = 3;
    key.remove_prefix(1);
  }
  key = key.substr(0, 17);
  std::memset(packed, 0, 13);
  int bit = 0;  // from the most significant bit of byte 0
  auto put = [&](std::uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b, ++bit) {
      if (value & (1u << b)) packed[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
  };
  put(kind, 2);
  for (char ch : key) {
    int c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c < 0x21 || c > 0x5F) return false;
    put(static_cast<std::uint32_t>(c - 32), 6);
  }
  return true;
}

int HLP_ReadOldText(std::string_view key, std::string& line) {
  HelpDbState& h = g_db;
  std::uint8_t packed[13];
  if (!h.oldManual || !HLP_PackOldKey(key, packed)) return 0;
  if (FILE_SetPosition(h.oldManual, 64) < 0) return -1;
  std::uint8_t record[16];
  for (;;) {
    const long n = FILE_Read(h.oldManual, record, sizeof record);
    if (n < 0) return -1;
    if (n < static_cast<long>(sizeof record) || record[0] == 0) return 0;
    if (std::memcmp(record, packed, 13) == 0) break;
  }
  const long long offset = record[13] | (record[14] << 8) | (record[15] << 16);
  if (!Seek(h.oldManual, offset)) return -1;
  if (!HelpReadLine(h.oldManual, line, kHelpOldLineMax)) return -1;
  return 1;
}

const std::string& HLP_HypertextManual() { return g_db.hypertextManual; }
bool HLP_WindowsHelpConvention() { return g_db.windowsConvention; }
