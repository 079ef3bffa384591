/*
 * Collects lines, functions and variables in one state object and builds a program named "test"
 * from them in the symbol database. Each change to the lists ends in Rebuild, which deletes the
 * earlier program and makes all its records anew, so pointers into the old program must not be
 * kept across a call. Source text is written to a temporary directory of the process, and its path
 * goes into the source file record. A registered reset returns the state to empty.
 */
#include "tests/support/sym_program.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/host/state.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"

namespace symtest {
namespace {

struct Collected {
  std::vector<Line> lines;
  std::vector<Function> functions;
  std::vector<Variable> variables;
  // The program built last. The database holds it and may have dropped it meanwhile, so Rebuild
  // looks it up before deleting.
  ProgramRecord* program = nullptr;
  std::string sourceName = "test.c";
  std::string sourcePath;  // where its text lies, empty: none
};
Collected g_test;
void TestProgramReset() { g_test = Collected{}; }
// Must stay below g_test, which is then constructed before the reset is registered.
KvnResetRegistration g_testProgramReset(TestProgramReset);

void Rebuild() {
  if (g_test.program) {
    bool present = false;
    for (int i = 0; const ProgramRecord* p = SYM_ProgramAt(i); ++i)
      present = present || (p == g_test.program && std::strcmp(p->programName, "test") == 0);
    if (present) SYMLOAD_DeleteProgram(g_test.program);
    g_test.program = nullptr;
  }
  // Clear ends here, with the old program gone. SetSourceText does too when nothing was added yet;
  // its name and path wait for the first record.
  if (g_test.lines.empty() && g_test.functions.empty() && g_test.variables.empty()) return;
  ProgramRecord* p = SYMLOAD_NewProgram();
  std::strcpy(p->programName, "test");
  p->nameLength = 4;
  ModuleRecord* module = SYMLOAD_AddGlobalModule();
  SourceFileRecord sourceTemplate;
  sourceTemplate.kind = kSymKindRange;
  sourceTemplate.flags = kSymFlagsDefault;
  sourceTemplate.start = 0xFFFFFFFFu;
  sourceTemplate.parent = module;
  std::strncpy(sourceTemplate.translatedPath, g_test.sourcePath.c_str(), sizeof sourceTemplate.translatedPath - 1);
  SourceFileRecord* source = SYMLOAD_AddSourceFile(sourceTemplate, g_test.sourceName.c_str(),
                                                   static_cast<std::uint32_t>(g_test.sourceName.size()));
  const AccessWord access = SYMLOAD_DefaultProgramAccess();
  for (const Function& f : g_test.functions) {
    SymbolRecord head;
    head.start = f.start;
    head.end = f.end;
    // Access 0 is replaced by the default for functions and variables, whereas a line record below
    // keeps its 0.
    head.access = f.access ? f.access : access;
    head.kind = kSymKindFunction;
    head.flags = kSymFlagsDefault;
    head.parent = module;
    SymbolRecord* function = SYMLOAD_AddGlobal(head, f.name.data(), static_cast<std::uint32_t>(f.name.size()));
    for (const auto& [start, end] : f.epilogues) {
      LocalRecord block;
      block.start = start;
      block.end = end;
      block.access = access;
      block.kind = kSymKindBlock;
      block.flags = 2;
      // Ties the block to its function, which is why the function is added before its epilogues.
      block.parent = function;
      SYMLOAD_AddLocal(block, "", 0);
    }
  }
  for (const Variable& v : g_test.variables) {
    SymbolRecord head;
    head.start = v.start;
    head.end = v.end;
    head.access = v.access ? v.access : access;
    head.kind = kSymKindVariable;
    head.flags = kSymFlagsDefault;
    head.parent = module;
    SYMLOAD_AddGlobal(head, v.name.data(), static_cast<std::uint32_t>(v.name.size()));
  }
  for (const Line& l : g_test.lines) {
    LineRecordColumns r;
    r.start = l.start;
    r.end = l.end;
    r.firstLine = r.lastLine = l.line;
    r.access = l.access;
    r.source = source;
    SYMLOAD_AddLine(r);
  }
  // Comes after all records are added, as the builder takes them only while the program loads.
  SYMLOAD_MergeNewProgram();
  g_test.program = p;
}

}  // namespace

namespace {
// The directory of the source texts, removed when the tests end.
const std::filesystem::path& SourceDir() {
  // Made on the first call and destroyed at program exit. The process ID in the name keeps test
  // processes running side by side apart.
  static const struct Dir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kvn_symtest_" + std::to_string(::getpid()));
    ~Dir() {
      std::error_code ec;
      // The error code form keeps a failed removal from throwing out of the destructor.
      std::filesystem::remove_all(path, ec);
    }
  } dir;
  return dir.path;
}
}  // namespace

void SetSourceText(const std::string& name, const std::string& text) {
  const std::filesystem::path& dir = SourceDir();
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / name;
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // Rebuild runs.
  std::ofstream(path, std::ios::binary) << text;
  g_test.sourceName = name;
  g_test.sourcePath = path.string();
  Rebuild();
}

void AddLine(const Line& line) {
  g_test.lines.push_back(line);
  Rebuild();
}

void AddFunction(const Function& function) {
  g_test.functions.push_back(function);
  Rebuild();
}

void AddFunction(std::uint32_t start, std::uint32_t end, const std::string& name,
                 std::vector<std::pair<std::uint32_t, std::uint32_t>> epilogues) {
  AddFunction(Function{start, end, name, std::move(epilogues)});
}

void AddVariable(const Variable& variable) {
  g_test.variables.push_back(variable);
  Rebuild();
}

// The source name and path are kept, so records added later belong to the same source file.
void Clear() {
  g_test.lines.clear();
  g_test.functions.clear();
  g_test.variables.clear();
  Rebuild();
}

}  // namespace symtest
