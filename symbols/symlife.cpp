/*
 * Keeps the state that spans symbol loads: the table of loaded files with their languages and
 * basic types, the keyword table, the program that commands add symbols to, and the default
 * program. SYM_Init sets the modes and then runs SYMLOAD_ResetDatabase, which empties the database
 * and calls the registered hooks. A load registers its file, which becomes the current language,
 * and ends in SYMLOAD_SortProgram or SYMLOAD_DiscardProgram; both choose the default program again
 * from the file table. The SYM_New functions run through UserAdd, which opens a program when none
 * is open and resets the whole database when an add throws. The keyword and file tables fill
 * themselves on first use.
 */
#include "symbols/symlife.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/host/state.h"
#include "core/host/diag.h"
#include "symbols/symaddinfo.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"
#include "symbols/srcpath.h"
#include "symbols/symlookup.h"
#include "symbols/symsrcline.h"
#include "symbols/symtype.h"

namespace {

// Room reserved for the file table at a reset; SYMLOAD_RegisterLoadedFile doubles it when it is
// nearly used up.
constexpr std::size_t kLoadedFilesAtStart = 128;

struct BasicTypeRow {
  const char* name;
  std::uint8_t kind;
  std::uint32_t size;
  std::uint32_t count;
};

// The static basic types of the default entry, in table order.
constexpr BasicTypeRow kDefaultTypes[kBasicTypeCount] = {
    {"void", 13, 0, 0},           {"bool", 19, 1, 0},           {"character", 18, 1, 0},
    {"char", 2, 1, 0},            {"short", 2, 2, 0},           {"int", 2, 4, 0},
    {"long", 2, 4, 0},            {"long long", 2, 8, 0},       {"unsigned char", 3, 1, 0},
    {"unsigned short", 3, 2, 0},  {"unsigned int", 3, 4, 0},    {"unsigned long", 3, 4, 0},
    {"unsigned long long", 3, 8, 0}, {"float", 8, 4, 1},        {"double", 8, 8, 2},
    {"void *", 1, 4, 0},          {"void *", 1, 4, 0},
};

// The types in defaultTypes are part of this global object, so the pointers to them in the
// basicTypes of the file entries survive a reset, which only rewrites their contents. The pointers
// in user and defaultProgram do not own their programs and must be dropped when a program is
// freed.
struct Lifecycle {
  UserProgram user;
  std::vector<LoadedFileEntry> files;
  TypeRecord defaultTypes[kBasicTypeCount];
  int spaceMode = 0;
  std::uint32_t loadedBytes = 0;
  ProgramRecord* defaultProgram = nullptr;  // the current program of the symbol views
  std::optional<std::uint32_t> entry;       // the first loaded program's entry point
};
Lifecycle g_life;

// Fills the types by table position, and ResetLoadedFiles links them into the default entry by
// that same position, so the rows of kDefaultTypes must stay in the order of BasicType.
void MakeDefaultTypes() {
  for (int i = 0; i < kBasicTypeCount; ++i) {
    TypeRecord& t = g_life.defaultTypes[i];
    t = TypeRecord{};
    t.name = kDefaultTypes[i].name;
    t.nameLength = static_cast<std::uint16_t>(std::strlen(kDefaultTypes[i].name));
    t.kind = kDefaultTypes[i].kind;
    t.size = kDefaultTypes[i].size;
    t.count = kDefaultTypes[i].count;
    t.flags = kTypeFlagNamed | kTypeFlagBasic;
  }
  // Both pointer types point to element 0, the "void" row.
  g_life.defaultTypes[static_cast<int>(BasicType::VoidPointer)].first = &g_life.defaultTypes[0];
  g_life.defaultTypes[static_cast<int>(BasicType::LanguagePointer)].first = &g_life.defaultTypes[0];
}

// Afterwards the table holds just entry 0, "DEFAULT", which must exist: new entries copy their
// basic types from it, and an index out of range falls back to it. The types are made first
// because the entry points to them.
void ResetLoadedFiles() {
  MakeDefaultTypes();
  g_life.files.clear();
  g_life.files.reserve(kLoadedFilesAtStart);
  g_life.defaultProgram = nullptr;
  LoadedFileEntry& e = g_life.files.emplace_back();
  e.languageBits = 1;
  std::snprintf(e.name, sizeof e.name, "DEFAULT");
  for (int i = 0; i < kBasicTypeCount; ++i) e.basicTypes[i] = &g_life.defaultTypes[i];
  SYMLOAD_SetLoadedFileIndex(0);
  SYM_SetTypeLanguage(1);
}

// The step shares no factor with the number of slots, so the 32 probes of one word visit 32
// different slots.
constexpr std::uint32_t kKeywordSlots = 1021;
constexpr std::uint32_t kKeywordProbeStep = 17;
constexpr int kKeywordProbes = 32;

struct KeywordEntry {
  std::uintptr_t value = 0;
  std::string text;
};
// Slots hold indexes rather than pointers, so entries may grow and move without touching the
// slots. Words are never removed one by one; that is why a search may stop at the first empty
// slot.
struct Keywords {
  std::vector<int> slots;  // index into entries, -1 empty
  std::vector<KeywordEntry> entries;  // creation order
};
Keywords g_keywords;
bool g_virtualFrameDiagnostics = false;

// Doubles the sum before adding each character, in wrapping 32-bit arithmetic. "if" gives 2 * 105
// + 102 = 312, which is below 1021 and so is the slot itself. Characters count as signed, whatever
// the platform's plain char is.
std::uint32_t KeywordHash(const char* word, std::size_t length) {
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < length; ++i) h = 2 * h + static_cast<std::uint32_t>(static_cast<signed char>(word[i]));
  return h % kKeywordSlots;
}

// An empty slot list means that the table was never built or that LifeReset dropped it.
// SYM_ResetKeywords sizes the slots before it defines its first word, so the call back into this
// function from there does not recurse.
Keywords& KeywordTable() {
  if (g_keywords.slots.empty()) SYM_ResetKeywords();
  return g_keywords;
}

// The slot of the word, or of the empty slot where it would go; -1 when
// every probe met another word.
int KeywordSlot(const char* word, std::size_t length) {
  Keywords& k = KeywordTable();
  std::uint32_t slot = KeywordHash(word, length);
  for (int probe = 0; probe < kKeywordProbes; ++probe) {
    // A word that starts at slot 1010 and meets another word there goes on at (1010 + 17) % 1021 =
    // 6.
    const int at = k.slots[slot];
    if (at < 0) return static_cast<int>(slot);
    const std::string& text = k.entries[static_cast<std::size_t>(at)].text;
    if (text.size() == length && std::memcmp(text.data(), word, length) == 0) return static_cast<int>(slot);
    slot = (slot + kKeywordProbeStep) % kKeywordSlots;
  }
  return -1;
}

// The program starts without the resets having run: the loaded-file table
// gets its default entry when it is first used.
std::vector<LoadedFileEntry>& Files() {
  // ResetLoadedFiles works on g_life.files directly; going through Files() there would recurse.
  if (g_life.files.empty()) ResetLoadedFiles();
  return g_life.files;
}

// Leaves the keyword table without slots, so the next use builds it again with the control words.
// Programs are not freed here; only the pointers to them are dropped.
void LifeReset() {
  g_keywords = Keywords{};
  g_virtualFrameDiagnostics = false;
  g_life.user = UserProgram{};
  g_life.spaceMode = 0;
  g_life.loadedBytes = 0;
  ResetLoadedFiles();
}
KvnResetRegistration g_lifeReset(LifeReset);

// The hooks of the owners above the symbol database.
std::vector<SymResetHook> g_resetHooks;
std::vector<SymResetHook> g_changedHooks;
void ResetHooksReset() {
  g_resetHooks.clear();
  g_changedHooks.clear();
}
KvnResetRegistration g_resetHooksReset(ResetHooksReset);

// Either index is enough: loaded symbols count even when just one of the two has entries.
bool SymbolsLoaded() {
  return !SYM_Indexes().address.entries.empty() || !SYM_Indexes().searchList.empty();
}

// Returns the first match in program order; a null tag accepts every format. Seven characters
// cover a six-character tag such as "(JAVA)" together with its terminator, so a longer tag with
// the same start does not match.
ProgramRecord* FindProgram(const char* name, const char* tag) {
  for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i)
    if (std::strcmp(p->programName, name) == 0 && (!tag || std::strncmp(p->formatTag, tag, 7) == 0)) return p;
  return nullptr;
}

void SetTexts(ProgramRecord* p, const char* name, const char* description, const char* tag) {
  std::snprintf(p->programName, sizeof p->programName, "%s", name);
  std::snprintf(p->descriptionText, sizeof p->descriptionText, "%s", description);
  std::snprintf(p->formatTag, sizeof p->formatTag, "%s", tag);
  // Measured on the stored text, not on the argument, so the length stays right when snprintf has
  // cut a long name.
  p->nameLength = static_cast<std::uint16_t>(std::strlen(p->programName));
}

// Takes the empty state of each list from a fresh record. The name, the texts and the address
// range are left alone, so the program can still be found by name and tag afterwards.
void ClearProgramLists(ProgramRecord* p) {
  ProgramRecord emptied;
  p->types = emptied.types;
  p->globals = emptied.globals;
  p->further = emptied.further;
  p->locals = emptied.locals;
  p->modules = emptied.modules;
  p->sources = emptied.sources;
  p->lines = emptied.lines;
  p->stack = emptied.stack;
  p->frames = emptied.frames;
  p->attributes = emptied.attributes;
  p->markers = emptied.markers;
  p->typeAliases = emptied.typeAliases;
  p->loadedRanges = emptied.loadedRanges;
  p->macros = emptied.macros;
  p->sections = emptied.sections;
}

}  // namespace

// Drops all defined words and starts again with the twelve control words of C, each with the value
// 1. The slots must be assigned before the first SYM_DefineKeyword, which probes them.
void SYM_ResetKeywords() {
  g_keywords.slots.assign(kKeywordSlots, -1);
  g_keywords.entries.clear();
  for (const char* word :
       {"if", "else", "do", "while", "for", "break", "continue", "switch", "case", "default", "goto", "return"})
    SYM_DefineKeyword(word, 1);
}

std::size_t SYM_KeywordCount() { return KeywordTable().entries.size(); }

// Lists words in the order they were first defined. The view points into the table's own string,
// so it holds only until the next definition or reset, since a growing vector moves its strings.
// Either output may be null.
bool SYM_KeywordAt(std::size_t index, std::string_view* word, std::uintptr_t* value) {
  const Keywords& k = KeywordTable();
  if (index >= k.entries.size()) return false;
  if (word) *word = k.entries[index].text;
  if (value) *value = k.entries[index].value;
  return true;
}

// Defining a word again replaces its value and keeps its place in the list. A word whose 32 probes
// all meet other words is not added.
void SYM_DefineKeyword(const char* word, std::uintptr_t value) {
  if (!word) return;
  const std::size_t length = std::strlen(word);
  const int slot = KeywordSlot(word, length);
  if (slot < 0) return;
  Keywords& k = KeywordTable();
  int& at = k.slots[static_cast<std::size_t>(slot)];
  if (at >= 0) {
    k.entries[static_cast<std::size_t>(at)].value = value;
    return;
  }
  // The index is the size before the push, which is where the new entry lands.
  at = static_cast<int>(k.entries.size());
  k.entries.push_back(KeywordEntry{value, std::string(word, length)});
}

// Takes a length, so the word may lie inside a longer text without a terminator. The result 0
// stands for an unknown word, so a word defined with the value 0 looks the same as one that is not
// there.
std::uintptr_t SYM_FindKeyword(const char* word, std::size_t length) {
  if (!word) return 0;
  const int slot = KeywordSlot(word, length);
  if (slot < 0) return 0;
  const int at = KeywordTable().slots[static_cast<std::size_t>(slot)];
  return at < 0 ? 0 : g_keywords.entries[static_cast<std::size_t>(at)].value;
}

// Code 1 only prints the list of switches; codes other than these three do nothing. SYM_Init
// registers this as a diagnostics callback and passes on just the selector.
void SYM_DiagSwitch(std::uint32_t code) {
  if (code == 0) g_virtualFrameDiagnostics = false;
  if (code == 0x1055) g_virtualFrameDiagnostics = true;
  if (code == 1) {
    DIAG_Printf("0x1055 Virtual frame diagnostics ON");
    DIAG_Printf("0x1056 Virtual frame unlimited access ON");
  }
}

bool SYM_VirtualFrameDiagnostics() { return g_virtualFrameDiagnostics; }

// The space mode is cleared before the database reset because that reset derives the column
// setting from it.
void SYM_Init() {
  SYMLOAD_SetSpaceQualified(false);
  SYMLOAD_EnableColumns(false);
  g_life.spaceMode = 0;
  SYM_ResetKeywords();
  SYMLOAD_ResetDatabase();
  DIAG_AddCallback([](std::uint32_t selector, std::uint32_t, std::uint32_t, std::uint32_t) { SYM_DiagSwitch(selector); });
}

// Only the first address after a database reset is kept; the entry points of programs loaded later
// are ignored.
void SYMLOAD_NoteProgramEntry(std::uint32_t address) {
  if (!g_life.entry) g_life.entry = address;
}

std::optional<std::uint32_t> SYM_ProgramEntry() { return g_life.entry; }

void SYMLOAD_ResetDatabase() {
  // The pointers into programs go first, before SYMLOAD_FreeAll releases what they point to.
  g_life.user = UserProgram{};
  g_life.entry.reset();
  g_life.loadedBytes = 0;
  // The settings that the loads choose go back to their defaults: the ARM
  // style with demangling and parameter lists off, no line cut, the frame
  // register 27 and no static-base register.
  SYM_DemangleSettings() = SymDemangleSettings{};
  SYM_SourceSettings().lineLimit = 0;
  SYM_FramePointerRegister() = 27;
  SYM_StaticBaseRegister() = -1;
  SYM_ResetTypeNumbering();
  SYMLOAD_FreeAll();  // programs, arenas, location codes, load sequence
  SYMLOAD_ClearIndexes();
  SYM_ResetAutoLoad();
  SYM_ResetAddInfo();
  SYM_ResetOverlays();
  // The file entries also point to the freed programs, so the table is rebuilt before any hook can
  // look at it.
  ResetLoadedFiles();
  SYMLOAD_EnableColumns(g_life.spaceMode != 0);
  SPATH_DropLoadDirectories();
  SYM_CloseTempFiles();
  // A copy: a hook may register or remove hooks.
  const std::vector<SymResetHook> hooks = g_resetHooks;
  // Hooks run when everything above is already empty, so an owner can drop its own pointers but
  // can no longer read the old symbols. The changed hooks follow, after all owners have reset.
  for (SymResetHook hook : hooks) hook();
  SYM_NotifyChanged();
}

// Null is ignored and a hook is kept once, so registering it repeatedly still gives one call per
// change.
void SYM_AddChangedHook(SymResetHook hook) {
  if (hook && std::find(g_changedHooks.begin(), g_changedHooks.end(), hook) == g_changedHooks.end())
    g_changedHooks.push_back(hook);
}

void SYM_NotifyChanged() {
  // Iterates over a copy, so a hook that adds another one does not invalidate the loop; the added
  // one is first called at the next change.
  const std::vector<SymResetHook> hooks = g_changedHooks;
  for (SymResetHook hook : hooks) hook();
}

void SYM_AddResetHook(SymResetHook hook) {
  if (hook && std::find(g_resetHooks.begin(), g_resetHooks.end(), hook) == g_resetHooks.end())
    g_resetHooks.push_back(hook);
}

void SYM_RemoveResetHook(SymResetHook hook) { std::erase(g_resetHooks, hook); }

// Frees a program after everything that refers to it has let go. The file entries are cleared
// while the pointer is still valid to compare, and the default program is chosen last, because
// that choice reads the file table and must no longer find this program there.
void SYMLOAD_DeleteProgram(ProgramRecord* program) {
  if (!program) return;
  if (g_life.user.replaced == program) g_life.user.replaced = nullptr;
  // Clears global and replaced as well: the global module belongs to the program that goes away.
  if (g_life.user.open == program) g_life.user = UserProgram{};
  SYM_InvalidateCaches();
  SYM_SetSortEnabled(true);
  SYMLOAD_RemoveProgram(program);
  SYMLOAD_ClearLoadedFiles(program);
  SYMLOAD_FreeProgram(program);
  SYM_SelectDefaultProgram();
}

void SYMLOAD_DeleteProgramByName(const char* name) {
  if (!name || !*name) return;
  SYMLOAD_DeleteProgram(FindProgram(name, nullptr));
}

// Drops the current program without SYMLOAD_RemoveProgram, so it suits a program whose records
// have not been merged into the indexes yet; a merged one goes through SYMLOAD_DeleteProgram.
void SYMLOAD_DiscardProgram() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  if (g_life.user.open == p) g_life.user = UserProgram{};
  SYMLOAD_ClearLoadedFiles(p);
  SYMLOAD_FreeProgram(p);
  SYM_SelectDefaultProgram();
}

// Merges the current program into the indexes. For a multi-file load sorting is off during the
// merge, and the earlier setting comes back on both the normal and the throwing path, so a failed
// load does not leave sorting switched off.
void SYMLOAD_SortProgram(bool multiFile) {
  if (!SYM_CurrentProgram()) return;
  const bool sorting = SYM_Indexes().sortEnabled;
  if (multiFile) SYM_SetSortEnabled(false);
  try {
    SYMLOAD_MergeNewProgram();
  } catch (...) {
    SYM_SetSortEnabled(sorting);
    throw;
  }
  SYM_SetSortEnabled(sorting);
  SYM_SelectDefaultProgram();
  // The files of a MULTIFILE load are sorted with the last of them.
  if (!multiFile) SYM_NotifyChanged();
}

void SYMLOAD_FinishUnsorted() { SYMLOAD_DiscardProgram(); }

// Opening the same name again reuses the existing record, with its lists emptied, and returns
// before the basic types and the global module are added. A new program gets its own set of Java
// types, whose sizes differ from the defaults: "long" has 8 bytes and "char" has 2.
ProgramRecord* SYMLOAD_OpenJavaProgram(const char* name) {
  SYM_SetSortEnabled(true);
  SYMLOAD_SetLoadedFileIndex(0);
  if (ProgramRecord* p = FindProgram(name, "(JAVA)")) {
    SYMLOAD_ReopenProgram(p);
    ClearProgramLists(p);
    SYMLOAD_RegisterLoadedFile("JAVA", 0x40);
    return p;
  }
  ProgramRecord* p = SYMLOAD_NewProgram();
  SetTexts(p, name, "(JAVA symbols)", "(JAVA)");
  const int entry = SYMLOAD_RegisterLoadedFile("JAVA", 0x40);
  struct JavaRow {
    const char* name;
    std::uint8_t kind;
    std::uint32_t size;
    std::uint32_t count;
    // The places in the file entry that the type fills. The 8-byte "long" serves both Long and
    // LongLong, and "byte" takes the place of Char, since Java's "char" goes to Character.
    std::vector<BasicType> slots;
  };
  const JavaRow rows[] = {
      {"byte", 2, 1, 0, {BasicType::Char}},
      {"short", 2, 2, 0, {BasicType::Short}},
      {"int", 2, 4, 0, {BasicType::Int}},
      {"bool", 2, 4, 0, {BasicType::Bool}},
      {"long", 2, 8, 0, {BasicType::Long, BasicType::LongLong}},
      {"unsigned char", 3, 1, 0, {BasicType::UnsignedChar}},
      {"unsigned short", 3, 2, 0, {BasicType::UnsignedShort}},
      {"unsigned int", 3, 4, 0, {BasicType::UnsignedInt}},
      {"unsigned long", 3, 8, 0, {BasicType::UnsignedLong, BasicType::UnsignedLongLong}},
      {"char", 18, 2, 0, {BasicType::Character}},
      {"float", 8, 4, 1, {BasicType::Float}},
      {"double", 8, 8, 2, {BasicType::Double}},
      {"void", 13, 0, 0, {BasicType::Void}},
  };
  // Registration copied the default basic types into this entry; the rows and the pointer type
  // below replace them one by one.
  LoadedFileEntry* e = SYM_LoadedFileAt(entry);
  TypeRecord* voidType = nullptr;
  for (const JavaRow& r : rows) {
    TypeRecord t;
    t.kind = r.kind;
    t.size = r.size;
    t.count = r.count;
    t.flags = kTypeFlagNamed | kTypeFlagBasic;
    t.link = 0;
    TypeRecord* stored = SYMLOAD_AddNamedType(t, r.name, static_cast<std::uint32_t>(std::strlen(r.name)));
    for (BasicType slot : r.slots) e->basicTypes[static_cast<int>(slot)] = stored;
    if (r.kind == 13) voidType = stored;
  }
  TypeRecord pointer;
  pointer.kind = 1;
  pointer.size = 4;
  // Needs the stored "void" record, so the pointer type is built after the loop has added all
  // rows.
  pointer.first = voidType;
  pointer.flags = kTypeFlagNamed | kTypeFlagBasic;
  TypeRecord* voidPointer = SYMLOAD_AddNamedType(pointer, "void *", 6);
  e->basicTypes[static_cast<int>(BasicType::VoidPointer)] = voidPointer;
  e->basicTypes[static_cast<int>(BasicType::LanguagePointer)] = voidPointer;
  SYMLOAD_AddGlobalModule();
  return p;
}

int SYM_LoadedFileCount() { return static_cast<int>(Files().size()); }

// Gives null for an index out of range. The pointer holds only until the table grows or is reset;
// keep the index for longer use.
LoadedFileEntry* SYM_LoadedFileAt(int index) {
  if (index < 0 || index >= SYM_LoadedFileCount()) return nullptr;
  return &Files()[static_cast<std::size_t>(index)];
}

// The current loaded-file index is the current language: a load makes its
// file's entry current, sYmbol.LANGUAGE another one.
int SYM_CurrentLanguageIndex() { return static_cast<int>(SYMLOAD_LoadedFileIndex()); }

// An index out of range selects entry 0, the default language.
void SYM_SetCurrentLanguageIndex(int index) {
  SYMLOAD_SetLoadedFileIndex(static_cast<std::uint32_t>((index >= 0 && index < SYM_LoadedFileCount()) ? index : 0));
}

// Never null: the index may be stale after a reset, but entry 0 exists as soon as Files() has run.
LoadedFileEntry* SYM_CurrentLanguage() {
  LoadedFileEntry* e = SYM_LoadedFileAt(SYM_CurrentLanguageIndex());
  return e ? e : SYM_LoadedFileAt(0);
}

// Makes the entry current and returns 1 when it was added, 0 when it was null or already there. A
// null entry selects the default language. Two entries are the same when program, language bits,
// name and text all agree, so one source file can appear once for each program.
int SYMLOAD_RegisterLoadedFile(const LoadedFileEntry* entry) {
  if (!entry) {
    SYMLOAD_SetLoadedFileIndex(0);
    return 0;
  }
  std::vector<LoadedFileEntry>& files = Files();
  const ProgramRecord* current = SYM_CurrentProgram();
  // Starts at 1, so the default entry is never matched or overwritten.
  for (std::size_t i = 1; i < files.size(); ++i) {
    const LoadedFileEntry& f = files[i];
    if (f.program == current && f.languageBits == entry->languageBits &&
        std::strncmp(f.name, entry->name, sizeof f.name) == 0 && std::strncmp(f.text, entry->text, sizeof f.text) == 0) {
      SYMLOAD_SetLoadedFileIndex(static_cast<std::uint32_t>(i));
      return 0;
    }
  }
  // An entry without a name is free: SYMLOAD_ClearLoadedFiles leaves such gaps. With three entries
  // and entry 1 cleared, the new file goes to index 1 and the table keeps its size.
  std::size_t index = 1;
  while (index < files.size() && files[index].name[0]) ++index;
  // Entries are addressed by index; the table doubles when it runs full.
  if (index + 1 >= files.capacity()) files.reserve(files.capacity() * 2);
  LoadedFileEntry e = *entry;
  e.name[sizeof e.name - 1] = 0;
  e.text[sizeof e.text - 1] = 0;
  e.program = SYM_CurrentProgram();
  e.reserved = 0;
  // Starts from the default basic types, whatever the caller's entry held; a loader then overrides
  // the ones its language defines differently.
  std::copy(std::begin(files.front().basicTypes), std::end(files.front().basicTypes), std::begin(e.basicTypes));
  if (index < files.size())
    files[index] = e;
  else
    files.push_back(e);
  SYMLOAD_SetLoadedFileIndex(static_cast<std::uint32_t>(index));
  return 1;
}

// Unlike the overload above, returns the index of the entry, whether it was added now or found.
int SYMLOAD_RegisterLoadedFile(const char* name, std::uint32_t languageBits) {
  LoadedFileEntry e;
  e.languageBits = languageBits;
  std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
  SYMLOAD_RegisterLoadedFile(&e);
  return static_cast<int>(SYMLOAD_LoadedFileIndex());
}

// Empties the entries in place instead of erasing them, because the indexes of the files behind
// them are in use elsewhere, as in the loadedFileIndex of a module.
void SYMLOAD_ClearLoadedFiles(const ProgramRecord* program) {
  for (std::size_t i = 1; i < g_life.files.size(); ++i)
    if (g_life.files[i].program == program) g_life.files[i] = LoadedFileEntry{};
}

int SYM_SpaceMode() { return g_life.spaceMode; }

// The mode cannot change while symbols are loaded: the call warns and leaves it as it was. Setting
// the present mode again is accepted at any time. Switching off does not turn the columns off
// here; the next database reset does that.
void SYM_SetSpaceMode(int on) {
  const int mode = on ? 1 : 0;
  if (mode != g_life.spaceMode && SymbolsLoaded()) {
    WIN_Warning("#load_iclf");
    return;
  }
  if (mode && !g_life.spaceMode) SYMLOAD_EnableColumns(true);
  g_life.spaceMode = mode;
  SYMLOAD_SetSpaceQualified(mode != 0);
}

// The space mode widens both forms by five characters: 12 to 17 and 22 to 27.
int SYM_AddressColumnWidth(int wide) {
  if (g_life.spaceMode) return wide ? 27 : 17;
  return wide ? 22 : 12;
}

// Returned by reference so that callers can update the count; a database reset sets it to 0.
std::uint32_t& SYM_LoadedBytes() { return g_life.loadedBytes; }

// ---- Programs created by command ------------------------------------------------------------

namespace {

constexpr const char* kUserTag = "(none)";

bool IsUserProgram(const ProgramRecord* p) { return std::strncmp(p->formatTag, kUserTag, 7) == 0; }

// Reduces a path or a name in parentheses to the bare program name. The directory goes first, so a
// dot in it is not taken for an extension: "dir.x/demo.elf" gives "demo". A dot in first place
// stays, and "(User)" gives "User". Null gives an empty name.
std::string UserProgramName(const char* name) {
  std::string n = name ? name : "";
  if (const auto slash = n.find_last_of("/\\"); slash != std::string::npos) n.erase(0, slash + 1);
  if (const auto dot = n.rfind('.'); dot != std::string::npos && dot > 0) n.erase(dot);
  if (!n.empty() && n[0] == '(') {
    n.erase(0, 1);
    if (const auto close = n.rfind(')'); close != std::string::npos) n.erase(close);
  }
  return n;
}

ProgramRecord* FindUserProgram(const std::string& name) {
  for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i)
    if (IsUserProgram(p) && name == p->programName) return p;
  return nullptr;
}

// The range only grows, and a program must be open. Callers run it inside UserAdd, which sees to
// that.
void WidenUserProgram(std::uint32_t start, std::uint32_t end) {
  ProgramRecord* p = g_life.user.open;
  p->start = std::min(p->start, start);
  p->end = std::max(p->end, end);
}

// Runs an add of the symbol commands in the open program "User" (opened
// when none is); an error resets the whole database and goes on.
template <class F>
auto UserAdd(F add) {
  // After a failed add the reset has cleared the open program, so the next add opens a new "User"
  // here.
  if (!g_life.user.open) SYMLOAD_OpenUserProgram("User");
  try {
    return add();
  } catch (...) {
    SYMLOAD_ResetDatabase();
    throw;
  }
}

SymbolRecord* AddUserSymbol(const AddressValue& start, std::uint32_t end, std::uint8_t kind, const char* name) {
  return UserAdd([&] {
    SymbolRecord h;
    h.start = start.offset;
    h.end = end;
    h.access = start.access;
    h.kind = kind;
    h.flags = kSymFlagsDefault;
    // Symbols made by command hang below the global module of the open program, not below a module
    // added with SYM_NewModule.
    h.parent = g_life.user.global;
    SymbolRecord* r = SYMLOAD_AddGlobal(h, name ? name : "", name ? static_cast<std::uint32_t>(std::strlen(name)) : 0);
    WidenUserProgram(start.offset, end);
    return r;
  });
}

}  // namespace

UserProgram& SYM_UserProgram() { return g_life.user; }

ModuleRecord* SYMLOAD_NewUserProgram(const char* name) {
  const std::string n = UserProgramName(name);
  // The search must come before the new program gets its name, or it could find the new program
  // instead of the one to be replaced.
  g_life.user.replaced = FindUserProgram(n);
  SYM_SetSortEnabled(true);
  ProgramRecord* p = SYMLOAD_NewProgram();
  SetTexts(p, n.c_str(), "(user defined symbols)", kUserTag);
  g_life.user.open = p;
  g_life.user.global = SYMLOAD_AddGlobalModule();
  return g_life.user.global;
}

// Continues an existing user program of that name or creates one. When continuing, the global
// module is looked up in the module index by its parent, and a new one is added only if none is
// found.
void SYMLOAD_OpenUserProgram(const char* name) {
  ProgramRecord* p = FindUserProgram(UserProgramName(name));
  if (!p) {
    SYMLOAD_NewUserProgram(name);
    return;
  }
  SYMLOAD_ReopenProgram(p);
  ModuleRecord* global = nullptr;
  for (ModuleRecord* m : SYM_Indexes().module.entries)
    if (m->parent == p) {
      global = m;
      break;
    }
  // Fewer lists than in ClearProgramLists: those that the add commands fill start empty again,
  // while types, locals, lines and the rest keep their contents.
  ProgramRecord emptied;
  p->globals = emptied.globals;
  p->attributes = emptied.attributes;
  p->markers = emptied.markers;
  p->modules = emptied.modules;
  p->macros = emptied.macros;
  p->further = emptied.further;
  g_life.user.open = p;
  g_life.user.global = global ? global : SYMLOAD_AddGlobalModule();
}

void SYMLOAD_DeleteUserProgram(const char* name) {
  if (ProgramRecord* p = FindUserProgram(UserProgramName(name))) SYMLOAD_DeleteProgram(p);
}

// Acts only when a user program is open and the current program is one that commands created; a
// program from a file is left alone.
void SYMLOAD_DropUserProgram() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!g_life.user.open || !p || !IsUserProgram(p)) return;
  SYMLOAD_DeleteProgram(p);
  // SYMLOAD_DeleteProgram closes the open program only if it is the deleted one; this closes it in
  // the other case too.
  g_life.user = UserProgram{};
}

ModuleRecord* SYM_NewModule(const AddressValue& start, std::uint32_t end, const char* name) {
  return UserAdd([&] {
    ModuleRecord m;
    m.start = start.offset;
    m.end = end;
    m.access = start.access;
    m.kind = kSymKindModule;
    m.flags = kSymFlagsDefault;
    m.parent = g_life.user.open;
    ModuleRecord* r = SYMLOAD_AddModule(m, name ? name : "", name ? static_cast<std::uint32_t>(std::strlen(name)) : 0);
    // Ties the module to the default entry, so its language does not depend on the file that
    // happens to be current.
    r->loadedFileIndex = 0;
    WidenUserProgram(start.offset, end);
    return r;
  });
}

SymbolRecord* SYM_NewFunction(const AddressValue& start, std::uint32_t end, const char* name) {
  return AddUserSymbol(start, end, kSymKindFunction, name);
}

SymbolRecord* SYM_NewLabel(const AddressValue& start, std::uint32_t end, const char* name) {
  return AddUserSymbol(start, end, kSymKindLabel, name);
}

// A symbol without extent: the end is inclusive, so an end one below the start marks an empty
// range. Start 0x1000 gives end 0xFFF, whereas a one-byte label would have end 0x1000.
SymbolRecord* SYM_NewSymbol(const AddressValue& start, const char* name) {
  return AddUserSymbol(start, start.offset - 1, kSymKindLabel, name);
}

MarkerEntry* SYM_NewMarker(const MarkerEntry& entry) {
  return UserAdd([&] { return SYMLOAD_AddMarker(entry); });
}

AttributeEntry* SYM_NewAttribute(const AttributeEntry& entry) {
  return UserAdd([&] { return SYMLOAD_AddAttribute(entry); });
}

MacroRecord* SYMLOAD_NewMacro(const char* content, const char* name) {
  return UserAdd([&] {
    const char* copy = nullptr;
    const auto contentLength = static_cast<std::uint32_t>(content ? std::strlen(content) : 0);
    // The macro is given the pointer that this call fills in, not the caller's buffer. Null
    // content becomes an empty text of length 0.
    SYMLOAD_StoreBytes(&copy, content ? content : "", contentLength);
    return SYMLOAD_AddMacro(name ? name : "", name ? static_cast<std::uint32_t>(std::strlen(name)) : 0, copy,
                            contentLength);
  });
}

void SYM_SelectDefaultProgram() {
  // Language priority: C++, then the further bits 0x80 and Ada, Modula-2,
  // C, Java; else the first file that belongs to a program.
  static constexpr std::uint32_t kPriority[] = {2, 0x80, 0x20, 4, 1, 0x40};
  const std::vector<LoadedFileEntry>& files = Files();
  ProgramRecord* chosen = nullptr;
  // The language is the outer loop, so it outranks the table order: with a C file (1) at index 1
  // and a C++ file (2) at index 2, the program of index 2 is chosen. Within one language the
  // lowest index wins.
  for (std::uint32_t bit : kPriority) {
    for (const LoadedFileEntry& e : files) {
      if (e.program && (e.languageBits & bit)) {
        chosen = e.program;
        break;
      }
    }
    if (chosen) break;
  }
  if (!chosen) {
    for (const LoadedFileEntry& e : files) {
      if (e.program) {
        chosen = e.program;
        break;
      }
    }
  }
  // Null when no file belongs to a program, for instance right after a reset.
  g_life.defaultProgram = chosen;
}

// Compares the stored pointer with the programs that exist and never follows it, so a pointer to a
// freed program does no harm here.
ProgramRecord* SYM_DefaultProgram() {
  // A program freed by another path since the selection is no answer.
  for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i)
    if (p == g_life.defaultProgram) return p;
  return nullptr;
}
