// Names of variable elements at target addresses, over the globals of a
// real NIOS II C program (tests/views/fixtures/varpath.c, built by
// make_varpath.sh): structures with gaps, unions of structures and
// scalars, bit fields sharing a byte, arrays of structures, a typedef'd
// structure and nested arrays and pointers.  The addresses of the element
// expressions are those nios2-elf-gdb gives for the same file
// (varpath.gdb.txt), so every expected path names the element that the
// debugger's own layout puts there.  The leaf walk lists the element paths
// of the nested structure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "symbols/symdisplay.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "hll/hll.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varleaf.h"
#include "views/varpath.h"
#include "window/winout.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sym_program.h"

namespace {

std::string FixturePath(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name;
}

// "expression|address" lines of the debugger.
std::map<std::string, std::uint32_t> GdbAddresses() {
  std::map<std::string, std::uint32_t> out;
  std::ifstream in(FixturePath("varpath.gdb.txt"));
  for (std::string line; std::getline(in, line);) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    out[line.substr(0, bar)] = static_cast<std::uint32_t>(std::stoul(line.substr(bar + 1), nullptr, 16));
  }
  return out;
}

class VarPathTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + FixturePath("varpath.elf")), "") << Message();
    gdb_ = GdbAddresses();
    ASSERT_EQ(gdb_.size(), 25u);
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }

  std::uint32_t At(const std::string& expression) const {
    const auto it = gdb_.find(expression);
    EXPECT_NE(it, gdb_.end()) << expression;
    return it == gdb_.end() ? 0 : it->second;
  }

  static std::string Name(std::uint32_t address, std::uint32_t requestedSize = 0) {
    char buffer[512];
    std::memset(buffer, 'x', sizeof buffer);
    const int n = VAR_NameAtAddress(buffer, sizeof buffer, requestedSize, AddressValue{address, 0});
    return std::string(buffer, static_cast<std::size_t>(n));
  }

  // The array g_array1 as a Pascal-like program would declare it: 1..3.
  static void LowBoundOne() {
    const SymbolRecord* s = SYM_ResolveSymbolPath("g_array1");
    ASSERT_NE(s, nullptr);
    const TypeRecord* t = SYM_SymbolType(s);
    ASSERT_TRUE(t && t->kind == 4 && t->first);
    auto* d = static_cast<TypeDimension*>(t->first);
    ASSERT_EQ(d->lower, 0u);
    ASSERT_EQ(d->upper, 2u);
    d->lower = 1;
    d->upper = 3;
  }

  std::map<std::string, std::uint32_t> gdb_;
};

TEST_F(VarPathTest, NamesOfTheElementsAtAddresses) {
  LowBoundOne();
  struct Case {
    const char* expression;  // the address of the debugger's expression
    std::uint32_t plus;      // plus these bytes
    std::uint32_t requestedSize;
    const char* name;
    std::uint32_t size;    // the element size kept
    std::uint32_t offset;  // the offset kept
  } cases[] = {
      {"g_gap", 0, 0, "g_gap.c", 1, 0},
      // A gap between members names the next member.
      {"g_gap", 1, 0, "g_gap.count", 4, 0},
      {"g_gap", 3, 0, "g_gap.count", 4, 0},
      // 2 bytes into the 4-byte member.
      {"g_gap.count", 2, 0, "g_gap.count+0x2", 4, 2},
      {"g_gap.s", 0, 0, "g_gap.s", 2, 0},
      // The padding at the end: the variable and the offset.
      {"g_gap", 10, 0, "g_gap+0x0A", 0, 10},
      // Of a union the structure member wins over the scalar before it.
      {"g_union", 0, 0, "g_union.parts.lo", 2, 0},
      {"g_union.parts.hi", 0, 0, "g_union.parts.hi", 2, 0},
      {"g_union.parts.hi", 1, 0, "g_union.parts.hi+0x1", 2, 1},
      // A union of scalars: the first member.
      {"g_scalars", 1, 0, "g_scalars.i+0x1", 4, 1},
      // Two bit fields in one byte.
      {"g_flags", 0, 0, "g_flags.ready/busy", 1, 0},
      {"g_flags.level", 0, 0, "g_flags.level", 1, 0},
      {"g_flags", 2, 0, "g_flags.wide", 4, 0},
      {"g_flags", 3, 0, "g_flags.wide+0x1", 4, 1},
      {"g_table", 0, 0, "g_table[0].id", 4, 0},
      {"g_table[3].count", 0, 0, "g_table[3].count", 4, 0},
      {"g_table[3].count", 3, 0, "g_table[3].count+0x3", 4, 3},
      // A requested size stops the walk at an element of that size.
      {"g_table[1]", 0, 8, "g_table[1]", 8, 0},
      {"g_table[1]", 0, 4, "g_table[1].id", 4, 0},
      {"g_table", 0, 32, "g_table", 32, 0},
      // The size requested is no element at that address: walked down.
      {"g_table[1]", 0, 2, "g_table[1].id", 4, 0},
      // Low bound 1.
      {"g_array1", 0, 0, "g_array1[1]", 4, 0},
      {"g_array1[1]", 0, 0, "g_array1[2]", 4, 0},
      // Through the typedef of the structure.
      {"g_regs.ctrl", 0, 0, "g_regs.ctrl", 4, 0},
      {"g_node.pos[1].hi", 0, 0, "g_node.pos[1].hi", 2, 0},
      {"g_head", 2, 0, "g_head+0x2", 4, 2},
      {"g_nest.recs[1].count", 0, 0, "g_nest.recs[1].count", 4, 0},
      {"g_nest.ptr", 0, 0, "g_nest.ptr", 4, 0},
      {"g_nest.named.y", 0, 0, "g_nest.named.y", 4, 0},
      // A member of an unnamed union is named as C names it.
      {"g_nest.ai", 0, 0, "g_nest.ai", 4, 0},
      {"g_nest.ai", 4, 0, "g_nest.bits", 1, 0},
      // A function: its name and the offset; the size is its length.
      {"g_func", 4, 0, "g_func+0x4", 0x3C, 4},
      {"main", 0, 0, "main", 0x6C, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expression) + "+" + std::to_string(c.plus));
    EXPECT_EQ(Name(At(c.expression) + c.plus, c.requestedSize), c.name);
    EXPECT_EQ(VAR_LastElementSize(), c.size);
    EXPECT_EQ(VAR_LastElementOffset(), c.offset);
  }
}

// A member whose type refers back to its structure is passed over: the
// structure itself, one with its member list, an array of it, a structure
// that holds it directly.  (The loaders make such members of malformed or
// incomplete information; the types are made here.)
TEST_F(VarPathTest, SelfReferringMembersArePassedOver) {
  const SymbolRecord* node = SYM_ResolveSymbolPath("g_node");
  ASSERT_NE(node, nullptr);
  auto* type = const_cast<TypeRecord*>(SYM_SymbolType(node));
  ASSERT_TRUE(type && type->kind == 6 && type->count == 3);
  auto* members = static_cast<TypeMember*>(type->first);
  TypeRecord* const saved = members[0].type;
  TypeRecord sameMembers = *type;
  TypeDimension dimension;
  dimension.lower = 0;
  dimension.upper = 0;
  dimension.element = type;
  TypeRecord array;
  array.kind = 4;
  array.first = &dimension;
  array.size = type->size;
  TypeMember holder;
  holder.type = type;
  TypeRecord outer;
  outer.kind = 6;
  outer.first = &holder;
  outer.count = 1;
  outer.size = type->size;
  for (TypeRecord* back : {type, &sameMembers, &array, &outer}) {
    members[0].type = back;
    SCOPED_TRACE(back->kind);
    // The address of value goes to the next member.
    EXPECT_EQ(Name(At("g_node")), "g_node.next");
    EXPECT_EQ(VAR_LastElementSize(), 4u);
    char path[64];
    EXPECT_EQ(VAR_ElementInfoAtAddress(AddressValue{At("g_node"), 0}, path, sizeof path, nullptr, nullptr), 0);
  }
  members[0].type = saved;
  EXPECT_EQ(Name(At("g_node")), "g_node.value");
}

TEST_F(VarPathTest, AddressesOutsideEveryVariable) {
  // Behind the last variable, before the first code and in the gap
  // between the start code and the first function.
  for (const std::uint32_t address : {At("g_nest") + 0x24u, 0x0FFFFFF0u, 0x10000018u, 0x20000000u}) {
    SCOPED_TRACE(address);
    char buffer[64] = "untouched";
    EXPECT_EQ(VAR_NameAtAddress(buffer, sizeof buffer, 0, AddressValue{address, 0}), 0);
    EXPECT_EQ(VAR_FullNameAtAddress(buffer, sizeof buffer, 0, AddressValue{address, 0}), 0);
    EXPECT_EQ(VAR_LastElementSize(), 0u);
    EXPECT_EQ(VAR_LastElementOffset(), 0u);
    TypeRecord* type = nullptr;
    std::uint32_t start = 7;
    EXPECT_EQ(VAR_ElementInfoAtAddress(AddressValue{address, 0}, buffer, sizeof buffer, &type, &start), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(start, 7u);
  }
}

TEST_F(VarPathTest, ElementInformation) {
  struct Case {
    const char* expression;
    std::uint32_t plus;
    int result;
    const char* path;
    const char* typeName;
    const char* startExpression;  // the element's start
    std::uint32_t startPlus;
  } cases[] = {
      {"g_gap.count", 2, 1, "g_gap.count", "int", "g_gap.count", 0},
      // A gap between members is no element.
      {"g_gap", 1, 0, nullptr, nullptr, nullptr, 0},
      // The padding at the end neither.
      {"g_gap", 10, 0, nullptr, nullptr, nullptr, 0},
      // A union ends the walk.
      {"g_union.parts.hi", 1, 1, "g_union", "union mixed", "g_union", 0},
      // So does a bit field, at its structure.
      {"g_flags", 0, 1, "g_flags", "struct flags", "g_flags", 0},
      {"g_flags.level", 0, 1, "g_flags.level", "unsigned char", "g_flags.level", 0},
      {"g_table[3].count", 1, 1, "g_table[3].count", "int", "g_table[3].count", 0},
      {"g_regs.ctrl", 3, 1, "g_regs.ctrl", "u32", "g_regs.ctrl", 0},
      {"g_node.pos[1].hi", 0, 1, "g_node.pos[1].hi", "short int", "g_node.pos[1].hi", 0},
      {"g_head", 1, 1, "g_head", "struct node *", "g_head", 0},
      // Not a variable.
      {"g_func", 0, 0, nullptr, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expression) + "+" + std::to_string(c.plus));
    char path[256] = "untouched";
    TypeRecord* type = nullptr;
    std::uint32_t start = 0;
    ASSERT_EQ(VAR_ElementInfoAtAddress(AddressValue{At(c.expression) + c.plus, 0}, path, sizeof path, &type, &start),
              c.result);
    if (!c.result) {
      EXPECT_STREQ(path, "untouched");
      continue;
    }
    EXPECT_STREQ(path, c.path);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(std::string(type->name, type->nameLength), c.typeName);
    EXPECT_EQ(start, At(c.startExpression) + c.startPlus);
  }
  // Every output may be left out.
  EXPECT_EQ(VAR_ElementInfoAtAddress(AddressValue{At("g_gap.s"), 0}, nullptr, 0, nullptr, nullptr), 1);
  // A short buffer gets the path cut and terminated.
  char shortPath[8];
  EXPECT_EQ(VAR_ElementInfoAtAddress(AddressValue{At("g_table[3].count"), 0}, shortPath, sizeof shortPath, nullptr,
                                     nullptr),
            1);
  EXPECT_STREQ(shortPath, "g_table");
}

TEST_F(VarPathTest, FullNamesPrintedNamesAndShortBuffers) {
  const SymbolRecord* table = SYM_ResolveSymbolPath("g_table");
  ASSERT_NE(table, nullptr);
  char full[512];
  const int n = SYM_FormatFullPath(full, sizeof full, table);
  const std::string path(full, static_cast<std::size_t>(n));
  ASSERT_EQ(path.front(), '\\');
  char buffer[512];
  int length = VAR_FullNameAtAddress(buffer, sizeof buffer, 0, AddressValue{At("g_table[3].count") + 2, 0});
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), path + "[3].count+0x2");
  EXPECT_EQ(VAR_LastElementSize(), 4u);
  EXPECT_EQ(VAR_LastElementOffset(), 2u);
  const SymbolRecord* function = SYM_ResolveSymbolPath("g_func");
  ASSERT_NE(function, nullptr);
  const int f = SYM_FormatFullPath(full, sizeof full, function);
  length = VAR_FullNameAtAddress(buffer, sizeof buffer, 0, AddressValue{At("g_func") + 0x10, 0});
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), std::string(full, static_cast<std::size_t>(f)) + "+0x10");

  // The text is cut to the buffer, without a terminator.
  char small[6];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(VAR_NameAtAddress(small, 5, 0, AddressValue{At("g_table[3].count"), 0}), 5);
  EXPECT_EQ(std::string(small, 6), "g_tab#");

  char printed[256] = {};
  WIN_OutputToBuffer(printed, sizeof printed - 1);
  WIN_PutString("<");
  VAR_PrintNameAtAddress(0, AddressValue{At("g_node.pos[1].hi"), 0});
  WIN_PutString("|");
  VAR_PrintNameAtAddress(0, AddressValue{0x20000000, 0});
  WIN_PutString(">");
  WIN_ResetOutput();
  EXPECT_STREQ(printed, "<g_node.pos[1].hi|>");
}

// The element paths of the nested structure and of other symbols, as
// sYmbol.ForEach walks them: arrays one path per element only when asked,
// pointers followed only when asked, unnamed members in place.
TEST_F(VarPathTest, ElementWalkOfSymbols) {
  const auto walk = [](const char* name, std::uint32_t flags) {
    std::vector<std::string> out;
    VAR_ForEachElement(SYM_ResolveSymbolPath(name), [&out](std::string_view p) { out.emplace_back(p); }, flags);
    return out;
  };
  using Paths = std::vector<std::string>;
  EXPECT_EQ(walk("g_nest", kVarEachMembers),
            (Paths{"g_nest.recs", "g_nest.ptr", "g_nest.named.x", "g_nest.named.y", "g_nest.ai", "g_nest.ac",
                   "g_nest.bits"}));
  EXPECT_EQ(walk("g_nest", kVarEachMembers | kVarEachArrays),
            (Paths{"g_nest.recs[0].id", "g_nest.recs[0].count", "g_nest.recs[1].id", "g_nest.recs[1].count",
                   "g_nest.ptr", "g_nest.named.x", "g_nest.named.y", "g_nest.ai", "g_nest.ac", "g_nest.bits"}));
  EXPECT_EQ(walk("g_nest", kVarEachMembers | kVarEachPointers),
            (Paths{"g_nest.recs", "(*(g_nest.ptr))", "g_nest.named.x", "g_nest.named.y", "g_nest.ai", "g_nest.ac",
                   "g_nest.bits"}));
  // One pointer level: the pointer inside the target stays a leaf.
  EXPECT_EQ(walk("g_head", kVarEachMembers | kVarEachPointers | kVarEachArrays),
            (Paths{"(*(g_head)).value", "(*(g_head)).next", "(*(g_head)).pos[0].lo", "(*(g_head)).pos[0].hi",
                   "(*(g_head)).pos[1].lo", "(*(g_head)).pos[1].hi"}));
  EXPECT_EQ(walk("g_head", kVarEachMembers), (Paths{"g_head"}));
  EXPECT_EQ(walk("g_array1", kVarEachMembers | kVarEachArrays), (Paths{"g_array1[0]", "g_array1[1]", "g_array1[2]"}));
  EXPECT_EQ(walk("g_flags", kVarEachMembers), (Paths{"g_flags.ready", "g_flags.busy", "g_flags.level", "g_flags.wide"}));
  // Any other symbol: its path once.
  EXPECT_EQ(walk("g_func", kVarEachMembers | kVarEachArrays), (Paths{"g_func"}));
}

// The walk's depth and pointer depth, the service's suffix and the cut of
// long texts.
TEST_F(VarPathTest, LeafWalkDepthsAndSuffix) {
  const TypeRecord* nest = SYM_SymbolType(SYM_ResolveSymbolPath("g_nest"));
  const TypeRecord* head = SYM_SymbolType(SYM_ResolveSymbolPath("g_head"));
  ASSERT_NE(nest, nullptr);
  ASSERT_NE(head, nullptr);
  std::vector<std::string> out;
  const auto walk = [&out](const TypeRecord* type, const char* base, int depth, int pointerDepth, std::uint32_t flags) {
    out.clear();
    std::string path;
    VAR_ForEachLeaf(type, base, path, depth, pointerDepth, flags);
    EXPECT_EQ(path, "");
    return out;
  };
  using Paths = std::vector<std::string>;
  // Without a service nothing is called.
  EXPECT_EQ(walk(nest, "n", 4, 0, 0), Paths{});
  const VarLeafServiceScope service(VarLeafService{[&out](std::string_view t) { out.emplace_back(t); }, " /x"});
  // Depth 0: the variable itself; depth 1: its members whole.
  EXPECT_EQ(walk(nest, "n", 0, 0, kVarLeafArrays), (Paths{"n /x"}));
  EXPECT_EQ(walk(nest, "n", 1, 0, kVarLeafArrays),
            (Paths{"n.recs /x", "n.ptr /x", "n.named /x", "n.ai /x", "n.ac /x", "n.bits /x"}));
  EXPECT_EQ(walk(nest, "n", 2, 0, kVarLeafArrays),
            (Paths{"n.recs[0] /x", "n.recs[1] /x", "n.ptr /x", "n.named.x /x", "n.named.y /x", "n.ai /x", "n.ac /x",
                   "n.bits /x"}));
  // The pointer depth counts the pointers followed; the flag must allow it.
  EXPECT_EQ(walk(head, "h", 8, 2, 0), (Paths{"h /x"}));
  EXPECT_EQ(walk(head, "h", 1, 2, kVarLeafPointers), (Paths{"(*(h)).value /x", "(*(h)).next /x", "(*(h)).pos /x"}));
  EXPECT_EQ(walk(head, "h", 2, 2, kVarLeafPointers),
            (Paths{"(*(h)).value /x", "(*((*(h)).next)).value /x", "(*((*(h)).next)).next /x",
                   "(*((*(h)).next)).pos /x", "(*(h)).pos /x"}));
  // Texts longer than the limit are cut.
  const std::string longBase(kVarLeafTextMax, 'b');
  walk(nest, longBase.c_str(), 1, 0, 0);
  ASSERT_EQ(out.size(), 6u);
  for (const std::string& text : out) EXPECT_EQ(text, longBase);
}

// Errors of the callback end the walk.
TEST_F(VarPathTest, CallbackErrorsEndTheWalk) {
  int calls = 0;
  const auto throwing = [&calls](std::string_view) {
    ++calls;
    throw std::runtime_error("stop");
  };
  EXPECT_THROW(VAR_ForEachElement(SYM_ResolveSymbolPath("g_nest"), throwing, kVarEachMembers | kVarEachArrays),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  // The service is gone with the walk.
  std::string path;
  VAR_ForEachLeaf(SYM_SymbolType(SYM_ResolveSymbolPath("g_nest")), "n", path, 4, 0, 0);
  EXPECT_EQ(calls, 1);
}

// Variables without types, one inside the other, beside a function: the
// innermost variable that holds the address is named, with the offset.
// The variable column of the memory views: the element that starts at an
// address with its value, continuation marks inside elements, the bit
// fields of a byte, the alternatives of a union.
TEST_F(VarPathTest, ElementsPrintedForTheMemoryViews) {
  HllContext context;
  HLL_CurrentContext = &context;
  ASSERT_EQ(HLL_ExprContextInit(), 1);
  VAR_Formatter().attributes = &VAR_WindowAttributes;
  VAR_CurrentFormat = VAR_DefaultFormat;
  VAR_CurrentFormat.tree = 0;  // no tree cells in a text buffer
  struct Case {
    const char* expression;
    std::uint32_t plus;
    std::uint32_t unit;
    int result;
    const char* text;  // the start of what is printed
  } cases[] = {
      {"g_table[3].count", 0, 4, 1, "g_table[3].count = "},
      {"g_table[3].count", 1, 1, 0, " \x0a"},
      {"g_table[3].count", 3, 1, 0, " \x0c"},
      {"g_table[3].count", 2, 2, 0, " \x0c"},
      {"g_flags", 0, 1, 1, "g_flags.ready/busy"},
      {"g_union", 0, 4, 1, "g_union.word = 0 \x0a .parts.lo = 0"},
      // Inside the word, at the last byte of parts.lo, the start of bytes[1].
      {"g_union", 1, 1, 1, " \x0a \x0cg_union.bytes[1] = 0"},
      // A gap names the next member; the padding at the end nothing.
      {"g_gap", 1, 1, 0, " \x0a"},
      {"g_gap", 10, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expression) + "+" + std::to_string(c.plus));
    char printed[512] = {};
    WIN_OutputToBuffer(printed, sizeof printed - 1);
    const int result = VAR_PrintVariableAt(AddressValue{At(c.expression) + c.plus, 0}, c.unit);
    WIN_ResetOutput();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::string(printed).rfind(c.text, 0), 0u) << "[" << printed << "]";
  }
  // Past the variable's end: two blanks; no variable at all: nothing.
  const SymbolRecord* gap = SYM_ResolveSymbolPath("g_gap");
  ASSERT_NE(gap, nullptr);
  VarSymbolCopy copy = VAR_CopySymbolHead(gap);
  char printed[64] = {};
  WIN_OutputToBuffer(printed, sizeof printed - 1);
  EXPECT_EQ(VAR_PrintElementAt(copy, AddressValue{At("g_gap") + 0x100, 0}, 1), 0);
  EXPECT_EQ(VAR_PrintVariableAt(AddressValue{0x20000000, 0}, 1), 0);
  WIN_ResetOutput();
  EXPECT_STREQ(printed, "  ");
  HLL_ExprContextFree();
  HLL_CurrentContext = nullptr;
}

class VarPathSymbolsTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    symtest::AddVariable({0x2000, 0x20FF, "outer"});
    symtest::AddVariable({0x2010, 0x201F, "inner"});
    symtest::AddFunction(0x3000, 0x30FF, "f");
  }
  void TearDown() override {
    symtest::Clear();
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(VarPathSymbolsTest, VariablesInsideEachOther) {
  struct Case {
    std::uint32_t address;
    const char* name;
    std::uint32_t size;
    std::uint32_t offset;
  } cases[] = {
      {0x2000, "outer", 0, 0},
      {0x200F, "outer+0x0F", 0, 0xF},
      {0x2014, "inner+0x4", 0, 4},
      // Behind the inner variable, still in the outer one.
      {0x2050, "outer+0x50", 0, 0x50},
      {0x2100, "", 0, 0},
      {0x30FF, "f+0x0FF", 0x100, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    char buffer[64];
    const int n = VAR_NameAtAddress(buffer, sizeof buffer, 0, AddressValue{c.address, 0});
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.name);
    EXPECT_EQ(VAR_LastElementSize(), c.size);
    EXPECT_EQ(VAR_LastElementOffset(), c.offset);
    // No type: no element.
    EXPECT_EQ(VAR_ElementInfoAtAddress(AddressValue{c.address, 0}, nullptr, 0, nullptr, nullptr), 0);
  }
}

// Classes (tests/views/fixtures/varpath_cpp.cpp, a 32-bit host program):
// members reached through a base class, two bases side by side, a virtual
// base, the hidden virtual-table pointer.  The base entries carry their
// class names, so a member of a base reads "object.Base::member".
class VarPathClassTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + FixturePath("varpath_cpp.elf") + " /GCC3"), "") << Message();
    std::ifstream in(FixturePath("varpath_cpp.gdb.txt"));
    for (std::string line; std::getline(in, line);) {
      const std::size_t bar = line.find('|');
      if (bar != std::string::npos)
        gdb_[line.substr(0, bar)] = static_cast<std::uint32_t>(std::stoul(line.substr(bar + 1), nullptr, 16));
    }
    ASSERT_EQ(gdb_.size(), 14u);
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  std::uint32_t At(const std::string& expression) const {
    const auto it = gdb_.find(expression);
    EXPECT_NE(it, gdb_.end()) << expression;
    return it == gdb_.end() ? 0 : it->second;
  }
  std::map<std::string, std::uint32_t> gdb_;
};

TEST_F(VarPathClassTest, MembersThroughBaseClasses) {
  struct Case {
    const char* expression;
    std::uint32_t plus;
    const char* name;
    std::uint32_t size;
    std::uint32_t offset;
  } cases[] = {
      {"dev", 0, "dev.id", 4, 0},
      {"dev.regs.ctrl", 0, "dev.regs.Ctrl::ctrl", 4, 0},
      {"dev.regs.stat", 1, "dev.regs.Ctrl::stat+0x1", 4, 1},
      {"dev.regs.extra", 0, "dev.regs.extra", 4, 0},
      {"both.l", 0, "both.Left::l", 4, 0},
      {"both.r", 1, "both.Right::r+0x1", 2, 1},
      // Behind the second base: the gap goes to the next member.
      {"both", 6, "both.own", 4, 0},
      {"both.own", 0, "both.own", 4, 0},
      {"virt", 0, "virt._vptr.Virt", 4, 0},
      {"virt.v", 0, "virt.v", 4, 0},
      // The part of the virtual base: no element of the class's own layout.
      {"virt", 8, "virt+0x8", 0, 8},
      // The virtual-table pointer before the base: the entry that holds the
      // address is taken, not the first that ends behind it.
      {"poly", 0, "poly._vptr.Poly", 4, 0},
      {"poly.p", 0, "poly.Plain::p", 4, 0},
      {"poly.q", 2, "poly.q+0x2", 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expression) + "+" + std::to_string(c.plus));
    char buffer[256];
    const int n = VAR_NameAtAddress(buffer, sizeof buffer, 0, AddressValue{At(c.expression) + c.plus, 0});
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.name);
    EXPECT_EQ(VAR_LastElementSize(), c.size);
    EXPECT_EQ(VAR_LastElementOffset(), c.offset);
  }
  char path[256];
  std::uint32_t start = 0;
  ASSERT_EQ(VAR_ElementInfoAtAddress(AddressValue{At("dev.regs.stat") + 2, 0}, path, sizeof path, nullptr, &start), 1);
  EXPECT_STREQ(path, "dev.regs.Ctrl::stat");
  EXPECT_EQ(start, At("dev.regs.stat"));
  EXPECT_EQ(VAR_ElementInfoAtAddress(AddressValue{At("virt") + 8, 0}, path, sizeof path, nullptr, &start), 0);
  EXPECT_EQ(VAR_ElementInfoAtAddress(AddressValue{At("both") + 6, 0}, path, sizeof path, nullptr, &start), 0);
}

TEST_F(VarPathClassTest, LeafPathsThroughBaseClasses) {
  const auto walk = [](const char* name) {
    std::vector<std::string> out;
    VAR_ForEachElement(SYM_ResolveSymbolPath(name), [&out](std::string_view p) { out.emplace_back(p); },
                       kVarEachMembers);
    return out;
  };
  using Paths = std::vector<std::string>;
  EXPECT_EQ(walk("dev"), (Paths{"dev.id", "dev.regs.Ctrl::ctrl", "dev.regs.Ctrl::stat", "dev.regs.extra"}));
  EXPECT_EQ(walk("both"), (Paths{"both.Left::l", "both.Right::r", "both.own"}));
  EXPECT_EQ(walk("virt"), (Paths{"virt.VBase::vb", "virt.v"}));
  EXPECT_EQ(walk("poly"), (Paths{"poly.Plain::p", "poly.q"}));
  // Hidden members with the hidden option.
  const std::uint8_t hidden = VAR_CurrentFormat.hidden;
  VAR_CurrentFormat.hidden = 1;
  EXPECT_EQ(walk("virt"), (Paths{"virt.VBase::vb", "virt._vptr.Virt", "virt.v"}));
  VAR_CurrentFormat.hidden = hidden;
}

}  // namespace
