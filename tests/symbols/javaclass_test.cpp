// The ".class" reader against class files made by javac -g, with what javap
// prints of the same files as the expected answer, and against broken files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "core/host/trap.h"
#include "symbols/ldjava.h"
#include "symbols/load.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "symbols/symlife.h"
#include "tests/support/javap_oracle.h"
#include "tests/support/load_fixture.h"

namespace {

// Checks the class file parser, the symbols built from its result, and the Java load commands on
// top of both. Javap listings serve as the expected answer for good files, while damaged ones are
// assembled from bytes or cut from a good one. A direct test opens a load, adds a module and
// method blocks, reads the class file against those blocks and closes or abandons the load. The
// command tests reach the same calls through FixtureVm, whose static members record what the
// commands asked for. Diagnostics, search path and symbols are shared state, so the fixtures reset
// them around a test.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The answer javap gives of a class file.
using Oracle = javap::Oracle;
Oracle ReadOracle(const std::string& path) { return javap::Read(path); }

// The names serve as file stems too: each has a .class file and a .javap listing under pkg.
const char* const kClasses[] = {"Counter", "Shape"};

std::string ClassDir() { return LoadTest::Fixture("java/classes"); }

class JavaClassTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    SPATH_ResetPath();
    LOAD_ResetLoadOptions();
    JAVA_SetDiagnostics(false);
  }
  void TearDown() override {
    JAVA_SetDiagnostics(false);
    // A test that stops at a failed ASSERT skips its JAVA_EndLoad, so a load may still be open
    // here. It is abandoned before the symbols are reset.
    JAVA_AbandonLoad();
    SPATH_ResetPath();
    SYM_Init();
    LoadTest::TearDown();
  }
  static std::string LastDiagLine() {
    const auto& lines = DIAG_OutputLines();
    // With no output yet the answer is an empty text, since back() on an empty list is undefined.
    return lines.empty() ? "" : lines.back();
  }
  // A class as a virtual machine's reader makes it: the module and one
  // method of 0x100 bytes per method of the file (none for those without
  // byte code); then the class file is read.  Answers the blocks.
  static std::vector<SymbolRecord*> LoadClass(const std::string& name, const Oracle& o, std::uint32_t code) {
    ModuleRecord* module = JAVA_AddClassModule(name, 0x8000);
    std::vector<SymbolRecord*> blocks;
    for (std::size_t j = 0; j < o.methods.size(); ++j) {
      if (!o.methods[j].hasCode) {
        // The null keeps the list parallel to the methods of the file: entry j belongs to method
        // j, with or without byte code.
        blocks.push_back(nullptr);
        continue;
      }
      // The index counts methods without byte code too. With code 0x1000, method 2 starts at
      // 0x1200 even if method 1 got no block.
      const std::uint32_t address = code + 0x100 * static_cast<std::uint32_t>(j);
      const std::string method = name + ".m" + std::to_string(j);
      blocks.push_back(JAVA_AddMethod(module, method, address, 0x100, nullptr));
    }
    JAVA_ReadClassFile(name, blocks, module);
    return blocks;
  }
  // Whether f ended at the trap.
  template <class F>
  static bool Thrown(F f) {
    // Only TrapJump is turned into an answer; another exception passes through and fails the test.
    try {
      f();
    } catch (const TrapJump&) {
      return true;
    }
    return false;
  }
};

TEST_F(JavaClassTest, ParsedTablesEqualWhatJavapPrints) {
  for (const char* c : kClasses) {
    SCOPED_TRACE(c);
    const Oracle o = ReadOracle(ClassDir() + "/pkg/" + c + ".javap");
    // An oracle without methods would leave the comparison loops below with nothing to compare, so
    // it stops the test.
    ASSERT_FALSE(o.methods.empty());
    JavaClassDebugInfo info;
    ASSERT_EQ(JAVA_ParseClassFile(ReadBytes(ClassDir() + "/pkg/" + c + ".class"), info), JavaClassStatus::Complete);
    EXPECT_TRUE(info.hasSourceFile);
    EXPECT_EQ(info.sourceFile, o.sourceFile);
    ASSERT_EQ(info.methods.size(), o.methods.size());
    for (std::size_t j = 0; j < o.methods.size(); ++j) {
      SCOPED_TRACE(j);
      std::vector<JavaLineEntry> lines;
      // A method may carry several line number tables. They are joined in file order, because the
      // oracle holds one list per method.
      for (const auto& t : info.methods[j].lineTables) lines.insert(lines.end(), t.begin(), t.end());
      ASSERT_EQ(lines.size(), o.methods[j].lines.size());
      for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k].startPc, o.methods[j].lines[k].startPc);
        EXPECT_EQ(lines[k].line, o.methods[j].lines[k].line);
      }
      const auto& locals = info.methods[j].locals;
      ASSERT_EQ(locals.size(), o.methods[j].locals.size());
      for (std::size_t k = 0; k < locals.size(); ++k) {
        const JavaLocalEntry& want = o.methods[j].locals[k];
        EXPECT_EQ(locals[k].name, want.name);
        EXPECT_EQ(locals[k].descriptor, want.descriptor);
        EXPECT_EQ(locals[k].startPc, want.startPc);
        EXPECT_EQ(locals[k].length, want.length);
        EXPECT_EQ(locals[k].slot, want.slot);
      }
    }
  }
}

TEST_F(JavaClassTest, ClassFileGivesLineRecordsLocalsAndSourceFile) {
  SPATH_AddDirectory(ClassDir().c_str(), kSpathBase);
  const Oracle o = ReadOracle(ClassDir() + "/pkg/Counter.javap");
  // The load must be open before the module is added. The program is taken here, as the line
  // records are read from it while the load is still open.
  JAVA_BeginLoad();
  ProgramRecord* p = SYM_CurrentProgram();
  const std::vector<SymbolRecord*> blocks = LoadClass("pkg.Counter", o, 0x1000);
  // Line records in the order of the tables, at code address + pc.
  std::vector<const LineRecord*> lines;
  // The walk is bounded by the program's count as well as by a null link.
  for (const LineRecord* l = p->lines.head; l && lines.size() < p->lines.count; l = SYM_NextLine(l)) lines.push_back(l);
  std::size_t k = 0;
  // k runs on across the methods, because the program holds one list of lines for the whole class.
  // A method without byte code has no line table, so its null block is not touched in the inner
  // loop.
  for (std::size_t j = 0; j < o.methods.size(); ++j) {
    for (std::size_t i = 0; i < o.methods[j].lines.size(); ++i, ++k) {
      ASSERT_LT(k, lines.size());
      // A line at pc 5 of the method placed at 0x1200 must start at 0x1205.
      EXPECT_EQ(lines[k]->start, blocks[j]->start + o.methods[j].lines[i].startPc);
      EXPECT_EQ(lines[k]->firstLine, o.methods[j].lines[i].line);
      ASSERT_NE(lines[k]->source, nullptr);
      EXPECT_STREQ(lines[k]->source->name, "Counter.java");
      // The last record of a method ends at its last code byte.
      if (i + 1 == o.methods[j].lines.size()) {
        EXPECT_EQ(lines[k]->end, blocks[j]->end);
      }
    }
  }
  // Equal counts show that no line record is left over beyond those of the tables.
  EXPECT_EQ(k, lines.size());
  // The locals stand right after their method's block, in table order.
  for (std::size_t j = 0; j < o.methods.size(); ++j) {
    if (!blocks[j]) continue;
    // Locals are linked into the same chain as the blocks, so following next from the block must
    // meet them one by one.
    const SymbolRecord* r = blocks[j]->next;
    for (const JavaLocalEntry& want : o.methods[j].locals) {
      ASSERT_NE(r, nullptr);
      const auto* l = static_cast<const LocalRecord*>(r);
      EXPECT_EQ(std::string(l->name, l->nameLength), want.name);
      EXPECT_EQ(l->parent, blocks[j]);
      EXPECT_EQ(l->access, kJavaLocalPointer);
      // A slot takes four bytes and the end is inclusive: slot 2 covers offsets 8 to 11.
      EXPECT_EQ(l->start, want.slot * 4u);
      EXPECT_EQ(l->end, want.slot * 4u + 3);
      EXPECT_EQ(l->codeStart, blocks[j]->start + want.startPc);
      // The code range is inclusive as well. A local with startPc 4 and length 6 in a block at
      // 0x1000 is valid from 0x1004 to 0x1009.
      EXPECT_EQ(l->codeEnd, blocks[j]->start + want.startPc + want.length - 1);
      r = r->next;
    }
  }
  JAVA_EndLoad();
}

TEST_F(JavaClassTest, DescriptorsGiveJavaTypes) {
  JAVA_BeginLoad();
  struct Case {
    const char* descriptor;
    std::uint8_t kind;
    const char* name;  // of the type, or of the referenced type
    std::size_t consumed;
  };
  // The last column is how far the cursor moves. "Ljava/lang/String;" has 18 characters, so the
  // trailing "rest" must stay unread, while an unknown letter or an absent semicolon leaves the
  // cursor at the start and yields void.
  const Case cases[] = {
      {"I", 2, "int", 1},
      {"J", 2, "long", 1},
      {"Z", 2, "bool", 1},
      {"C", 18, "char", 1},
      {"D", 8, "double", 1},
      {"Ljava/lang/String;rest", 20, "java.lang.String", 18},
      {"[[I", 20, "int [] []", 3},
      {"[Lpkg/Counter;", 20, "pkg.Counter []", 14},
      {"Q", 13, "void", 0},
      {"Ljava/lang/String", 13, "void", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    // The parser takes the address of a pointer to writable characters, so it works on a copy of
    // the literal.
    std::string text = c.descriptor;
    char* cursor = text.data();
    const TypeRecord* t = JAVA_ParseSignature(&cursor, kJavaArrayWord);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, c.kind);
    // Kind 20 is a reference, and the name to compare belongs to the type it refers to. The basic
    // types carry their name themselves.
    const TypeRecord* named = t->kind == 20 ? static_cast<const TypeRecord*>(t->first) : t;
    EXPECT_EQ(std::string(named->name, named->nameLength), c.name);
    EXPECT_EQ(static_cast<std::size_t>(cursor - text.data()), c.consumed);
    // Zero characters consumed marks the malformed descriptors, which must also have printed the
    // message.
    if (c.consumed == 0) {
      EXPECT_EQ(LastDiagLine(), "malformed type signature");
    }
  }
  // A two-dimensional array's element is a reference to the one-dimensional one.
  std::string text = "[[I";
  char* cursor = text.data();
  // The path for "[[I" is reference, array, dimension, element; the element is again a reference,
  // this time to the array "int []".
  const auto* outer = static_cast<const TypeRecord*>(JAVA_ParseSignature(&cursor, kJavaArrayWord)->first);
  EXPECT_EQ(outer->count, kJavaArrayWord);
  const auto* element = static_cast<const TypeDimension*>(outer->first)->element;
  ASSERT_EQ(element->kind, 20);
  EXPECT_EQ(std::string(static_cast<const TypeRecord*>(element->first)->name), "int []");
  // The same class name gives the same class type.
  EXPECT_EQ(JAVA_ClassTypeByName("pkg.Counter", 11), JAVA_ClassTypeByName("pkg.Counter", 11));
  // Both names have 11 characters and differ in the last one, so a match on length or on a prefix
  // would be caught.
  EXPECT_NE(JAVA_ClassTypeByName("pkg.Counter", 11), JAVA_ClassTypeByName("pkg.Counted", 11));
  JAVA_EndLoad();
}

TEST_F(JavaClassTest, ClassTypeHasTheHeaderAndTheFields) {
  JAVA_BeginLoad();
  ModuleRecord* module = JAVA_AddClassModule("pkg.Counter", 0x8000);
  // The descriptors need writable storage for the cursor, which is moved from one string to the
  // next below.
  std::string i = "I", j = "J", d = "D";
  char* c = i.data();
  TypeRecord* intType = JAVA_ParseSignature(&c, kJavaArrayWord);
  c = j.data();
  TypeRecord* longType = JAVA_ParseSignature(&c, kJavaArrayWord);
  c = d.data();
  TypeRecord* doubleType = JAVA_ParseSignature(&c, kJavaArrayWord);
  // The third column holds Java access flags. Instance fields give their bit position in the
  // fourth column; the static ones leave it 0 and use the fifth.
  const JavaField fields[] = {
      {"count", intType, 0x0002, 64, 0},
      {"total", longType, 0x0004, 96, 0},
      {"scale", doubleType, 0x0008 | 0x0001, 0, 0x20000},
      {"hits", intType, 0x0008 | 0x0004, 0, 0x20010},
  };
  struct Want {
    const char* name;
    std::uint8_t access;
    std::uint32_t bit;  // of an instance member
    const char* type;
  };
  // The expected access maps private to 2 and protected to 1, and static adds 8. So hits, static
  // and protected, becomes 9, and scale, static and public, becomes 8. The position given for a
  // field is kept whichever header is used: count is at bit 64 in both cases.
  const struct {
    JavaObjectHeader header;
    std::vector<Want> members;
  } cases[] = {
      {JavaObjectHeader::J2me,
       {{"_class", 18, 0, "void *"}, {"_misc", 18, 32, "int"}, {"count", 2, 64, "int"}, {"total", 1, 96, "long"},
        {"scale", 8, 0, "double"}, {"hits", 9, 0, "int"}}},
      {JavaObjectHeader::Kaffe,
       {{"_vtable", 18, 0, "void *"}, {"_lock", 18, 32, "void *"}, {"_finalizer", 18, 64, "void *"},
        {"count", 2, 64, "int"}, {"total", 1, 96, "long"}, {"scale", 8, 0, "double"}, {"hits", 9, 0, "int"}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.header));
    // The name yields the same class type in both passes, so the second completes a type that
    // already has members. Two header members and four fields make 6, then three and four make 7:
    // the list is replaced, not extended.
    TypeRecord* type = JAVA_ClassTypeByName("pkg.Counter", 11);
    JAVA_CompleteClassType(type, 20, k.header, fields, module, 0x30000);
    EXPECT_EQ(type->kind, 6);
    EXPECT_EQ(type->size, 20u);
    ASSERT_EQ(type->count, k.members.size());
    const auto* m = static_cast<const TypeMember*>(type->first);
    for (std::size_t n = 0; n < k.members.size(); ++n) {
      SCOPED_TRACE(k.members[n].name);
      EXPECT_EQ(std::string(m[n].name, m[n].nameLength), k.members[n].name);
      EXPECT_EQ(m[n].access, k.members[n].access);
      EXPECT_EQ(std::string(m[n].type->name), k.members[n].type);
      // A static member has no place in the object, so its variable is checked instead of the bit
      // position. The variable carries the class name as a prefix and belongs to the module.
      if (m[n].access & kMemberStatic) {
        const SymbolRecord* g = m[n].staticVariable;
        EXPECT_EQ(std::string(g->name, g->nameLength), std::string("pkg.Counter.") + k.members[n].name);
        EXPECT_EQ(g->access, 0x30000u);
        EXPECT_EQ(g->parent, module);
        // A double takes 8 bytes, an int 4.
        EXPECT_EQ(g->end - g->start, m[n].type->size > 4 ? 7u : 3u);
      } else {
        EXPECT_EQ(m[n].bitPosition, k.members[n].bit);
      }
    }
  }
  JAVA_EndLoad();
}

TEST_F(JavaClassTest, ArrayNameThatDoesNotFitIsRefused) {
  JAVA_BeginLoad();
  // 512 characters and " [" pairs until the name would pass the buffer.
  std::string text = std::string(20, '[') + "L" + std::string(500, 'a') + ";";
  char* cursor = text.data();
  const TypeRecord* t = JAVA_ParseSignature(&cursor, kJavaArrayWord);
  EXPECT_EQ(t->kind, 13);
  EXPECT_EQ(LastDiagLine(), "malformed type signature");
  // The types made on the way to the refusal stay in the program, so the whole list is searched
  // for a name that reaches the buffer size.
  for (const TypeRecord* r = SYM_CurrentProgram()->types.head; r; r = static_cast<const TypeRecord*>(r->next))
    EXPECT_LT(r->nameLength, kJavaTypeNameBuffer);
  JAVA_EndLoad();
}

// A class file built by hand: magic, versions, the pool and what follows.
struct ClassBytes {
  // The string serves as a byte buffer and may hold zero bytes, so its size counts, not a
  // terminator.
  std::string b;
  ClassBytes& U1(std::uint32_t v) { b += static_cast<char>(v); return *this; }
  // Class files are big-endian, so the high byte goes first: U2(4096) appends 0x10 and 0x00.
  // Values must fit in 16 bits, since the upper part is not masked off.
  ClassBytes& U2(std::uint32_t v) { return U1(v >> 8).U1(v & 0xFF); }
  ClassBytes& U4(std::uint32_t v) { return U2(v >> 16).U2(v & 0xFFFF); }
  // A text entry is tag 1, a two-byte length and the characters.
  ClassBytes& Utf8(const std::string& s) { U1(1).U2(static_cast<std::uint32_t>(s.size())); b += s; return *this; }
};

TEST_F(JavaClassTest, BrokenClassFilesEndTheClassWithTheirMessage) {
  std::filesystem::create_directories(Path("cp/pkg"));
  // The dots of a class name turn into directories: pkg.A is read from pkg/A.class below this
  // search directory.
  SPATH_AddDirectory(Path("cp").c_str(), kSpathBase);
  const std::string counter = [] {
    const auto v = ReadBytes(ClassDir() + "/pkg/Counter.class");
    return std::string(v.begin(), v.end());
  }();
  // Pool: 1 "Code", 2 "SourceFile", 3 "A.java"; then the rest of the file.
  const auto head = [](std::uint32_t magic) {
    ClassBytes c;
    // The pool count is one more than the number of entries, as numbering starts at 1; three texts
    // therefore need a count of 4.
    c.U4(magic).U4(52).U2(4).Utf8("Code").Utf8("SourceFile").Utf8("A.java");
    return c;
  };
  const auto tail = [](ClassBytes c, std::uint32_t nameIndex) {
    // Access flags, class, superclass and the counts of interfaces, fields and methods are all
    // zero. One attribute follows, two bytes long, naming text 3. A nameIndex of 2 makes it a
    // SourceFile attribute, while 4 lies just past the pool.
    c.U2(0).U2(0).U2(0).U2(0).U2(0).U2(0).U2(1).U2(nameIndex).U4(2).U2(3);
    return c.b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
    bool endsLoad;
  };
  // The last column separates two outcomes. Wrong content ends the class with a message and the
  // call returns; data that stops too early ends the whole load through the trap. The size cases
  // use 4096 bytes, one more than the limit, and the two-byte text reaches that with 2048 units.
  const Case cases[] = {
      {"bad magic", tail(head(0xCAFEBABFu), 2), "wrong magic code in file pkg.A", false},
      {"unknown tag", [] { ClassBytes c; c.U4(0xCAFEBABEu).U4(52).U2(2).U1(99); return c.b; }(),
       "wrong const entry in file pkg.A", false},
      {"index past the pool", tail(head(0xCAFEBABEu), 4), "error in class file pkg.A", false},
      {"index of no text", [] {
         ClassBytes c;
         // Pool entry 1 is a class entry that refers to text 2. The attribute below takes entry 1
         // as its name, an index inside the pool that is not a text.
         c.U4(0xCAFEBABEu).U4(52).U2(3).U1(7).U2(1).Utf8("x");
         c.U2(0).U2(0).U2(0).U2(0).U2(0).U2(0).U2(1).U2(1).U4(0);
         return c.b;
       }(), "error in class file pkg.A", false},
      {"text over 4095", [] { ClassBytes c; c.U4(0xCAFEBABEu).U4(52).U2(2).U1(1).U2(4096); c.b += std::string(4096, 'x'); return c.b; }(),
       "error in class file pkg.A", false},
      {"two-byte text over 4095", [] { ClassBytes c; c.U4(0xCAFEBABEu).U4(52).U2(2).U1(2).U2(2048); c.b += std::string(4096, 'x'); return c.b; }(),
       "error in class file pkg.A", false},
      {"attribute over 4095", [] {
         ClassBytes c;
         // The attribute is well formed and its data is complete, so its length alone is what gets
         // it refused.
         c.U4(0xCAFEBABEu).U4(52).U2(2).Utf8("Deprecated");
         c.U2(0).U2(0).U2(0).U2(0).U2(0).U2(0).U2(1).U2(1).U4(4096);
         c.b += std::string(4096, 0);
         return c.b;
       }(), "error in class file pkg.A", false},
      {"cut in the pool", counter.substr(0, 40), "unexpected end of .class file", true},
      {"cut in the methods", counter.substr(0, counter.size() - 40), "unexpected end of .class file", true},
      {"empty", "", "unexpected end of .class file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("cp/pkg/A.class", c.bytes);
    // Several cases in a row expect the same message. This line comes between them, so a case that
    // prints nothing cannot pass on the message of the one before.
    DIAG_Printf("next case");
    JAVA_BeginLoad();
    ModuleRecord* module = JAVA_AddClassModule("pkg.A", 0x9000);
    SymbolRecord* block = JAVA_AddMethod(module, "pkg.A.run()", 0x2000, 0x10, nullptr);
    // The same block is given for up to 40 methods, so the files cut from Counter.class have a
    // block for the methods they reach.
    std::vector<SymbolRecord*> blocks(40, block);
    EXPECT_EQ(Thrown([&] { JAVA_ReadClassFile("pkg.A", blocks, module); }), c.endsLoad);
    EXPECT_EQ(LastDiagLine(), c.message);
    // A load that ended at the trap is abandoned, the others are closed normally; either way the
    // next case can begin its own.
    if (c.endsLoad) JAVA_AbandonLoad();
    else JAVA_EndLoad();
  }
}

TEST_F(JavaClassTest, MissingFilesAndArrayClassesAreReportedOnlyWithDiag) {
  SPATH_AddDirectory(ClassDir().c_str(), kSpathBase);
  for (bool diag : {false, true}) {
    SCOPED_TRACE(diag);
    JAVA_SetDiagnostics(diag);
    JAVA_BeginLoad();
    DIAG_Printf("before the class");
    ModuleRecord* module = JAVA_AddClassModule("pkg.Missing", 0x9100);
    // An absent file and an array class are no errors: neither call may reach the trap, with or
    // without diagnostics.
    EXPECT_FALSE(Thrown([&] { JAVA_ReadClassFile("pkg.Missing", {}, module); }));
    EXPECT_FALSE(Thrown([&] { JAVA_ReadClassFile("pkg.[I", {}, module); }));
    const auto& lines = DIAG_OutputLines();
    // The size is checked first because the lines below index back from the end, and size() - 3
    // would wrap around on a shorter list.
    ASSERT_GE(lines.size(), diag ? 3u : 1u);
    if (diag) {
      EXPECT_EQ(lines[lines.size() - 3], "before the class");
      EXPECT_EQ(lines[lines.size() - 2], "class file not found pkg.Missing");
      EXPECT_EQ(lines.back(), "no class file load for array pkg.[I");
    } else {
      EXPECT_EQ(lines.back(), "before the class");
    }
    EXPECT_EQ(SYM_CurrentProgram()->lines.count, 0u);
    JAVA_EndLoad();
  }
}

TEST_F(JavaClassTest, SourceFileWithoutLineNumbersIsIgnored) {
  SPATH_AddDirectory(LoadTest::Fixture("java/nolines").c_str(), kSpathBase);
  const Oracle o = ReadOracle(LoadTest::Fixture("java/nolines/pkg/Shape.javap"));
  for (bool diag : {false, true}) {
    SCOPED_TRACE(diag);
    JAVA_SetDiagnostics(diag);
    JAVA_BeginLoad();
    DIAG_Printf("before the class");
    ModuleRecord* module = JAVA_AddClassModule("pkg.Shape", 0x9200);
    // The blocks are made here and not by LoadClass, which returns them without the module that is
    // examined below.
    const std::vector<SymbolRecord*> blocks = [&] {
      std::vector<SymbolRecord*> b;
      for (std::size_t j = 0; j < o.methods.size(); ++j)
        b.push_back(o.methods[j].hasCode ? JAVA_AddMethod(module, "pkg.Shape.m" + std::to_string(j),
                                                          0x3000 + 0x100 * static_cast<std::uint32_t>(j), 0x100, nullptr)
                                         : nullptr);
      return b;
    }();
    JAVA_ReadClassFile("pkg.Shape", blocks, module);
    // Without line numbers the source name is dropped, so the module gets no primary source and
    // the program no source record. The message about it appears only with diagnostics on.
    EXPECT_EQ(LastDiagLine(), diag ? "no LineNumberTable: SourceFile attribute Shape.java ignored" : "before the class");
    EXPECT_EQ(module->primarySource, nullptr);
    EXPECT_EQ(SYM_CurrentProgram()->lines.count, 0u);
    EXPECT_EQ(SYM_CurrentProgram()->sources.count, 0u);
    // The locals are there all the same.
    std::size_t locals = 0;
    for (std::size_t j = 0; j < o.methods.size(); ++j) {
      locals += o.methods[j].locals.size();
      const SymbolRecord* r = blocks[j] ? blocks[j]->next : nullptr;
      for (const JavaLocalEntry& want : o.methods[j].locals) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::string(r->name, r->nameLength), want.name);
        r = r->next;
      }
    }
    // Makes sure that the loop above compared at least one local.
    EXPECT_GT(locals, 0u);
    JAVA_EndLoad();
  }
}

// A virtual machine that has the class pkg.Counter at every address but 0,
// or the class pkg.A (whatever file "cp/pkg/A.class" holds).
struct FixtureVm {
  // The state is static because the reader is registered as plain functions without an object.
  // JavaLoadCommandTest::SetUp puts it back before a test.
  static inline std::string className = "pkg.Counter";
  static inline int reads = 0;
  static inline int walks = 0;
  static inline AddressValue current{};
  static void LoadClass(const AddressValue& address) {
    // Counted before the check below, so a request for a class that is already loaded still raises
    // reads.
    ++reads;
    // A class is known by name and address together: pkg.Counter at 0x7000 and at 0x8000 are two
    // classes.
    if (JAVA_IsClassLoaded(className, address.offset)) return;
    ModuleRecord* module = JAVA_AddClassModule(className, address.offset);
    std::vector<SymbolRecord*> blocks;
    // The methods follow the class address: for 0x8000 they start at 0x8100, 0x8200 and so on up
    // to 0x8500.
    for (std::uint32_t j = 0; j < 5; ++j)
      blocks.push_back(JAVA_AddMethod(module, className + ".m" + std::to_string(j), address.offset + 0x100 * (j + 1),
                                      0x100, nullptr));
    JAVA_ReadClassFile(className, blocks, module);
  }
  static void Walk() {
    ++walks;
    // The walk finds one class, at an address other than the 0x8000 used by the tests, so its
    // module can be told from theirs by count.
    LoadClass(AddressValue{0x7000, 0});
  }
  static AddressValue Current() { return current; }
};

class JavaLoadCommandTest : public JavaClassTest {
 protected:
  void SetUp() override {
    // The base fixture resets the search path, so the class directory is added after it.
    JavaClassTest::SetUp();
    FixtureVm::className = "pkg.Counter";
    FixtureVm::reads = FixtureVm::walks = 0;
    FixtureVm::current = {};
    JAVA_SetVmReader({&FixtureVm::LoadClass, &FixtureVm::Walk, &FixtureVm::Current});
    SPATH_AddDirectory(ClassDir().c_str(), kSpathBase);
  }
  void TearDown() override {
    // The callbacks are taken out before the base fixture clears the symbols.
    JAVA_SetVmReader({});
    JavaClassTest::TearDown();
  }
  static const ProgramRecord* Java() { return SYM_FindProgramByName("JAVA"); }
  // The class modules of the program JAVA in the index.
  static int Classes(const char* name) {
    int n = 0;
    // The index is not limited to one program, so modules are filtered by their parent as well as
    // by name.
    for (const ModuleRecord* m : SYM_Indexes().module.entries)
      if (m->parent == Java() && std::string(m->name) == name) ++n;
    return n;
  }
};

TEST_F(JavaLoadCommandTest, LoadClassReadsTheClassOnceAtItsAddress) {
  // Address 0 means no class: the reader is not called and the program JAVA is not even created.
  EXPECT_EQ(Run("Java.LOADCLASS 0"), "");
  EXPECT_EQ(FixtureVm::reads, 0);
  EXPECT_EQ(Java(), nullptr);
  // Without an address the current class is taken; it is 0 here.
  EXPECT_EQ(Run("Java.LOADCLASS"), "");
  EXPECT_EQ(FixtureVm::reads, 0);
  EXPECT_EQ(Run("Java.LOADCLASS 0x8000 /DIAG"), "");
  EXPECT_EQ(FixtureVm::reads, 1);
  ASSERT_NE(Java(), nullptr);
  EXPECT_EQ(Classes("pkg.Counter"), 1);
  // The command closes its load, so no program is left as the current one.
  EXPECT_EQ(SYM_CurrentProgram(), nullptr);
  const std::size_t lines = SYM_Indexes().line.entries.size();
  EXPECT_GT(lines, 0u);
  // The same class again adds nothing; the current class register counts.
  FixtureVm::current = {0x8000, 0};
  EXPECT_EQ(Run("Java.LOADCLASS /DIAG"), "");
  EXPECT_TRUE(JAVA_Diagnostics());
  // The reader was called a second time but found the class loaded, hence the unchanged counts of
  // modules and lines below.
  EXPECT_EQ(FixtureVm::reads, 2);
  EXPECT_EQ(Classes("pkg.Counter"), 1);
  EXPECT_EQ(SYM_Indexes().line.entries.size(), lines);
  // Java.LOAD walks the classes and keeps the earlier ones; Java.RELOAD
  // starts from an empty program.
  EXPECT_EQ(Run("Java.LOAD"), "");
  // The option belongs to a single command: a load without /DIAG turns the diagnostics off again.
  EXPECT_FALSE(JAVA_Diagnostics());
  EXPECT_EQ(FixtureVm::walks, 1);
  // The class at 0x8000 from before and the one the walk adds at 0x7000.
  EXPECT_EQ(Classes("pkg.Counter"), 2);
  EXPECT_EQ(Run("Java.RELOAD"), "");
  EXPECT_EQ(FixtureVm::walks, 2);
  // Only the class found by the walk remains; the one at 0x8000 went with the old program.
  EXPECT_EQ(Classes("pkg.Counter"), 1);
}

TEST_F(JavaLoadCommandTest, ReadErrorEndsTheLoadAndKeepsWhatWasAdded) {
  std::filesystem::create_directories(Path("cp/pkg"));
  // This comes in addition to the class directory from SetUp, so pkg.A and pkg.Counter can both be
  // found.
  SPATH_AddDirectory(Path("cp").c_str(), kSpathBase);
  const auto v = ReadBytes(ClassDir() + "/pkg/Counter.class");
  // The first 100 bytes of a good class file, so the reader runs out of data.
  Write("cp/pkg/A.class", std::string(v.begin(), v.begin() + 100));
  FixtureVm::className = "pkg.A";
  Run("Java.LOADCLASS 0x9000");
  EXPECT_EQ(LastDiagLine(), "unexpected end of .class file");
  EXPECT_EQ(SYM_CurrentProgram(), nullptr);
  EXPECT_EQ(FixtureVm::reads, 1);
  // The module was added before its class file was read, so it stays although the read failed.
  EXPECT_EQ(Classes("pkg.A"), 1);
  // The next load goes on with the program as the error left it.
  FixtureVm::className = "pkg.Counter";
  EXPECT_EQ(Run("Java.LOADCLASS 0x8000"), "");
  EXPECT_EQ(Classes("pkg.Counter"), 1);
  // The module of the failed class is still there beside the new one, so the later load did not
  // start from an empty program.
  EXPECT_EQ(Classes("pkg.A"), 1);
}

}  // namespace
