#include "symbols/symlife.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/message.h"
#include "core/state.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "symbols/symtype.h"

namespace {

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

struct Lifecycle {
  std::vector<LoadedFileEntry> files;
  TypeRecord defaultTypes[kBasicTypeCount];
  int spaceMode = 0;
  std::uint32_t loadedBytes = 0;
};
Lifecycle g_life;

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
  g_life.defaultTypes[static_cast<int>(BasicType::VoidPointer)].first = &g_life.defaultTypes[0];
  g_life.defaultTypes[static_cast<int>(BasicType::LanguagePointer)].first = &g_life.defaultTypes[0];
}

void ResetLoadedFiles() {
  MakeDefaultTypes();
  g_life.files.clear();
  g_life.files.reserve(kLoadedFilesAtStart);
  LoadedFileEntry& e = g_life.files.emplace_back();
  e.languageBits = 1;
  std::snprintf(e.name, sizeof e.name, "DEFAULT");
  for (int i = 0; i < kBasicTypeCount; ++i) e.basicTypes[i] = &g_life.defaultTypes[i];
  SYMLOAD_SetLoadedFileIndex(0);
  SYM_SetTypeLanguage(1);
}

void LifeReset() {
  g_life.spaceMode = 0;
  g_life.loadedBytes = 0;
  ResetLoadedFiles();
}
KvnResetRegistration g_lifeReset(LifeReset);

bool SymbolsLoaded() {
  return !SYM_Indexes().address.entries.empty() || !SYM_Indexes().searchList.empty();
}

ProgramRecord* FindProgram(const char* name, const char* tag) {
  for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i)
    if (std::strcmp(p->programName, name) == 0 && (!tag || std::strncmp(p->formatTag, tag, 7) == 0)) return p;
  return nullptr;
}

void SetTexts(ProgramRecord* p, const char* name, const char* description, const char* tag) {
  std::snprintf(p->programName, sizeof p->programName, "%s", name);
  std::snprintf(p->descriptionText, sizeof p->descriptionText, "%s", description);
  std::snprintf(p->formatTag, sizeof p->formatTag, "%s", tag);
  p->nameLength = static_cast<std::uint16_t>(std::strlen(p->programName));
}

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

void SYM_Init() {
  SYMLOAD_SetSpaceQualified(false);
  SYMLOAD_EnableColumns(false);
  g_life.spaceMode = 0;
  SYMLOAD_ResetDatabase();
}

void SYMLOAD_ResetDatabase() {
  g_life.loadedBytes = 0;
  SYM_ResetTypeNumbering();
  SYMLOAD_FreeAll();  // programs, arenas, location codes, load sequence
  SYMLOAD_ClearIndexes();
  ResetLoadedFiles();
  SYMLOAD_EnableColumns(g_life.spaceMode != 0);
}

void SYMLOAD_DeleteProgram(ProgramRecord* program) {
  if (!program) return;
  SYM_InvalidateCaches();
  SYM_SetSortEnabled(true);
  SYMLOAD_RemoveProgram(program);
  SYMLOAD_ClearLoadedFiles(program);
  SYMLOAD_FreeProgram(program);
}

void SYMLOAD_DeleteProgramByName(const char* name) {
  if (!name || !*name) return;
  SYMLOAD_DeleteProgram(FindProgram(name, nullptr));
}

void SYMLOAD_DiscardProgram() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  SYMLOAD_ClearLoadedFiles(p);
  SYMLOAD_FreeProgram(p);
}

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
}

void SYMLOAD_FinishUnsorted() { SYMLOAD_DiscardProgram(); }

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
  pointer.first = voidType;
  pointer.flags = kTypeFlagNamed | kTypeFlagBasic;
  TypeRecord* voidPointer = SYMLOAD_AddNamedType(pointer, "void *", 6);
  e->basicTypes[static_cast<int>(BasicType::VoidPointer)] = voidPointer;
  e->basicTypes[static_cast<int>(BasicType::LanguagePointer)] = voidPointer;
  SYMLOAD_AddGlobalModule();
  return p;
}

int SYM_LoadedFileCount() { return static_cast<int>(g_life.files.size()); }

LoadedFileEntry* SYM_LoadedFileAt(int index) {
  if (index < 0 || index >= SYM_LoadedFileCount()) return nullptr;
  return &g_life.files[static_cast<std::size_t>(index)];
}

int SYMLOAD_RegisterLoadedFile(const char* name, std::uint32_t languageBits) {
  // Entries are addressed by index; the table doubles when it runs full.
  if (g_life.files.size() + 1 >= g_life.files.capacity()) g_life.files.reserve(g_life.files.capacity() * 2);
  LoadedFileEntry e = g_life.files.front();
  e.languageBits = languageBits;
  e.program = SYM_CurrentProgram();
  std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
  e.text[0] = 0;
  g_life.files.push_back(e);
  const int index = SYM_LoadedFileCount() - 1;
  SYMLOAD_SetLoadedFileIndex(static_cast<std::uint32_t>(index));
  return index;
}

void SYMLOAD_ClearLoadedFiles(const ProgramRecord* program) {
  for (std::size_t i = 1; i < g_life.files.size(); ++i)
    if (g_life.files[i].program == program) g_life.files[i] = LoadedFileEntry{};
}

int SYM_SpaceMode() { return g_life.spaceMode; }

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

int SYM_AddressColumnWidth(int wide) {
  if (g_life.spaceMode) return wide ? 27 : 17;
  return wide ? 22 : 12;
}

std::uint32_t& SYM_LoadedBytes() { return g_life.loadedBytes; }
