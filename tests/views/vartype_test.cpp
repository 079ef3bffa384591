// Type descriptions and the Var.TYPE and Var.INFO windows over a real
// program: the types of tests/hll/fixtures/cn.elf (NIOS II C) described in
// the Var.TYPE window, their member offsets and sizes against gdb's
// "ptype /o" (tests/program/fixtures/vartype.ptype.txt), and descriptions
// of types built in place for the kinds a C program does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/softfloat.h"
#include "emu/emucore.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/vartype.h"
#include "views/varvfunc.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

std::string SourceFile(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class VarTypeTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(200, 60, 8, 16);
    WIN_SetScreenSize(200, 60);
    SYM_Init();
    Up();
    saved_ = VAR_CurrentFormat;
    ASSERT_EQ(Run("Data.LOAD.Elf " + std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf"), "") << Message();
    EMU_CoreIdleStep();
    EMU_CoreIdleStep();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    VAR_CurrentFormat = saved_;
    VAR_Formatter() = VarFormatterState{};
    VAR_SetInfoWriter(nullptr);
    SYM_Init();
    LoadTest::TearDown();
  }

  static WindowRecord* Top() { return WIN_At(0); }
  static void Draw() { WIN_DrawAll(1); }
  static std::string Line(WindowRecord& w, int line) {
    if (line < 0 || line >= w.bufferHeight - w.bufferTop) return {};
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static std::vector<std::string> Lines(WindowRecord& w) {
    std::vector<std::string> out;
    const int visible = std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop);
    for (int i = 0; i < visible; ++i) out.push_back(Line(w, i));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  // The lines of a Var.TYPE window of the command.
  std::vector<std::string> TypeLines(const std::string& command) {
    if (Run("WINPOS 0 0 190 40") != "" || Run(command) != "") {
      ADD_FAILURE() << command << ": " << Message();
      return {};
    }
    WindowRecord* w = Top();
    Draw();
    std::vector<std::string> lines = Lines(*w);
    WIN_Close(*w);
    return lines;
  }

  VarFormat saved_;
};

// ---- gdb's "ptype /o" ---------------------------------------------------------------------------------

// A member of the outermost level of a ptype /o block: byte offset, bit
// (-1: no bit field), size, bit-field width (0: none) and name.
struct GdbMember {
  std::string name;
  int offset = 0;
  int bit = -1;
  int size = 0;
  int width = 0;
};
struct GdbType {
  std::vector<GdbMember> members;
  int total = 0;
};

GdbType ParsePtype(const std::string& text, const std::string& typeName) {
  GdbType t;
  bool in = false;
  std::vector<std::pair<bool, GdbMember>> open;  // nested aggregates: outermost member?
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("TYPE|", 0) == 0) {
      in = line == "TYPE|" + typeName;
      continue;
    }
    if (!in || line.find("type = ") != std::string::npos) continue;
    const auto total = line.find("total size (bytes):");
    if (total != std::string::npos) {
      if (open.empty()) t.total = std::stoi(line.substr(total + 19));
      continue;
    }
    if (line.rfind("/*", 0) != 0) {
      // "} name;" closes a nested aggregate.
      const auto close = line.find("} ");
      if (close != std::string::npos && !open.empty() && line.find(';') != std::string::npos) {
        auto [outer, m] = open.back();
        open.pop_back();
        m.name = line.substr(close + 2, line.find(';') - close - 2);
        if (outer) t.members.push_back(m);
      }
      continue;
    }
    const auto bar = line.find('|');
    const auto end = line.find("*/");
    const auto colon = line.find(':');
    GdbMember m;
    // Members of a union have no offset column.
    if (bar != std::string::npos) m.offset = std::stoi(line.substr(2, bar - 2));
    if (colon != std::string::npos && colon < end) m.bit = std::stoi(line.substr(colon + 1));
    m.size = std::stoi(line.substr((bar == std::string::npos ? 2 : bar + 1)));
    std::string body = line.substr(end + 2);
    const auto indent = body.find_first_not_of(' ');
    const bool outer = indent == 4 && open.empty();
    if (!body.empty() && body.back() == '{') {
      open.emplace_back(outer, m);
      continue;
    }
    if (!outer) continue;
    body.pop_back();  // ";"
    const auto field = body.find(" : ");
    if (field != std::string::npos) {
      m.width = std::stoi(body.substr(field + 3));
      body = body.substr(0, field);
    }
    // The name: the last identifier before any array bounds.
    std::smatch match;
    if (std::regex_search(body, match, std::regex(R"(([A-Za-z_]\w*)(\[\d+\])*$)"))) m.name = match[1];
    if (std::regex_search(body, match, std::regex(R"(\(\*(\w+)\))"))) m.name = match[1];
    t.members.push_back(m);
  }
  return t;
}

// One member in a Var.TYPE line written with %Location, %Type and
// %Recursive: "[offset.bit] type name:width description".
struct ShownMember {
  bool found = false;
  int offset = 0;
  int bit = -1;
  int width = 0;
  int size = 0;
};

ShownMember FindMember(const std::string& line, const std::string& name) {
  ShownMember s;
  std::smatch m;
  const std::regex member(R"(\[(\d+)(?:\.(\d+))?\] [^,]*? )" + name + R"((?::(\d+))?( .*|,|\)|$))");
  if (!std::regex_search(line, m, member)) return s;
  s.found = true;
  s.offset = std::stoi(m[1]);
  if (m[2].matched) s.bit = std::stoi(m[2]);
  if (m[3].matched) s.width = std::stoi(m[3]);
  std::smatch size;
  const std::string rest = m[4];
  if (std::regex_search(rest, size, std::regex(R"((\d+) (bits|bytes))")))
    s.size = size[2] == "bits" ? std::stoi(size[1]) / 8 : std::stoi(size[1]);
  return s;
}

TEST_F(VarTypeTest, MemberOffsetsAndSizesEqualPtype) {
  const std::string ptype = SourceFile("program/fixtures/vartype.ptype.txt");
  const struct {
    const char* type;
    const char* variable;
  } cases[] = {
      {"struct point", "c_point"}, {"struct flags", "c_flags"}, {"union word", "c_word"},
      {"struct node", "c_node1"},  {"struct record", "c_record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const GdbType gdb = ParsePtype(ptype, c.type);
    ASSERT_GE(gdb.members.size(), 2u);
    const std::vector<std::string> lines =
        TypeLines(std::string("Var.TYPE %Type %Location %Recursive %Open.1 ") + c.variable);
    ASSERT_EQ(lines.size(), gdb.members.size());
    EXPECT_NE(lines[0].find("(" + std::to_string(gdb.total) + " bytes, "), std::string::npos) << lines[0];
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const GdbMember& g = gdb.members[i];
      SCOPED_TRACE(lines[i]);
      const ShownMember s = FindMember(lines[i], g.name);
      ASSERT_TRUE(s.found) << g.name;
      EXPECT_EQ(s.offset, g.offset);
      EXPECT_EQ(s.bit, g.width ? g.bit : -1);
      EXPECT_EQ(s.width, g.width);
      EXPECT_EQ(s.size, g.size);
    }
  }
}

// ---- Golden descriptions ---------------------------------------------------------------------------------

TEST_F(VarTypeTest, DescriptionsOfTheProgramsTypes) {
  const struct {
    const char* command;
    std::vector<std::string> lines;
  } cases[] = {
      {"Var.TYPE %Type c_int c_uint c_char c_float c_double c_llong c_state",
       {"int c_int (signed 32 bits)", "u32 c_uint (unsigned 32 bits)", "char c_char (signed 8 bits)",
        "float c_float (real 32 bits,ieee)", "double c_double (real 64 bits,ieee-double)",
        "long long int c_llong (signed 64 bits)",
        "enum state c_state enum(32 bits, signed, IDLE = 0, RUNNING = 4, STOPPED = 5, FAILED = -1)"}},
      {"Var.TYPE %Type c_array c_matrix c_strptr c_intptr main",
       {"int [5] c_array (array of int, 20 bytes, 0..4)", "int [3] [2] c_matrix (array of int [3], 24 bytes, 0..1)",
        "char * c_strptr (pointer to char, 32 bits)", "int * c_intptr (pointer to int, 32 bits)",
        "int () main (function returns int)"}},
      {"Var.TYPE %Type c_point c_flags c_word",
       {"struct point c_point struct(8 bytes, int x, int y)",
        "struct flags c_flags struct(4 bytes, unsigned int ready:1, unsigned int mode:3, int level:5, unsigned int "
        "rest:23)",
        "union word c_word union(4 bytes, u32 w, u16 [2] h, u8 [4] b)"}},
      // Without %Type only the kinds that always say something.
      {"Var.TYPE c_int c_state c_point",
       {"int c_int", "enum state c_state enum(IDLE = 0, RUNNING = 4, STOPPED = 5, FAILED = -1)",
        "struct point c_point struct(int x, int y)"}},
      // Hexadecimal numbers; a failing line among good ones.
      {"Var.TYPE %Hex %Type %Location c_point nosuch c_state",
       {"struct point c_point struct(0x8 bytes, [0x0] int x, [0x4] int y)", "  nosuch = ?",
        "enum state c_state enum(0x20 bits, signed, IDLE = 0x0, RUNNING = 0x4, STOPPED = 0x5, FAILED = 0xFFFFFFFF)"}},
      // One member a line with the open level.
      {"Var.TYPE %Location %Open.1 c_flags",
       {"struct flags c_flags struct([0.0] unsigned int ready:1,", "                            [0.1] unsigned int mode:3,",
        "                            [0.4] int level:5,", "                            [1.1] unsigned int rest:23)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(TypeLines(c.command), c.lines);
  }
}

TEST_F(VarTypeTest, ClassesShowBasesAccessLabelsAndMethods) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/host32.elf"), "") << Message();
  // Every label takes 11 columns left of the list on the lines after the
  // first; a class starts with a label even for its first member.  The
  // fixture's types are structures: their members and bases are public.
  // The compiler's names are demangled with their parameter lists.
  EXPECT_EQ(TypeLines("Var.TYPE %Type %Location %Open.1 gBoxI"),
            (std::vector<std::string>{"Box<int> gBoxI class(4 bytes, public: [0] int value,",
                                      "                              [] void Box() (_ZN3BoxIiEC4Ev,Box<int>::Box()),",
                                      "                              [] void Box() (_ZN3BoxIiEC4Ei,Box<int>::Box(int)),",
                                      "                              [] int get() (_ZNK3BoxIiE3getEv,Box<int>::get() const),",
                                      "                              [] void set() (_ZN3BoxIiE3setEi,Box<int>::set(int)))"}));
  const std::vector<std::string> multi = TypeLines("Var.TYPE %Type %Location %Open.1 gMulti");
  ASSERT_GE(multi.size(), 3u);
  EXPECT_EQ(multi[0], "Multi gMulti class(16 bytes, [0] public ns::Base::,");
  EXPECT_EQ(multi[1], "                             [8] public Other::,");
  EXPECT_EQ(multi[2], "                     public: [12] char m,");
  EXPECT_EQ(multi.back(), "                             [0] virtual int f() (_ZN5Multi1fEi,Multi::f(int)))");
  // Hidden members (the virtual-table pointer) only with %Hidden.
  const std::vector<std::string> hidden = TypeLines("Var.TYPE %Hidden %Recursive gMulti");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_NE(hidden[0].find("public/hidden: __vtbl_ptr_type * _vptr.Base"), std::string::npos) << hidden[0];
  EXPECT_EQ(TypeLines("Var.TYPE gMulti")[0].find("_vptr"), std::string::npos);
  EXPECT_EQ(TypeLines("Var.TYPE %Type gColour gMode"),
            (std::vector<std::string>{"Colour gColour enum(32 bits, unsigned, Red = 0, Green = 5, Blue = 6)",
                                      "Mode gMode enum(8 bits, unsigned, Off = 0, On = 7)"}));
}

// ---- Kinds a C program does not have ------------------------------------------------------------------

TypeRecord MakeType(const char* name, std::uint8_t kind, std::uint32_t size, void* first = nullptr,
                    std::uint32_t count = 0, std::uint8_t flags = 0) {
  TypeRecord t;
  t.name = name;
  t.nameLength = static_cast<std::uint16_t>(std::strlen(name));
  t.kind = kind;
  t.size = size;
  t.first = first;
  t.count = count;
  t.flags = flags;
  return t;
}

// The description on one line (levels 0) into a text.
std::string Describe(const TypeRecord* t, bool details = true, int limit = 20000, bool location = false) {
  VAR_CurrentFormat = VAR_DefaultFormat;
  VAR_CurrentFormat.type = details ? 1 : 0;
  VAR_CurrentFormat.location = location ? 1 : 0;
  char text[512] = {};
  WIN_OutputToBuffer(text, static_cast<int>(sizeof text) - 1);
  VAR_DescribeType(t, limit, 0);
  return std::string(text, static_cast<std::size_t>(std::clamp(WIN_Cursor().column, 0, 511)));
}

// Members, bases and methods without a stated access: private in a class,
// public in a structure.  DWARF 2 states every access of a member but
// public, and every access of a base but private.
TEST_F(VarTypeTest, AccessOfMembersWhereTheCompilerLeftItOut) {
  for (const char* fixture : {"varaccess.elf", "varaccess2.elf"}) {
    SCOPED_TRACE(fixture);
    ASSERT_EQ(Run("Data.LOAD.Elf " + std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + fixture), "")
        << Message();
    EXPECT_EQ(TypeLines("Var.TYPE %Location %Recursive gAccount gRecord gDerived gOpen"),
              (std::vector<std::string>{
                  "Account gAccount struct(private: [0] int balance, public: [4] int owner, protected: [8] int audit)",
                  "Record gRecord struct([0] int id, private: [4] int secret, protected: [8] int stamp)",
                  "Derived gDerived class([0] private Record:: struct([0] int id, private: [4] int secret, "
                  "protected: [8] int stamp), public: [12] int extra)",
                  "Open gOpen class([0] public Account:: struct(private: [0] int balance, public: [4] int owner, "
                  "protected: [8] int audit), public: [12] int more)",
              }));
  }
}

TEST_F(VarTypeTest, DescriptionsOfEveryKind) {
  TypeRecord u16 = MakeType("u16", 3, 2);
  TypeRecord s32 = MakeType("s32", 2, 4);
  TypeRecord text = MakeType("abc", 29, 3, const_cast<char*>("abc"));
  TypeBounds bounds{0xFFFFFFF0u, 0xFFFFFFFEu, &u16};
  TypeBounds signedBounds{0xFFFFFFF0u, 5, &s32};
  BitArrayDimension packed;
  packed.lower = 1;
  packed.upper = 8;
  packed.element = &u16;
  packed.bitWidth = 3;
  TypeDimension dimension{2, 5, &s32, 0};
  const struct {
    TypeRecord type;
    const char* expected;
  } cases[] = {
      {MakeType("x", 0, 4), " unknown"},
      {MakeType("int24", 2, 3, nullptr, 3), " (signed 24 bits,24bit)"},
      {MakeType("sw", 3, 4, nullptr, 1), " (unsigned 32 bits,swapped)"},
      {MakeType("a40", 2, 5, nullptr, 2), " (signed 40 bits,40bit)"},
      {MakeType("arr", 4, 16, &dimension, 0x00030200), " (array of s32, 16 bytes, offset 1, size at 2, 2..5)"},
      {MakeType("ext", 8, 10, nullptr, 13), " (real 80 bits,ieee-ext-10)"},
      {MakeType("fr", 8, 2, nullptr, 25), " (real 16 bits,fract-16)"},
      {MakeType("odd", 8, 4, nullptr, 38), " (real 32 bits,unknown)"},
      {MakeType("ns", 10, 0), " (namespace)"},
      {MakeType("fn", 11, 0, &s32), " (function returns s32)"},
      {MakeType("td", 12, 4, &s32), " typedef"},
      {MakeType("v", 13, 0), " void"},
      {MakeType("r", 14, 2, &bounds), " (range of u16, 4294967280..4294967294, 16 bits)"},
      {MakeType("sr", 14, 4, &signedBounds), " (range of s32, -16..5, 32 bits)"},
      {MakeType("u", 15, 0), " undefined"},
      {MakeType("f", 16, 4, &u16), " (file of u16, 32 bits)"},
      {MakeType("st", 17, 2, &u16), " (set of u16, 16 bits)"},
      {MakeType("ch", 18, 1), " (character 8 bits)"},
      {MakeType("b", 19, 1), " (boolean 8 bits)"},
      {MakeType("bp", 20, 4, &u16), " (based u16, 32 bits)"},
      {MakeType("bq", 20, 4, &u16, 0xC0000010u), " (based u16, at -1073741808, 32 bits)"},
      {MakeType("pm", 25, 4, nullptr, 0, 0x18), " (pointer to member +1 VIRTUAL 32 bits)"},
      {MakeType("pf", 26, 8, nullptr, 0, 0x08), " (pointer to method SIMPLE 64 bits)"},
      {MakeType("pg", 26, 8, nullptr, 0, 0x00), " (pointer to method GNU/MRI 64 bits)"},
      {MakeType("ph", 26, 8, nullptr, 0, 0x20), " (pointer to method 64 bits)"},
      {MakeType("pa", 27, 3, &packed), " (packed array of u16, 3 bits, 3 bytes, 1..8)"},
      {MakeType("mo", 28, 4), " modifier"},
      {text, " (string \"abc\")"},
      {MakeType("bf", 30, 2, &u16, 0x0503), " (bit 5 bits, 3..7 of u16)"},
      {MakeType("sp", 31, 0), " specification"},
      {MakeType("sb", 64, 0), " bitfield"},
      {MakeType("what", 99, 4), "99?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.name);
    EXPECT_EQ(Describe(&c.type), c.expected);
  }
  // Without %Type the bracketed details are left out.
  EXPECT_EQ(Describe(&cases[1].type, false), "");
  EXPECT_EQ(Describe(&cases[0].type, false), " unknown");
}

TEST_F(VarTypeTest, MemberListsOnOneLine) {
  TypeRecord s32 = MakeType("s32", 2, 4);
  // No members: the brackets alone, the size between them with %Type.
  TypeRecord empty = MakeType("e", 6, 0);
  EXPECT_EQ(Describe(&empty, false), " struct()");
  EXPECT_EQ(Describe(&empty, true), " struct(0 bytes, )");

  TypeMember members[4];
  const char* names[] = {"alpha", "beta", "gamma", ""};
  for (int i = 0; i < 4; ++i) {
    members[i].name = names[i];
    members[i].nameLength = static_cast<std::uint16_t>(std::strlen(names[i]));
    members[i].type = &s32;
    members[i].bitPosition = static_cast<std::uint32_t>(32 * i);
  }
  members[1].access = 0x10;  // hidden
  TypeRecord aggregate = MakeType("agg", 6, 16, members, 4);
  EXPECT_EQ(Describe(&aggregate, false), " struct(s32 alpha, s32 gamma, s32 (untagged))");
  // The list stops before the first member that would start past the limit.
  EXPECT_EQ(Describe(&aggregate, false, 12), " struct(s32 alpha)");
  EXPECT_EQ(Describe(&aggregate, false, 3), " struct()");
  // A member of the aggregate's own type is not described again.
  members[0].type = &aggregate;
  members[0].bitSize = 3;
  EXPECT_EQ(Describe(&aggregate, false), " struct(agg alpha, s32 gamma, s32 (untagged))");

  // Static members: the place is the qualified name of a member declared
  // only, else the variable's name; access labels when the group changes.
  SymbolRecord variable;
  variable.name = "s_total";
  variable.nameLength = 7;
  TypeMember statics[2];
  statics[0].name = "count";
  statics[0].nameLength = 5;
  statics[0].access = 0x28;
  statics[0].qualifiedName = "agg::count and more";
  statics[0].bitSize = 10;
  statics[0].type = &s32;
  statics[1].name = "total";
  statics[1].nameLength = 5;
  statics[1].access = 0x0A;
  statics[1].staticVariable = &variable;
  statics[1].type = &s32;
  TypeRecord holder = MakeType("h", 6, 8, statics, 2);
  EXPECT_EQ(Describe(&holder, false, 20000, true),
            " struct([agg::count] static s32 count, private: [s_total] static s32 total)");
}

// ---- Var.INFO ------------------------------------------------------------------------------------------------

struct InfoCall {
  std::string text;
  const SymbolRecord* symbol = nullptr;
  const TypeRecord* type = nullptr;
  int calls = 0;
};
InfoCall g_info;

int RecordInfo(const char* text, const SymbolRecord* symbol, const TypeRecord* type, int* width, int* lines) {
  g_info.text = text;
  g_info.symbol = symbol;
  g_info.type = type;
  ++g_info.calls;
  WIN_PutString("info of ");
  WIN_PutString(text);
  if (width) *width = 30;
  if (lines) *lines = 1;
  return 1;
}

TEST_F(VarTypeTest, InfoShowsTheSymbolOrAPseudoSymbol) {
  VAR_SetInfoWriter(&RecordInfo);
  g_info = InfoCall{};
  ASSERT_EQ(Run("WINPOS 0 0 100 10"), "") << Message();
  ASSERT_EQ(Run("Var.INFO c_int"), "") << Message();
  WindowRecord* w = Top();
  Draw();
  EXPECT_EQ(Line(*w, 0), "info of c_int");
  ASSERT_NE(g_info.symbol, nullptr);
  EXPECT_EQ(std::string(g_info.symbol->name, g_info.symbol->nameLength), "c_int");
  ASSERT_NE(g_info.type, nullptr);
  EXPECT_EQ(std::string(g_info.type->name, g_info.type->nameLength), "int");
  WIN_Close(*w);

  // An element is no symbol: a pseudo symbol of its address range.
  g_info = InfoCall{};
  ASSERT_EQ(Run("Var.INFO c_array[3]"), "") << Message();
  w = Top();
  Draw();
  ASSERT_NE(g_info.symbol, nullptr);
  EXPECT_EQ(g_info.symbol->kind, 8);
  EXPECT_EQ(g_info.symbol->flags, 0x41);
  EXPECT_EQ(g_info.symbol->end - g_info.symbol->start, 3u);
  EXPECT_EQ(w->contentWidth, 30);
  WIN_Close(*w);

  // A failing expression still opens the window, with no symbol.
  g_info = InfoCall{};
  ASSERT_EQ(Run("Var.INFO nosuch"), "") << Message();
  w = Top();
  Draw();
  EXPECT_EQ(g_info.symbol, nullptr);
  EXPECT_GE(w->contentWidth, 23);
  // Var.INFO takes one expression.
  EXPECT_NE(Run("Var.INFO c_int c_uint"), "");
}

// ---- The V. functions while a script is only checked --------------------------------------------------

TEST_F(VarTypeTest, FunctionsAnswerEmptyValuesWhenNotEvaluated) {
  // While a script is parsed for its syntax nothing is evaluated: every
  // function gives a defined empty value, also V.VALUE and V.FVALUE.
  const char* argument = "c_int";
  const void* args[] = {argument};
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfPreview);
  for (auto* fn : {&VAR_FuncValue, &VAR_FuncSizeof, &VAR_FuncIsBit, &VAR_FuncBitPos, &VAR_FuncBitSize}) {
    unsigned char result[64];
    std::memset(result, 0xA5, sizeof result);
    fn(result, args);
    std::uint64_t v = 1;
    std::memcpy(&v, result, sizeof v);
    EXPECT_EQ(v, 0u);
  }
  unsigned char result[64];
  std::memset(result, 0xA5, sizeof result);
  VAR_FuncFValue(result, args);
  SoftFloat f;
  std::memcpy(&f, result, sizeof f);
  EXPECT_EQ(f.cls, SoftFloat{}.cls);
  EXPECT_EQ(f.mantLow | f.mantHigh, 0u);
  for (auto* fn : {&VAR_FuncAddress, &VAR_FuncEnd}) {
    std::memset(result, 0xA5, sizeof result);
    fn(result, args);
    ParAddress a;
    PAR_ReadAdr(result, a);
    EXPECT_EQ(a.offset, 0u);
  }
  // Evaluated, the same calls answer the variable.
  CBF_SetExecutionMode(kCbfExecute);
  std::memset(result, 0, sizeof result);
  VAR_FuncSizeof(result, args);
  CBF_SetExecutionMode(mode);
  std::uint64_t size = 0;
  std::memcpy(&size, result, sizeof size);
  EXPECT_EQ(size, 4u);
}

}  // namespace
