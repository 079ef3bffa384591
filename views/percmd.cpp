// Loading peripheral files, the default definition and its file names, the
// PER commands and the script functions of the PER group.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/cbf.h"
#include "core/host/crypt.h"
#include "core/host/file.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "emu/emucpu.h"
#include "tools/edit.h"
#include "core/filearg.h"
#include "emu/verlist.h"
#include "views/per.h"
#include "views/varformat.h"
#include "window/win.h"

namespace {

constexpr std::size_t kNamesBuffer = 256;

// The default definition is owned here and shared by windows that have none of their own. byName
// is true only while that default came from the default file name; reloading and listing depend on
// it. loadKind hands the kind of the running load to LoadCallback, which receives nothing but a
// path.
struct PerGlobals {
  std::unique_ptr<PerDefinition> defaultDefinition;
  bool byName = false;
  std::array<char, kNamesBuffer> names{};
  bool namesSet = false;
  int loadKind = 0;
};
PerGlobals g_perc;
void PerCommandsReset() { g_perc = PerGlobals{}; }
KvnResetRegistration g_perCommandsReset(PerCommandsReset);

// The load callback: compiles the text under a trap and stores the path.
int LoadCallback(const char* name) {
  // PER_Compile leaves its result with PER_LastCompiled. The trap reports raised errors; a
  // compilation that returns without a definition, as when memory runs out, shows only in the null
  // pointer, so both are tested.
  const int ok = CBF_TryCall([](void*) { PER_Compile(); }, nullptr);
  PerDefinition* d = PER_LastCompiled();
  if (!ok || !d) {
    PER_TakeLastCompiled();
    return 0;
  }
  if (g_perc.loadKind == 7) d->Header().flags = 1;
  // The copy stops one byte before the end of the field: a longer path is cut and the last byte is
  // not written.
  std::strncpy(d->Header().path, name ? name : "", sizeof d->Header().path - 1);
  return 1;
}

// The editor's Compile: the edited text of the current editor window.
int CompileEdited(const char* name) {
  std::string text, file;
  // With text from an editor window the file service runs the callback on it; otherwise the
  // callback compiles the parse text as it stands.
  const int ok = EDIT_GetWindowText(nullptr, text, file) ? FILE_LoadText(file.c_str(), text, &LoadCallback)
                                                          : LoadCallback(name);
  if (ok) PER_InstallDefault();
  return ok;
}

// A peripheral description larger than this is no real one (the largest
// describe a chip in a few megabytes): it is refused before it is read.
constexpr std::uint64_t kPerTextLimit = 16u << 20;
FileKind g_perKind{"PER", 0x50d, PER_StatementTable, &PER_CheckLine, &PER_CheckEditedLine, &CompileEdited,
                   nullptr, nullptr, kPerTextLimit};

// A key text that is wiped when it goes.
struct KeyText {
  std::string text;
  KeyText() = default;
  explicit KeyText(std::string t) : text(std::move(t)) {}
  // Not copyable, so that no second KeyText holds the characters after this one has wiped its own.
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;
  ~KeyText() { CRYPT_Wipe(text.data(), text.size()); }
};

// A key argument: a string, prepared as the file service expects it.
std::string KeyArgument() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_NeedArg();
    CBF_ErrorAtArg("##cbf_morearg");
  }
  CBF_RangeArg(0x40 | 0x20000);
  std::string key = PAR_Result().S();
  CRYPT_XorText(key.data(), 2);
  return key;
}

// Holds the compile test setting for one load. The destructor sets false and not the former value,
// so these scopes must not be nested.
class TestFlag {
 public:
  explicit TestFlag(bool on) { PER_SetCompileTest(on); }
  ~TestFlag() { PER_SetCompileTest(false); }
  TestFlag(const TestFlag&) = delete;
  TestFlag& operator=(const TestFlag&) = delete;
};

}  // namespace

const FileKind& PER_FileKind() { return g_perKind; }

PerDefinition* PER_Default() { return g_perc.defaultDefinition.get(); }
bool PER_DefaultByName() { return g_perc.byName; }

// Replaces the default with whatever was compiled last and frees the former one. With nothing
// compiled the default becomes empty. byName is cleared, so a load by default name has to set it
// afterwards.
void PER_InstallDefault() {
  g_perc.defaultDefinition = PER_TakeLastCompiled();
  g_perc.byName = false;
}

// Control characters separate CPU names: "A", a line feed and "B" give "perA.per", a line feed and
// "perB.per". Empty pieces are passed over. When no name results the buffer stays untouched, which
// keeps the caller's earlier content.
void PER_BuildDefaultNames(std::string_view cpu, char* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return;
  std::string built;
  std::size_t start = 0;
  while (start <= cpu.size()) {
    std::size_t end = start;
    while (end < cpu.size() && static_cast<unsigned char>(cpu[end]) >= ' ') ++end;
    const std::string one = "per" + std::string(cpu.substr(start, end - start)) + ".per";
    const std::string separator = end < cpu.size() ? std::string(1, cpu[end]) : std::string();
    // Names that do not fit the buffer are left out.
    if (end > start && built.size() + one.size() + separator.size() < capacity) built += one + separator;
    start = end + 1;
  }
  while (!built.empty() && static_cast<unsigned char>(built.back()) < ' ') built.pop_back();
  if (built.empty()) return;
  std::memcpy(buffer, built.data(), built.size());
  buffer[built.size()] = '\0';
}

// Answers a pointer to one shared buffer, which the next call may overwrite. The starting text
// remains while the CPU name yields no file name.
const char* PER_DefaultFileNames() {
  std::array<char, kNamesBuffer>& out = g_perc.names;
  if (!g_perc.namesSet) {
    std::strcpy(out.data(), "perxxxxx.per");
    g_perc.namesSet = true;
  }
  PER_BuildDefaultNames(EMU_GetCpuName(), out.data(), out.size());
  return out.data();
}

// Copies the first name of the list, up to the first control character, and cuts it to capacity
// minus one.
void PER_DefaultFileName(char* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return;
  const char* names = PER_DefaultFileNames();
  std::size_t n = 0;
  while (names[n] && static_cast<unsigned char>(names[n]) >= ' ' && n + 1 < capacity) {
    buffer[n] = names[n];
    ++n;
  }
  buffer[n] = '\0';
}

const char* PER_KindDefaultName(int kind) {
  switch (kind) {
    case 1: case 0: case -1: return PER_DefaultFileNames();
    case 3: return kPerMmuFile;
    case 6: return kPerApuFile;
    case 7: return kPerApuRegFile;
    default: return nullptr;
  }
}

// Answers 0 when the default definition is the one to use, and 1 when PER_TakeLastCompiled is to
// supply it. A named or inline file becomes the default for kinds 0 and -1, but belongs to the
// window for kind 1.
int PER_LoadFile(int kind, bool test, const char* keyText) {
  const int mode = kind == 1 && PER_Default() ? 1 : kind == -1 ? 2 : 0;
  const TestFlag flag(test);
  // Must be set before the file argument is read, since LoadCallback looks at it during that call.
  g_perc.loadKind = kind;
  // Drops what an earlier compilation left, so that it cannot be mistaken for the result of this
  // load.
  PER_TakeLastCompiled();
  const int result = FILE_GetFileArgument(mode, PER_KindDefaultName(kind), g_perKind, &LoadCallback, false, keyText,
                                          kind == 1 ? &PER_ParseViewArguments : nullptr, kind == 0);
  switch (result) {
    case kFileArgNone:
      return 0;
    case kFileArgNamed:
    case kFileArgInline:
      if (kind == 0 || kind == -1) {
        PER_InstallDefault();
        return 0;
      }
      return 1;
    case kFileArgDefault:
      if (kind <= 1) {
        PER_InstallDefault();
        // Set after the install, which clears it.
        g_perc.byName = true;
        return 0;
      }
      return 1;
    default:
      return 1;
  }
}

// A default that was named explicitly or given inline is left alone, since only the default file
// name can be found again.
void PER_ReloadDefault() {
  if (!PER_Default() || !g_perc.byName) return;
  PER_LoadFile(-1, false, nullptr);
}

void PER_ListDefault() {
  PerDefinition* d = PER_Default();
  if (!d || !g_perc.byName) return;
  std::string path = d->Header().path;
  if (!path.empty() && path[0] != '/') path = FILE_CurrentDir() + "/" + path;
  COM_AddListLine(path.c_str());
  COM_AddListLineIndented(
      (std::string(d->Header().version ? d->Header().version : "") + "   Default Per File").c_str());
}

// ---- Commands -----------------------------------------------------------------------------------------

int PER_View(int kind, const char* keyText) {
  // Comes before the load, because the load hands PER_ParseViewArguments to the file service for
  // kind 1.
  PER_ResetViewArguments(VAR_SpotLightDefault() != 0);
  const int owned = PER_LoadFile(kind, false, keyText);
  // Outside execution the arguments have been read, but no window is opened.
  if (!CBF_Executing()) return 1;
  // The window takes ownership of its own definition; otherwise it gets a null pointer and the
  // sign that it shows the default.
  std::unique_ptr<PerDefinition> definition = owned ? PER_TakeLastCompiled() : nullptr;
  return PER_OpenWindow(kind, std::move(definition), owned == 0);
}

int PER_CmdView(std::uintptr_t value) {
  const bool decrypt = (value & 0x100) != 0;
  // The key is read ahead of the file argument and stays alive until the view has been loaded.
  const KeyText key(decrypt ? KeyArgument() : std::string());
  return PER_View(1, decrypt ? key.text.c_str() : nullptr);
}

int PER_CmdProgram(std::uintptr_t) {
  EDIT_OpenSourceWindow(g_perKind, PER_DefaultFileNames());
  return 1;
}

int PER_CmdReProgram(std::uintptr_t value) {
  const KeyText key((value & 1) ? KeyArgument() : std::string());
  PER_LoadFile(0, false, (value & 1) ? key.text.c_str() : nullptr);
  PER_TakeLastCompiled();
  return 1;
}

// Compiles with the test setting on, so that the branches of SIF are read whatever their
// conditions yield.
int PER_CmdTestProgram(std::uintptr_t) {
  PER_LoadFile(0, true, nullptr);
  PER_TakeLastCompiled();
  return 1;
}

// ---- Script functions ----------------------------------------------------------------------------------

void PER_FnArg(void* result, const void* const*) { ZevResult64(result, PER_CurrentArg()); }

void PER_FnEval(void* result, const void* const* arguments) {
  std::uint64_t index = 0;
  std::memcpy(&index, arguments[0], sizeof index);
  ParAddress out;
  // The address type of the target (32: the 32-bit address of this processor).
  out.type = PAR_AddressDescriptor() && PAR_AddressDescriptor()->addressType ? PAR_AddressDescriptor()->addressType : 32;
  PerDefinition* d = PER_CurrentDefinition();
  // An index outside the expressions, or no current definition, leaves the offset and access of a
  // fresh ParAddress.
  if (d && index < d->Header().expressionCount) {
    const PerExpression& x = d->Header().expressions[index];
    out.offset = x.value;
    out.access = x.access;
  }
  PAR_WriteAdr(result, out);
}

void PER_FnFileName(void* result, const void* const*) {
  char name[kNamesBuffer];
  PER_DefaultFileName(name, sizeof name);
  ZevResultText(result, name);
}
