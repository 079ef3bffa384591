// Text symbol files: labels, modules and a "BEGIN" section of name-value
// lines, with the per-module ".loc" files that carry the line numbers and
// source text.  Everything goes into the current program through the
// builder; the load offset is applied at the end.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filecmd.h"
#include "core/host/file.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "cpu/mmu.h"
#include "symbols/load.h"
#include "symbols/srclines.h"
#include "symbols/srcpath.h"
#include "symbols/srctext.h"
#include "symbols/srec.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symreloc.h"

namespace {

// The count includes the leading "$" of a blank-led value, so "$" and eight hexadecimal digits
// fill it, which is a whole 32-bit value.
constexpr std::size_t kValueMax = 9;
constexpr std::size_t kBlankNameMax = 4094;
constexpr std::size_t kNameMax = 4096;
constexpr std::size_t kLocHeaderMax = 200;
constexpr std::size_t kLocLineMax = 3999;

struct Module {
  ModuleRecord* record = nullptr;
  // Added to the addresses of the module's ".loc" lines that carry the '"' mark; zero leaves them
  // as they are.
  std::uint32_t dataWord = 0;
};

// Kept between calls of SymLoad, which hands control back with 1 when its time slice is over or a
// phase ends. Whatever the next call needs must be here or in the file position, since locals are
// gone by then.
struct SymState {
  int phase = 0;  // 0 first call, 1 symbols, 3 "BEGIN" section, 2 ".loc" files
  int locSetting = 0;  // 1 /LOC, 2 /NOLOC
  // Set by the first "[" or "]" name and not cleared during the load. It makes the ".loc" phase
  // follow unless /NOLOC was given.
  bool markers = false;
  // The first "$$" line is dropped whole and opens no module; this flag is how ModuleLine tells it
  // from the later ones.
  bool firstModuleLine = true;
  ModuleRecord* module = nullptr;  // the current module of the symbol file
  ModuleRecord* global = nullptr;
  std::vector<Module> modules;  // the program's modules, in creation order
  // Index of the module whose ".loc" file LocStep takes next. The phase ends when it reaches the
  // size of the list.
  std::size_t nextModule = 0;
  std::string loadedFile;
  // Filled by AddLabel and searched by EndOfSymbols for the "_P", "_Q" and "_D" names.
  std::vector<SymbolRecord*> globals;  // the labels under "Global"

};
SymState g_sym;
void SymReset() { g_sym = SymState{}; }
KvnResetRegistration g_symReset(SymReset);

LoadJob& Job() { return LOAD_CurrentJob(); }
LoadSettings& S() { return LOAD_Settings(); }

void Reset() {
  g_sym = SymState{};
  LOAD_State().textFile = true;
  LOAD_WriteState().asyncWrites = false;
}

// Both options write the same field, so the one handled last decides.
int SetLoc(std::uintptr_t v) {
  g_sym.locSetting = static_cast<int>(v);
  return 1;
}

// ParseLoad fills the fourth entry by its index 3, so an entry added or moved before it must
// change that index too.
CommandEntry g_options[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdOption, "LOC", nullptr, "   LOC   ", 1, &SetLoc, nullptr},
    {kCmdOption, "NOLOC", nullptr, "  NOLOC  ", 2, &SetLoc, nullptr},
    {kCmdNested, nullptr, nullptr, "  other  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void ParseLoad() {
  // The format's own options are followed by those the load job brings. With no table in the job
  // the nested entry is disabled instead of being followed.
  g_options[3].value = CBF_TableValue(Job().loadOptions);
  g_options[3].flags = Job().loadOptions ? kCmdNested : (kCmdNested | kCmdDisabled);
  LOAD_ParseAddressArgs(7);
  CBF_Options(g_options);
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
bool LineEnd(int c) { return c < 0 || c == '\r' || c == '\n'; }
// The signed difference survives the wrap of the millisecond counter. With a start of 0xFFFFFFF0
// and an interval of 0x64 the deadline is 0x54; at 0xFFFFFFF8 the difference is 0xFFFFFFA4,
// negative, so time is not up, where a plain comparison would say it was.
bool TimeUp(std::uint32_t deadline) { return static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0; }
[[noreturn]] void WrongChar(int c) { LOAD_ErrorWrongChar(c < 0 ? 0 : c); }

// ---- Records ------------------------------------------------------------------------------------------

void WidenProgram(std::uint32_t start, std::uint32_t end) {
  ProgramRecord* p = SYM_CurrentProgram();
  // A module that received no address still has start 0xFFFFFFFF and end 0. Skipping such inverted
  // ranges keeps it from stretching the program over the whole address space.
  if (!p || start > end) return;
  p->start = std::min(p->start, start);
  p->end = std::max(p->end, end);
}
void MergeModule(const ModuleRecord* m) {
  if (m) WidenProgram(m->start, m->end);
}

// Names are compared exactly, and of two modules with one name the earlier wins. The pointer leads
// into the vector, so it holds just until the next AddModule.
Module* FindModule(const std::string& name) {
  for (Module& m : g_sym.modules)
    if (m.record && std::string(m.record->name, m.record->nameLength) == name) return &m;
  return nullptr;
}

Module& AddModule(const std::string& name, std::uint32_t start, std::uint32_t end) {
  ModuleRecord m;
  m.start = start;
  m.end = end;
  m.access = S().programAccess;
  m.kind = kSymKindModule;
  m.flags = kSymFlagsDefault;
  m.parent = SYM_CurrentProgram();
  ModuleRecord* r = SYMLOAD_AddModule(m, name.data(), static_cast<std::uint32_t>(name.size()));
  // Growing the vector can move its elements, so a Module reference from an earlier call must not
  // be used after this. Code that needs a module for longer keeps the record pointer, as
  // ModuleLine does.
  g_sym.modules.push_back(Module{r, 0});
  return g_sym.modules.back();
}

Module& ModuleNamed(const std::string& name) {
  if (Module* m = FindModule(name)) return *m;
  // The inverted range means "no address yet": any real address is at or below this start, and an
  // end of 0 is what the callers test for as unset.
  return AddModule(name, 0xFFFFFFFFu, 0);
}

void AddLabel(const std::string& name, std::uint32_t value, AccessWord access, SymbolRecord* parent,
              std::uint8_t flags = kSymFlagsDefault) {
  SymbolRecord head;
  head.start = value;
  // A label covers no bytes, which is written as an end one below the start: 0x100 gives 0x100 to
  // 0xFF. For value 0 the end wraps to 0xFFFFFFFF.
  head.end = value - 1;
  head.access = access;
  head.kind = kSymKindLabel;
  head.flags = flags;
  // A null parent puts the label under "Global", which is how blank-led labels before the first
  // module line end up there.
  head.parent = parent ? parent : g_sym.global;
  SymbolRecord* r = SYMLOAD_AddGlobal(head, name.data(), static_cast<std::uint32_t>(name.size()));
  // Labels of a module stay out of the list, so they cannot act as "_P", "_Q" or "_D" symbols
  // later.
  if (head.parent == g_sym.global && r) g_sym.globals.push_back(r);
}

// ---- Phase 0 ------------------------------------------------------------------------------------------

void CreateTypes() {
  struct Basic {
    const char* name;
    std::uint8_t kind;
    std::uint32_t size;
    BasicType slot;
  };
  static const Basic kTypes[] = {
      {"char", 2, 1, BasicType::Char},           {"short", 2, 2, BasicType::Short},
      {"long", 2, 4, BasicType::Long},           {"int", 2, 2, BasicType::Int},
      {"unsigned char", 3, 1, BasicType::UnsignedChar}, {"unsigned short", 3, 2, BasicType::UnsignedShort},
      {"unsigned long", 3, 4, BasicType::UnsignedLong}, {"unsigned int", 3, 2, BasicType::UnsignedInt},
      {"float", 8, 4, BasicType::Float},         {"double", 8, 4, BasicType::Double},
      {"void", 13, 0, BasicType::Void},
  };
  // The file must be registered first, because the entry that receives the basic types is then
  // fetched through the current loaded-file index.
  SYMLOAD_RegisterLoadedFile(g_sym.loadedFile.c_str(), 0);
  LoadedFileEntry* entry = SYM_LoadedFileAt(static_cast<int>(SYMLOAD_LoadedFileIndex()));
  TypeRecord* voidType = nullptr;
  // Each type becomes a named record of the program and is also stored in its slot of the file
  // entry, if there is one. The sizes are bytes; "int" has two, like "short".
  for (const Basic& b : kTypes) {
    TypeRecord t;
    t.kind = b.kind;
    t.size = b.size;
    t.flags = kTypeFlagBasic;
    TypeRecord* r = SYMLOAD_AddNamedType(t, b.name, static_cast<std::uint32_t>(std::strlen(b.name)));
    if (entry) entry->basicTypes[static_cast<int>(b.slot)] = r;
    if (b.slot == BasicType::Void) voidType = r;
  }
  // Built after the loop because it points at the "void" record made there. Pointers take two
  // bytes.
  TypeRecord pointer;
  pointer.kind = 1;
  pointer.size = 2;
  pointer.first = voidType;
  pointer.flags = kTypeFlagBasic;
  TypeRecord* p = SYMLOAD_AddNamedType(pointer, "void *", 6);
  if (entry) entry->basicTypes[static_cast<int>(BasicType::VoidPointer)] = p;
}

// ---- Phase 1 ------------------------------------------------------------------------------------------

// A value token of a blank-led line: "$", hexadecimal digits, ended by a
// blank, a tab, "H" or the line end; the character that ended it.
int BlankValue(LoadTextReader& in, std::uint32_t* value) {
  *value = 0;
  std::size_t length = 0;
  int c = in.Next();
  if (c == '$') {
    // The "$" uses up one of the nine places, leaving eight digits.
    ++length;
    c = in.Next();
  }
  for (;; c = in.Next()) {
    // "H" is tested before the digit check, which would reject it. The caller needs the returned
    // character to know whether the line goes on.
    if (c == ' ' || c == '\t' || c == 'H' || LineEnd(c)) return c;
    const int d = HexValue(c);
    if (d < 0 || ++length > kValueMax) WrongChar(c);
    *value = *value << 4 | static_cast<std::uint32_t>(d);
  }
}

// Pairs of a name and a value after one or two leading blanks (the first
// already read).
void BlankLine(LoadTextReader& in) {
  // SymbolStep has taken the first blank. A second one is dropped here; anything else is the first
  // letter of a name and is put back by moving the cursor one step.
  int c = in.Next();
  if (c < 0) return;
  if (c != ' ') {
    // One blank: the name starts here.
    --in.file()->cursor;
  }
  // Each turn takes one pair. "  MAIN $0100 DONE $0120" gives MAIN at 0x100 and DONE at 0x120, the
  // single blank after 0100 having ended the value.
  for (;;) {
    std::string name;
    // A tab does not end a name here; it becomes part of it.
    for (c = in.Next(); c != ' ' && !LineEnd(c); c = in.Next()) {
      if (name.size() >= kBlankNameMax) LOAD_ErrWrongItem();
      name.push_back(static_cast<char>(c));
    }
    if (LineEnd(c)) {
      // A name with no value is an error, while a line that ends where a name could start, as
      // after a trailing blank, is complete.
      if (!name.empty()) WrongChar(c);
      return;
    }
    std::uint32_t value = 0;
    c = BlankValue(in, &value);
    AddressValue a{value, S().codeAccess}, resolved = a;
    MMU_ResolveSpaceId(&a, &resolved);
    // The module has no range of its own in the file, so it grows around its labels. Labels at
    // 0x120 and then 0x100 first give 0x120 to 0x120, then 0x100 to 0x120. The access class
    // follows the lowest label.
    if (g_sym.module) {
      ModuleRecord& m = *g_sym.module;
      if (resolved.offset < m.start) {
        m.start = resolved.offset;
        m.access = resolved.access;
      }
      if (m.end < resolved.offset || m.end == 0) m.end = std::max(m.end, resolved.offset);
    }
    AddLabel(name, resolved.offset, resolved.access, g_sym.module);
    if (c == 'H') {
      c = in.Next();
      if (LineEnd(c)) return;
      // The character after "H" already belongs to the next name, so it goes back before the next
      // turn.
      --in.file()->cursor;
      continue;
    }
    if (LineEnd(c)) return;
  }
}

// SymbolStep has read the first "$", and a second one must follow. Lines of another shape are
// skipped without an error and leave the current module as it is.
void ModuleLine(LoadTextReader& in) {
  int c = in.Next();
  if (c != '$') {
    if (!LineEnd(c)) in.SkipLine();
    return;
  }
  if (g_sym.firstModuleLine) {
    g_sym.firstModuleLine = false;
    in.SkipLine();
    return;
  }
  c = in.Next();
  if (LineEnd(c)) return;
  if (c != ' ') {
    in.SkipLine();
    return;
  }
  std::string name;
  c = in.Word(name, kNameMax);
  // The name must be the last thing on the line; with more text behind it no module is opened.
  if (name.empty() || !LineEnd(c)) {
    if (!LineEnd(c)) in.SkipLine();
    return;
  }
  // The labels of the old module are complete now, so its range can go into the program.
  // EndOfSymbols does the same for the last module, which no further "$$" line closes.
  MergeModule(g_sym.module);
  // No search for an equal name is made, so a repeated "$$" name opens another module.
  g_sym.module = AddModule(name, 0xFFFFFFFFu, 0).record;
}

// A value token of a value-name line, "P:" or "D:" first; the class in
// *access.  The held character starts it.
int PrefixedValue(LoadTextReader& in, int c, std::uint32_t* value, AccessWord* access, std::string& token) {
  *value = 0;
  *access = S().programAccess;
  // Characters that are not hexadecimal stay in the token without touching the value. That lets
  // ValueLine recognise "BEGIN" before it checks the digits.
  token.clear();
  for (;; c = in.Next()) {
    if (c == ' ' || c == '\t' || c < 0) return c;
    if (c == '\r' || c == '\n') return c;
    if (c == ':' && token.size() == 1) {
      if (token[0] == 'D' || token[0] == 'd') *access = S().dataAccess;
      // "D" is also a digit, so the prefix has already been counted: in "D:0120" the value is 0xD
      // when the colon arrives. Token and value start again, and the result is 0x120 in the data
      // class. A prefix other than "D" leaves the program class.
      token.clear();
      *value = 0;
      continue;
    }
    token.push_back(static_cast<char>(c));
    if (token.size() > kValueMax) WrongChar(c);
    const int d = HexValue(c);
    if (d >= 0) *value = *value << 4 | static_cast<std::uint32_t>(d);
  }
}

// Returns false when the line switched to the "BEGIN" section.
bool ValueLine(LoadTextReader& in, int first) {
  int c = first;
  for (;;) {
    std::uint32_t value = 0;
    AccessWord access = 0;
    std::string token;
    c = PrefixedValue(in, c, &value, &access, token);
    while (c == '\r' || c == '\n') {
      // This test comes before the token is joined with the next line, so "BEGIN" must be directly
      // followed by a line end. Returning false ends the step, and the next call of SymLoad reads
      // the section.
      if (token == "BEGIN") {
        g_sym.phase = 3;
        return false;
      }
      // A line end inside the token: the token goes on with the next line.
      c = in.Next();
      if (c < 0) return true;
      std::string more;
      std::uint32_t v2 = 0;
      AccessWord a2 = 0;
      // The second part's own value and class are dropped. The value is computed again from the
      // joined text, so "01" at a line end and "20" on the next line give 0x120, with the class
      // found in the first part.
      c = PrefixedValue(in, c, &v2, &a2, more);
      token += more;
      value = 0;
      for (char t : token)
        if (HexValue(t) >= 0) value = value << 4 | static_cast<std::uint32_t>(HexValue(t));
    }
    if (c < 0) return true;
    // Digits are checked this late because "BEGIN" and a token split over lines had to be handled
    // first.
    for (char t : token)
      if (HexValue(t) < 0) WrongChar(t);
    if (token.empty()) WrongChar(c);
    while (c == ' ' || c == '\t') c = in.Next();
    std::string name;
    // Blanks, control characters and the end of the file, which is negative, all end the name.
    for (; c > ' '; c = in.Next()) {
      if (name.size() >= kNameMax) WrongChar(c);
      name.push_back(static_cast<char>(c));
    }
    // Names with a bracket set module bounds instead of making labels. "0100 [MAIN" and "0180
    // ]MAIN" give MAIN the range 0x100 to 0x17F. A quote after the bracket is dropped from the
    // name, and the double one marks the data form, whose opening value is the module's data word.
    if (!name.empty() && (name[0] == '[' || name[0] == ']')) {
      g_sym.markers = true;
      const bool open = name[0] == '[';
      std::size_t at = 1;
      const bool dataForm = at < name.size() && name[at] == '"';
      if (at < name.size() && (name[at] == '"' || name[at] == '\'')) ++at;
      // The module is created if it does not exist yet, whichever of its markers comes first.
      Module& m = ModuleNamed(name.substr(at));
      if (open) {
        if (dataForm) {
          m.dataWord = value;
        } else {
          m.record->start = value;
        }
        if (m.record->end == 0) m.record->end = value - 1;
      } else if (!dataForm) {
        // The closing value is the first address behind the module, while record ends are
        // inclusive.
        m.record->end = value - 1;
      }
    } else if (!name.empty()) {
      AddLabel(name, value, access, g_sym.global);
    }
    while (c == ' ' || c == '\t') c = in.Next();
    if (LineEnd(c) || c == 0x1A) {
      // The end mark is put back so that SymbolStep reads it and ends the symbols.
      if (c == 0x1A) --in.file()->cursor;
      return true;
    }
  }
}

// One name-value line of the "BEGIN" section; false at the end of the file.
bool BeginLine(LoadTextReader& in) {
  int c = in.Next();
  while (c == '\r' || c == '\n') c = in.Next();
  // Empty lines were skipped above, so the mark 0x1A or the real end of the file is the one way to
  // leave without a pair.
  if (c < 0 || c == 0x1A) return false;
  std::string name;
  for (; c > ' '; c = in.Next()) {
    if (name.size() >= kNameMax) WrongChar(c);
    name.push_back(static_cast<char>(c));
  }
  while (c == ' ' || c == '\t') c = in.Next();
  std::uint32_t value = 0;
  std::size_t length = 0;
  for (; !LineEnd(c) && c != ' ' && c != '\t'; c = in.Next()) {
    const int d = HexValue(c);
    if (d < 0 || ++length > kValueMax) WrongChar(c);
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  // One pair per line: what follows the value is ignored.
  if (!LineEnd(c)) in.SkipLine();
  if (!name.empty()) AddLabel(name, value, S().programAccess, g_sym.global);
  // A last line without a line end still adds its label before false is returned.
  return c >= 0;
}

void Relocate() {
  ProgramRecord* p = SYM_CurrentProgram();
  // Must happen once, after the last record exists. The ".loc" phase adds unshifted module starts
  // to its addresses, so shifting earlier would move those lines twice.
  if (p && S().offset.offset) SYM_RelocateProgram(p, S().offset.offset);
}

// The end of the symbols: 1 when the ".loc" phase follows.
int EndOfSymbols() {
  MergeModule(g_sym.module);
  g_sym.module = nullptr;
  // Markers in the file are enough for line numbers to be loaded without /LOC, while /NOLOC
  // suppresses them.
  if (g_sym.markers && g_sym.locSetting != 2) {
    g_sym.phase = 2;
    return 1;
  }
  if (g_sym.locSetting == 1) {
    // "_P", "_Q" and "_D" symbols give the start, the end and the data word
    // of the module that the rest of their name names.
    const std::vector<SymbolRecord*> globals = g_sym.globals;
    for (const SymbolRecord* s : globals) {
      const std::string name(s->name, s->nameLength);
      // Two characters are enough: a bare "_P", "_Q" or "_D" speaks for the module with the
      // program's name.
      if (name.size() < 2 || name[0] != '_' || (name[1] != 'P' && name[1] != 'Q' && name[1] != 'D')) continue;
      std::string moduleName = name.substr(2);
      if (moduleName.empty()) moduleName = SYM_CurrentProgram() ? SYM_CurrentProgram()->programName : "";
      Module& m = ModuleNamed(moduleName);
      if (name[1] == 'P') m.record->start = s->start;
      // As with the markers, the symbol is the first address behind the module: "_QMAIN" at 0x180
      // ends MAIN at 0x17F.
      if (name[1] == 'Q') m.record->end = s->start - 1;
      if (name[1] == 'D') m.dataWord = s->start;
    }
    g_sym.phase = 2;
    return 1;
  }
  // No ".loc" phase follows, so this is the last chance to apply the offset before 0 reports the
  // load as finished.
  Relocate();
  return 0;
}

// The first character of a line selects its form: "$" for modules, a blank for name-value pairs,
// anything else for value-name pairs. The clock is looked at between lines, so a step stops where
// the next one can resume from the file position.
int SymbolStep(LoadTextReader& in) {
  const std::uint32_t deadline = OS_GetTimeMs() + Job().progressInterval;
  for (;;) {
    const int c = in.Next();
    if (c < 0 || c == 0x1A) return EndOfSymbols();
    if (c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '$') {
      ModuleLine(in);
    } else if (c == ' ') {
      BlankLine(in);
    } else if (!ValueLine(in, c)) {
      return 1;
    }
    if (TimeUp(deadline)) return 1;
  }
}

// ---- Phase 2 ------------------------------------------------------------------------------------------

// Reads one line of at most max characters; false at the end of the file.
bool ReadLine(LoadTextReader& in, std::string& line, std::size_t max, bool* any) {
  // The flag tells a last line without a line feed, which is still returned, from the end of the
  // file.
  line.clear();
  *any = false;
  for (;;) {
    const int c = in.Next();
    if (c < 0) return *any;
    *any = true;
    if (c == '\n') return true;
    if (c == '\r') continue;
    // Characters beyond the limit are read and dropped, so the next call starts at a new line.
    if (line.size() < max) line.push_back(static_cast<char>(c));
  }
}

// Handles one module per call, so the caller gets control back between files.
int LocStep() {
  if (g_sym.nextModule >= g_sym.modules.size()) {
    Relocate();
    return 0;
  }
  // The index moves on before the file is opened, so a module without a ".loc" file is passed over
  // and not tried again.
  Module& m = g_sym.modules[g_sym.nextModule++];
  ModuleRecord* module = m.record;
  // Modules bounded by markers or "_P" and "_Q" symbols reach the program's range here, as they
  // were not the current module of the symbol file.
  MergeModule(module);
  char translated[kPathBuffer] = {};
  const std::string oldName(module->name, module->nameLength);
  SPATH_TranslatePath(translated, oldName.c_str());
  char base[kPathBuffer] = {};
  SPATH_BaseName(base, translated);
  std::string name = base;
  // The module is renamed to the part before the first dot. The path was translated from the old
  // name first, since the file search needs it.
  name = name.substr(0, name.find('.'));
  module->nameLength = SYMLOAD_StoreBytes(&module->name, name.data(), static_cast<std::uint32_t>(name.size()));
  const std::string locName = FILE_ReplaceExtension(translated, ".loc");
  const std::string directory = [] {
    char d[kPathBuffer] = {};
    char n[kPathBuffer] = {};
    FILE_SplitPath(Job().fileName.c_str(), d, n);
    return std::string(d);
  }();
  BufferedFile* f = SPATH_FindSourceFile(locName.c_str(), directory.c_str(), kFileRead | kFileDeferredClose);
  if (!f) {
    const std::string key = FILE_LastErrorKey() ? FILE_LastErrorKey() : "";
    // With no error key, or this one, the module keeps its record but gets no lines. Other
    // failures stop the load.
    if (key.empty() || key == "#FILE_ERRNFD") return 1;
    LOAD_IOError();
  }
  if (Job().file) FILE_Close(Job().file);
  // The job's file is now the ".loc" file and the symbol file is closed, so no symbol can be read
  // after this point.
  Job().file = f;
  LoadTextReader in(f);
  std::string line;
  bool any = false;
  if (!ReadLine(in, line, kLocHeaderMax, &any) || line.empty() || line[0] != ':') WrongChar(line.empty() ? 0 : line[0]);
  // The header holds the source extension between colons, the second being optional: ":c:" and
  // ":c" both give "c", and a module "main" gets the source "main.c".
  std::string extension = line.substr(1, line.find(':', 1) == std::string::npos ? std::string::npos : line.find(':', 1) - 1);
  SourceFileRecord tmpl;
  tmpl.kind = kSymKindRange;
  tmpl.flags = kSymFlagsDefault;
  tmpl.start = 0xFFFFFFFFu;
  tmpl.end = 0;
  tmpl.access = S().programAccess;
  tmpl.parent = module;
  std::memcpy(tmpl.translatedPath, translated, std::min(sizeof tmpl.translatedPath - 1, std::strlen(translated)));
  const std::string sourceName = name + "." + extension;
  SourceFileRecord* source =
      SYMLOAD_AddSourceFile(tmpl, sourceName.data(), static_cast<std::uint32_t>(sourceName.size()));
  module->primarySource = source;
  // The text lines go to the shared source-text file, prepared as the
  // module's source; each line record points at the first of the text
  // lines before it, which are its lines.
  BufferedFile* out = SYM_GetTempFile();
  if (!out) LOAD_IOError();
  SYM_SetSourceLanguage(source);
  SRC_PrepareState() = SrcPrepareState{};
  // Text is appended behind that of earlier modules. The position is counted by hand from here, so
  // each write must add exactly its size.
  std::uint32_t position = FILE_GetLength(out);
  if (FILE_SetPosition(out, static_cast<std::int32_t>(position)) != static_cast<long>(position)) LOAD_IOError();
  // Indexed by source line number; entry 0 is a filler because the numbers are used directly as
  // indexes.
  std::vector<std::uint32_t> offsets(1, 0);
  std::vector<std::uint32_t> texts;  // the positions of the text lines since the last line record
  std::string prepared;
  LineRecord* previous = nullptr;
  bool afterBare = false;
  for (;;) {
    if (!ReadLine(in, line, kLocLineMax, &any)) {
      SRC_AdoptText(source, std::move(offsets));
      return 1;
    }
    if (line.empty()) continue;
    if (line[0] == ';') {
      // Normally ";" and the character after it are removed, so "; x = 1" gives "x = 1". From the
      // line after a bare ";" to the end of the file just the ";" goes.
      const std::size_t from = afterBare ? 1 : 2;
      if (line == ";") afterBare = true;
      // The limit keeps the start inside a line shorter than the prefix, which becomes an empty
      // text line and still counts.
      SRC_PrepareLine(prepared, std::string_view(line).substr(std::min(from, line.size())));
      prepared += '\n';
      if (FILE_Write(out, prepared.data(), static_cast<long>(prepared.size())) < 0) LOAD_IOError();
      texts.push_back(position);
      position += static_cast<std::uint32_t>(prepared.size());
      continue;
    }
    std::size_t i = 0;
    std::uint32_t address = 0;
    for (; i < line.size() && ((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'A' && line[i] <= 'F')); ++i)
      address = address << 4 | static_cast<std::uint32_t>(HexValue(line[i]));
    // At least one digit and a mode character are required, so the read after this stays inside
    // the line.
    if (i == 0 || i >= line.size()) WrongChar(i < line.size() ? line[i] : 0);
    const char mode = line[i++];
    if (mode == '"') {
      address += m.dataWord;
    } else if (mode == '\'') {
      address += module->start;
    } else if (mode != ' ') {
      WrongChar(mode);
    }
    while (i < line.size() && line[i] == ' ') ++i;
    const std::string rest = line.substr(i);
    const bool number =
        !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!number) {
      // Text that is not purely digits names a label inside the module instead of a line.
      if (!rest.empty()) AddLabel(rest, address, S().codeAccess, module, 0x42);
      continue;
    }
    // The first line at an address wins. Text waiting in the list is not cleared here and goes to
    // the next record.
    if (previous && previous->start == address) continue;
    // A record's end is known when the next one arrives: lines at 0x100 and 0x108 make the first
    // 0x100 to 0x107. The last record keeps end equal to start.
    if (previous) previous->end = address - 1;
    LineRecordColumns r;
    r.start = r.end = address;
    // Nine digits are at most 999999999, which fits 32 bits.
    r.firstLine = static_cast<std::uint32_t>(std::stoul(rest.substr(0, 9)));
    const std::uint32_t pending = static_cast<std::uint32_t>(texts.size());
    r.lastLine = r.firstLine + (pending ? pending - 1 : 0);
    if (!texts.empty()) r.textPosition = texts.front();
    r.source = source;
    r.access = S().programAccess;
    previous = SYMLOAD_AddLine(r);
    // The text lines are the record's lines.
    for (std::uint32_t k = 0; k < pending && r.firstLine + k < 0x100000u; ++k) {
      const std::uint32_t n = r.firstLine + k;
      // Gaps are filled with 0xFFFFFFFF, meaning no text for that line. The loop's bound of
      // 0x100000 keeps a huge line number from blowing up the table.
      if (offsets.size() <= n) offsets.resize(n + 1, 0xFFFFFFFFu);
      offsets[n] = texts[k];
    }
    texts.clear();
  }
}

int SymLoad() {
  LoadTextReader in(Job().file);
  switch (g_sym.phase) {
    // The setup runs once and falls through, so the first call reads symbols as well. The global
    // module must exist before the first label is added.
    case 0:
      g_sym.loadedFile = Job().fileName;
      CreateTypes();
      g_sym.global = SYMLOAD_AddGlobalModule();
      LOAD_SetSymbolTotal(FILE_GetLength64(Job().file));
      g_sym.phase = 1;
      [[fallthrough]];
    case 1: {
      const int r = SymbolStep(in);
      // The file position is compared with the length set as total, so progress is measured in
      // bytes.
      LOAD_State().symbolDone = FILE_Tell(Job().file);
      return r;
    }
    case 3: {
      const std::uint32_t deadline = OS_GetTimeMs() + Job().progressInterval;
      while (BeginLine(in))
        if (TimeUp(deadline)) return 1;
      return EndOfSymbols();
    }
    default:
      return LocStep();
  }
}

}  // namespace

const LoadFormatDescriptor LOAD_SymFormat{&Reset,
                                          &ParseLoad,
                                          &LOAD_DefaultPrepare,
                                          &SymLoad,
                                          &LOAD_DoneHook,
                                          &LOAD_NotImplemented,
                                          &LOAD_NotImplemented,
                                          &LOAD_NotImplementedStep,
                                          &LOAD_NotImplementedStep,
                                          &LOAD_NotImplemented,
                                          "SYM"};
