// Values of HLL expressions on a real program: symbols by location class
// and frame, string literals, host names, the target range of lvalues, the
// byte conversions of value nodes and the single-item evaluation walk.
// The program is tests/hll/fixtures/cn.elf (NIOS II C with DWARF, made by
// make_fixtures.sh) on the built-in simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/host/softfloat.h"
#include "core/zevfunc.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "hll/hll.h"
#include "hll/hllitem.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "hll/hlleval.h"
#include "emu/emustatus.h"
#include "symbols/symaddinfo.h"
#include "emu/map.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

// Runs the statements under the evaluator's trap; a failure shows the key.
#define ASSERT_NO_HLL_ERROR(...)              \
  do {                                        \
    const std::string key_ = KeyOf(__VA_ARGS__); \
    ASSERT_EQ(key_, "");                      \
  } while (0)

namespace {

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

class HllValueTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
  }
  void TearDown() override {
    // The register cache outlives the test: no stop position is left behind.
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    std::fill(regs, regs + kRegContextWords, 0u);
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }

  void LoadProgram(const std::string& options = "") {
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf") + options), "") << Message();
  }

  // The key that ended f ("" when it returned).
  static std::string KeyOf(const std::function<void()>& f) {
    if (HLL_Try(f)) return "";
    return HLL_PendingErrorKey ? HLL_PendingErrorKey : "?";
  }

  static const SymbolRecord* Symbol(const std::string& path) { return SYM_ResolveSymbolPath(path.c_str()); }

  // The current registers stopped at an address (the frame's program
  // counter), with a stack and frame pointer in the zero-filled memory.
  static void StopAt(std::uint32_t pc) {
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    regs[kRegWordPc] = pc;
    regs[kRegWordPp] = pc;
    regs[27] = 0x10010000;  // sp
    regs[28] = 0x10010040;  // fp
    regs[kRegWordSp] = 0x10010000;
    regs[kRegWordValid] = 1;
  }

  HllContext context_;
};

// ---- Symbol values ------------------------------------------------------------------------------

TEST_F(HllValueTest, StaticVariableIsTargetMemoryAtItsAddress) {
  LoadProgram();
  const SymbolRecord* s = Symbol("c_int");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->start, 0x10001CA0u);
  HllValue* v = nullptr;
  ASSERT_EQ(KeyOf([&] { v = HLL_SymbolValue(s, -1); }), "");
  EXPECT_EQ(v->kind, HllValueKind::TargetMemory);
  EXPECT_EQ(v->address.offset, 0x10001CA0u);
  EXPECT_EQ(v->address.access, s->access);
  EXPECT_EQ(v->size, 4);
  EXPECT_NE(v->refetch, 0);
  EXPECT_EQ(v->registerNumber, -1);
  // The bytes come from the target when they are used.
  std::int32_t value = 0;
  ASSERT_EQ(KeyOf([&] { value = HLL_ValueAsInt32(v); }), "");
  EXPECT_EQ(value, -100000);
  EXPECT_EQ(v->refetch, 0);
  EXPECT_NE(HllTargetAccessFlags & 2, 0u);

  // Its address as a pointer value.
  HllValue* p = nullptr;
  ASSERT_EQ(KeyOf([&] { p = HLL_SymbolAddress(s, -1, 4); }), "");
  EXPECT_EQ(p->kind, HllValueKind::Immediate);
  ASSERT_NE(p->type, nullptr);
  EXPECT_EQ(p->type->kind, 1);
  EXPECT_EQ(p->type->first, v->type);
  EXPECT_EQ(static_cast<std::uint32_t>(HLL_ValueAsInt32(p)), 0x10001CA4u);
}

TEST_F(HllValueTest, AddInfoOfTheSymbolGivesDisplayFlags) {
  LoadProgram();
  struct Case {
    const char* symbol;
    std::uint32_t kind;
    const char* typeName;
    std::uint8_t flags;
  } cases[] = {
      {"c_string", 1, nullptr, 0x08},         // ZSTRING
      {"c_int", 5, nullptr, 0x20},            // Scaled
      {"c_node1", 3, "struct point", 0x10},   // MostDerived of a type that exists
      {"c_node2", 3, "struct nothing", 0x00}, // ... and of one that does not
      {"c_char", 2, nullptr, 0x00},           // NSTRING is no flag of a variable
  };
  for (const Case& c : cases) {
    AddInfoEntry* e = SYM_AppendAddInfo(kAddInfoAttachSymbol | c.kind, c.symbol, nullptr);
    ASSERT_NE(e, nullptr);
    if (c.typeName) e->secondName = c.typeName;
  }
  SYM_RebuildAddInfoIndex();
  for (const Case& c : cases) {
    HllValue* v = nullptr;
    ASSERT_NO_HLL_ERROR([&] { v = HLL_SymbolValue(Symbol(c.symbol), -1); });
    EXPECT_EQ(v->displayFlags, c.flags) << c.symbol;
  }
  SYM_ResetAddInfo();
}

TEST_F(HllValueTest, FunctionCoversItsRange) {
  LoadProgram();
  const SymbolRecord* f = Symbol("locals");
  ASSERT_NE(f, nullptr);
  HllValue* v = nullptr;
  ASSERT_EQ(KeyOf([&] { v = HLL_SymbolValue(f, -1); }), "");
  EXPECT_EQ(v->kind, HllValueKind::TargetMemory);
  EXPECT_EQ(v->address.offset, 0x10000044u);
  EXPECT_EQ(v->size, 360);
  HllValue* p = nullptr;
  ASSERT_EQ(KeyOf([&] { p = HLL_SymbolAddress(f, -1, 0); }), "");
  EXPECT_EQ(static_cast<std::uint32_t>(HLL_ValueAsInt32(p)), 0x10000044u);
}

TEST_F(HllValueTest, ConstantSymbolIsImmediateAndNoLvalue) {
  LoadProgram(" /ENUMCONSTS");
  for (const auto& [name, expected] : std::vector<std::pair<std::string, std::int32_t>>{
           {"RUNNING", 4}, {"STOPPED", 5}, {"IDLE", 0}, {"FAILED", -1}}) {
    const SymbolRecord* s = Symbol(name);
    ASSERT_NE(s, nullptr) << name;
    ASSERT_EQ(s->flags & 0x70, 0) << name;
    HllValue* v = nullptr;
    ASSERT_EQ(KeyOf([&] { v = HLL_SymbolValue(s, -1); }), "") << name;
    EXPECT_EQ(v->kind, HllValueKind::Immediate) << name;
    EXPECT_EQ(v->refetch, 0) << name;
    EXPECT_EQ(HLL_ValueAsInt32(v), expected) << name;
    EXPECT_EQ(KeyOf([&] { HLL_SymbolAddress(s, -1, 0); }), "#hll_nolvalue") << name;
  }
}

TEST_F(HllValueTest, LocalInsideItsFrameIsFrameRelative) {
  LoadProgram();
  const SymbolRecord* f = Symbol("locals");
  const SymbolRecord* total = Symbol("\\\\cn\\cn\\locals\\total");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(total, nullptr) << SYM_PathResult().errorKey;
  ASSERT_EQ(total->flags & 0x70, 0x20);  // frame-relative
  const auto* local = static_cast<const LocalRecord*>(total);
  StopAt(local->codeStart);
  HllValue* v = nullptr;
  ASSERT_EQ(KeyOf([&] { v = HLL_SymbolValue(total, 0); }), "");
  EXPECT_EQ(v->kind, HllValueKind::TargetMemory);
  // The frame base is the call-frame address (register 82 of the set), at
  // the function's first instruction the stack pointer itself.
  EXPECT_EQ(total->access, 82u);
  const std::uint32_t base = EMU_RegisterContext(kRegCurrent)[27];
  EXPECT_EQ(v->address.offset, total->start + base);
  EXPECT_EQ(v->registerNumber, static_cast<std::int32_t>(total->access));
  EXPECT_EQ(v->frameLevel, 0);
}

TEST_F(HllValueTest, LocalOutsideItsFrameRaisesNoFrame) {
  LoadProgram();
  const SymbolRecord* total = Symbol("\\\\cn\\cn\\locals\\total");
  const SymbolRecord* main = Symbol("main");
  ASSERT_NE(total, nullptr);
  ASSERT_NE(main, nullptr);
  StopAt(main->start + 8);
  EXPECT_EQ(KeyOf([&] { HLL_SymbolValue(total, 0); }), "#hll_noframe");
  EXPECT_STREQ(HLL_ErrorName, "total");
  // A caller's frame is not reachable yet either.
  StopAt(static_cast<const LocalRecord*>(total)->codeStart);
  EXPECT_EQ(KeyOf([&] { HLL_SymbolValue(total, 1); }), "#hll_noframe");
  // Registers never read: the frame cannot be told.
  EMU_RegisterContext(kRegCurrent)[kRegWordValid] = 0;
  EXPECT_NE(KeyOf([&] { HLL_SymbolValue(total, 0); }), "");
}

TEST_F(HllValueTest, LocateByClass) {
  // Hand-made symbols of every location class against a snapshot.
  TypeRecord intType;
  intType.kind = 2;
  intType.size = 4;
  RegisterSnapshot snap;
  snap.words[5] = 0x1000;
  snap.words[80] = 0x200;
  snap.words[85] = 0x21000000;
  snap.words[86] = 1;
  std::int32_t validity[kSnapshotWords];
  std::fill(std::begin(validity), std::end(validity), -1);

  LocalRecord reg;
  reg.kind = kSymKindVariable;
  reg.flags = 0x14;
  reg.start = 7;
  reg.type = &intType;
  reg.codeStart = 0x100;
  reg.codeEnd = 0x300;
  LocalRecord rel = reg;
  rel.flags = 0xA4;  // a frame-relative parameter
  rel.start = static_cast<std::uint32_t>(-8);
  rel.access = 5;
  LocalRecord odd = reg;
  odd.flags = 0x30;

  ASSERT_NO_HLL_ERROR([&] {
    HllValue* v = HLL_NewValueOfType(&intType);
    HLL_LocateSymbol(&reg, v, &snap, nullptr, 0);
    EXPECT_EQ(v->kind, HllValueKind::Register);
    EXPECT_EQ(v->registerNumber, 7);
    EXPECT_EQ(v->address.access, 0x21000000u);
    EXPECT_NE(v->refetch, 0);

    v = HLL_NewValueOfType(&intType);
    HLL_LocateSymbol(&rel, v, &snap, validity, 0);
    EXPECT_EQ(v->kind, HllValueKind::TargetMemory);
    EXPECT_EQ(v->address.offset, 0x1000u - 8);
    EXPECT_EQ(v->registerNumber, 5);

    // The base register was not recovered: no contents.
    validity[5] = 0;
    v = HLL_NewValueOfType(&intType);
    HLL_LocateSymbol(&rel, v, &snap, validity, 0);
    EXPECT_EQ(v->status, 37);
    EXPECT_EQ(v->cacheLength, 0);
    EXPECT_EQ(v->refetch, 0);
    EXPECT_EQ(v->address.offset, 0u);
    EXPECT_EQ(v->address.access, 0u);
  });
  EXPECT_EQ(KeyOf([&] { HLL_LocateSymbol(&odd, HLL_NewValueOfType(&intType), &snap, nullptr, 0); }), "#hll_faterr");
}

TEST_F(HllValueTest, RegisterLocalsReadTheirRegisters) {
  TypeRecord shortType;
  shortType.kind = 2;
  shortType.size = 2;
  TypeRecord longLong;
  longLong.kind = 3;
  longLong.size = 8;
  LocalRecord reg;
  reg.kind = kSymKindVariable;
  reg.name = "r";
  reg.flags = 0x14;
  reg.start = 7;
  reg.type = &shortType;
  reg.codeStart = 0x10000100;
  reg.codeEnd = 0x10000200;
  StopAt(0x10000180);
  EMU_RegisterContext(kRegCurrent)[7] = 0x1234F678;
  EMU_RegisterContext(kRegCurrent)[8] = 0x00000009;
  ASSERT_NO_HLL_ERROR([&] {
    HllTargetAccessFlags = 0;
    HllValue* v = HLL_SymbolValue(&reg, 0);
    EXPECT_EQ(v->kind, HllValueKind::Register);
    EXPECT_EQ(HLL_ValueAsInt32(v), static_cast<std::int16_t>(0xF678));
    EXPECT_NE(HllTargetAccessFlags & 4, 0u);
    // A wider value goes on in the next register.
    reg.type = &longLong;
    v = HLL_SymbolValue(&reg, 0);
    EXPECT_EQ(HLL_ValueAsInt64(v), 0x000000091234F678);
  });
  // Outside its live range the register holds something else.
  StopAt(0x10000300);
  EXPECT_EQ(KeyOf([&] { HLL_SymbolValue(&reg, 0); }), "#hll_noframe");
  EXPECT_STREQ(HLL_ErrorName, "r");
}

// ---- Lookups ---------------------------------------------------------------------------------------

TEST_F(HllValueTest, GlobalLookupsIgnoreTheLocalScope) {
  LoadProgram(" /ENUMCONSTS");
  const SymbolRecord* total = Symbol("\\\\cn\\cn\\locals\\total");
  ASSERT_NE(total, nullptr);
  StopAt(static_cast<const LocalRecord*>(total)->codeStart);
  ASSERT_EQ(Symbol("total"), total);  // in scope for the plain lookup
  std::uint32_t scope = 0;
  EXPECT_EQ(HLL_LookupSymbolPath("total", &scope), nullptr);
  EXPECT_EQ(HLL_LookupSymbolPath("c_int", &scope), Symbol("c_int"));
  EXPECT_EQ(scope, 0xFFFFFFFFu);
  EXPECT_EQ(Symbol("total"), total);  // the scope is back

  // A root path names a module (or a line of it).
  const SymbolRecord* module = HLL_LookupRootSymbol("cn");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->kind, kSymKindModule);
  EXPECT_EQ(HLL_LookupRootSymbol("c_int"), nullptr);
  EXPECT_EQ(HLL_LookupInModule("c_int", "cn", &scope), Symbol("c_int"));
  EXPECT_EQ(HLL_LookupInModule("c_none", "cn", &scope), nullptr);

  // Enumerators of the type of c_state.
  const TypeRecord* state = HLL_SymbolType(Symbol("c_state"));
  ASSERT_NE(state, nullptr);
  ASSERT_NO_HLL_ERROR([&] {
    EXPECT_EQ(HLL_FindEnumerator(state, "RUNNING", 7), 4u);
    EXPECT_EQ(HLL_FindEnumerator(state, "FAILEDX", 6), 0xFFFFFFFFu);
  });
  EXPECT_EQ(KeyOf([&] { HLL_FindEnumerator(state, "PAUSED", 6); }), "#hll_nosenmem");
  EXPECT_STREQ(HLL_ErrorName, "PAUSED");
  // With a strip length names agree in their first characters.
  SYM_PathSettings().significantLength = 4;
  ASSERT_NO_HLL_ERROR([&] { EXPECT_EQ(HLL_FindEnumerator(state, "RUNNER", 6), 4u); });
  SYM_PathSettings().significantLength = 0;
  EXPECT_EQ(KeyOf([&] { HLL_FindEnumerator(state, "RUNNER", 6); }), "#hll_nosenmem");
}

// ---- Host names ------------------------------------------------------------------------------------

TEST_F(HllValueTest, FunctionNamesMatchTheirTableNames) {
  struct Case {
    const char* table;
    const char* name;
    bool match;
  } cases[] = {
      {"STRING.LEN", "STRING_LEN", true}, {"STRING.LEN", "STRING.LEN", true}, {"STRING.LEN", "STRING_LE", false},
      {"STRING.LEN", "STRING_LENX", false}, {"STRING.LEN", "XTRING_LEN", false}, {"OS.DIR", "OS_DIR", true},
      {"STRING_LEN", "STRING.LEN", false}, {"", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HLL_MatchFunctionName(c.table, c.name), c.match) << c.table << " " << c.name;
}

TEST_F(HllValueTest, HostNameStringLenIsTheScriptFunction) {
  LoadProgram();
  for (const char* name : {"\\STRING_LEN", "\\string_len", "STRING_LEN"}) {
    HllHostRecord* r = nullptr;
    ASSERT_EQ(KeyOf([&] { r = HLL_FindHostName(name); }), "") << name;
    ASSERT_NE(r, nullptr) << name;
    ASSERT_NE(r->row, nullptr);
    EXPECT_STREQ(r->row->name, "STRING.LEN");
    EXPECT_EQ(r->generation, 0u);
    ASSERT_NE(r->templateValue, nullptr);
    const TypeRecord* fn = r->templateValue->type;
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->kind, 11);
    const auto* result = static_cast<const TypeRecord*>(fn->first);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, HLL_BasicType(static_cast<int>(BasicType::LongLong)));  // of the current language
  }
  for (const char* name : {"\\STRING_LENGTH", "\\", "\\ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ"}) {
    HllHostRecord* r = nullptr;
    ASSERT_EQ(KeyOf([&] { r = HLL_FindHostName(name); }), "") << name;
    EXPECT_EQ(r, nullptr) << name;
  }
  // Result types: a float function gives double, a string function an
  // empty string constant.
  ASSERT_NO_HLL_ERROR([&] {
    HllHostRecord* lower = HLL_FindBuiltinFunction("\\STRING_LWR");
    ASSERT_NE(lower, nullptr);
    const auto* result = static_cast<const TypeRecord*>(lower->templateValue->type->first);
    EXPECT_EQ(result->kind, 29);
    EXPECT_EQ(result->size, 0u);
  });
}

HllHostRecord g_hostVariable;
HllHostRecord* FindTestVariable(const char* name) {
  return std::strcmp(name, "&v") == 0 || std::strcmp(name, "v") == 0 ? &g_hostVariable : nullptr;
}

TEST_F(HllValueTest, HostVariablesAreValidInTheirGeneration) {
  LoadProgram();
  const HllHostVariableFinder before = HLL_SetHostVariableFinder(&FindTestVariable);
  g_hostVariable.generation = SYM_SymbolGeneration();
  EXPECT_EQ(HLL_FindHostName("\\v"), &g_hostVariable);
  g_hostVariable.generation = SYM_SymbolGeneration() + 1;
  EXPECT_EQ(HLL_FindHostName("\\v"), nullptr);
  HLL_SetHostVariableFinder(before);
}

// ---- String literals -----------------------------------------------------------------------------

TEST_F(HllValueTest, StringLiteralModes) {
  LoadProgram();
  TypeRecord charType;
  charType.kind = 2;
  charType.size = 1;
  TypeDimension dimension;
  dimension.lower = 0;
  dimension.upper = 7;
  dimension.element = &charType;
  TypeRecord arrayType;
  arrayType.kind = 4;
  arrayType.size = 8;
  arrayType.first = &dimension;
  char data[8] = "abc";
  HllValue templ;
  templ.type = &arrayType;
  HllHostRecord host;
  host.templateValue = &templ;
  host.data = data;

  ASSERT_NO_HLL_ERROR([&] {
    // 0: a string constant in the node, escapes expanded.
    HllValue* v = HLL_StringLiteral("a\\tb", 4, nullptr, nullptr, 0);
    EXPECT_EQ(v->kind, HllValueKind::Immediate);
    ASSERT_EQ(v->type->kind, 29);
    EXPECT_EQ(v->size, 3);
    EXPECT_EQ(std::string(static_cast<const char*>(v->type->first)), "a\tb");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v->cache), 3), "a\tb");

    // 0 with an address: written to the target with its zero.
    const AddressValue at{0x10008000, 0};
    v = HLL_StringLiteral("xyz", 3, &at, nullptr, 0);
    EXPECT_EQ(v->type->kind, 1);
    EXPECT_EQ(static_cast<std::uint32_t>(HLL_ValueAsInt32(v)), 0x10008000u);

    // 1 and 5: the text that a pointer in the target points at.
    HllValue* pointer = HLL_SymbolValue(SYM_ResolveSymbolPath("c_strptr"), -1);
    EXPECT_EQ(HLL_ValueAsInt32(HLL_StringLiteral("pointer text", 12, nullptr, pointer, 1)), 1);
    EXPECT_EQ(HLL_ValueAsInt32(HLL_StringLiteral("pointer tex", 11, nullptr, pointer, 1)), 0);
    EXPECT_EQ(HLL_ValueAsInt32(HLL_StringLiteral("pointer text", 12, nullptr, pointer, 5)), 0);
    EXPECT_EQ(HLL_ValueAsInt32(HLL_StringLiteral("other", 5, nullptr, pointer, 5)), 1);
    // An array in the target stands for its address.
    HllValue* array = HLL_SymbolValue(SYM_ResolveSymbolPath("c_string"), -1);
    EXPECT_EQ(HLL_ValueAsInt32(HLL_StringLiteral("hello nios", 10, nullptr, array, 1)), 1);

    // 2, 3, 4: a host array.
    HllValue* hostValue = HLL_HostVariableValue(&host);
    EXPECT_EQ(hostValue->kind, HllValueKind::HostMemory);
    EXPECT_EQ(hostValue->host, &host);
    EXPECT_EQ(HLL_ValueAsInt32(HLL_StringLiteral("abc", 3, nullptr, hostValue, 3)), 1);
    EXPECT_EQ(HLL_ValueAsInt32(HLL_StringLiteral("abc", 3, nullptr, hostValue, 4)), 0);
    EXPECT_EQ(HLL_StringLiteral("a long text", 11, nullptr, hostValue, 2), hostValue);
    EXPECT_STREQ(data, "a long ");
    EXPECT_NE(hostValue->refetch, 0);
    EXPECT_EQ(HLL_ValueAsInt32(HLL_StringLiteral("a long ", 7, nullptr, hostValue, 3)), 1);
    // A literal longer than the array holds is unequal.
    EXPECT_EQ(HLL_ValueAsInt32(HLL_StringLiteral("a long t", 8, nullptr, hostValue, 3)), 0);
    EXPECT_EQ(HLL_ValueAsInt32(HLL_StringLiteral("a long t", 8, nullptr, hostValue, 4)), 1);
    // Fetching the host variable reads its data.
    HLL_ValueFetch(hostValue, 0, 0, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hostValue->cache)), "a long ");
  });
  EXPECT_EQ(Memory(0x10008000, 4), (std::vector<std::uint8_t>{'x', 'y', 'z', 0}));
}

// ---- The target range of an lvalue ----------------------------------------------------------------

TEST_F(HllValueTest, AddressRangeOfSliceAndObjects) {
  TypeRecord intType;
  intType.kind = 2;
  intType.size = 4;
  HllSliceInfo slice;
  slice.lower = 0;
  slice.upper = 9;
  slice.element = &intType;
  slice.first = 2;
  slice.last = 5;
  TypeRecord sliceType;
  sliceType.kind = 21;
  sliceType.size = 16;
  sliceType.first = &slice;

  AddressValue range{};
  std::int32_t size = 0;
  ASSERT_NO_HLL_ERROR([&] {
    HllValue* v = HLL_MakeLvalue(&sliceType, 0x10002000, 0x21000000);
    context_.result = v;
    size = HLL_ExprGetAddressRange(&range);
  });
  EXPECT_EQ(range.offset, 0x10002008u);
  EXPECT_EQ(range.access, 0x21000000u);
  EXPECT_EQ(size, 16);

  // A plain object: its address plus offset and its size; option E adds E:.
  HLL_SetFormatSource([] {
    HllFormatOptions o;
    o.e = true;
    return o;
  });
  ASSERT_NO_HLL_ERROR([&] {
    HllValue* v = HLL_MakeLvalue(&intType, 0x10002000, 0x21000000);
    v->offset = 12;
    context_.result = v;
    size = HLL_ExprGetAddressRange(&range);
  });
  HLL_SetFormatSource(nullptr);
  EXPECT_EQ(range.offset, 0x1000200Cu);
  EXPECT_EQ(range.access, 0xA1000000u);
  EXPECT_EQ(size, 4);

  // Anything but target memory is no lvalue.
  EXPECT_EQ(KeyOf([&] {
              context_.result = HLL_NewInteger(&intType, 1, 5);
              HLL_ExprGetAddressRange(&range);
            }),
            "#hll_nolvalue");
}

// ---- Value nodes ------------------------------------------------------------------------------------

TEST_F(HllValueTest, BytesToNumbers) {
  struct Case {
    std::uint8_t kind;
    std::uint32_t size;
    std::uint32_t count;
    std::vector<std::uint8_t> bytes;
    int littleEndian;
    std::int32_t expected;
  } cases[] = {
      {2, 3, 0, {0xFF, 0xFF, 0xFE}, 0, -2},              // signed 24 bits, big endian
      {3, 3, 0, {0xFF, 0xFF, 0xFE}, 0, 0xFFFFFE},        // unsigned 24 bits
      {2, 1, 0, {0x80}, 1, -128},
      {3, 1, 0, {0x80}, 1, 128},
      {2, 2, 0, {0x34, 0x12}, 1, 0x1234},
      {2, 2, 1, {0x34, 0x12}, 1, 0x3412},                // swapped storage
      {3, 4, 1, {0x04, 0x03, 0x02, 0x01}, 1, 0x03040102}, // swapped halves
      {2, 8, 0, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, -2},
      {2, 8, 0, {0, 0, 0, 0, 1, 0, 0, 0}, 1, 0},         // does not fit 32 bits
      {19, 1, 0, {1}, 1, 1},
      {30, 2, 0x0305, {0xE0, 0x00}, 1, 7},                // unsigned bit field: shift 5, width 3
      {8, 4, 1, {0x00, 0x00, 0x70, 0x40}, 1, 3},          // IEEE single 3.75
      {8, 8, 2, {0xC0, 0x93, 0x4A, 0, 0, 0, 0, 0}, 0, -1234},  // IEEE double, big endian
      // extended -1234.5: the 10-byte form padded to 12
      {8, 12, 0xA10D, {0, 0, 0, 0, 0, 0, 0x50, 0x9A, 0x09, 0xC0, 0, 0}, 1, -1234},
      // the 12-byte extended form with the exponent first, big endian
      {8, 12, 0xC104, {0xC0, 0x09, 0, 0, 0x9A, 0x50, 0, 0, 0, 0, 0, 0}, 0, -1234},
  };
  for (const Case& c : cases) {
    TypeRecord t;
    t.kind = c.kind;
    t.size = c.size;
    t.count = c.count;
    std::int32_t v = 0;
    ASSERT_NO_HLL_ERROR([&] { v = HLL_ValueToInt32(&t, c.bytes.data(), c.littleEndian); });
    EXPECT_EQ(v, c.expected) << int(c.kind) << " " << c.size;
  }

  // A 6-byte pointer on a big-endian target: offset in its last four bytes,
  // access word from its first two and the caller's high half.
  TypeRecord p6;
  p6.kind = 1;
  p6.size = 6;
  const std::uint8_t bytes[6] = {0x00, 0x07, 0x12, 0x34, 0x56, 0x78};
  AddressValue a{};
  ASSERT_NO_HLL_ERROR([&] { a = HLL_ValueToAddress(&p6, bytes, 0, 0x21000000); });
  EXPECT_EQ(a.offset, 0x12345678u);
  EXPECT_EQ(a.access, 0x21000007u);

  TypeRecord structType;
  structType.kind = 6;
  structType.size = 4;
  EXPECT_EQ(KeyOf([&] { HLL_ValueToInt32(&structType, bytes, 1); }), "#hll_nonumber");
}

TEST_F(HllValueTest, ExtendedRealsKeepEveryBit) {
  // 1 + 2^-63 needs the whole 64-bit mantissa of the extended formats.
  const SoftFloat one = MATH_IntToFloat(1);
  const SoftFloat x = MATH_FloatLdexp(-63, MATH_UInt64ToFloat(0x8000000000000001u));
  for (const std::uint32_t format : {0xC104u, 0xA10Du}) {
    for (const int le : {1, 0}) {
      TypeRecord t;
      t.kind = 8;
      t.size = (format >> 12) & 0xF;
      t.count = format;
      ASSERT_NO_HLL_ERROR([&] {
        HllValue* v = HLL_NewFloat(&t, le, x);
        const SoftFloat back = HLL_ValueToFloat(v);
        EXPECT_TRUE(MATH_FloatEqual(back, x)) << std::hex << format << " " << le;
        EXPECT_TRUE(MATH_FloatLess(one, back));
      });
    }
  }
}

TEST_F(HllValueTest, StoringIntegers) {
  TypeRecord t;
  t.kind = 2;
  ASSERT_NO_HLL_ERROR([&] {
    t.size = 6;
    HllValue* v = HLL_NewInteger(&t, 0, -1);
    EXPECT_EQ(std::vector<std::uint8_t>(v->cache, v->cache + 6),
              (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    t.size = 9;
    v = HLL_NewInteger(&t, 0, 0x01020304);
    EXPECT_EQ(std::vector<std::uint8_t>(v->cache, v->cache + 9),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 2, 3, 4}));
    t.size = 8;
    v = HLL_NewInteger64(&t, 1, 0x11223344, 0x55667788);
    EXPECT_EQ(HLL_ValueToInt64(&t, v->cache, 1), 0x5566778811223344);
  });
  t.size = 5;
  EXPECT_EQ(KeyOf([&] { HLL_NewInteger(&t, 1, 1); }), "#hll_nonumber");
  t.size = 4;
  t.first = nullptr;
  t.kind = 6;
  EXPECT_EQ(KeyOf([&] { HLL_NewInteger(&t, 1, 1); }), "#hll_nonumber");
  TypeRecord negative;
  negative.kind = 2;
  negative.size = 0x80000000u;
  EXPECT_EQ(KeyOf([&] { HLL_NewValue(&negative, 1); }), "#hll_negsized");
}

TEST_F(HllValueTest, LargeObjectsAreFetchedInWindows) {
  std::vector<std::uint8_t> bytes(200);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  Fill(0x10004000, bytes);
  TypeRecord big;
  big.kind = 6;
  big.size = 200;
  ASSERT_NO_HLL_ERROR([&] {
    HllValue* v = HLL_MakeLvalue(&big, 0x10004000, 0);
    HLL_ValueFetch(v, 0, 0, 0);
    EXPECT_EQ(v->cacheStart, 0);
    EXPECT_EQ(v->cacheLength, 128);
    EXPECT_EQ(v->cache[127], 127);
    // Bytes 150-157: word-wide memory is read from the word that holds 150.
    HLL_ValueFetch(v, 150, 8, 0);
    EXPECT_EQ(v->cacheStart, 148);
    EXPECT_EQ(v->cacheLength, 52);
    EXPECT_EQ(v->cache[150 - 148], 150);
    // An object at address 0:0 is never read.
    HllValue* none = HLL_MakeLvalue(&big, 0, 0);
    none->cache[0] = 0xAA;
    HLL_ValueFetch(none, 0, 0, 0);
    EXPECT_EQ(none->cache[0], 0xAA);
    EXPECT_NE(none->refetch, 0);
  });
}

TEST_F(HllValueTest, FailedReadsKeepWhatCouldBeRead) {
  // 64 bytes whose last 56 the memory map forbids: the first 8 are read,
  // the status is that of the whole read.
  std::vector<std::uint8_t> bytes(8, 0x5A);
  Fill(0x10006000, bytes);
  const AddressValue from{0x10006008, 0};
  const AddressValue to{0x1000603F, 0};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  TypeRecord big;
  big.kind = 6;
  big.size = 64;
  HllValue* v = nullptr;
  ASSERT_NO_HLL_ERROR([&] {
    v = HLL_MakeLvalue(&big, 0x10006000, 0);
    HLL_ValueFetch(v, 0, 0, 0);
  });
  EXPECT_EQ(v->status, 115);
  EXPECT_EQ(v->cacheStart, 0);
  EXPECT_EQ(v->cacheLength, 8);
  EXPECT_EQ(v->cache[7], 0x5A);
  EXPECT_EQ(v->refetch, 0);
  // Reads that must succeed raise the failure.
  std::uint8_t buffer[4];
  EXPECT_EQ(KeyOf([&] { HLL_ReadTargetMemoryOrFail(0x10006010, 0, buffer, 4, 0); }), EMU_StatusKey(115));
}

// ---- The single-item walk ---------------------------------------------------------------------------

// An item list in the arena of the current context.
HllItemList* Items(const std::vector<HllItemCell>& cells) {
  auto* list = static_cast<HllItemList*>(
      HLL_ArenaAlloc(static_cast<std::uint32_t>(sizeof(HllItemList) + cells.size() * sizeof(HllItemCell))));
  list->count = static_cast<std::uint32_t>(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) list->cells()[i] = cells[i];
  return list;
}
HllItemCell Pointer(const void* p) {
  HllItemCell c;
  HLL_SetCellPointer(c, p);
  return c;
}
HllItemCell Kind(std::uint32_t kind) { return HllItemCell{kind, 0, 0}; }

TEST_F(HllValueTest, WalkYieldsSingleItems) {
  LoadProgram();
  TypeRecord* intType = SYM_LoadedFileAt(0)->basicTypes[static_cast<int>(BasicType::Int)];
  const SymbolRecord* cInt = Symbol("c_int");
  ASSERT_NO_HLL_ERROR([&] {
    HllValue* v = HLL_EvalItems(Items({Kind(HLLITEM_INTCONST), Pointer(intType), {42, 0, 0}, Kind(HLLITEM_INTCONST)}));
    EXPECT_EQ(v->kind, HllValueKind::Immediate);
    EXPECT_EQ(HLL_ValueAsInt32(v), 42);

    HllItemCell symbol = Pointer(cInt);
    symbol.w2 = 0xFFFFFFFFu;
    v = HLL_EvalItems(Items({Kind(HLLITEM_SYMBOL), symbol, Kind(HLLITEM_SYMBOL)}));
    EXPECT_EQ(v->kind, HllValueKind::TargetMemory);
    EXPECT_EQ(HLL_ValueAsInt32(v), -100000);

    v = HLL_EvalItemsTypeOnly(Items({Kind(HLLITEM_SYMBOL), symbol, Kind(HLLITEM_SYMBOL)}));
    EXPECT_EQ(v->kind, HllValueKind::TargetMemory);
    EXPECT_EQ(v->status, 46);
    EXPECT_EQ(v->type, HLL_SymbolType(cInt));

    // "hi\n": 3 bytes in one cell, then the length cell.
    HllItemCell text{};
    text.w0 = 'h' | ('i' << 8) | ('\\' << 16) | ('n' << 24);
    v = HLL_EvalItems(Items({Kind(HLLITEM_STRING), text, {4, 0, 0}, Kind(HLLITEM_STRING)}));
    EXPECT_EQ(v->type->kind, 29);
    EXPECT_EQ(v->size, 3);

    v = HLL_EvalItems(Items({Kind(HLLITEM_TYPE), Pointer(intType), Kind(HLLITEM_TYPE)}));
    EXPECT_EQ(v->type, intType);
    EXPECT_EQ(v->cacheLength, 0);

    // An array stands for its first element as an rvalue.
    HllItemCell array = Pointer(Symbol("c_array"));
    v = HLL_EvalItemsRvalue(Items({Kind(HLLITEM_SYMBOL), array, Kind(HLLITEM_SYMBOL)}));
    EXPECT_EQ(v->type->kind, 1);
    EXPECT_EQ(static_cast<std::uint32_t>(HLL_ValueAsInt32(v)), Symbol("c_array")->start);
  });
  // An operator with its operand.
  ASSERT_NO_HLL_ERROR([&] {
    HllValue* v = HLL_EvalItems(Items({Kind(HLLITEM_NEG), Kind(HLLITEM_INTCONST), Pointer(intType), {1, 0, 0},
                                       Kind(HLLITEM_INTCONST)}));
    EXPECT_EQ(HLL_ValueAsInt32(v), -1);
  });
  // A damaged list is refused, not read past its end.
  EXPECT_EQ(KeyOf([&] { HLL_EvalItems(Items({Kind(HLLITEM_INTCONST), Pointer(intType)})); }), "#hll_faterr");
  EXPECT_EQ(KeyOf([&] { HLL_EvalItems(Items({Kind(HLLITEM_STRING), {0x41, 0, 0}, {99, 0, 0}, Kind(HLLITEM_STRING)})); }),
            "#hll_faterr");
}

}  // namespace

// ---- The entry points with the parser ----------------------------------------------------------------

namespace {

class HllEntryTest : public HllValueTest {
 protected:
  void SetText(const char* text) {
    std::strncpy(context_.text, text, sizeof context_.text - 1);
    context_.text[sizeof context_.text - 1] = 0;
  }
};

TEST_F(HllEntryTest, SingleItemExpressions) {
  LoadProgram(" /ENUMCONSTS");
  struct Case {
    const char* text;
    HllValueKind kind;
    std::int32_t value;
  } cases[] = {
      {"c_int", HllValueKind::TargetMemory, -100000},
      {"c_short", HllValueKind::TargetMemory, -1234},
      {"RUNNING", HllValueKind::Immediate, 4},
      {"42", HllValueKind::Immediate, 42},
      {"'A'", HllValueKind::Immediate, 'A'},
  };
  for (const Case& c : cases) {
    SetText(c.text);
    HllValue* v = nullptr;
    ASSERT_EQ(KeyOf([&] {
                HLL_ExprEval();
                v = context_.result;
              }),
              "")
        << c.text;
    EXPECT_EQ(v->kind, c.kind) << c.text;
    EXPECT_EQ(HLL_ValueAsInt32(v), c.value) << c.text;
  }

  // The address range of an lvalue, and none of a constant.
  SetText("c_string");
  AddressValue range{};
  std::int32_t size = 0;
  ASSERT_NO_HLL_ERROR([&] {
    HLL_ExprEval();
    size = HLL_ExprGetAddressRange(&range);
  });
  EXPECT_EQ(range.offset, Symbol("c_string")->start);
  EXPECT_EQ(size, 16);
  SetText("RUNNING");
  EXPECT_EQ(KeyOf([&] {
              HLL_ExprEval();
              HLL_ExprGetAddressRange(&range);
            }),
            "#hll_nolvalue");

  // The type of an expression without reading the target.
  SetText("c_double");
  HllValue* typed = nullptr;
  ASSERT_NO_HLL_ERROR([&] { typed = HLL_ExprEvalTypeOnly(); });
  EXPECT_EQ(typed->type, HLL_SymbolType(Symbol("c_double")));
  EXPECT_EQ(typed->cacheLength, 0);

  // A string constant, and a host name.
  SetText("\"ab\\tc\"");
  ASSERT_NO_HLL_ERROR([&] { HLL_ExprEval(); });
  ASSERT_EQ(context_.result->type->kind, 29);
  EXPECT_EQ(std::string(static_cast<const char*>(context_.result->type->first)), "ab\tc");

  // An operator over a variable.
  SetText("c_int+1");
  ASSERT_NO_HLL_ERROR([&] { HLL_ExprEval(); });
  EXPECT_EQ(HLL_ValueAsInt32(context_.result), -99999);
}

TEST_F(HllEntryTest, CachedEvaluationParsesOncePerSymbolState) {
  LoadProgram();
  SetText("42");
  auto evaluate = [&] {
    std::int32_t v = 0;
    EXPECT_EQ(KeyOf([&] {
                HLL_ExprEvalCached();
                v = HLL_ValueAsInt32(context_.result);
              }),
              "");
    return v;
  };
  EXPECT_EQ(evaluate(), 42);
  // The kept item list is evaluated again without a parse: a change made
  // to it shows.
  ASSERT_NE(context_.items, nullptr);
  ASSERT_EQ(context_.items->cells()[0].w0, HLLITEM_INTCONST);
  context_.items->cells()[2].w0 = 43;
  EXPECT_EQ(evaluate(), 43);
  EXPECT_EQ(evaluate(), 43);
  // A program load changes the symbol database: the text is parsed again.
  LoadProgram();
  EXPECT_EQ(evaluate(), 42);
}

}  // namespace

// ---- C++ scopes ---------------------------------------------------------------------------------------

namespace {

class HllScopeTest : public HllValueTest {
 protected:
  // Itanium names (GCC3), shown and looked up demangled.
  void LoadHost() {
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("host32.elf") + " /GCC3"), "") << Message();
    ASSERT_EQ(Run("sYmbol.DEMangle ON ON"), "") << Message();
  }
};

TEST_F(HllScopeTest, QualifiedNamesAndThis) {
  LoadHost();
  // A function by its qualified name; the qualified name of the variable
  // is that of its label in the symbol table, which has no value.
  HllValue* twice = nullptr;
  ASSERT_NO_HLL_ERROR([&] { twice = HLL_LookupQualifiedValue("ns::inner", "twice"); });
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->kind, HllValueKind::TargetMemory);
  EXPECT_EQ(twice->address.offset, 0x10001000u);
  HllValue* counter = nullptr;
  ASSERT_NO_HLL_ERROR([&] { counter = HLL_LookupQualifiedValue("ns::inner", "counter"); });
  EXPECT_EQ(counter, nullptr);

  TypeRecord* der = nullptr;
  ASSERT_NO_HLL_ERROR([&] { der = HLL_FindScopedType("ns", "Der"); });
  ASSERT_NE(der, nullptr);
  EXPECT_EQ(der->kind, 6);
  const SymbolRecord* f = nullptr;
  std::uint32_t scope = 0;
  ASSERT_NO_HLL_ERROR([&] { f = HLL_LookupScopedSymbol(der, "f", &scope); });
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->start, 0x10001202u);
  HllValue* none = nullptr;
  ASSERT_NO_HLL_ERROR([&] { none = HLL_LookupTypeScopedValue(der, "nothing"); });
  EXPECT_EQ(none, nullptr);

  // Inside the member function "this" is its first parameter.
  StopAt(f->start + 8);
  HllValue* self = nullptr;
  ASSERT_NO_HLL_ERROR([&] { self = HLL_ThisValue(); });
  ASSERT_NE(self->type, nullptr);
  EXPECT_EQ(self->type->kind, 1);
  // Outside any member function there is no object.
  StopAt(0x10001000);
  EXPECT_EQ(KeyOf([&] { HLL_ThisValue(); }), "#hll_faterr");
}

}  // namespace
