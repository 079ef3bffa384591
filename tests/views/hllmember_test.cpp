// Members, methods, virtual dispatch, virtual bases and pointers to members
// over the C++ fixture (tests/hll/fixtures/host32.elf, whose second part
// host32vb.cpp has a diamond of virtual bases, overloaded and static methods
// and pointers to member functions), and elements of packed arrays.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/host/softfloat.h"
#include "hll/demangle.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllitem.h"
#include "hll/hllmember.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symclass.h"
#include "symbols/symdemangle.h"
#include "symbols/sympath.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

namespace {

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

// The last target call the evaluator tried.  The fixture's code is not
// NIOS II code: the observer refuses the call after it has seen it.
struct SeenCall {
  bool made = false;
  std::uint32_t callee = 0;
  std::vector<std::uint32_t> arguments;  // as addresses or numbers
};
SeenCall g_call;

void Observe(HllValue* callee, std::int32_t count, HllValue** arguments) {
  g_call = SeenCall{};
  g_call.made = true;
  HLL_Try([&] {
    const TypeRecord* t = HLL_PlainType(callee->type);
    g_call.callee = t && t->kind == 1 ? HLL_ValueAsAddress(callee).offset
                                      : callee->address.offset + static_cast<std::uint32_t>(callee->offset);
    for (std::int32_t i = 0; i < count; ++i) {
      HllValue* a = HLL_PrepareOperand(arguments[i]);
      const TypeRecord* at = HLL_PlainType(a->type);
      g_call.arguments.push_back(at && at->kind == 1 ? HLL_ValueAsAddress(a).offset
                                                     : static_cast<std::uint32_t>(HLL_ValueAsInt32(a)));
    }
  });
  HLL_Throw("#hll_fcnoni");
}

class HllMemberTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
    HLL_SetAccessMode(kHllFullAccess);
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("host32.elf") + " /GCC3"), "") << Message();
    ASSERT_EQ(Run("sYmbol.DEMangle ON ON"), "") << Message();
    previous_ = HLL_SetCallObserver(Observe);
  }
  void TearDown() override {
    HLL_SetCallObserver(previous_);
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }

  static std::string KeyOf(const std::function<void()>& f) {
    if (HLL_Try(f)) return "";
    return HLL_PendingErrorKey ? HLL_PendingErrorKey : "?";
  }
  std::string Eval(const std::string& text) {
    std::strncpy(context_.text, text.c_str(), sizeof context_.text - 1);
    context_.text[sizeof context_.text - 1] = 0;
    g_call = SeenCall{};
    HllLastMethodSymbol = nullptr;
    HllLastVirtualTarget = nullptr;
    return KeyOf([] { HLL_ExprEval(); });
  }
  std::string EvalTypeOnly(const std::string& text) {
    std::strncpy(context_.text, text.c_str(), sizeof context_.text - 1);
    context_.text[sizeof context_.text - 1] = 0;
    return KeyOf([this] { typed_ = HLL_ExprEvalTypeOnly(); });
  }
  static std::uint32_t Address(const char* name) {
    const SymbolRecord* s = SYM_ResolveSymbolPath(name);
    EXPECT_NE(s, nullptr) << name;
    return s ? s->start : 0;
  }
  std::int64_t Value() {
    std::int64_t n = 0;
    EXPECT_TRUE(HLL_Try([&] { n = HLL_ValueAsInt64(context_.result); }));
    return n;
  }
  std::uint32_t Word(std::uint32_t address) const {
    const std::vector<std::uint8_t> b = Memory(address, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  std::uint32_t PointerValue() {
    std::uint32_t n = 0;
    EXPECT_TRUE(HLL_Try([&] { n = HLL_ValueAsAddress(context_.result).offset; }));
    return n;
  }

  HllContext context_;
  HllValue* typed_ = nullptr;
  HllCallObserver previous_ = nullptr;
};

// The address of a symbol of the fixture as nm lists it.
std::uint32_t NmAddress(const std::string& mangled) {
  static const std::map<std::string, std::uint32_t> table = [] {
    std::map<std::string, std::uint32_t> t;
    std::ifstream in(HllFixture("host32.nm.txt"));
    std::string line;
    while (std::getline(in, line))
      if (line.size() > 11) t[line.substr(11)] = static_cast<std::uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
    return t;
  }();
  const auto it = table.find(mangled);
  EXPECT_NE(it, table.end()) << mangled;
  return it == table.end() ? 0 : it->second;
}

// Data members through plain and virtual bases (the offset of a virtual
// base read from the object's virtual table), and qualified by bases.
TEST_F(HllMemberTest, DataMembersThroughVirtualBases) {
  const std::uint32_t diamond = NmAddress("gDiamond");
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"gDiamond.dd", 0x88},
      {"gDiamond.l", 0x66},
      {"gDiamond.r", 0x77},
      {"gDiamond.v", 0x55},                 // the virtual base, at offset 20
      {"gVLeft.v", 0x55},                   // the same base at another offset
      {"gVBasePtr->v", 0x55},
      {"gVRightPtr->v", 0x55},
      {"(*gVRightPtr).r", 0x77},
      {"gDiamond.VLeft::l", 0x66},
      {"gDiamond.VBase::v", 0x55},          // an indirect base
      {"gDiamond.VRight::VBase::v", 0x55},  // a chain of bases
      {"gNest.Outer::Inner::m", 0x31},      // a nested base named by its enclosing class
      {"gNest.Nest::n", 0x32},              // the class itself
      {"((VRight *)&gDiamond)->v", 0x55},
      {"(char *)(VRight *)&gDiamond - (char *)&gDiamond", 8},
      {"(char *)(VBase *)&gDiamond - (char *)&gDiamond", 20},
      {"(char *)(VBase *)&gVLeft - (char *)&gVLeft", 8},
      {"(int)(VBase *)(Diamond *)0", 0},    // a null pointer stays null
      {"gOver.total", 9},                   // a static member
      {"gOver.K", 5},                       // names without regard to case (also in the type walk)
      {"(&gVBasePtr)->v", 0x55},            // through a pointer to a pointer
      {"gVBasePtr.v", 0x55},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Eval(c.text), "") << c.text;
    EXPECT_EQ(Value(), c.value) << c.text;
  }
  ASSERT_EQ(Eval("&gDiamond.v"), "");
  EXPECT_EQ(PointerValue(), diamond + 24);  // past the base's table pointer
  ASSERT_EQ(Eval("gOver.total"), "");
  EXPECT_EQ(context_.result->address.offset, NmAddress("_ZN4Over5totalE"));
  // The offset is read only through a virtual table in the valid ranges;
  // otherwise the table's address stands for the base.
  static std::uint32_t asked = 0;
  const HllPointerValidator old = HLL_SetPointerValidator([](std::uint32_t p) {
    asked = p;
    return 0;
  });
  ASSERT_EQ(Eval("&gDiamond.v"), "");
  EXPECT_NE(PointerValue(), diamond + 24);
  // The slot in front of the virtual functions of the table of VRight (the
  // bases are searched from the last).
  EXPECT_EQ(asked, Word(diamond + 8) - 12);
  HLL_SetPointerValidator([](std::uint32_t) { return 1; });
  ASSERT_EQ(Eval("&gDiamond.v"), "");
  EXPECT_EQ(PointerValue(), diamond + 24);
  HLL_SetPointerValidator(old);
}

// Method calls reach the target call with the function that the overload
// choice or the virtual table gives and with "this" first.
TEST_F(HllMemberTest, MethodCallsChooseTheirFunctionAndObject) {
  const std::uint32_t diamond = NmAddress("gDiamond"), over = NmAddress("gOver");
  struct Case {
    const char* text;
    std::string function;  // mangled name of the callee
    std::vector<std::uint32_t> arguments;
  } cases[] = {
      {"gOver.pick(1)", "_ZN4Over4pickEi", {over, 1}},
      {"gOver.pick('c')", "_ZN4Over4pickEc", {over, 'c'}},
      {"gOver.pick(gShort, 2L)", "_ZN4Over4pickEsl", {over, 4, 2}},
      {"(&gOver)->pick(7)", "_ZN4Over4pickEi", {over, 7}},
      {"gOver.count(3)", "_ZN4Over5countEi", {3}},                  // static: no object
      {"gDiamond.vf()", "_ZN7Diamond2vfEv", {diamond}},             // the final overrider
      {"gDiamond.vg(1)", "_ZN6VRight2vgEi", {diamond + 8, 1}},      // in a base at offset 8
      {"gDiamond.VLeft::vf()", "_ZN5VLeft2vfEv", {diamond}},        // qualified: that class's own
      {"gVBasePtr->VBase::vf()", "_ZN5VBase2vfEv", {diamond + 20}},
      {"gVLeft.vf()", "_ZN5VLeft2vfEv", {NmAddress("gVLeft")}},
      {"gVRightPtr->vg(3)", "_ZN6VRight2vgEi", {diamond + 8, 3}},
      {"gVBasePtr->vf()", "_ZTv0_n12_N7Diamond2vfEv", {diamond + 20}},  // the table's thunk
      {"(gOver.*gPmfPick)(3)", "_ZN4Over4pickEi", {over, 3}},
      {"(gDiamond.*gPmfVf)()", "_ZTv0_n12_N7Diamond2vfEv", {diamond + 20}},
      {"(gDiamond.*gPmfVg)(4)", "_ZN6VRight2vgEi", {diamond + 8, 4}},
      {"((&gDiamond)->*gPmfVg)(5)", "_ZN6VRight2vgEi", {diamond + 8, 5}},
      {"(gDiamond.*(&VBase::vf))()", "_ZTv0_n12_N7Diamond2vfEv", {diamond + 20}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Eval(c.text), "#hll_fcnoni") << c.text;
    ASSERT_TRUE(g_call.made) << c.text;
    EXPECT_EQ(g_call.callee, NmAddress(c.function)) << c.text;
    EXPECT_EQ(g_call.arguments, c.arguments) << c.text;
  }
  // The method's symbol and the virtual table's entry are kept.
  ASSERT_EQ(Eval("gOver.pick('c')"), "#hll_fcnoni");
  ASSERT_NE(HllLastMethodSymbol, nullptr);
  EXPECT_EQ(HllLastMethodSymbol->start, NmAddress("_ZN4Over4pickEc"));
  EXPECT_EQ(HllLastVirtualTarget, nullptr);
  ASSERT_EQ(Eval("gDiamond.vg(1)"), "#hll_fcnoni");
  ASSERT_NE(HllLastVirtualTarget, nullptr);
  EXPECT_EQ(HLL_ValueAsAddress(HllLastVirtualTarget).offset, NmAddress("_ZN6VRight2vgEi"));
  // Without a call the method is its function (a virtual one read from the
  // table as a function pointer).
  ASSERT_EQ(Eval("gDiamond.vf"), "");
  EXPECT_EQ(context_.result->type->kind, 1);
  EXPECT_EQ(PointerValue(), NmAddress("_ZN7Diamond2vfEv"));
  EXPECT_FALSE(g_call.made);
  // A call without arguments at the end of the expression.
  ASSERT_EQ(Eval("main()"), "#hll_fcnoni");
  EXPECT_EQ(g_call.callee, NmAddress("main"));
  EXPECT_TRUE(g_call.arguments.empty());
  // Skipped, nothing is called; the type walk gives the result type.
  ASSERT_EQ(Eval("0 && gDiamond.vf()"), "");
  EXPECT_FALSE(g_call.made);
  for (const char* text : {"gOver.pick(1)", "gDiamond.vg(2)", "(gOver.*gPmfPick)(3)", "gVBasePtr->vf()", "gOver.K"}) {
    ASSERT_EQ(EvalTypeOnly(text), "") << text;
    EXPECT_EQ(typed_->type->kind, 2) << text;
    EXPECT_EQ(typed_->type->size, 4u) << text;
  }
}

TEST_F(HllMemberTest, PointersToMembers) {
  struct Case {
    const char* text;
    std::int64_t value;
    int kind;
    std::uint32_t size;
  } cases[] = {
      {"&Diamond::dd", 16, 25, 4},
      {"gPmdDd", 16, 25, 4},
      {"gDiamond.*gPmdDd", 0x88, 2, 4},
      {"(&gDiamond)->*gPmdDd", 0x88, 2, 4},
      {"gPmfVf", 1, 26, 8},                 // a virtual function: its table offset plus one
      {"&VBase::vf", 1, 26, 8},
      {"&VRight::vg", 1, 26, 8},
      {"gPmfVg", 0x800000001LL, 26, 8},    // with the this-adjustment of VRight in Diamond
      {"sizeof(gPmfPick)", 8, 2, 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Eval(c.text), "") << c.text;
    EXPECT_EQ(Value(), c.value) << c.text;
    EXPECT_EQ(HLL_PlainType(context_.result->type)->kind, c.kind) << c.text;
    EXPECT_EQ(HLL_PlainType(context_.result->type)->size, c.size) << c.text;
  }
  ASSERT_EQ(Eval("gPmfPick"), "");
  EXPECT_EQ(static_cast<std::uint32_t>(Value()), NmAddress("_ZN4Over4pickEi"));
  // A member of a base, taken as a member of the class the pointer is for.
  ASSERT_EQ(Eval("gPmdDd = &VRight::r"), "");
  EXPECT_EQ(Value(), 12);
  ASSERT_EQ(Eval("gDiamond.*gPmdDd"), "");
  EXPECT_EQ(Value(), 0x77);
}

// Every layout of pointers to member functions and data members, written
// and read back.
TEST_F(HllMemberTest, MemberPointerEncodings) {
  TypeRecord* function = HLL_NewFunctionType(HLL_BasicType(static_cast<int>(BasicType::Int)));
  TypeRecord* cls = HLL_LookupType("Over", true);
  struct Case {
    int layout;
    std::uint32_t size;
    std::int32_t index;
    std::uint32_t address;
    std::int32_t adjust;
    std::int32_t vbase;
  } cases[] = {
      {0, 8, 3, 0, 4, 0},  {0, 8, -1, 0x10001620, -8, 0}, {0, 4, -1, 0x10001620, 0, 0},
      {1, 4, -1, 0x10001634, 0, 0}, {2, 8, -1, 0x10001620, 12, 0}, {2, 8, 5, 0, 8, 0},
      {3, 12, -1, 0x10001620, 4, 16}, {3, 12, 2, 0, 0, -12},
  };
  for (const Case& c : cases) {
    TypeRecord* t = HLL_NewMethodPointerTypeSized(function, cls);
    t->flags = static_cast<std::uint8_t>(c.layout << 3);
    t->size = c.size;
    HllValue* v = nullptr;
    ASSERT_TRUE(HLL_Try([&] { v = HLL_MakeMethodPointer(t, c.index, c.address, c.adjust, c.vbase); }));
    std::uint32_t address = 0;
    std::int32_t adjust = 0, vbase = 0;
    const std::int32_t index = HLL_BytesToMethodPointer(t, v->cache, &address, &adjust, &vbase, v->littleEndian);
    EXPECT_EQ(index, c.index) << c.layout << " " << c.size;
    EXPECT_EQ(address, c.address) << c.layout;
    EXPECT_EQ(adjust, c.adjust) << c.layout;
    EXPECT_EQ(vbase, c.vbase) << c.layout;
  }
  TypeRecord* pair = HLL_NewMemberPointerType(HLL_BasicType(static_cast<int>(BasicType::Int)), cls);
  pair->flags = 0x10;
  pair->size = 8;
  HllValue* v = nullptr;
  ASSERT_TRUE(HLL_Try([&] { v = HLL_MakeMemberPointer(pair, 12, 5); }));
  std::int32_t second = 0;
  EXPECT_EQ(HLL_ValueAsMemberPointer(v, &second), 12);
  EXPECT_EQ(second, 5);
}

// The keys of the member operations, from expressions and from damaged
// class records.
TEST_F(HllMemberTest, ErrorKeys) {
  struct Case {
    const char* text;
    const char* key;
    const char* name;
  } cases[] = {
      {"gColour.x", "#hll_smnotstr", "x"},
      {"gShort.pick(1)", "#hll_smnotstr", "pick"},
      {"(&gColour)->x", "#hll_smnotstrp", "x"},
      {"gOver.nothing", "#hll_nomember", "nothing"},
      {"gOver.nothing(1)", "#hll_nofield", "nothing"},
      {"gDiamond.Other::o", "#hll_nosuchbase", "Other"},
      {"&Over::nothing", "#hll_nofield", "nothing"},
      {"(gDiamond.*gPmdDd)()", "#hll_fcnoni", ""},  // a data member is called through its value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.text), c.key) << c.text;
    if (*c.name) {
      EXPECT_EQ(std::string(HLL_ErrorName), c.name) << c.text;
    }
  }

  TypeRecord* over = HLL_LookupType("Over", true);
  TypeRecord* diamond = HLL_LookupType("Diamond", true);
  HllValue* object = nullptr;
  ASSERT_EQ(KeyOf([&] { object = HLL_MakeLvalue(over, NmAddress("gOver"), 0); }), "");
  // A destructor name of another class.
  EXPECT_EQ(KeyOf([&] { EXPECT_TRUE(HLL_IsDestructorName("~Over", over)); }), "");
  EXPECT_EQ(KeyOf([&] { EXPECT_FALSE(HLL_IsDestructorName("pick", over)); }), "");
  EXPECT_EQ(KeyOf([&] { HLL_IsDestructorName("~Other", over); }), "#hll_invdstr");
  // &Class::name of a type that is no class.
  EXPECT_EQ(KeyOf([&] { HLL_MemberPointerConstant(HLL_BasicType(static_cast<int>(BasicType::Int)), nullptr, "x"); }),
            "#hll_notclass");
  // A virtual method of a class without a virtual-table pointer.
  MethodEntry ghost;
  ghost.name = "ghost";
  ghost.nameLength = 5;
  ghost.access = 0x04;
  EXPECT_EQ(KeyOf([&] { HllValue* o = object; HLL_VirtualMethodValue(&o, &ghost, 0, over); }), "#hll_novptr");
  EXPECT_EQ(std::string(HLL_ErrorName), "Over");
  // A method whose function the program lacks.
  ghost.access = 0;
  EXPECT_EQ(KeyOf([&] { HLL_MethodValue(over, &ghost, 0); }), "#hll_methnfd");
  EXPECT_EQ(std::string(HLL_ErrorName), "Over::ghost");
  // Pointers to member functions: none, and a virtual index no method has.
  EXPECT_EQ(KeyOf([&] { HllValue* p = object; HLL_MethodPointerTarget(object, &p); }), "#hll_notptm");
  TypeRecord* gnu = HLL_NewMethodPointerTypeSized(HLL_NewFunctionType(HLL_BasicType(static_cast<int>(BasicType::Int))),
                                                   diamond);
  HllValue* pmf = nullptr;
  ASSERT_EQ(KeyOf([&] { pmf = HLL_MakeMethodPointer(gnu, 7, 0, 0, 0); }), "");
  HllValue* self = nullptr;
  ASSERT_EQ(KeyOf([&] { self = HLL_MakeAddressValue(HLL_NewPointerType(diamond), 1, AddressValue{NmAddress("gDiamond"), 0}, -1); }), "");
  EXPECT_EQ(KeyOf([&] { HllValue* p = self; HLL_MethodPointerTarget(pmf, &p); }), "#hll_virtnfd");
  // A member index past the members.
  EXPECT_EQ(KeyOf([&] { HLL_MemberValue(object, 0, 99, over); }), "#hll_faterr");
  EXPECT_EQ(KeyOf([&] { HLL_StaticMemberValue(over, 99); }), "#hll_faterr");
}

// Class records that a damaged file could give: a static member without
// storage, a base that is its own base, more bases than members.
TEST_F(HllMemberTest, DamagedClassRecordsRaiseKeys) {
  struct Block {
    ClassHeader header;
    TypeMember members[3];
  };
  auto* block = HLL_ArenaNew<Block>();
  auto* loop = HLL_ArenaNew<TypeRecord>();
  loop->name = "Loop";
  loop->nameLength = 4;
  loop->kind = 6;
  loop->flags = kTypeFlagClassHeader;
  loop->first = block->members;
  loop->count = 3;
  loop->size = 8;
  block->header.baseCount = 1;
  block->members[0].name = "Loop";
  block->members[0].nameLength = 4;
  block->members[0].type = loop;  // its own base
  block->members[1].name = "a";
  block->members[1].nameLength = 1;
  block->members[1].type = HLL_BasicType(static_cast<int>(BasicType::Int));
  block->members[1].bitPosition = 0;
  block->members[2].name = "s";
  block->members[2].nameLength = 1;
  block->members[2].access = kMemberStatic;
  block->members[2].bitSize = 3;  // declared only: no storage
  block->members[2].type = HLL_BasicType(static_cast<int>(BasicType::Int));
  HllValue* o = nullptr;
  ASSERT_EQ(KeyOf([&] { o = HLL_MakeLvalue(loop, NmAddress("gOver"), 0); }), "");
  EXPECT_EQ(KeyOf([&] { HLL_FindField("a", o, 0, loop, 0); }), "");
  EXPECT_EQ(KeyOf([&] { HLL_FindField("zz", o, 0, loop, 0); }), "#hll_faterr");
  EXPECT_EQ(KeyOf([&] { HLL_FindBaseByName("Other", o, 0, loop); }), "#hll_faterr");
  EXPECT_EQ(KeyOf([&] { HLL_FindVptrClass(loop); }), "#hll_faterr");
  EXPECT_EQ(KeyOf([&] { HLL_FindField("s", o, 0, loop, 0); }), "#hll_smemnfd");
  EXPECT_EQ(std::string(HLL_ErrorName), "s");
  block->header.baseCount = 9;
  EXPECT_EQ(KeyOf([&] { HLL_FindField("a", o, 0, loop, 0); }), "#hll_faterr");
}

// Elements of a packed array are bit fields of its element width, read
// across byte borders; an index past its bits raises "#hll_aidxovf".
TEST_F(HllMemberTest, PackedArrayElements) {
  TypeRecord* uint = HLL_BasicType(static_cast<int>(BasicType::UnsignedInt));
  TypeRecord* sint = HLL_BasicType(static_cast<int>(BasicType::Int));
  for (TypeRecord* element : {uint, sint}) {
    auto* dim = HLL_ArenaNew<BitArrayDimension>();
    dim->lower = 0;
    dim->upper = 9;
    dim->element = element;
    dim->bitWidth = 3;
    auto* packed = HLL_ArenaNew<TypeRecord>();
    packed->kind = 27;
    packed->first = dim;
    packed->size = 4;
    HllValue* a = nullptr;
    ASSERT_EQ(KeyOf([&] { a = HLL_NewValue(packed, 1); }), "");
    a->cache[0] = 0xD5;  // 11 010 101
    a->cache[1] = 0x01;
    const bool isSigned = element == sint;
    const std::int64_t expected[] = {isSigned ? -3 : 5, 2, isSigned ? -1 : 7};
    for (int i = 0; i < 3; ++i) {
      HllValue* e = nullptr;
      ASSERT_EQ(KeyOf([&] { e = HLL_Index(a, HLL_MakeInteger(sint, i), 0); }), "") << i;
      EXPECT_EQ(HLL_ValueAsInt64(e), expected[i]) << i;
      EXPECT_EQ(e->offset, (3 * i) / 8) << i;
      EXPECT_EQ(e->bitPosition, (3 * i) % 8) << i;
      EXPECT_EQ(e->bitWidth, 3) << i;
    }
    EXPECT_EQ(KeyOf([&] { HLL_Index(a, HLL_MakeInteger(sint, 9), 0); }), "");
    EXPECT_EQ(KeyOf([&] { HLL_Index(a, HLL_MakeInteger(sint, 10), 0); }), "#hll_aidxovf");
    EXPECT_EQ(KeyOf([&] { HLL_Index(a, HLL_MakeInteger(sint, -1), 0); }), "#hll_aidxovf");
  }
}

// A class record as a loader with linkage names leaves it: the overload is
// the method that the arguments convert to best; a hidden member of a base
// is not found from the derived class.
TEST_F(HllMemberTest, OverloadsByLinkageNamesAndHiddenMembers) {
  struct Block {
    ClassHeader header;
    TypeMember members[2];
  };
  TypeRecord* sint = HLL_BasicType(static_cast<int>(BasicType::Int));
  auto* methods = HLL_ArenaNew<std::array<MethodEntry, 3>>();
  const char* linkage[] = {"_ZN4Over4pickEi", "_ZN4Over4pickEc", "_ZN4Over4pickEsl"};
  for (int i = 0; i < 3; ++i) {
    (*methods)[i].name = "pick";
    (*methods)[i].nameLength = 4;
    (*methods)[i].linkageName = linkage[i];
    (*methods)[i].linkageNameLength = static_cast<std::uint16_t>(std::strlen(linkage[i]));
  }
  auto* baseBlock = HLL_ArenaNew<Block>();
  auto* base = HLL_ArenaNew<TypeRecord>();
  base->name = "Hidden";
  base->nameLength = 6;
  base->kind = 6;
  base->flags = kTypeFlagClassHeader;
  base->first = baseBlock->members;
  base->count = 1;
  base->size = 4;
  baseBlock->members[0].name = "h";
  baseBlock->members[0].nameLength = 1;
  baseBlock->members[0].access = kMemberHidden;
  baseBlock->members[0].type = sint;
  auto* block = HLL_ArenaNew<Block>();
  auto* cls = HLL_ArenaNew<TypeRecord>();
  cls->name = "Over";
  cls->nameLength = 4;
  cls->kind = 6;
  cls->flags = kTypeFlagClassHeader;
  cls->first = block->members;
  cls->count = 2;
  cls->size = 8;
  block->header.baseCount = 1;
  block->header.methodCount = 3;
  block->header.methods = methods->data();
  block->members[0].name = "Hidden";
  block->members[0].nameLength = 6;
  block->members[0].type = base;
  block->members[1].name = "k";
  block->members[1].nameLength = 1;
  block->members[1].bitPosition = 32;
  block->members[1].type = sint;

  HllValue* o = nullptr;
  ASSERT_EQ(KeyOf([&] { o = HLL_MakeLvalue(cls, NmAddress("gOver"), 0); }), "");
  const auto basic = [](BasicType b) { return HLL_BasicType(static_cast<int>(b)); };
  HllValue* c = nullptr;
  HllValue* one = nullptr;
  HllValue* shortFour = nullptr;
  HllValue* longTwo = nullptr;
  HllValue* real = nullptr;
  ASSERT_EQ(KeyOf([&] {
              c = HLL_MakeInteger(basic(BasicType::Char), 'c');
              one = HLL_MakeInteger(basic(BasicType::Int), 1);
              shortFour = HLL_MakeInteger(basic(BasicType::Short), 4);
              longTwo = HLL_MakeInteger(basic(BasicType::Long), 2);
              real = HLL_MakeFloat(basic(BasicType::Double), MATH_Int64ToFloat(3));
            }),
            "");
  struct Case {
    std::vector<HllValue*> arguments;
    bool call;
    const char* chosen;
  } cases[] = {
      {{c}, true, "_ZN4Over4pickEc"},
      {{one}, true, "_ZN4Over4pickEi"},
      {{shortFour, longTwo}, true, "_ZN4Over4pickEsl"},
      {{shortFour}, true, "_ZN4Over4pickEi"},  // promoted to int before converted to char
      {{}, false, "_ZN4Over4pickEsl"},         // no argument list: the last of the table
  };
  for (Case& k : cases) {
    HllValue* self = o;
    HllValue* r = nullptr;
    bool isStatic = false, isMethod = false;
    ASSERT_EQ(KeyOf([&] {
                r = HLL_SelectMember(&self, k.call ? k.arguments.data() : nullptr,
                                     static_cast<std::int32_t>(k.arguments.size()), "pick", &isStatic, "#hll_smnotstr",
                                     &isMethod);
              }),
              "")
        << k.chosen;
    EXPECT_TRUE(isMethod);
    EXPECT_EQ(r->address.offset, NmAddress(k.chosen)) << k.arguments.size();
  }
  // A double converts to int and to char alike: neither is chosen.
  {
    HllValue* self = o;
    HllValue* arguments[] = {real};
    bool isStatic = false;
    EXPECT_EQ(KeyOf([&] { HLL_SelectMember(&self, arguments, 1, "pick", &isStatic, "#hll_smnotstr"); }),
              "#hll_ovlamb");
    EXPECT_STREQ(HLL_ErrorName, "Over::pick");
  }
  // Without linkage names: the functions named by the class and the method.
  for (MethodEntry& e : *methods) e.linkageNameLength = 0;
  for (Case& k : cases) {
    if (k.arguments.empty() || k.arguments[0] == real) continue;
    HllValue* self = o;
    HllValue* r = nullptr;
    bool isStatic = false;
    ASSERT_EQ(KeyOf([&] {
                r = HLL_SelectMember(&self, k.arguments.data(), static_cast<std::int32_t>(k.arguments.size()), "pick",
                                     &isStatic, "#hll_smnotstr");
              }),
              "")
        << k.chosen;
    EXPECT_EQ(r->address.offset, NmAddress(k.chosen)) << k.arguments.size();
  }
  // The base's hidden member: not from the derived class, but from the base itself.
  EXPECT_EQ(KeyOf([&] { HllValue* self = o; HLL_SelectMember(&self, nullptr, 0, "h", nullptr, "#hll_smnotstr"); }),
            "#hll_nomember");
  HllValue* found = nullptr;
  EXPECT_EQ(KeyOf([&] { found = HLL_FindField("h", o, 0, base, 0); }), "");
  EXPECT_NE(found, nullptr);
  ASSERT_EQ(KeyOf([&] { found = HLL_FindField("k", o, 0, cls, 0); }), "");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->offset, 4);
}

}  // namespace
