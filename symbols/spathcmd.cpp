// The source search path commands (sYmbol.SourcePATH), their STOre
// writers, and the commands that load and forget source texts, make the
// lines of listing sources again and switch space-qualified symbol
// addresses.
#include "symbols/spathcmd.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "core/zev.h"
#include "symbols/srclines.h"
#include "symbols/symaddinfo.h"
#include "symbols/srcpath.h"
#include "symbols/srctext.h"
#include "symbols/symbrowse.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symlookup.h"

namespace {

// Directory arguments of the Set commands and of SetCache are taken
// relative to it; the cache STOre output writes paths relative to it.
std::string g_master;

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// One directory argument (against the master directory when one is set):
// false at the end of the line.
bool DirectoryArgument(char* path) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return false;
  return CBF_DirArgIn(path, g_master.empty() ? FILE_CurrentDir().c_str() : g_master.c_str()) != 0;
}

// The rest of the line as directories.
std::vector<std::string> DirectoryArguments() {
  std::vector<std::string> list;
  char path[kPathBuffer];
  while (DirectoryArgument(path)) list.emplace_back(path);
  CBF_EndOfArgs();
  return list;
}

// After every change the sources not found so far are searched again and
// the symbol windows show the new state.
void Changed() {
  SYM_ResetSourceSearch();
  SYM_NotifyChanged();
}

// Set, SetDir ... : the value word is the kind of the new entries.
int CmdSet(std::uintptr_t kind) {
  std::vector<std::pair<bool, std::string>> steps;
  bool adding = true, clear = false;
  char path[kPathBuffer];
  while (!clear && DirectoryArgument(path)) {
    if (std::strcmp(path, "+") == 0 || std::strcmp(path, "++") == 0)
      adding = true;
    else if (std::strcmp(path, "-") == 0)
      adding = false;
    else if (std::strcmp(path, "--") == 0)
      clear = true;
    else
      steps.emplace_back(adding, path);
  }
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  for (const auto& [add, name] : steps) {
    if (add)
      SPATH_AddDirectory(name.c_str(), static_cast<std::uint32_t>(kind));
    else
      SPATH_RemoveDirectory(name.c_str());
  }
  if (clear) SPATH_ResetPath();
  Changed();
  return 1;
}

// SetCache dir name...: file names of a directory at or below a cached
// entry.
int CmdSetCache(std::uintptr_t) {
  char path[kPathBuffer];
  if (!DirectoryArgument(path)) CBF_Error("##cbf_morearg");
  std::vector<std::string> names;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    if (CBF_TypedValueArg(kParString, " <name> ") == static_cast<int>(kParString)) {
      std::string name = PAR_Result().S();
      if (name.size() > 255) CBF_Error("##cbf_toolongspec");
      names.push_back(std::move(name));
      continue;
    }
    if (CBF_NameArg(" <name> ", 255, nullptr) <= 0) break;
    const std::string word = CBF_KeywordBuffer();
    if (word != "(" && word != ")") names.push_back(word);
  }
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  // In a script the names may follow in a block of lines in parentheses,
  // as the cache STOre output writes them.
  std::string blockName, block;
  if (names.empty() && ZEV_ReadInlineBlock(blockName, block, false)) {
    std::size_t at = 0;
    while (at < block.size()) {
      std::size_t end = block.find('\n', at);
      if (end == std::string::npos) end = block.size();
      std::string line = block.substr(at, end - at);
      at = end + 1;
      const auto first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos) continue;
      line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
      if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
      if (line.empty() || line.size() > 255) continue;
      names.push_back(std::move(line));
    }
  }
  SourcePathTree* node = SPATH_CacheNode(path);
  if (!node) return 1;
  for (std::string& n : names) node->files.push_back(std::move(n));
  Changed();
  return 1;
}

int CmdSetMaster(std::uintptr_t) {
  char path[kPathBuffer];
  const bool given = CBF_DirArg(path) != 0;
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  g_master = given ? path : "";
  Changed();
  return 1;
}

// UP (value 0) and DOWN (1).
int CmdMove(std::uintptr_t down) {
  const std::vector<std::string> list = DirectoryArguments();
  if (!CBF_Executing()) return 1;
  for (const std::string& name : list) SPATH_MoveDirectory(name.c_str(), down == 0);
  Changed();
  return 1;
}

int CmdDelete(std::uintptr_t) {
  const std::vector<std::string> list = DirectoryArguments();
  if (!CBF_Executing()) return 1;
  for (const std::string& name : list) SPATH_RemoveDirectory(name.c_str());
  Changed();
  return 1;
}

// A string or bare word argument; empty when none is given.
std::string TextArgument(const char* label) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) return {};
  if (CBF_TypedValueArg(kParString, label) != static_cast<int>(kParString)) CBF_Error("##cbf_morearg");
  return PAR_Result().S();
}

int CmdTranslate(std::uintptr_t) {
  const std::string from = TextArgument(" <from> ");
  if (from.empty()) CBF_Error("##cbf_morearg");
  const std::string to = TextArgument(" <to> ");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SPATH_SetTranslation(from.c_str(), to.c_str());
  Changed();
  return 1;
}

int CmdList(std::uintptr_t) { return CBF_Execute("sYmbol.List.SPATH"); }

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SPATH_ResetPath();
  Changed();
  return 1;
}

// sYmbol.SourceLOAD [module [file]]: loads a module's source text again,
// from the file given; without a module the sources not read so far are
// read.
int CmdSourceLoad(std::uintptr_t) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    CBF_EndOfArgs();
    if (!CBF_Executing()) return 1;
    SYM_NotifyChanged();
    SYM_ReloadSourceFiles();
    return 1;
  }
  const std::size_t start = CBF_ParseCursor();
  const std::string path = SYM_ReadPathArgument();
  std::string file;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) {
    if (CBF_TypedValueArg(kParString, " <file> ") == static_cast<int>(kParString))
      file = PAR_Result().S();
    else if (CBF_NameArg(" <file> ", 0, nullptr) > 0)
      file = CBF_KeywordBuffer();
    if (file.size() > sizeof(SourceFileRecord::translatedPath) - 1) CBF_ErrorAtArg("##cbf_toolongspec");
  }
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  const SymbolRecord* r = SYM_ResolveSymbolPath(path.c_str());
  if (!r || r->kind != kSymKindModule) {
    CBF_SetParseCursor(start);
    CBF_ErrorAtArg("##sym_notmodul");
  }
  SourceFileRecord* source = static_cast<const ModuleRecord*>(r)->primarySource;
  if (!source) CBF_Error("##sym_nosource");
  SYM_NotifyChanged();
  if (!file.empty()) {
    std::memcpy(source->translatedPath, file.c_str(), file.size() + 1);
    // A file that cannot be found shows its error as a warning; loading
    // goes on.
    if (FILE_Stat(file.c_str(), 0) < 0) WIN_Warning(FILE_LastErrorKey());
  }
  for (LineRecord* l : SYM_Indexes().line.entries)
    if (l->source == source) l->textPosition = 0xFFFFFFFFu;
  source->textWord = kSourceNotSearched;
  if (SYM_LoadSourceText(source) < 0) FILE_FatalErrorWithName();
  return 1;
}

// sYmbol.SourceRELOAD: forgets every loaded source text.
int CmdSourceReload(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SRC_ResetTexts();
  SYM_InvalidateCaches();
  SYM_RefreshAutoLoadFlags();
  return 1;
}

// sYmbol.GENLINES: the line records are counted again and the listing
// sources (those with a text check) make their lines again.
int CmdGenLines(std::uintptr_t) {
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  for (SourceFileRecord* s : SYM_Indexes().source)
    if (s->textCheck) SYM_LoadSourceText(s);
  SRC_LineListChanged();
  SYM_InvalidateCaches();
  return 1;
}

int CmdTask(std::uintptr_t) {
  std::uint8_t on = 0;
  if (!CBF_OnOffKeywordArg(&on)) CBF_Error("##cbf_morearg");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  SYM_SetSpaceMode(on ? 1 : 0);
  SYM_InvalidateCaches();
  return 1;
}

CommandEntry g_pathTable[] = {
    {kCmdSubCommand, "S", "SET", "   Set   ", kSpathLoad, &CmdSet, "emu:y.spath.s"},
    {kCmdSubCommand, "SD", "SETDIR", " SetDir  ", kSpathPlain, &CmdSet, "emu:y.spath.sd"},
    {kCmdSubCommand, "SDD", "SETDYNAMICDIR", "SetDynamicDir", kSpathDynamicDir, &CmdSet, "emu:y.spath.sdd"},
    {kCmdSubCommand, "SCD", "SETCACHEDDIR", "SetCachedDir", kSpathCachedDir, &CmdSet, "emu:y.spath.scd"},
    {kCmdSubCommand, "SRD", "SETRECURSEDIR", "SetRecurseDir", kSpathRecursiveCachedDir, &CmdSet, "emu:y.spath.srd"},
    {kCmdSubCommand, "SBD", "SETBASEDIR", "SetBaseDir", kSpathBase, &CmdSet, "emu:y.spath.sbd"},
    {kCmdSubCommand, "SCDC", "SETCACHEDDIRCACHE", "SetCachedDirCache", kSpathCachedDir | kSpathCacheGiven, &CmdSet,
     "emu:y.spath.scdc"},
    {kCmdSubCommand, "SRDC", "SETRECURSEDIRCACHE", "SetRecurseDirCache",
     kSpathRecursiveCachedDir | kSpathCacheGiven, &CmdSet, "emu:y.spath.srdc"},
    {kCmdSubCommand, "SC", "SETCACHE", "SetCache ", 0, &CmdSetCache, "emu:y.spath.sc"},
    {kCmdSubCommand, "SMD", "SETMASTERDIR", "SetMasterDir", 0, &CmdSetMaster, "emu:y.spath.smd"},
    {kCmdSubCommand, "UP", nullptr, "   UP    ", 0, &CmdMove, "emu:y.spath.up"},
    {kCmdSubCommand, "DOWN", nullptr, "  DOWN   ", 1, &CmdMove, "emu:y.spath.down"},
    {kCmdSubCommand, "D", "DELETE", " Delete  ", 0, &CmdDelete, "emu:y.spath.d"},
    {kCmdSubCommand, "T", "TRANSLATE", "Translate", 0, &CmdTranslate, "emu:y.spath.t"},
    {kCmdSubCommand, "L", "LIST", "  List   ", 0, &CmdList, "emu:y.spath.l"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:y.spath.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The command word of an entry's kind in the STOre output.
const char* SetWord(std::uint32_t kind, bool cache) {
  switch (kind) {
    case kSpathPlain: return "SYMBOL.SPATH.SETDIR ";
    case kSpathBase: return "SYMBOL.SPATH.SETBASEDIR ";
    case kSpathDynamicDir: return "SYMBOL.SPATH.SETDYNAMICDIR ";
    case kSpathCachedDir: return cache ? "SYMBOL.SPATH.SETCACHEDDIRCACHE " : "SYMBOL.SPATH.SETCACHEDDIR ";
    case kSpathRecursiveCachedDir:
      return cache ? "SYMBOL.SPATH.SETRECURSEDIRCACHE " : "SYMBOL.SPATH.SETRECURSEDIR ";
    default: return "SYMBOL.SPATH.SET ";
  }
}

// A path relative to the master directory when it begins with it.
std::string RelativeToMaster(const std::string& path) {
  if (g_master.empty() || path.compare(0, g_master.size(), g_master) != 0) return path;
  std::string rest = path.substr(g_master.size());
  if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
  else if (!rest.empty() && g_master.back() != '/' && g_master.back() != '\\') return path;
  return rest.empty() ? std::string(".") : rest;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/' || directory.back() == '\\') return directory + name;
  return directory + "/" + name;
}

void StoreTree(const std::string& directory, const SourcePathTree& node) {
  COM_StoreLine(("SYMBOL.SPATH.SETCACHE " + Quote(RelativeToMaster(directory))).c_str());
  COM_StoreLine("(");
  for (const std::string& f : node.files) COM_StoreLine((" " + Quote(f)).c_str());
  COM_StoreLine(")");
  for (const auto& sub : node.directories)
    if (sub) StoreTree(JoinPath(directory, sub->name), *sub);
}

void StoreUserEntries(bool cache) {
  const auto& entries = SPATH_Entries();
  for (std::size_t i = entries.size() - SPATH_UserCount(); i < entries.size(); ++i) {
    const std::string path = cache ? RelativeToMaster(entries[i].name) : entries[i].name;
    COM_StoreLine((SetWord(entries[i].kind & ~kSpathHit, cache) + Quote(path)).c_str());
  }
}

}  // namespace

CommandEntry SYM_SourcePathCommandRows[] = {
    {kCmdGroup, "SPATH", "SOURCEPATH", "SourcePATH", CBF_TableValue(g_pathTable), &CBF_SubCommand, "emu:y.spath."},
    {kCmdSubCommand, "SLOAD", "SOURCELOAD", "SourceLOAD", 0, &CmdSourceLoad, "emu:y.sload"},
    {kCmdSubCommand, "SRELOAD", "SOURCERELOAD", "SourceRELOAD", 0, &CmdSourceReload, "emu:y.sreload"},
    {kCmdSubCommand, "GENLINES", nullptr, nullptr, 0, &CmdGenLines, nullptr},
    {kCmdSubCommand, "TASK", nullptr, nullptr, 0, &CmdTask, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int SPATH_StoreSettings(std::uintptr_t) {
  COM_StoreLine("SYMBOL.SPATH.RESET");
  if (!g_master.empty()) COM_StoreLine(("SYMBOL.SPATH.SETMASTERDIR " + Quote(g_master)).c_str());
  StoreUserEntries(false);
  COM_StoreNewline();
  for (const SourcePathTranslation& t : SPATH_Translations())
    COM_StoreLine(("SYMBOL.SPATH.TRANSLATE " + Quote(t.from) + " " + Quote(t.to)).c_str());
  COM_StoreNewline();
  return 1;
}

int SPATH_StoreCache(std::uintptr_t) {
  StoreUserEntries(true);
  COM_StoreNewline();
  const auto& entries = SPATH_Entries();
  for (std::size_t i = entries.size() - SPATH_UserCount(); i < entries.size(); ++i)
    if (entries[i].tree) StoreTree(entries[i].name, *entries[i].tree);
  COM_StoreNewline();
  return 1;
}

const std::string& SPATH_MasterDirectory() { return g_master; }
