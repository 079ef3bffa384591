// The value formatter over real programs: the globals of
// tests/hll/fixtures/cn.elf (NIOS II C) and host32.elf (32-bit C++) in the
// simulator's memory, evaluated and formatted as the variable views do it:
// numbers in their forms, enumerations, bit fields, floats, pointers,
// strings, arrays, structures, classes with bases, error texts in place,
// tree markers, change marks, and the services for other views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symaddinfo.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "emu/map.h"
#include "trace/items/columns.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/varprim.h"
#include "window/winout.h"

namespace {

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }
std::string ViewsFixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name;
}

constexpr int kWidth = 200;

// The character of a cell as text: the glyph cells as ASCII stand-ins.
char Glyph(std::uint32_t cell) {
  const auto c = static_cast<std::uint8_t>(cell);
  switch (c) {
    case 0: return ' ';
    case 0x1B: return '|';   // form separator
    case 0x05: return '-';   // pointer arrow
    case 0x01: return '>';
    case 0x1D: return '~';   // cut
    case 0x06: return '^';   // access at the start of a wider element
    case 0x0A: return '%';   // access inside an element
    case 0x0C: return '#';   // not all bytes there
    default: return static_cast<char>(c);
  }
}

class VarFmtTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
    HLL_SetAccessMode(kHllFullAccess);
    saved_ = VAR_CurrentFormat;
    Load("cn.elf", "");
  }
  void TearDown() override {
    VAR_CurrentFormat = saved_;
    VAR_Formatter() = VarFormatterState{};
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    std::fill(regs, regs + kRegContextWords, 0u);
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_Init();
    LoadTest::TearDown();
  }
  void Load(const std::string& name, const std::string& options) {
    SYM_Init();
    const std::string path = name.rfind("var", 0) == 0 ? ViewsFixture(name) : HllFixture(name);
    ASSERT_EQ(Run("Data.LOAD.Elf " + path + options), "") << Message();
  }

  // A clean format with the options set by the test.
  static void Format(const std::function<void(VarFormat&)>& set) {
    VarFormat f;
    f.name = 1;
    set(f);
    VAR_NormalizeFormat(f);
    VAR_CurrentFormat = f;
  }

  HllValue* Eval(const std::string& text) {
    std::strncpy(context_.text, text.c_str(), sizeof context_.text - 1);
    context_.text[sizeof context_.text - 1] = 0;
    HllValue* v = nullptr;
    EXPECT_TRUE(HLL_Try([&] {
      HLL_ExprEval();
      v = context_.result;
    })) << text << ": " << (HLL_PendingErrorKey ? HLL_PendingErrorKey : "");
    return v;
  }

  // The lines of the expression line "text = value" in an area of the
  // given lines, first visible line 0.
  std::vector<std::uint32_t> Draw(const std::string& text, int lines, int firstLine = 0) {
    cells_.assign(static_cast<std::size_t>(kWidth * lines), 0);
    HllValue* v = Eval(text);
    if (!v) return cells_;
    WIN_OutputToCells(cells_.data(), kWidth);
    OutputCursor& c = WIN_Cursor();
    c.lastLine = lines - 1;
    WIN_GoTo(0, -firstLine);
    VarFormatterState& f = VAR_Formatter();
    f.attributes = &VAR_WindowAttributes;
    f.attributeIndex = 0;
    EXPECT_TRUE(HLL_Try([&] { VAR_FormatExprLine(text.c_str(), v, 0); }))
        << text << ": " << (HLL_PendingErrorKey ? HLL_PendingErrorKey : "");
    return cells_;
  }
  std::string Line(int line) const {
    std::string s;
    for (int i = 0; i < kWidth; ++i) s += Glyph(cells_[static_cast<std::size_t>(line * kWidth + i)]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string Show(const std::string& text) {
    Draw(text, 1);
    return Line(0);
  }
  std::vector<std::string> ShowLines(const std::string& text, int lines) {
    Draw(text, lines);
    std::vector<std::string> out;
    for (int i = 0; i < lines; ++i) out.push_back(Line(i));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  // The attribute (without tag and character) of the cell that starts the text on line 0.
  std::uint32_t AttributeAt(const std::string& text) const {
    const std::string l = Line(0);
    const std::size_t at = l.find(text);
    EXPECT_NE(at, std::string::npos) << text << " in " << l;
    if (at == std::string::npos) return 0;
    return cells_[at] & 0xFF00u;
  }
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
  }
  static std::uint32_t Address(const char* name) { return SYM_ResolveSymbolPath(name)->start; }

  HllContext context_;
  VarFormat saved_;
  std::vector<std::uint32_t> cells_;
};

// ---- Numbers ------------------------------------------------------------------------------------

TEST_F(VarFmtTest, ScalarsInTheirForms) {
  struct Case {
    const char* expr;
    std::function<void(VarFormat&)> set;
    const char* text;
  } cases[] = {
      {"c_int", [](VarFormat&) {}, "c_int = -100000"},
      {"c_uint", [](VarFormat&) {}, "c_uint = 3735928559"},
      {"c_uint", [](VarFormat& f) { f.hex = 1; }, "c_uint = 0xDEADBEEF"},
      {"c_uint", [](VarFormat& f) { f.decimal = f.hex = 1; }, "c_uint = 3735928559 | 0xDEADBEEF"},
      {"c_short", [](VarFormat& f) { f.hex = 1; }, "c_short = 0xFB2E"},  // masked to its size
      {"c_short", [](VarFormat& f) { f.fixed = 1; f.decimal = 1; }, "c_short =  -1234"},
      {"c_schar", [](VarFormat&) {}, "c_schar = -5"},
      {"c_uchar", [](VarFormat& f) { f.binary = 1; }, "c_uchar = 0y11001000"},
      {"c_ushort", [](VarFormat& f) { f.binary = 1; }, "c_ushort = 0y11010100.00110001"},
      {"c_char", [](VarFormat&) {}, "c_char = 65"},  // C characters are 1-byte integers
      {"(char)'A'", [](VarFormat& f) { f.ascii = 1; }, "(char)'A' = 'A'"},
      {"c_char", [](VarFormat& f) { f.decimal = f.hex = 1; }, "c_char = 65 | 0x41"},
      {"c_uint", [](VarFormat& f) { f.ascii = 1; }, "c_uint = '\xDE\xAD\xBE\xEF'"},
      {"c_int", [](VarFormat& f) { f.dump = 1; }, "c_int = -100000 | <60 79 FE FF>"},
      {"c_llong", [](VarFormat&) {}, "c_llong = -78187493530"},
      {"c_llong", [](VarFormat& f) { f.hex = 1; }, "c_llong = 0xFFFFFFEDCBA98766"},
      {"c_ullong", [](VarFormat&) {}, "c_ullong = 18364758544493064720"},
      {"c_ullong", [](VarFormat& f) { f.binary = f.decimal = 1; }, "c_ullong = 18364758544493064720"},  // no bit form
      {"c_long", [](VarFormat& f) { f.hex = f.decimal = 1; }, "c_long = 123456789 | 0x075BCD15"},
  };
  for (const Case& c : cases) {
    Format(c.set);
    EXPECT_EQ(Show(c.expr), c.text) << c.expr;
  }
}

TEST_F(VarFmtTest, FloatsEnumsAndBitFields) {
  Format([](VarFormat&) {});
  EXPECT_EQ(Show("c_float"), "c_float = 1.5");
  EXPECT_EQ(Show("c_double"), "c_double = -2.25");
  EXPECT_EQ(Show("c_state"), "c_state = RUNNING");
  EXPECT_EQ(Show("c_flags"), "c_flags = (ready = 1, mode = 5, level = -3, rest = 4660)");
  EXPECT_EQ(Show("c_flags.level"), "c_flags.level = -3");
  Format([](VarFormat& f) { f.hex = 1; });
  EXPECT_EQ(Show("c_state"), "c_state = RUNNING | 0x4");
  EXPECT_EQ(Show("c_flags"), "c_flags = (ready = 0x1, mode = 0x5, level = 0xFFFFFFFD, rest = 0x1234)");
  Format([](VarFormat& f) { f.dump = 1; });
  EXPECT_EQ(Show("c_double"), "c_double = -2.25 | <00 00 00 00 00 00 02 C0>");

  // A value without an enumerator: its number in the error attribute.
  Format([](VarFormat&) {});
  EXPECT_EQ(Show("(enum state)7"), "(enum state)7 = 7");
  EXPECT_EQ(AttributeAt("= 7") , 0x4000u);
  EXPECT_EQ(cells_[Line(0).rfind('7')] & 0xFF00u, 0x4400u);
  EXPECT_EQ(Show("(enum state)-1"), "(enum state)-1 = FAILED");
  EXPECT_EQ(cells_[Line(0).find("FAILED")] & 0xFF00u, 0x4000u);
}

TEST_F(VarFmtTest, ArraysStructuresAndUnions) {
  Format([](VarFormat&) {});
  EXPECT_EQ(Show("c_array"), "c_array = (1, 2, 3, 4, 5)");
  EXPECT_EQ(Show("c_matrix"), "c_matrix = ((1, 2, 3), (4, 5, 6))");
  EXPECT_EQ(Show("c_point"), "c_point = (x = 10, y = -20)");
  EXPECT_EQ(Show("c_word"), "c_word = (w = 287454020, h = (13124, 4386), b = (68, 51, 34, 17))");
  EXPECT_EQ(Show("c_array[1..3]"), "c_array[1..3] = (2, 3, 4)");
  Format([](VarFormat& f) { f.index = 1; });
  EXPECT_EQ(Show("c_array"), "c_array = ([0] = 1, [1] = 2, [2] = 3, [3] = 4, [4] = 5)");
  Format([](VarFormat& f) { f.name = 0; });
  EXPECT_EQ(Show("c_point"), "c_point = (10, -20)");
  Format([](VarFormat& f) { f.type = 1; });
  EXPECT_EQ(Show("c_flags"),
            "(static struct flags) c_flags = ((unsigned int:1) ready = 1, (unsigned int:3) mode = 5, (int:5) level = -3, "
            "(unsigned int:23) rest = 4660)");
  // LOCATION: the place of the value and of each member in brackets.
  Format([](VarFormat& f) { f.location = 1; });
  const std::string at = Hex(Address("c_point")).substr(2);
  const std::string y = Hex(Address("c_point") + 4).substr(2);
  EXPECT_EQ(Show("c_point"), "[D:0x" + at + "] c_point = ([D:0x" + at + "] x = 10, [D:0x" + y + "] y = -20)");
  // A bit field: its first byte and its bit.
  EXPECT_NE(Show("c_flags").find("0x" + Hex(Address("c_flags")).substr(2) + ".1] mode = 5"), std::string::npos)
      << Line(0);
  // A character array as a string.
  Format([](VarFormat& f) { f.string = 1; });
  EXPECT_EQ(Show("c_string"), "c_string = \"hello nios\"");
  // A string cut at the area's end: the read stops at the last column.
  Format([](VarFormat&) {});
  EXPECT_EQ(Show("c_string"), "c_string = (104, 101, 108, 108, 111, 32, 110, 105, 111, 115, 0, 0, 0, 0, 0, 0)");
}

TEST_F(VarFmtTest, PointersFollowedAndStrings) {
  const std::uint32_t node2 = Address("c_node2");
  const std::uint32_t point = Address("c_int");
  Format([](VarFormat&) {});
  EXPECT_EQ(Show("c_intptr"), "c_intptr = " + Hex(point));
  Format([](VarFormat& f) { f.recursive = 1; });
  EXPECT_EQ(Show("c_intptr"), "c_intptr = " + Hex(point) + " -> -100000");
  const std::string node1 = Show("c_node1");
  EXPECT_EQ(node1.substr(0, node1.find(", label")),
            "c_node1 = (next = " + Hex(node2) + " -> (next = 0x0, value = 2");
  Format([](VarFormat& f) { f.string = 1; });
  const std::string s = Show("c_strptr");
  EXPECT_NE(s.find(" -> \"pointer text\""), std::string::npos) << s;
  EXPECT_EQ(cells_[s.find("pointer")] & 0xFF00u, 0x4800u);  // the character field
  Format([](VarFormat& f) { f.string = 1; f.recursive = 1; });
  const std::string labels = Show("c_node1");
  EXPECT_NE(labels.find("label = "), std::string::npos);
  EXPECT_NE(labels.find("\"second\""), std::string::npos) << labels;
  EXPECT_NE(labels.find("\"first\""), std::string::npos) << labels;
  // A null pointer shown as its object.
  Format([](VarFormat& f) { f.recursive = 2; });
  EXPECT_NE(Show("c_node2").find("next = 0x0 -> NULL"), std::string::npos) << Line(0);
  // PDUMP: the 16 bytes it points at.
  Format([](VarFormat& f) { f.pdump = 1; });
  EXPECT_EQ(Show("c_intptr"), "c_intptr = " + Hex(point) + " -> <60 79 FE FF EF BE AD DE 15 CD 5B 07 66 87 A9 CB>");
}

// Kinds that the C fixtures do not have, on types made here: enumerators
// sharing a value, booleans, characters, ranges and sets.
TEST_F(VarFmtTest, KindsOfOtherLanguages) {
  Format([](VarFormat&) {});
  auto show = [&](TypeRecord* type, std::vector<std::uint8_t> bytes) {
    cells_.assign(kWidth, 0);
    HllValue* v = nullptr;
    EXPECT_TRUE(HLL_Try([&] { v = HLL_NewValue(type, 1); }));
    std::copy(bytes.begin(), bytes.end(), v->cache);
    v->cacheLength = static_cast<std::int32_t>(bytes.size());
    WIN_OutputToCells(cells_.data(), kWidth);
    WIN_GoTo(0, 0);
    VAR_Formatter().attributes = &VAR_WindowAttributes;
    EXPECT_TRUE(HLL_Try([&] { VAR_PrintValue(v, 0, 0); })) << (HLL_PendingErrorKey ? HLL_PendingErrorKey : "");
    return Line(0);
  };
  auto attribute = [&](const std::string& line, const std::string& text) {
    return cells_[line.find(text)] & 0xFF00u;
  };
  static TypeEnumerator enumerators[3];
  enumerators[0].value = 1, enumerators[0].name = "ONE", enumerators[0].nameLength = 3;
  enumerators[1].value = 2, enumerators[1].name = "TWO", enumerators[1].nameLength = 3;
  enumerators[2].value = 1, enumerators[2].name = "UNO", enumerators[2].nameLength = 3;
  TypeRecord e;
  e.kind = 9, e.size = 4, e.count = 3, e.first = enumerators;
  EXPECT_EQ(show(&e, {1, 0, 0, 0}), "ONE | UNO");
  EXPECT_EQ(show(&e, {2, 0, 0, 0}), "TWO");
  const std::string none = show(&e, {3, 0, 0, 0});
  EXPECT_EQ(none, "3");
  EXPECT_EQ(attribute(none, "3"), 0x4400u);

  TypeRecord b;
  b.kind = 19, b.size = 1;
  EXPECT_EQ(show(&b, {0}), "FALSE");
  EXPECT_EQ(show(&b, {1}), "TRUE");  // "TRUE " with its blank
  EXPECT_EQ(cells_[4] & 0xFF, static_cast<std::uint32_t>(' '));
  const std::string two = show(&b, {2});
  EXPECT_EQ(two, "2");
  EXPECT_EQ(attribute(two, "2"), 0x4400u);

  TypeRecord c;
  c.kind = 18, c.size = 1;
  const std::string ch = show(&c, {'c'});
  EXPECT_EQ(ch, "'c'");
  EXPECT_EQ(cells_[1] & 0xFF00u, 0x4800u);

  TypeRecord base;
  base.kind = 2, base.size = 4;
  static TypeBounds bounds;
  bounds.lower = 1, bounds.upper = 10, bounds.indexType = &base;
  TypeRecord range;
  range.kind = 14, range.size = 4, range.first = &bounds;
  const std::string in = show(&range, {5, 0, 0, 0});
  EXPECT_EQ(in, "5");
  EXPECT_EQ(attribute(in, "5"), 0x4000u);
  const std::string out = show(&range, {11, 0, 0, 0});
  EXPECT_EQ(out, "11");
  EXPECT_EQ(attribute(out, "11"), 0x4400u);

  TypeRecord set;
  set.kind = 17, set.size = 4, set.first = &range;
  EXPECT_EQ(show(&set, {0, 0, 0, 0}), "[]");
  // Bits 0, 2 to 4 and 9: the elements 1, 3..5 and 10 of the range.
  EXPECT_EQ(show(&set, {0x1D, 0x02, 0, 0}), "[1,3..5,10]");
  TypeRecord bigSet;
  bigSet.kind = 17, bigSet.size = 40;
  std::vector<std::uint8_t> bits(40, 0);
  bits[0] = 0x01;
  bits[1] = 0xFF;
  bits[2] = 0xFF;
  bits[39] = 0x80;
  EXPECT_EQ(show(&bigSet, bits), "[0,8..23,319]");

  // A member whose type embeds the structure itself shows SELF (only a
  // damaged type can hold itself); the walk ends there.
  static TypeMember members[3];
  TypeRecord self;
  TypeRecord selfArray;
  static TypeDimension selfDimension;
  selfDimension.lower = 0, selfDimension.upper = 1, selfDimension.element = &self;
  selfArray.kind = 4, selfArray.size = 8, selfArray.first = &selfDimension;
  members[0].name = "a", members[0].nameLength = 1, members[0].type = &base, members[0].bitPosition = 0;
  members[1].name = "me", members[1].nameLength = 2, members[1].type = &self, members[1].bitPosition = 32;
  members[2].name = "us", members[2].nameLength = 2, members[2].type = &selfArray, members[2].bitPosition = 32;
  self.kind = 6, self.size = 8, self.count = 3, self.first = members;
  EXPECT_EQ(show(&self, {1, 0, 0, 0, 0, 0, 0, 0}), "(a = 1, me = SELF, ... )");
  Format([](VarFormat& f) { f.open = 2; });
  EXPECT_EQ(show(&self, {1, 0, 0, 0, 0, 0, 0, 0}), "(a = 1,");

  // A chain of 1000 structures each holding the next (damaged debug
  // information): the walk ends in "..." instead of running out of stack.
  Format([](VarFormat&) {});
  std::vector<TypeRecord> chain(1000);
  std::vector<TypeMember> links(1000);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    links[i].name = "n", links[i].nameLength = 1;
    links[i].type = i + 1 < chain.size() ? &chain[i + 1] : &base;
    chain[i].kind = 6, chain[i].size = 4, chain[i].count = 1, chain[i].first = &links[i];
  }
  const std::string deep = show(&chain[0], {7, 0, 0, 0});
  EXPECT_EQ(deep.rfind("(n = (n = (n = ", 0), 0u);
  EXPECT_EQ(deep.find('7'), std::string::npos);  // cut at the last column long before
}

TEST_F(VarFmtTest, DisplayRecordsOfMembers) {
  // sYmbol.AddInfo records of the members of struct node: label as a string.
  ASSERT_NE(SYM_AppendAddInfo(kAddInfoAttachType | 1, "struct node", "label"), nullptr);
  SYM_RebuildAddInfoIndex();
  Format([](VarFormat&) {});
  const std::string s = Show("c_node1");
  EXPECT_NE(s.find("label = 0x"), std::string::npos) << s;
  EXPECT_NE(s.find(" -> \"first\")"), std::string::npos) << s;
  // The member reached by an expression carries its record's flags too.
  EXPECT_NE(Show("c_node1.label").find("\"first\""), std::string::npos);
  // Scaled members: factor 2.5, offset -1, unit " mm"; RScaled divides.
  AddInfoEntry* x = SYM_AppendAddInfo(kAddInfoAttachType | 5, "struct point", "x");
  AddInfoEntry* y = SYM_AppendAddInfo(kAddInfoAttachType | 5, "struct point", "y");
  ASSERT_TRUE(x && y);
  SoftFloat factor;
  ASSERT_EQ(MATH_ParseFloat("2.5", &factor), nullptr);
  const SoftFloat offset = MATH_IntToFloat(-1);
  auto store = [](AddInfoEntry* e, std::size_t at, const SoftFloat& f) {
    e->values[at] = f.mantLow;
    e->values[at + 1] = f.mantHigh;
    e->values[at + 2] = static_cast<std::uint16_t>(f.exponent) | (static_cast<std::uint32_t>(f.sign) << 16) |
                        (static_cast<std::uint32_t>(static_cast<std::uint8_t>(f.cls)) << 24);
  };
  store(x, 3, factor);
  store(x, 6, offset);
  x->secondName = "%4.1 mm";
  y->values[2] = 1;
  store(y, 3, factor);
  y->secondName = " units";
  SYM_RebuildAddInfoIndex();
  Format([](VarFormat& f) { f.scaled = 1; });
  EXPECT_EQ(Show("c_point"), "c_point = (x = 10 | 24.0 mm, y = -20 | -8.0 units)");
  Format([](VarFormat& f) { f.scaled = 0; });
  EXPECT_EQ(Show("c_point"), "c_point = (x = 10, y = -20)");
  // A scaling record bound to an address (sYmbol.AddInfo.Address): factor 2.
  ScalingRecord* r = SYM_NewScaling(5, AddressValue{Address("c_short"), 0}, Address("c_short") - 1);
  ASSERT_NE(r, nullptr);
  const SoftFloat two = MATH_IntToFloat(2);
  r->callerB[4] = two.mantLow;
  r->callerB[5] = two.mantHigh;
  r->callerB[6] = static_cast<std::uint16_t>(two.exponent) | (static_cast<std::uint32_t>(two.sign) << 16) |
                  (static_cast<std::uint32_t>(static_cast<std::uint8_t>(two.cls)) << 24);
  Format([](VarFormat& f) { f.scaled = 1; });
  EXPECT_EQ(Show("c_short"), "c_short = -1234 | -2468.0");
  EXPECT_EQ(Show("c_ushort"), "c_ushort = 54321");
  SYM_ResetAddInfo();
  SYM_RebuildAddInfoIndex();
}

TEST_F(VarFmtTest, CountedStringsByTheirDescriptors) {
  Format([](VarFormat&) {});
  const AccessWord data = SYM_ResolveSymbolPath("c_int")->access;
  TypeRecord integer;
  integer.kind = 2, integer.size = 4;
  TypeRecord character;
  character.kind = 2, character.size = 1;
  TypeRecord pointer;
  pointer.kind = 1, pointer.size = 4, pointer.first = &character;
  static TypeDimension dimension;
  dimension.lower = 0, dimension.upper = 11, dimension.element = &character;
  TypeRecord text;
  text.kind = 4, text.size = 12, text.first = &dimension;
  auto show = [&](TypeRecord* type, std::uint32_t address) {
    cells_.assign(kWidth, 0);
    HllValue* v = nullptr;
    EXPECT_TRUE(HLL_Try([&] { v = HLL_MakeLvalue(type, address, data); }));
    WIN_OutputToCells(cells_.data(), kWidth);
    VAR_Formatter().attributes = &VAR_WindowAttributes;
    EXPECT_TRUE(HLL_Try([&] { VAR_PrintValue(v, 0, 0); })) << (HLL_PendingErrorKey ? HLL_PendingErrorKey : "");
    return Line(0);
  };

  // NSTRING: the first member masked gives the length.
  static TypeMember nMembers[2];
  nMembers[0].name = "n", nMembers[0].nameLength = 1, nMembers[0].type = &integer, nMembers[0].bitPosition = 0;
  nMembers[1].name = "s", nMembers[1].nameLength = 1, nMembers[1].type = &text, nMembers[1].bitPosition = 32;
  TypeRecord nstr;
  nstr.name = "struct nstr", nstr.nameLength = 11, nstr.kind = 6, nstr.size = 16, nstr.count = 2, nstr.first = nMembers;
  Fill(0x10010000, {0x05, 0x01, 0, 0, 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0});
  EXPECT_EQ(show(&nstr, 0x10010000), "(n = 261, s = (104, 101, 108, 108, 111, 32, 119, 111, 114, 108, 100, 0))");
  AddInfoEntry* e = SYM_AppendAddInfo(kAddInfoAttachType | 2, "struct nstr", nullptr);
  ASSERT_NE(e, nullptr);
  e->values[0] = 0xFF;
  // JSTRING: the second member is the start, the third the length.
  static TypeMember jMembers[3];
  jMembers[0].name = "value", jMembers[0].nameLength = 5, jMembers[0].type = &pointer, jMembers[0].bitPosition = 0;
  jMembers[1].name = "offset", jMembers[1].nameLength = 6, jMembers[1].type = &integer, jMembers[1].bitPosition = 32;
  jMembers[2].name = "count", jMembers[2].nameLength = 5, jMembers[2].type = &integer, jMembers[2].bitPosition = 64;
  TypeRecord jstr;
  jstr.name = "struct jstr", jstr.nameLength = 11, jstr.kind = 6, jstr.size = 12, jstr.count = 3, jstr.first = jMembers;
  ASSERT_NE(SYM_AppendAddInfo(kAddInfoAttachType | 6, "struct jstr", nullptr), nullptr);
  SYM_RebuildAddInfoIndex();
  EXPECT_EQ(show(&nstr, 0x10010000), "(n = 261, s = \"hello\")");
  const std::uint32_t chars = static_cast<std::uint32_t>(HLL_ValueAsInt32(Eval("c_strptr")));
  Fill(0x10010020, {static_cast<std::uint8_t>(chars), static_cast<std::uint8_t>(chars >> 8),
                    static_cast<std::uint8_t>(chars >> 16), static_cast<std::uint8_t>(chars >> 24), 8, 0, 0, 0, 4, 0, 0,
                    0});
  EXPECT_EQ(show(&jstr, 0x10010020), "(value = " + Hex(chars) + " -> \"text\", offset = 8, count = 4)");
  SYM_ResetAddInfo();
  SYM_RebuildAddInfoIndex();
}

TEST_F(VarFmtTest, TargetFailuresShowInPlace) {
  // The memory map forbids 0x1001FF00 to 0x1001FFFF.
  const AddressValue from{0x1001FF00, 0};
  const AddressValue to{0x1001FFFF, 0};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  Format([](VarFormat&) {});
  const std::string s = Show("*(int*)0x1001FF00");
  EXPECT_EQ(s, "*(int*)0x1001FF00 = ERROR:INVALID");
  EXPECT_EQ(cells_[s.find("ERROR")] & 0xFF00u, 0x4400u);
  // Inside a structure the members before and after it go on.
  EXPECT_EQ(Show("*(struct point*)0x1001FEFC"), "*(struct point*)0x1001FEFC = (x = 0, y = ERROR:INVALID)");
  EXPECT_EQ(Show("*(struct node*)0x1001FEF8"),
            "*(struct node*)0x1001FEF8 = (next = 0x0, value = 0, label = ERROR:INVALID)");
  // A pointer whose object cannot be read.
  Format([](VarFormat& f) { f.recursive = 1; });
  EXPECT_EQ(Show("(int*)0x1001FF00"), "(int*)0x1001FF00 = 0x1001FF00 -> ERROR:INVALID");
  // Unreadable characters of a string: "?" in the error attribute.
  Format([](VarFormat& f) { f.string = 1; });
  Fill(0x1001FEFE, {'a', 'b'});
  const std::string q = Show("(char*)0x1001FEFE");
  EXPECT_EQ(q.substr(0, 39), "(char*)0x1001FEFE = 0x1001FEFE -> \"ab??") << q;
  EXPECT_EQ(cells_[q.find("ab")] & 0xFF00u, 0x4800u);
  EXPECT_EQ(cells_[q.find('?')] & 0xFF00u, 0x4400u);
  // A value without contents: "?" in the type attribute, not the error one.
  HllValue* typed = Eval("c_int");
  ASSERT_NE(typed, nullptr);
  HllValue* v = nullptr;
  ASSERT_TRUE(HLL_Try([&] { v = HLL_MakeZeroValue(typed->type, HllValueKind::Immediate); }));
  cells_.assign(kWidth, 0);
  WIN_OutputToCells(cells_.data(), kWidth);
  VAR_Formatter().attributes = &VAR_WindowAttributes;
  ASSERT_TRUE(HLL_Try([&] { VAR_FormatExprLine("c_int", v, 0); }));
  EXPECT_EQ(Line(0), "c_int = ?");
  EXPECT_EQ(cells_[8] & 0xFF00u, 0x7E00u);
}

TEST_F(VarFmtTest, OpenStructuresOneMemberPerLine) {
  Format([](VarFormat& f) { f.open = 1; });
  EXPECT_EQ(ShowLines("c_point", 4), (std::vector<std::string>{"c_point = (x = 10,", "           y = -20)"}));
  Format([](VarFormat& f) { f.open = 1; f.compact = 1; });
  EXPECT_EQ(ShowLines("c_point", 4), (std::vector<std::string>{"c_point = (", "  x = 10,", "  y = -20)"}));
  // Nested levels: the inner ones closed.
  Format([](VarFormat& f) { f.open = 1; f.compact = 1; });
  const std::vector<std::string> record = ShowLines("c_node1", 6);
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(record[2], "  value = 1,");
  // The lines above the area are counted, not drawn: drawing from the
  // second line shows the rest at the top.
  Draw("c_point", 2, 1);
  EXPECT_EQ(Line(0), "  x = 10,");
  EXPECT_EQ(Line(1), "  y = -20)");
}

// The line counter that lets the formatter pass over invisible values
// agrees with the lines the values take when drawn.
TEST_F(VarFmtTest, CountedLinesAgreeWithTheDrawnOnes) {
  struct Case {
    const char* expr;
    std::function<void(VarFormat&)> set;
  } cases[] = {
      {"c_record", [](VarFormat& f) { f.open = 2; }},
      {"c_record", [](VarFormat& f) { f.open = 2; f.compact = 1; }},
      {"c_record", [](VarFormat& f) { f.open = 3; f.tree = 1; }},
      {"&c_record", [](VarFormat& f) { f.open = 2; f.tree = 1; }},
      {"&c_node1", [](VarFormat& f) { f.open = 3; f.tree = 1; f.recursive = 2; }},
      {"c_matrix", [](VarFormat& f) { f.open = 2; f.compact = 1; }},
      {"c_word", [](VarFormat& f) { f.open = 2; f.compact = 1; }},
      {"c_array[1..3]", [](VarFormat& f) { f.open = 1; }},
  };
  for (const Case& c : cases) {
    Format(c.set);
    const std::vector<std::string> lines = ShowLines(c.expr, 60);
    HllValue* v = Eval(c.expr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(VAR_CountValueLines(v->type, 0, VAR_CurrentFormat.open, 0), static_cast<int>(lines.size()))
        << c.expr << " open " << static_cast<int>(VAR_CurrentFormat.open) << ": " << lines.back();
  }
}

// The column layout of the fixed table windows: their header built from
// the member names (fixed option 2), or the columns only counted (3).
TEST_F(VarFmtTest, FixedTableColumnsAndTheirHeader) {
  VarFixedColumnTable& table = VAR_FixedColumnTable();
  const VarFixedColumnTable saved = table;
  table.word.fill(kVarColumnUnmeasured);
  table.current = 0;
  table.header.clear();
  table.previousStart = 0;
  Format([](VarFormat& f) { f.fixed = 2; });
  EXPECT_EQ(Show("c_point"), "c_point = (x =          10, y =         -20)");
  EXPECT_EQ(table.header, std::string(10, ' ') + " x" + std::string(15, ' ') + " y");
  EXPECT_EQ(table.current, 2);
  EXPECT_EQ(table.word[0], kVarColumnMeasured | 17u);  // provisional until taken
  EXPECT_EQ(table.word[1], kVarColumnUnmeasured);
  // A header that reaches past a column is cut with the cut mark.
  table.current = 0;
  table.header = std::string(30, 'h');
  Show("c_point");
  EXPECT_EQ(table.header.substr(0, 12), std::string(8, 'h') + "\x1Dh x");
  // Counting only.
  table.current = 0;
  table.header.clear();
  Format([](VarFormat& f) { f.fixed = 3; });
  Show("c_point");
  EXPECT_EQ(table.current, 2);
  EXPECT_TRUE(table.header.empty());
  table = saved;
}

// The width estimate of a value, made from its type alone, covers the
// columns the value takes when drawn on one line.
TEST_F(VarFmtTest, WidthEstimatesCoverTheDrawnValues) {
  struct Case {
    const char* expr;
    std::function<void(VarFormat&)> set;
  } cases[] = {
      {"c_int", [](VarFormat&) {}},
      {"c_ullong", [](VarFormat&) {}},
      {"c_ullong", [](VarFormat& f) { f.hex = f.decimal = 1; }},
      {"c_point", [](VarFormat&) {}},
      {"c_point", [](VarFormat& f) { f.type = 1; }},
      {"c_flags", [](VarFormat& f) { f.type = 1; f.hex = 1; }},
      {"c_word", [](VarFormat& f) { f.dump = 1; }},
      {"c_matrix", [](VarFormat&) {}},
      {"c_double", [](VarFormat& f) { f.dump = 1; }},
      {"c_intptr", [](VarFormat& f) { f.recursive = 1; }},
      {"c_strptr", [](VarFormat& f) { f.string = 1; }},
      {"c_node1", [](VarFormat& f) { f.recursive = 1; }},
  };
  for (const Case& c : cases) {
    Format(c.set);
    const std::string drawn = Show(c.expr);
    const std::size_t value = drawn.find(" = ") + 3;
    HllValue* v = Eval(c.expr);
    ASSERT_NE(v, nullptr);
    const int estimate = VAR_MeasureValue(v->type, -1, VAR_CurrentFormat.recursive, 0);
    EXPECT_GE(estimate, static_cast<int>(drawn.size() - value)) << c.expr << ": " << drawn;
  }
}

TEST_F(VarFmtTest, TreeMarkersAndLineStates) {
  Format([](VarFormat& f) { f.tree = 1; f.open = 0; });
  ASSERT_TRUE(VAR_CurrentFormat.compact);
  Draw("c_point", 3);
  EXPECT_EQ(Line(0), "+ c_point = (x = 10, y = -20)");
  EXPECT_EQ(cells_[0], kVarClosedMarkerCell);
  EXPECT_EQ(cells_[1] & 0xFF000000u, 0xFF000000u);  // tree cells carry tag 0xFF
  // An open line state opens the node: one member per line, each with its cells.
  VarFormat& f = VAR_CurrentFormat;
  ASSERT_EQ(VAR_GrowFormatLines(10), 1);
  f.lines->state[0] = kVarLineOpen;
  const std::vector<std::string> open = ShowLines("c_point", 4);
  EXPECT_EQ(open, (std::vector<std::string>{"- c_point = (", "  ( x = 10,", "  ( y = -20)"}));
  EXPECT_EQ(cells_[0], kVarOpenMarkerCell);
  EXPECT_EQ(cells_[kWidth + 2], 0xFF005628u);  // the tree cell of a member line
  // An open pointer: the object's first member shares the pointer's line
  // and leaves its text alone; the further members get their tree cells.
  f.lines->state[0] = kVarLineOpen;
  const std::vector<std::string> node = ShowLines("&c_node1", 6);
  ASSERT_EQ(node.size(), 3u) << node[0];
  EXPECT_EQ(node[0].substr(0, 28), "- &c_node1 = " + Hex(Address("c_node1")) + " -> (");
  EXPECT_EQ(node[1], "  ( value = 1,");
  EXPECT_EQ(node[2].substr(0, 12), "  + label = ");
  // The radix override of a line: hexadecimal.
  f.lines->state[0] = 0;
  f.lines->state[0] = kVarLineHex;
  Draw("c_int", 1);
  EXPECT_EQ(Line(0), "[ c_int = 0xFFFE7960");
  // A closed pointer line, shown as a string by its state.
  f.lines->state[0] = kVarLineString;
  Draw("c_strptr", 1);
  EXPECT_NE(Line(0).find("\"pointer text\""), std::string::npos) << Line(0);
  EXPECT_EQ(cells_[0], kVarClosedMarkerCell);
  // Content Line: a closed pointer shows its object on the line.
  f.lines->state[0] = kVarLineContent;
  Draw("c_intptr", 1);
  EXPECT_NE(Line(0).find(" -> -100000"), std::string::npos) << Line(0);
  // First 5 of a closed array: five elements one per line, past its bounds.
  f.lines->state[0] = kVarLineFirst5;
  const std::vector<std::string> five = ShowLines("c_array[0..1]", 8);
  ASSERT_EQ(five.size(), 6u);
  EXPECT_EQ(five[0], "+ c_array[0..1] = (");
  EXPECT_EQ(five[5], "  ( 5)");
  // First 5 of a pointer: the objects it points at as an array, one per line.
  f.lines->state[0] = kVarLineFirst5;
  const std::vector<std::string> objects = ShowLines("c_intptr", 8);
  ASSERT_EQ(objects.size(), 6u);
  EXPECT_EQ(objects[0].substr(objects[0].size() - 5), " -> (");
  EXPECT_EQ(objects[1], "  ( -100000,");
  EXPECT_EQ(objects[2], "  ( -559038737,");
  EXPECT_EQ(objects[3], "  ( 123456789,");
  EXPECT_EQ(objects[5], "  ( -19)");  // past c_int: whatever follows it
}

TEST_F(VarFmtTest, ChangedValuesAreMarked) {
  Format([](VarFormat& f) { f.spotlight = 1; });
  ASSERT_TRUE(VAR_CurrentFormat.tree);
  Draw("c_int", 1);
  const std::size_t at = Line(0).find("-100000");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(cells_[at] & 0xFF00u, 0x4000u | (VAR_ChangeAttributes[1] & 0xFF00u));
  Fill(Address("c_int"), {0x01, 0x00, 0x00, 0x00});
  Draw("c_int", 1);
  EXPECT_EQ(Line(0), "( c_int = 1");
  EXPECT_EQ(cells_[Line(0).find("= 1") + 2] & 0xFF00u, (0x4000u | VAR_ChangeAttributes[5]) & 0xFF00u);
  Draw("c_int", 1);
  EXPECT_EQ(cells_[Line(0).find("= 1") + 2] & 0xFF00u, (0x4000u | VAR_ChangeAttributes[5]) & 0xFF00u);
}

TEST_F(VarFmtTest, StorageWordsOfTheTypeOption) {
  // Stopped inside locals(): its variables live in the frame.
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  const std::uint32_t pc = Address("locals") + 0x40;
  regs[kRegWordPc] = pc;
  regs[kRegWordPp] = pc;
  regs[27] = 0x10010000;
  regs[28] = 0x10010040;
  regs[kRegWordSp] = 0x10010000;
  regs[kRegWordValid] = 1;
  Format([](VarFormat& f) { f.type = 1; });
  EXPECT_EQ(Show("c_int").rfind("(static int) c_int = ", 0), 0u) << Line(0);
  const std::string total = Show("total");
  EXPECT_EQ(total.rfind("(auto int) total = ", 0), 0u) << total;
  EXPECT_EQ(Show("1+2"), "(long) 1+2 = 3");  // an immediate value: no storage word
}

// ---- A C++ program -------------------------------------------------------------------------------

TEST_F(VarFmtTest, ClassesWithBasesAndMethods) {
  Load("host32.elf", " /GCC3");
  Format([](VarFormat& f) { f.inherited = 1; });
  EXPECT_EQ(Show("gDer"), "gDer = (ns::Base::b = 11, d = 22, colour = Green)");
  EXPECT_EQ(Show("gMulti"), "gMulti = (ns::Base::b = 11, Other::o = 3, m = 109)");
  EXPECT_EQ(Show("gBits"), "gBits = (lo = 5, mid = -9, hi = 74565)");
  EXPECT_EQ(Show("gBoxLL"), "gBoxLL = (value = 1234605616436508552)");
  EXPECT_EQ(Show("gMode"), "gMode = On");
  EXPECT_EQ(Show("gArray"), "gArray = (items = (0, 0, 0, 0))");
  Format([](VarFormat&) {});
  EXPECT_EQ(Show("gDer"), "gDer = (d = 22, colour = Green)");
  // Pointers to member functions: a virtual one by the method of its slot,
  // another by its function; the second word in hex.
  TypeRecord* der = Eval("gDer")->type;
  TypeRecord method;
  method.kind = 26, method.size = 8, method.containingClass = der;
  auto showMethod = [&](std::vector<std::uint8_t> bytes) {
    cells_.assign(kWidth, 0);
    HllValue* v = nullptr;
    EXPECT_TRUE(HLL_Try([&] { v = HLL_NewValue(&method, 1); }));
    std::copy(bytes.begin(), bytes.end(), v->cache);
    WIN_OutputToCells(cells_.data(), kWidth);
    EXPECT_TRUE(HLL_Try([&] { VAR_PrintValue(v, 0, 0); }));
    return Line(0);
  };
  EXPECT_EQ(showMethod({1, 0, 0, 0, 0, 0, 0, 0}), "f,0x00000000");
  EXPECT_EQ(showMethod({0x41, 0, 0, 0, 4, 0, 0, 0}), "0x41,0x00000004");  // no such slot
  EXPECT_EQ(cells_[0] & 0xFF00u, 0x4400u);
  const std::uint32_t sum = Address("sum(int, int)");
  const std::string direct = showMethod({static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8),
                                         static_cast<std::uint8_t>(sum >> 16), static_cast<std::uint8_t>(sum >> 24), 0, 0,
                                         0, 0});
  EXPECT_EQ(direct.rfind("sum", 0), 0u) << direct;
  Format([](VarFormat& f) { f.methods = 1; });
  const std::string m = Show("gDer");
  EXPECT_NE(m.find("f() = "), std::string::npos) << m;
  EXPECT_NE(m.find("g()"), std::string::npos) << m;
}

TEST_F(VarFmtTest, VirtualBasesThroughTheVirtualTables) {
  Load("varvirt.elf", " /GCC3");
  Format([](VarFormat& f) { f.inherited = 1; });
  // The program never ran: no virtual-table pointers yet.
  EXPECT_EQ(Show("gDiamond"), "gDiamond = (Left::VBase:: = NULL, Left::l = 0, Right::VBase:: = NULL, Right::r = 0, d = 0)");
  // The tables as the constructors would set them: each holds the offset
  // of the virtual base from its subobject 12 bytes before its address point.
  const std::uint32_t object = Address("gDiamond");
  auto word = [](std::uint32_t w) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                     static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
  };
  Fill(0x100100F4, word(20));
  Fill(0x100101F4, word(12));
  Fill(object, word(0x10010100));
  Fill(object + 4, word(1));
  Fill(object + 8, word(0x10010200));
  Fill(object + 12, word(2));
  Fill(object + 16, word(3));
  Fill(object + 20, word(4));
  EXPECT_EQ(Show("gDiamond"), "gDiamond = (Left::VBase::vb = 4, Left::l = 1, Right::VBase::vb = 4, Right::r = 2, d = 3)");
  // Outside the valid pointer ranges.
  ASSERT_EQ(Run("SETUP.VarPtr 0x10010000--0x1001FFFF"), "");
  EXPECT_EQ(Show("gDiamond"),
            "gDiamond = (Left::VBase:: = INVALID, Left::l = 1, Right::VBase:: = INVALID, Right::r = 2, d = 3)");
  ASSERT_EQ(Run("SETUP.VarPtr"), "");
}

TEST_F(VarFmtTest, DerivedLineShowsTheMostDerivedClass) {
  Load("host32.elf", " /GCC3");
  Format([](VarFormat& f) { f.tree = 1; f.open = 0; });
  ASSERT_EQ(VAR_GrowFormatLines(10), 1);
  VAR_CurrentFormat.lines->state[0] = kVarLineDerived;
  // Drawn twice: the first draw finds the type, the second counts its lines by it.
  ShowLines("(ns::Base*)&gDer", 8);
  const std::vector<std::string> lines = ShowLines("(ns::Base*)&gDer", 8);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" -> ns::Der::(ns::Base::b = 11,"), std::string::npos) << lines[0];
  EXPECT_EQ(cells_[0], kVarOpenMarkerCell);
  EXPECT_NE(lines[1].find("d = 22,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("colour = Green)"), std::string::npos) << lines[2];
  EXPECT_EQ(lines.size(), 3u);
}

// ---- Services for other views ---------------------------------------------------------------------

TEST_F(VarFmtTest, ValueOfRawBytesAsAType) {
  Format([](VarFormat&) {});
  char out[300];
  const AddressValue at{Address("c_uint"), 0};
  const std::uint8_t bytes[] = {0x12, 0, 0, 0, 0, 0, 0, 0};
  auto type = [&](const char* name) { return const_cast<TypeRecord*>(HLL_PlainType(Eval(name)->type)); };
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(VAR_FormatValueAt(out, &at, type("c_uint"), bytes))), "18");
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(VAR_FormatValueAt(out, &at, type("c_state"), bytes))), "18?");
  const std::uint8_t four[] = {4, 0, 0, 0};
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(VAR_FormatValueAt(out, &at, type("c_state"), four))), "RUNNING");
  EXPECT_EQ(VAR_FormatValueAt(out, &at, type("c_point"), bytes), 1);
  EXPECT_EQ(out[0], '?');
  EXPECT_EQ(VAR_FormatValueAt(out, &at, nullptr, bytes), 1);
  EXPECT_EQ(out[0], '?');
  Format([](VarFormat& f) { f.hex = 1; });
  EXPECT_EQ(std::string(out, static_cast<std::size_t>(VAR_FormatValueAt(out, nullptr, type("c_short"), bytes))),
            "0x12");
  // The caller's output goes on where it was: a list line that shows the text.
  cells_.assign(kWidth, 0);
  WIN_OutputToCells(cells_.data(), kWidth);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(0x4600);
  WIN_PutString("value ");
  const int n = VAR_FormatValueAt(out, &at, type("c_uint"), bytes);
  WIN_PutText(out, n);
  EXPECT_EQ(Line(0), "value 0x12");
  EXPECT_EQ(cells_[6] & 0xFF00u, 0x4600u);
  char line[40] = {};
  WIN_OutputToBuffer(line, 39);
  WIN_GoTo(0, 0);
  WIN_PutString("in text ");
  const int m = VAR_FormatValueAt(out, &at, type("c_uint"), bytes);
  WIN_PutText(out, m);
  EXPECT_STREQ(line, "in text 0x12");
}

TEST_F(VarFmtTest, SymbolicAddressOfAnAccess) {
  Format([](VarFormat&) {});
  auto draw = [&](std::uint32_t address, std::vector<std::uint8_t> data, int size, int* result) {
    cells_.assign(kWidth, 0);
    WIN_OutputToCells(cells_.data(), kWidth);
    WIN_GoTo(0, 0);
    *result = VAR_FormatSymbolicAddress(AddressValue{address, 0x21100000u}, nullptr, -1, data.data(), size,
                                        static_cast<int>(data.size()), false);
    return Line(0);
  };
  int r = 0;
  const std::uint32_t word = Address("c_word");
  const std::uint32_t point = Address("c_point");
  EXPECT_EQ(draw(point, {10, 0, 0, 0, 0xEC, 0xFF, 0xFF, 0xFF}, 8, &r), "c_point.x = 10,c_point.y = -20");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(draw(point + 4, {0xEC, 0xFF, 0xFF, 0xFF}, 4, &r), "c_point.y = -20");
  EXPECT_EQ(r, 1);
  // A byte of a wider element: the partial-access marks.
  EXPECT_EQ(draw(point + 1, {0}, 1, &r), " %");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(draw(point, {0}, 1, &r), " ^");
  EXPECT_EQ(r, 0);
  // Inside a union only the path up to it.
  EXPECT_EQ(draw(word + 2, {0x22, 0x11}, 2, &r), "c_word");
  EXPECT_EQ(r, 1);
  // Array elements by index.
  EXPECT_EQ(draw(Address("c_array") + 8, {7, 0, 0, 0}, 4, &r), "c_array[2] = 7");
  EXPECT_EQ(draw(Address("c_matrix") + 16, {9, 0, 0, 0}, 4, &r), "c_matrix[1][1] = 9");
  // No variable there.
  EXPECT_EQ(draw(0x1001F000, {0, 0, 0, 0}, 4, &r), "");
  EXPECT_EQ(r, 0);
}

// The trace lists' "Var" column names the variable a record accessed, with
// the value of its data lanes, through the printer the variable views
// register.
TEST_F(VarFmtTest, TraceVariableColumn) {
  Format([](VarFormat&) {});
  VAR_InstallTraceColumns();
  const std::uint32_t point = Address("c_point");
  struct Case {
    std::uint32_t address;   // logical address; record byte 110 adds to it
    std::uint8_t offset;
    std::uint8_t width;
    std::uint32_t laneMask;
    std::vector<std::uint8_t> lanes;
    const char* shown;
  };
  const Case cases[] = {
      {point, 4, 4, 0x0F, {0xEC, 0xFF, 0xFF, 0xFF}, "c_point.y = -20"},
      {point, 0, 4, 0x0F, {10, 0, 0, 0}, "c_point.x = 10"},
      {point + 4, 0, 4, 0xF0, {0, 0, 0, 0, 3, 0, 0, 0}, "c_point.y = 3"},  // the upper lanes of a wide bus
      {point, 0, 1, 0x01, {0}, " ^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TraceRecord record;
    TRACE_ClearRecord(record);
    record.flags = 0x1;
    record.logicalAddress = AddressValue{c.address, 0x21100000u};
    record.addressOffset = c.offset;
    record.width = c.width;
    record.laneMask = c.laneMask;
    std::copy(c.lanes.begin(), c.lanes.end(), record.data);
    const std::uint32_t named = 1;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + 116, &named, 4);
    cells_.assign(kWidth, 0);
    WIN_OutputToCells(cells_.data(), kWidth);
    WIN_GoTo(0, 0);
    ListItem item;
    ANA_ShowVariable(&record, item, nullptr, 0, 0);
    EXPECT_EQ(Line(0), c.shown);
  }
  ANA_SetVariablePrinter(nullptr);
}

TEST_F(VarFmtTest, SymbolLinesOfVariables) {
  Format([](VarFormat&) {});
  cells_.assign(kWidth, 0);
  WIN_OutputToCells(cells_.data(), kWidth);
  WIN_GoTo(0, 0);
  EXPECT_EQ(VAR_FormatSymbolLineSafe(SYM_ResolveSymbolPath("c_point"), nullptr, nullptr, 0), 1);
  EXPECT_EQ(Line(0), "c_point = (x = 10, y = -20)");
  Format([](VarFormat& f) { f.fixed = 1; });
  cells_.assign(kWidth, 0);
  WIN_OutputToCells(cells_.data(), kWidth);
  WIN_GoTo(0, 0);
  EXPECT_EQ(VAR_FormatSymbolLineSafe(SYM_ResolveSymbolPath("c_int"), nullptr, nullptr, 12), 1);
  EXPECT_EQ(Line(0), "c_int        =     -100000");
  // With LOCATION the place of the variable comes first.
  Format([](VarFormat& f) { f.location = 1; });
  cells_.assign(kWidth, 0);
  WIN_OutputToCells(cells_.data(), kWidth);
  WIN_GoTo(0, 0);
  EXPECT_EQ(VAR_FormatSymbolLineSafe(SYM_ResolveSymbolPath("c_int"), nullptr, nullptr, 0), 1);
  const std::string located = Line(0);
  EXPECT_NE(located.find("c_int = -100000"), std::string::npos) << located;
  EXPECT_NE(located.find("10001CA0"), std::string::npos) << located;
  EXPECT_LT(located.find("10001CA0"), located.find("c_int")) << located;
  // A Scaled record of the variable gives the scaled form of its line.
  AddInfoEntry* e = SYM_AppendAddInfo(kAddInfoAttachSymbol | 5, "c_int", nullptr);
  ASSERT_NE(e, nullptr);
  e->secondName = " ms";
  SYM_RebuildAddInfoIndex();
  Format([](VarFormat& f) { f.scaled = 1; });
  cells_.assign(kWidth, 0);
  WIN_OutputToCells(cells_.data(), kWidth);
  WIN_GoTo(0, 0);
  EXPECT_EQ(VAR_FormatSymbolLineSafe(SYM_ResolveSymbolPath("c_int"), nullptr, nullptr, 0), 1);
  EXPECT_EQ(Line(0), "c_int = -100000 | -100000.0 ms");
  SYM_ResetAddInfo();
  SYM_RebuildAddInfoIndex();
  // Functions print nothing.
  cells_.assign(kWidth, 0);
  WIN_OutputToCells(cells_.data(), kWidth);
  WIN_GoTo(0, 0);
  EXPECT_EQ(VAR_FormatSymbolLineSafe(SYM_ResolveSymbolPath("main"), nullptr, nullptr, 0), 1);
  EXPECT_EQ(Line(0), "");
}

}  // namespace

// ---- Target reads -------------------------------------------------------------------------------------

namespace {

struct Recorder {
  static inline EmuMessageExecutor next = nullptr;
  static inline int messages = 0;
  static int Execute(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter) {
    ++messages;
    return next(message, lengthWord, headerParameter);
  }
};

class VarFmtReadsTest : public VarFmtTest {
 protected:
  void SetUp() override {
    VarFmtTest::SetUp();
    Recorder::next = EMU_RegisteredBackEnd(EmuBackEnd::InstructionSimulator);
    ASSERT_NE(Recorder::next, nullptr);
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, Recorder::Execute);
  }
  void TearDown() override {
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, Recorder::next);
    VarFmtTest::TearDown();
  }
};

TEST_F(VarFmtReadsTest, AStructureOf200BytesMemberByMemberInTwoReads) {
  Load("varbig.elf", "");
  Format([](VarFormat& f) { f.open = 1; f.compact = 1; });
  HllValue* v = Eval("gBig");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->size, 200);
  Recorder::messages = 0;
  const std::vector<std::string> lines = [&] {
    Draw("gBig", 12);
    std::vector<std::string> out;
    for (int i = 0; i < 12; ++i) out.push_back(Line(i));
    return out;
  }();
  EXPECT_EQ(Recorder::messages, 2);  // two windows of 128 bytes
  EXPECT_EQ(lines[0], "gBig = (");
  EXPECT_EQ(lines[1], "  a = (1, 2, 3, 4, 5, 6, 7, 8, 9, 10),");
  EXPECT_EQ(lines[2].substr(0, 15), "  d = (0.5, 1.5");
  EXPECT_EQ(lines[3].substr(0, 12), "  name = (98");
  EXPECT_EQ(lines[4], "  inner = (s = -3, u = 250),");
  EXPECT_EQ(lines[5], "  tail = (1, 2, 3, 4),");
  EXPECT_EQ(lines[6], "  last = 77)");

  // A value whose lines lie above the area is passed over without reads.
  Recorder::messages = 0;
  Draw("gBig", 1, 40);
  EXPECT_EQ(Recorder::messages, 0);
}

}  // namespace
