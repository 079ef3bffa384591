// The script functions of the symbol database that take an address, and
// Y.SEARCHFILE and Y.IMPORT, called as the expression parser calls them, on
// a program made with the builder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/par.h"
#include "symbols/symbuild.h"
#include "symbols/symfunc.h"
#include "symbols/symindex.h"
#include "tests/support/load_fixture.h"

namespace {

using Handler = void (*)(void*, const void* const*);

// Drives the script functions through the raw handler signature: a result buffer and an array of
// argument pointers. SetUp builds one program and merges it. CallAt packs an address into an
// argument, and TextAt and NumberAt read the result buffer back as text or as a 64-bit number.
class SymFuncTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYMLOAD_FreeAll();
    SYMLOAD_ClearIndexes();
    SYM_SetSortEnabled(true);
    // A failed ASSERT leaves SetUp at once, and the test body is then skipped, so no test runs
    // against a half-built program.
    ASSERT_EQ(Run("SYStem.Up"), "");
    ProgramRecord* p = SYMLOAD_NewProgram();
    std::snprintf(p->programName, sizeof p->programName, "%s", "calc");
    ModuleRecord m;
    // Assigns only the symbol part of the module record; the fields that ModuleRecord adds keep
    // their defaults.
    static_cast<SymbolRecord&>(m) = Head(0x1000, 0x1FFF, kSymKindModule, kSymFlagsDefault, p);
    ModuleRecord* module = SYMLOAD_AddModule(m, "dc", 2);
    SourceFileRecord s;
    s.kind = kSymKindRange;
    s.flags = kSymFlagsDefault;
    s.parent = module;
    // The loaders keep the name as compiled and the translated path.
    SourceFileRecord* source = SYMLOAD_GetSourceFile(s, "/build/src/dc.c", "src/dc.c");
    // The source needs the module as its parent and the module names the source, so this second
    // link can only be set once both exist.
    module->primarySource = source;
    SymbolRecord* add = SYMLOAD_AddGlobal(Head(0x1000, 0x10FF, kSymKindFunction, kSymFlagGlobal | kSymFlagMemory, module),
                                          "add", 3);
    SYMLOAD_AddGlobal(Head(0x1100, 0x11FF, kSymKindFunction, kSymFlagGlobal | kSymFlagMemory, module), "main", 4);
    // Ends are inclusive, so an end one below the start means zero size. The parent is add, which
    // gives the path \dc\add\again.
    SYMLOAD_AddGlobal(Head(0x1040, 0x103F, kSymKindLabel, kSymFlagGlobal | kSymFlagMemory, add), "again", 5);
    Line(source, 0x1000, 0x100F, 10, 12);
    Line(source, 0x1010, 0x101F, 13, 13);
    // An attribute applies from its start up to the next entry: 0x1044 still reads the 0x55 set at
    // 0x1000, and 0x1100 reads 0x66.
    AttributeEntry a;
    a.start = 0x1000;
    a.value = 0x55;
    SYMLOAD_AddAttribute(a);
    a.start = 0x1100;
    a.value = 0x66;
    SYMLOAD_AddAttribute(a);
    // Lookups by address see the new program only after this merge, so it has to follow the last
    // Add call.
    SYMLOAD_MergeNewProgram();
  }
  void TearDown() override {
    SYMLOAD_ClearIndexes();
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  static SymbolRecord Head(std::uint32_t start, std::uint32_t end, std::uint8_t kind, std::uint8_t flags,
                           SymbolRecord* parent) {
    SymbolRecord h;
    h.start = start;
    h.end = end;
    h.kind = kind;
    h.flags = flags;
    h.parent = parent;
    return h;
  }
  static void Line(SourceFileRecord* source, std::uint32_t start, std::uint32_t end, std::uint32_t first,
                   std::uint32_t last) {
    LineRecord l;
    l.start = start;
    l.end = end;
    l.firstLine = first;
    l.lastLine = last;
    l.source = source;
    SYMLOAD_AddLine(l);
  }
  // Calls a handler with one address argument.
  static void CallAt(Handler h, std::uint32_t offset, void* result) {
    alignas(8) unsigned char argument[kParAdrSize] = {};
    ParAddress a;
    a.type = 32;
    a.offset = offset;
    PAR_WriteAdr(argument, a);
    const void* args[] = {argument};
    h(result, args);
  }
  static std::string TextAt(Handler h, std::uint32_t offset) {
    // Zeroed so that a handler that writes nothing gives an empty string.
    alignas(8) char result[kParStringMax + 16] = {};
    CallAt(h, offset, result);
    return result;
  }
  static std::uint64_t NumberAt(Handler h, std::uint32_t offset) {
    // Zeroed so that a result shorter than eight bytes still reads as a defined number; memcpy
    // takes the first eight bytes in host order.
    alignas(8) unsigned char result[16] = {};
    CallAt(h, offset, result);
    std::uint64_t v = 0;
    std::memcpy(&v, result, sizeof v);
    return v;
  }
};

TEST_F(SymFuncTest, AddressFunctions) {
  struct Case {
    std::uint32_t address;
    const char* function;
    const char* name;
    const char* file;
    std::uint64_t line;
    std::uint64_t attribute;
  } const cases[] = {
      {0x1000, "\\dc\\add", "\\dc\\add", "src/dc.c", 12, 0x55},     // a record of lines 10 to 12
      {0x100F, "\\dc\\add", "\\dc\\add", "src/dc.c", 12, 0x55},
      {0x1010, "\\dc\\add", "\\dc\\add", "src/dc.c", 13, 0x55},
      {0x1044, "\\dc\\add", "\\dc\\add\\again", "", 0, 0x55},       // no line record; a label nearer
      {0x1100, "\\dc\\main", "\\dc\\main", "", 0, 0x66},
      {0x0FFF, "", "", "", 0, 0},                                    // below everything
  };
  // 0x100F and 0x1010 are the two sides of a line record boundary, so the line changes from 12 to
  // 13 while the function stays add.
  for (const Case& c : cases) {
    // The trace prints the address in decimal: 0x1000 shows as 4096.
    SCOPED_TRACE(c.address);
    EXPECT_EQ(TextAt(&SYM_FnFunction, c.address), c.function);
    EXPECT_EQ(TextAt(&SYM_FnName, c.address), c.name);
    EXPECT_EQ(TextAt(&SYM_FnSourceFile, c.address), c.file);
    EXPECT_EQ(NumberAt(&SYM_FnSourceLine, c.address), c.line);
    EXPECT_EQ(NumberAt(&SYM_FnAttribute, c.address), c.attribute);
  }
}

TEST_F(SymFuncTest, SearchFileOnlyWhileExecutingAndImportsOfAnEmptyList) {
  // The file is there to be found, so the empty result below comes from the state and not from a
  // missing file.
  Write("dc.c", "int x;\n");
  const char name[] = "dc.c";
  const void* args[] = {name};
  alignas(8) char result[kParStringMax + 16] = "stale";
  // Outside a command line (the preview of a typed line) nothing is searched.
  SYM_FnSearchFile(result, args);
  EXPECT_STREQ(result, "");
  // No operation fills the type-alias lists: the import list is empty.
  std::strcpy(result, "stale");
  // Called with no argument array at all. The buffer held "stale" before, so the handler itself
  // must store the empty string.
  SYM_FnImport(result, nullptr);
  EXPECT_STREQ(result, "");
}

}  // namespace
