// Value lists, the float function D.F, STOre DEFAULT and ALL, the
// selection's context menu and the commands it runs, and the data script
// functions.
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "views/viewsdevice.h"
#include "emu/emumsg.h"
#include "emu/emuvalue.h"
#include "tests/views/views_fixture.h"
#include "emu/map.h"
#include "views/datalog.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t g_flags = 0;
std::vector<std::string> g_commands;

int g_verify = 0;
int SetVerify(std::uintptr_t) {
  g_verify = 1;
  return 1;
}
CommandEntry g_listOptions[] = {
    {kCmdOption, "V", "VERIFY", " Verify  ", 0, &SetVerify, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int ParseList(std::uintptr_t) {
  g_verify = 0;
  CBF_ParseDataValueList(g_flags, nullptr);
  CBF_Options(g_listOptions);
  CBF_EndOfArgs();
  return 1;
}
// Evaluates the rest of the line as an expression.
std::uint64_t g_value = 0;
std::string g_text;
int Evaluate(std::uintptr_t) {
  PAR_Evaluate(CBF_ParseText() + CBF_ParseCursor(), 0);
  const ParserResult& r = PAR_Result();
  if (r.type == kParString) {
    g_text = r.S();
  } else {
    g_value = r.I();
  }
  CBF_SetParseCursor(std::strlen(CBF_ParseText()));
  return 1;
}
// Commands that the menus run: the rest of the line is recorded.
int Record(std::uintptr_t value) {
  std::string line = reinterpret_cast<const char*>(value);
  line += CBF_ParseText() + CBF_ParseCursor();
  g_commands.push_back(line);
  CBF_SetParseCursor(std::strlen(CBF_ParseText()));
  return 1;
}

CommandEntry g_root[] = {
    {kCmdCommand, "X", nullptr, "    X    ", 0, &ParseList, nullptr},
    {kCmdCommand, "G", nullptr, "    G    ", reinterpret_cast<std::uintptr_t>("G "), &Record, nullptr},
    {kCmdCommand, "B", nullptr, "    B    ", reinterpret_cast<std::uintptr_t>("B "), &Record, nullptr},
    {kCmdCommand, "E", nullptr, "    E    ", 0, &Evaluate, nullptr},
    {kCmdCommand, "BM", nullptr, "   BM    ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class ValueTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    g_commands.clear();
  }
  // Parses a list with the flags; the bytes, or "error:<key>".
  static std::string List(std::uint32_t flags, const std::string& text) {
    CommandEntry* saved = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = g_root;
    g_flags = flags;
    const bool ok = Run("X " + text);
    DEV_Debugger()->rootTable = saved;
    if (!ok) return "error:" + Key();
    const DataValueList& v = CBF_DataValueList();
    std::string out;
    for (int i = 0; i < v.length; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", v.data[i]);
      out += hex;
    }
    return out;
  }
  // Evaluates an expression in a command line: true when it evaluated.
  static bool Eval(const std::string& expression) {
    CommandEntry* saved = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = g_root;
    g_value = 0;
    g_text.clear();
    const bool ok = Run("E " + expression);
    DEV_Debugger()->rootTable = saved;
    return ok;
  }
};

TEST_F(ValueTest, ListsOfValuesStringsAndFormats) {
  struct Case {
    std::uint32_t flags;
    const char* text;
    const char* bytes;
    int width;
  };
  const Case cases[] = {
      {kValBigEndian, "%Long 1 2", "0000000100000002", 4},
      {kValLittleEndian, "%Long 1 2", "0100000002000000", 4},
      {0, "%Byte 1 %Word 2", "010200", 0},
      {kValBigEndian, "%Word \"AB\"", "00410042", 2},
      {kValBigEndian, "1.5", "3FC00000", 4},          // a float becomes Ieee
      {kValBigEndian, "1.5 2", "3FC0000000000002", 4}, // and the format stays Ieee
      {kValBigEndian, "%Float.IeeeDbl -2.0", "C000000000000000", 8},
      {kValLittleEndian, "%Float.IeeeeXt10 5", "00000000000000000000", 10},
      // The extended formats: the whole image, in the value byte order.
      {kValLittleEndian, "%Float.IeeeeXt10 1.5", "00000000000000C0FF3F", 10},
      {kValBigEndian, "%Float.IeeeeXt10 1.5", "3FFFC000000000000000", 10},
      {kValLittleEndian, "%Float.IeeeeXt -2.0", "00000000000000800000" "00C0", 12},
      {kValBigEndian, "%Float.IeeeeXt -2.0", "C000" "00008000000000000000", 12},
      {kValLittleEndian, "%Float.IeeeeXt10 0.0 1.0", "00000000000000000000" "0000000000000080FF3F", 10},
      {kValLittleEndian, "P:0x1234", "34", 1},
      {kValOptionEnds, "1 2 /Verify", "0102", 1},  // the option ends the list
  };
  for (const Case& c : cases) {
    EXPECT_EQ(List(c.flags, c.text), c.bytes) << c.text;
    EXPECT_EQ(CBF_DataValueList().width, c.width) << c.text;
    for (int i = 0; i < CBF_DataValueList().length; ++i)
      EXPECT_EQ(CBF_DataValueList().mask[i], 0xFF) << c.text << " " << i;
  }
}

TEST_F(ValueTest, BitMasksAndTheLengthLimit) {
  EXPECT_EQ(List(kValMasks, "0y1010xxxx"), "A0");
  EXPECT_TRUE(CBF_DataValueList().maskUsed);
  EXPECT_EQ(CBF_DataValueList().mask[0], 0xF0);
  std::string many;
  for (int i = 0; i < 1025; ++i) many += " 1";
  EXPECT_EQ(List(0, many), "error:##cbf_toolongspec");
  EXPECT_EQ(List(0, "%Quad" + many.substr(0, 2 * 128)).size(), 2u * 1024);
}

TEST_F(ValueTest, FloatFunctionReadsTheFormat) {
  Poke(AddressValue{0x100, kData}, {0x00, 0x00, 0xC0, 0x3F});
  ASSERT_TRUE(Run("PRINT D.F(IEEE,D:0x100)")) << Key();
  ParserResult& r = PAR_Result();
  (void)r;
  const void* args[2];
  ParAddress p;
  p.type = PAR_Type32Descriptor.addressType;
  p.offset = 0x100;
  p.access = kData;
  unsigned char address[16];
  PAR_WriteAdr(address, p);
  args[0] = "ieee";
  args[1] = address;
  SoftFloat result;
  DATA_FloatFunction(&result, args);
  // While only checked nothing is read: zero.
  EXPECT_EQ(result.cls, kFloatZero);
}

// The float function reads the whole image of a format, and a data list
// writes it back: every bit of the extended formats survives the way
// through the software float.
TEST_F(ValueTest, FloatFunctionAndDataSetCarryWholeImages) {
  struct Case {
    const char* format;
    Bytes image;  // in target memory (little-endian target)
  };
  const Case cases[] = {
      // 1 + 2^-63 and -(1 + 2^-62): beyond the 53 bits of a double.
      {"IeeeeXt10", {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {"IX10", {0x02, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xBF}},
      {"IeeeeXt", {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0xFF, 0x3F}},
      {"IX", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x10, 0x40}},
      {"IeeeDbl", {0x01, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"Ieee", {0x00, 0x00, 0xC0, 0x3F}},
  };
  for (const Case& c : cases) {
    const std::string format = c.format;
    const auto size = static_cast<std::uint32_t>(c.image.size());
    Poke(AddressValue{0x100, kData}, c.image);
    Poke(AddressValue{0x200, kData}, Bytes(16, 0xEE));
    ASSERT_TRUE(Run("Data.Set D:0x200 %Float." + format + " D.F(" + format + ",D:0x100)")) << format << " " << Key();
    EXPECT_EQ(Peek(AddressValue{0x200, kData}, size), c.image) << format;
    EXPECT_EQ(Peek(AddressValue{0x200 + size, kData}, 1), Bytes{0xEE}) << format << ": written beyond the value";
  }
  // The extended value with its low mantissa bit is not the double next to it.
  Poke(AddressValue{0x100, kData}, {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F});
  ASSERT_TRUE(Eval("D.F(IX10,D:0x100)==1.0")) << Key();
  EXPECT_EQ(g_value, 0u);
  ASSERT_TRUE(Eval("D.F(IX10,D:0x100)>1.0")) << Key();
  EXPECT_EQ(g_value, 1u);
}

TEST_F(ValueTest, DataFunctionsReadInTheirByteOrder) {
  Poke(AddressValue{0x200, kData}, {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});
  struct Case {
    const char* expression;
    std::uint64_t value;
  };
  // The memory image is a little-endian target.
  const Case cases[] = {
      {"D.L(D:0x200)", 0x12345678},          {"D.L.BE(D:0x200)", 0x78563412},
      {"D.L.LE(D:0x200)", 0x12345678},       {"D.W(D:0x200)", 0x5678},
      {"D.B(D:0x203)", 0x12},                {"D.TB(D:0x200)", 0x345678},
      {"D.Q(D:0x200)", 0xFFFFFFFF12345678ull}, {"D.Q.BE(D:0x200)", 0x78563412FFFFFFFFull},
      {"D.SL(D:0x204)", ~std::uint64_t{0}}, {"D.L(D:0x204)", 0xFFFFFFFFu},
      {"DATA.WORD.BIGENDIAN(D:0x200)", 0x7856}, {"FLAG.READ(D:0x200--0x2FF)", 0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Eval(c.expression)) << c.expression << " " << Key();
    EXPECT_EQ(g_value, c.value) << c.expression;
  }
}

TEST_F(ValueTest, JumpTargetOfABranch) {
  // At 0x204 "br 0x200" (imm16 -8), at 0x208 "addi r2, r2, 1".
  Poke(AddressValue{0x204, kProgram}, {0x06, 0xFE, 0x3F, 0x00, 0x44, 0x00, 0x80, 0x10});
  ASSERT_TRUE(Eval("D.JUMPTARGET(P:0x204)")) << Key();
  EXPECT_EQ(g_value, 0x200u);
  ASSERT_TRUE(Eval("D.JUMPTARGET(P:0x208)")) << Key();
  EXPECT_EQ(g_value, 0u);
}

TEST_F(ValueTest, StringFunctionsStopAtTheFirstZero) {
  Poke(AddressValue{0x300, kData}, {'A', 0, 'B', 0, 0, 0});
  ASSERT_TRUE(Eval("DATA.WSTRING(D:0x300)")) << Key();
  EXPECT_EQ(g_text, "AB");
  ASSERT_TRUE(Eval("D.S(D:0x300)")) << Key();
  EXPECT_EQ(g_text, "A");
  // 128 characters without a zero: all of them, and nothing more.
  Poke(AddressValue{0x400, kData}, Bytes(200, 'x'));
  ASSERT_TRUE(Eval("D.S(D:0x400)")) << Key();
  EXPECT_EQ(g_text, std::string(128, 'x'));
}

TEST_F(ValueTest, UnreadableMemoryIsAFunctionError) {
  const AddressValue from{0x2000, kData};
  const AddressValue to{0x2FFF, kData};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  EXPECT_FALSE(Eval("D.L(D:0x2000)"));
  EXPECT_FALSE(Key().empty());
  EXPECT_FALSE(Eval("D.S(D:0x2000)"));
}

TEST_F(ValueTest, FunctionsReadNothingWhileALineIsOnlyChecked) {
  Poke(AddressValue{0x200, kData}, {1, 2, 3, 4});
  DATA_ClearLog();
  CBF_SetExecutionMode(kCbfPreview);
  const void* args[1];
  ParAddress p;
  p.type = PAR_Type32Descriptor.addressType;
  p.offset = 0x200;
  p.access = kData;
  unsigned char address[16];
  PAR_WriteAdr(address, p);
  args[0] = address;
  std::uint64_t result = 99;
  const ScriptFunctionEntry* table = EMU_DebuggerFunctions;
  int called = 0;
  for (const ScriptFunctionEntry* row = table; row->name[0]; ++row) {
    const std::string name = row->name;
    if (row->handler && (name.rfind("D.", 0) == 0 || name.rfind("DATA.", 0) == 0) && name != "D.F" &&
        name != "DATA.FLOAT" && row->argumentCount == 1) {
      char out[300] = {};
      row->handler(out, args);
      std::memcpy(&result, out, sizeof result);
      EXPECT_EQ(result, 0u) << name;
      ++called;
    }
  }
  CBF_SetExecutionMode(kCbfExecute);
  EXPECT_GE(called, 20);
  EXPECT_TRUE(DATA_LogEntries().empty());
}

TEST_F(ValueTest, AddressMenuTitlesByClass) {
  struct Case {
    AccessWord access;
    const char* title;
  };
  const Case cases[] = {{kData, "Data Address"}, {kProgram, "Program Address"}, {0, "Address"}};
  for (const Case& c : cases) {
    EMU_SelectAddress(AddressValue{0x1000, c.access}, -1);
    EMU_BuildAddressPopupMenu();
    EXPECT_STREQ(EMU_AddressPopupMenu[kAmTitle].label, c.title);
    const CommandEntry* kinds = CBF_ValueTable(EMU_AddressPopupMenu[kAmBreakpoints].value);
    bool program = false;
    for (const CommandEntry* row = kinds; row->flags; ++row)
      program = program || (row->label && std::string(row->label) == "&Program");
    EXPECT_EQ(program, c.access != kData) << c.title;
  }
  EMU_ClearSelection();
  EMU_BuildAddressPopupMenu();
  EXPECT_TRUE(EMU_AddressPopupMenu[kAmViewInfo].flags & kPopupDisabled);
}

TEST_F(ValueTest, BreakpointKindsOfMarks) {
  std::string option;
  EXPECT_TRUE(EMU_HasBreakpointKind(0, 0x1, &option));
  EXPECT_EQ(option, " /P");
  EXPECT_FALSE(EMU_HasBreakpointKind(0, 0x4001, nullptr));  // a ProgramPass breakpoint
  EXPECT_TRUE(EMU_HasBreakpointKind(3, 0x8, nullptr));
  EXPECT_FALSE(EMU_HasBreakpointKind(3, 0x18, nullptr));
  EXPECT_TRUE(EMU_HasBreakpointKind(15, 0x18, &option));
  EXPECT_EQ(option, " /R /W");
  EXPECT_TRUE(EMU_HasBreakpointKind(16, 0x2000000, &option, false));
  EXPECT_EQ(option, " /WATCH /RW");
}

// A selection of several addresses (a source line's locations): Go till
// sets a breakpoint on each, then goes; a breakpoint command acts on the
// selected address alone (where the line's breakpoint goes).
TEST_F(ValueTest, GoTillWithSeveralAddressesSetsBreakpointsThenGoes) {
  struct Case {
    const char* command;
    const char* suffix;
    std::vector<std::string> run;
  };
  const Case cases[] = {
      {"G ", "", {"B P:0x100", "B P:0x200", "B P:0x300", "G "}},
      {"B ", " /P", {"B P:0x100 /P"}},
  };
  CommandEntry* saved = DEV_Debugger()->rootTable;
  DEV_Debugger()->rootTable = g_root;
  for (const Case& c : cases) {
    g_commands.clear();
    SelectedAddress& s = EMU_Selection();
    s.state = kSelList;
    s.list = {AddressValue{0x100, kProgram}, AddressValue{0x200, kProgram}, AddressValue{0x300, kProgram}};
    s.address = s.list[0];
    EMU_ExecSelectionCommand(c.command, c.suffix);
    EXPECT_EQ(g_commands, c.run) << c.command;
  }
  DEV_Debugger()->rootTable = saved;
}

TEST_F(ValueTest, EditSourceQuotesTheFileName) {
  std::string command;
  ASSERT_TRUE(EMU_BuildEditCommand(command, "a \"b\".c", 12));
  EXPECT_EQ(command, "EDIT \"a \"\"b\"\".c\" 12.");
  EXPECT_FALSE(EMU_BuildEditCommand(command, "x\ny.c", 1));
  EXPECT_TRUE(command.empty());
}

std::vector<int> g_order;
int WriterA(std::uintptr_t) { g_order.push_back(1); return 1; }
int WriterB(std::uintptr_t) { g_order.push_back(2); return 1; }
int WriterC(std::uintptr_t) { g_order.push_back(3); return 1; }
int WriterD(std::uintptr_t) { g_order.push_back(4); return 1; }

TEST_F(ValueTest, StoreDefaultAndAllRunTheirComponentsInOrder) {
  g_order.clear();
  const EmuStoreItem items[] = {EmuStoreItem::Registers, EmuStoreItem::Vco, EmuStoreItem::Map, EmuStoreItem::Break,
                                EmuStoreItem::System, EmuStoreItem::Synch, EmuStoreItem::Windows};
  EmuStoreWriter saved[7];
  for (int i = 0; i < 7; ++i) saved[i] = EMU_StoreWriter(items[i]);
  EXPECT_NE(saved[1], nullptr);  // VCO has its writer from the start
  for (int i = 4; i < 7; ++i) EMU_SetStoreWriter(items[i], nullptr);
  EMU_SetStoreWriter(EmuStoreItem::Registers, &WriterC);
  EMU_SetStoreWriter(EmuStoreItem::Vco, &WriterA);
  EMU_SetStoreWriter(EmuStoreItem::Map, &WriterB);
  EMU_SetStoreWriter(EmuStoreItem::Break, &WriterD);
  EMU_StoreDefault(0);
  EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3}));
  g_order.clear();
  EMU_StoreAll(0);
  EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3, 4}));
  for (int i = 0; i < 7; ++i) EMU_SetStoreWriter(items[i], saved[i]);
}

// The analyzer back-ends write in one fixed order, alone and within DEFAULT.
std::vector<EmuStoreItem> g_written;
template <EmuStoreItem I>
int Record(std::uintptr_t) {
  g_written.push_back(I);
  return 1;
}

TEST_F(ValueTest, StoreAnalyzersWriteTheBackEndsInTheirOrder) {
  using I = EmuStoreItem;
  const std::vector<I> order = {I::Port, I::Integrator, I::SystemTrace, I::Jaxtel, I::PulseP, I::Probe, I::Pod};
  const std::vector<EmuStoreWriter> writers = {&Record<I::Port>,  &Record<I::Integrator>, &Record<I::SystemTrace>,
                                               &Record<I::Jaxtel>, &Record<I::PulseP>,   &Record<I::Probe>,
                                               &Record<I::Pod>};
  std::vector<EmuStoreWriter> saved;
  for (I item : order) saved.push_back(EMU_StoreWriter(item));
  // Registered in reverse: the order is the STOre's, not the registration's.
  for (std::size_t i = order.size(); i-- > 0;) EMU_SetStoreWriter(order[i], writers[i]);
  const EmuStoreWriter analyzer = EMU_StoreWriter(I::Analyzer);
  EMU_SetStoreWriter(I::Analyzer, &Record<I::Analyzer>);
  g_written.clear();
  EMU_StoreAnalyzers(0);
  EXPECT_EQ(g_written, order);
  g_written.clear();
  EMU_StoreDefault(0);
  std::vector<I> expected = {I::Analyzer};
  expected.insert(expected.end(), order.begin(), order.end());
  EXPECT_EQ(g_written, expected);
  for (std::size_t i = 0; i < order.size(); ++i) EMU_SetStoreWriter(order[i], saved[i]);
  EMU_SetStoreWriter(I::Analyzer, analyzer);
}

}  // namespace
