// The window output services of RTOS extensions: both format languages
// over the argument registers, what the print services put into a real
// window's cells (text, attribute, table columns), the line services that
// end a routine run in the simulator at the window's capacity, and texts
// and buffers that do not lie in the data segment.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/dev.h"
#include "core/message.h"
#include "emu/emucore.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "tests/rtos/rr_memory.h"
#include "tests/support/screen_fixture.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Text at 0, data from 0x10000 (the stack up to 0x11000) to 0x12000.
constexpr std::uint32_t kDataLow = 0x10000;
constexpr std::uint32_t kDataAddress = 0x11000;
constexpr std::uint32_t kDataHigh = 0x12000;
// Where the tests put the format and the texts it refers to.
constexpr std::uint32_t kFormat = 0x11000;
constexpr std::uint32_t kTextAb = 0x11400;
constexpr std::uint32_t kTextLong = 0x11410;
constexpr std::uint32_t kWideHi = 0x11420;
constexpr std::uint32_t kBuffer = 0x11800;

constexpr std::uint32_t kBlr = 0x4e800020u;
constexpr std::uint32_t kTrap = 0x7fe00008u;
constexpr std::uint32_t Li(int reg, std::uint32_t value) {
  return 0x38000000u | (static_cast<std::uint32_t>(reg) << 21) | (value & 0xFFFF);
}

// The simulator's service handler of the routine tests: the output
// services, nothing else.
void ForwardToOutput(ExtSimContext& c) { EXT_OutputService(c.regs.gpr[2], c); }

class ExtOutputTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(120, 50, 8, 16);
    WIN_SetScreenSize(120, 50);
    DEV_SetCurrent(DEV_Debugger());
    WIN_SetDefiningCommand("TASK.Test", "");
    window_ = WIN_Define(0, 0, 1, 0, 0, 0);
    ASSERT_NE(window_, nullptr);
    window_->geometry.width = 80;
    window_->geometry.height = 21;  // 20 body lines
    window_->geometry.shownTop = 1;
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, 0);
    WIN_ClearMessageLine();

    text_ = {0x38, 0x60, 0x00, 0x00, 0x4e, 0x80, 0x00, 0x20};
    loaded_.textEnd = static_cast<std::uint32_t>(text_.size());
    loaded_.dataLow = kDataLow;
    loaded_.dataHigh = kDataHigh;
    loaded_.dataAddress = kDataAddress;
    loaded_.textImage = text_.data();
    loaded_.dataImage = data_.data();
    PPCSIM_InitContext(ctx_, loaded_, nullptr, false);
    PutText(kTextAb, "ab");
    PutText(kTextLong, "abcdefg");
    // 16-bit units in target byte order.
    const bool little = EMU_IsLittleEndian() != 0;
    const std::size_t at = kWideHi - kDataLow + (little ? 0 : 1);
    data_[at] = 'H';
    data_[at + 2] = 'i';
  }
  void TearDown() override {
    PPCSIM_SetServiceHandler(&EXT_ServiceTrap);  // what the program registers at start-up
    ScreenTest::TearDown();
  }

  void PutText(std::uint32_t address, const std::string& text) {
    std::memcpy(&data_[address - kDataLow], text.c_str(), text.size() + 1);
  }
  void SetRegisters(const std::vector<std::uint32_t>& values, int first) {
    for (std::size_t i = 0; i < values.size(); ++i) ctx_.regs.gpr[static_cast<std::size_t>(first) + i] = values[i];
  }
  // Runs one service with r3.. as given.
  void Service(std::uint32_t number, const std::vector<std::uint32_t>& args = {}) {
    ctx_.regs.gpr[2] = number;
    SetRegisters(args, 3);
    EXPECT_TRUE(EXT_OutputService(number, ctx_)) << number;
  }
  void Print(const std::string& text) {
    PutText(kFormat, text);
    Service(1025, {kFormat});
  }

  std::uint32_t BodyCell(int column, int line) const {
    const WindowRecord& w = *window_;
    return w.cells[static_cast<std::size_t>((w.bufferTop + line) * w.bufferWidth + w.bufferLeft + column)];
  }
  // The characters of a body line up to the last one that is neither blank
  // nor the filler of unused cells.
  std::string BodyLine(int line) const {
    std::string s;
    for (int c = 0; c < window_->bufferWidth - window_->bufferLeft; ++c)
      s.push_back(static_cast<char>(BodyCell(c, line) & 0xFF));
    while (!s.empty() && (s.back() == ' ' || s.back() == static_cast<char>(kCellFiller & 0xFF))) s.pop_back();
    return s;
  }
  static std::string MessageLine() {
    char text[300] = {};
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }

  WindowRecord* window_ = nullptr;
  std::vector<std::uint8_t> text_;
  std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(kDataHigh - kDataLow, 0);
  ExtMemoryRecord loaded_;
  ExtSimContext ctx_;
};

struct FormatCase {
  const char* format;
  std::vector<std::uint32_t> args;  // from r4 on
  const char* expected;
};

TEST_F(ExtOutputTest, TheWindowFormatLanguage) {
  const FormatCase cases[] = {
      {"plain text", {}, "plain text"},
      {"%4x", {0x12345678}, "5678"},
      {"%8x|%1x", {0x12345678, 0xABC}, "12345678|C"},
      {"%x,%x", {0xA5, 0}, "A5,0"},
      // A first 64-bit conversion starts at r5 and skips r4; the next
      // conversion takes the register after the pair.
      {"%16x|%x", {1, 0x01234567, 0x89ABCDEF, 0x42}, "0123456789ABCDEF|42"},
      {"%x %x|%16x", {1, 2, 0xEE, 0xAAAA, 0xBBBB}, "1 2|0000AAAA0000BBBB"},
      {"%9x%x", {1, 2}, "2"},  // no digits for that width, but it takes its register
      {"%5d|%2d|%d", {static_cast<std::uint32_t>(-42), 12345, static_cast<std::uint32_t>(-1)}, "  -42|12|-1"},
      {"%5s|%3s|%s", {kTextAb, kTextLong, kTextAb}, "ab   |abc|ab"},
      {"%S|%4S|", {kWideHi, kWideHi}, "Hi|Hi  |"},
      {"%c%c", {'O', 'K'}, "OK"},
      {"100%%", {}, "100%"},
      {"%q%x", {5}, "q5"},     // another character after '%' prints itself
      {"%4c%x", {9}, "9"},     // an unknown letter after a width takes nothing
      {"%12z%x", {7}, "7"},
      {"end%", {}, "end"},
      {"end%4", {1}, "end"},
  };
  for (const FormatCase& c : cases) {
    WIN_GoTo(0, 0);
    WIN_ClearToEol(' ');
    PutText(kFormat, c.format);
    SetRegisters(c.args, 4);
    Service(1024, {kFormat});
    EXPECT_EQ(BodyLine(0), c.expected) << c.format;
  }
}

TEST_F(ExtOutputTest, TheBufferFormatLanguage) {
  const FormatCase cases[] = {
      {"a%2xb|%4x|%8x|%x", {0x1234, 0x1234, 0xAB, 0xAB}, "a34b|1234|000000AB|AB"},
      {"%d %d", {static_cast<std::uint32_t>(-5), 17}, "-5 17"},
      {"%s-%S", {kTextAb, kWideHi}, "ab-Hi"},
      {"%16x %x", {1, 0x11111111, 0x22222222, 3}, "1111111122222222 3"},
      // No width and no character conversion: the character is copied
      // without the '%' and the digits.
      {"%%|%c|%5x|%2y|%16y|%1x|%3d", {}, "%|c|5x|y|y|x|3d"},
      {"tail%", {}, "tail"},
      {"tail%16", {}, "tail"},
  };
  for (const FormatCase& c : cases) {
    PutText(kFormat, c.format);
    SetRegisters(c.args, 4);
    EXPECT_EQ(EXT_FormatBuffer(ctx_, kFormat, 4), c.expected) << c.format;
  }
}

// The conversions read r4..r31 and 0 past them, in both languages.
TEST_F(ExtOutputTest, ArgumentsPastR31ReadZero) {
  std::string format;
  std::string expected;
  for (int reg = 4; reg <= 31; ++reg) {
    ctx_.regs.gpr[static_cast<std::size_t>(reg)] = static_cast<std::uint32_t>(reg);
    format += "%x,";
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X,", reg);
    expected += hex;
  }
  PutText(kFormat, format + "%x,%d");
  EXPECT_EQ(EXT_FormatBuffer(ctx_, kFormat, 4), expected + "0,0");

  // A pair that starts at r31 has 0 as its low word.
  format.clear();
  for (int reg = 4; reg <= 30; ++reg) format += "%x";
  PutText(kFormat, format + "|%16x");
  ctx_.regs.gpr[3] = kFormat;
  WIN_SetColumn(0);
  Service(1024, {kFormat});
  const std::string line = BodyLine(0);
  EXPECT_EQ(line.substr(line.find('|')), "|0000001F00000000");
}

struct PrintCase {
  std::uint32_t number;
  std::vector<std::uint32_t> args;  // from r3 on
  const char* expected;            // followed by the "|" of a 1025
};

TEST_F(ExtOutputTest, PrintServices) {
  PutText(kBuffer, "abcdef");
  const PrintCase cases[] = {
      {1025, {kTextAb}, "ab|"},
      {1027, {kTextAb, 5}, "ab   |"},
      {1027, {kTextLong, 5}, "abcde|"},
      {1027, {kTextLong, 0}, "|"},
      {1041, {0x1234}, "00001234|"},
      {1042, {0x123456}, "3456|"},
      {1043, {0x1234}, "34|"},
      {1057, {42}, "   42.|"},
      {1058, {7}, "  7.|"},
      {1075, {kBuffer, 3}, "abc|"},
  };
  for (const PrintCase& c : cases) {
    WIN_GoTo(0, 0);
    WIN_ClearToEol(' ');
    Service(c.number, c.args);
    Print("|");
    EXPECT_EQ(BodyLine(0), c.expected) << c.number;
  }
  Service(1075, {kBuffer, 300});
  EXPECT_EQ(ctx_.regs.gpr[3], 256u);  // at most 256 bytes
}

// 1106 sets the attribute of the next print only; the tag of the current
// field is on every cell.
TEST_F(ExtOutputTest, TheAttributeLastsForOnePrintAndTheTagStays) {
  EXT_Output().tag = 0x2030000;
  Service(1106, {0x6E});
  EXPECT_EQ(EXT_Output().attribute, 0x6E00u);
  Print("ab");
  Print("cd");
  Service(1106, {0x44});
  Service(1041, {0x1F});
  Print("e");
  EXPECT_EQ(BodyLine(0), "abcd0000001Fe");
  EXPECT_EQ(BodyCell(0, 0), 0x2036E00u | 'a');
  EXPECT_EQ(BodyCell(1, 0), 0x2036E00u | 'b');
  EXPECT_EQ(BodyCell(2, 0), 0x2030000u | 'c');
  EXPECT_EQ(BodyCell(4, 0), 0x2034400u | '0');
  EXPECT_EQ(BodyCell(12, 0), 0x2030000u | 'e');
  EXPECT_EQ(EXT_Output().attribute, 0u);
}

// A line feed clears the rest of the line with the attribute of the text
// before it and starts the next line without it.
TEST_F(ExtOutputTest, ALineFeedClearsTheLineAndResetsTheAttribute) {
  Print("XXXXXXXXXX");
  WIN_GoTo(0, 0);
  Service(1106, {0x5A});
  PutText(kFormat, "ab\ncd");
  Service(1024, {kFormat});
  EXPECT_EQ(BodyLine(0), "ab");
  EXPECT_EQ(BodyCell(5, 0), 0x5A00u | ' ');
  EXPECT_EQ(BodyLine(1), "cd");
  EXPECT_EQ(BodyCell(0, 1), std::uint32_t{'c'});
}

// A field that 1794 opened ends with the formatted output that follows.
TEST_F(ExtOutputTest, FormattedOutputEndsAnOpenField) {
  EXT_Output().tag = 0x2010000;
  EXT_Output().attribute = 0x6800;
  EXT_Output().fieldOpen = true;
  PutText(kFormat, "%x");
  Service(1024, {kFormat, 0xAB});
  EXPECT_FALSE(EXT_Output().fieldOpen);
  EXPECT_EQ(BodyCell(0, 0), 0x2016800u | 'A');
  EXPECT_EQ(BodyCell(2, 0) & 0xFFFFFF00u, 0x2016E00u);  // the field-end cell
  Print("z");
  EXPECT_EQ(BodyCell(3, 0), 0x2010000u | 'z');
}

TEST_F(ExtOutputTest, TableColumnsArePaddedAndSeparated) {
  EXT_Output().columnWidths = {4, 3, 2};
  Print("ab");
  Service(1107);
  Print("xy");
  Service(1107);
  Print("1");
  Service(1107);
  EXPECT_EQ(EXT_Output().column, 2);  // the last column stays current
  Service(1026, {1});
  EXPECT_EQ(EXT_Output().column, 0);
  Print("c");
  Service(1107);

  EXPECT_EQ(BodyLine(0), "ab  \x10xy \x10" "1 \x10");
  for (int column : {4, 8, 11}) EXPECT_EQ(BodyCell(column, 0), 0x7E10u) << column;
  EXPECT_EQ(BodyCell(2, 0), std::uint32_t{' '});
  EXPECT_EQ(BodyLine(1), "c   \x10");
  EXPECT_EQ(BodyCell(4, 1), 0x7E10u);
}

TEST_F(ExtOutputTest, RoomForLinesInTheSelectedArea) {
  const struct {
    std::int32_t count;
    std::uint32_t beyond;
  } cases[] = {{0, 0}, {19, 0}, {20, 1}, {-5, 0}, {0x7FFFFFFF, 1}};
  for (const auto& c : cases) {
    Service(1105, {static_cast<std::uint32_t>(c.count)});
    EXPECT_EQ(ctx_.regs.gpr[3], c.beyond) << c.count;
  }
}

// The line services end the routine after the service once the output
// passes the window's last line; the routine returns 99 when it goes on.
TEST_F(ExtOutputTest, PassingTheCapacityEndsTheRun) {
  PPCSIM_SetServiceHandler(&ForwardToOutput);
  const struct {
    std::uint32_t count;
    std::uint32_t result;
  } cases[] = {{1, 99}, {19, 99}, {20, 20}, {0x7FFF, 0x7FFF}};
  for (const auto& c : cases) {
    text_ = {};
    for (std::uint32_t word : {Li(2, 1026), Li(3, c.count), kTrap, Li(3, 99), kBlr})
      for (int b = 0; b < 4; ++b) text_.push_back(static_cast<std::uint8_t>(word >> (24 - 8 * b)));
    loaded_.textEnd = static_cast<std::uint32_t>(text_.size());
    loaded_.textImage = text_.data();
    PPCSIM_InitContext(ctx_, loaded_, nullptr, false);
    WIN_GoTo(0, 0);
    EXPECT_EQ(PPCSIM_Run(ctx_, 0, nullptr), c.result) << c.count;
    EXPECT_EQ(ctx_.errorFlag, 0u);
  }

  // A line feed of the format language ends it the same way.
  PutText(kFormat, "a\nb\nc");
  const std::uint32_t lis = 0x3C600000u | (kFormat >> 16);
  const std::uint32_t ori = 0x60630000u | (kFormat & 0xFFFF);
  text_.clear();
  for (std::uint32_t word : {Li(2, 1024), lis, ori, kTrap, Li(3, 99), kBlr})
    for (int b = 0; b < 4; ++b) text_.push_back(static_cast<std::uint8_t>(word >> (24 - 8 * b)));
  loaded_.textEnd = static_cast<std::uint32_t>(text_.size());
  loaded_.textImage = text_.data();
  for (const int first : {17, 18}) {
    PPCSIM_InitContext(ctx_, loaded_, nullptr, false);
    WIN_GoTo(0, first);
    const std::uint32_t result = PPCSIM_Run(ctx_, 0, nullptr);
    EXPECT_EQ(result, first == 17 ? 99u : kFormat) << first;
    EXPECT_EQ(BodyLine(first + 1), "b");
  }
}

TEST_F(ExtOutputTest, ConstantTextsOfTheTextSegmentArePrinted) {
  // The string literals of a compiled extension lie with its code.
  const std::uint32_t at = static_cast<std::uint32_t>(text_.size());
  for (char c : std::string("in text")) text_.push_back(static_cast<std::uint8_t>(c));
  text_.push_back(0);
  loaded_.textEnd = static_cast<std::uint32_t>(text_.size());
  loaded_.textImage = text_.data();
  PPCSIM_InitContext(ctx_, loaded_, nullptr, false);
  Service(1025, {at});
  Service(1027, {at, 9});
  PutText(kFormat, "<%s>");
  Service(1024, {kFormat, at});
  EXPECT_EQ(MessageLine(), "");
  EXPECT_EQ(BodyLine(0), "in textin text  <in text>");
}

// Texts must end inside their segment and buffers lie in the data segment;
// a bad one is reported, prints nothing and gets nothing written.
TEST_F(ExtOutputTest, TextsAndBuffersOutsideTheDataSegment) {
  std::memset(&data_[data_.size() - 4], 'Z', 4);  // no zero before the segment end
  const std::vector<std::uint8_t> textBefore = text_;
  const std::vector<std::uint8_t> dataBefore = data_;
  const struct {
    std::uint32_t number;
    std::vector<std::uint32_t> args;
  } cases[] = {
      {1025, {kDataHigh - 4}},
      {1025, {0x7}},  // no zero before the end of the text segment
      {1025, {0x50000}},
      {1027, {0x50000, 3}},
      {1075, {kDataHigh - 2, 3}},
  };
  for (const auto& c : cases) {
    WIN_ClearMessageLine();
    WIN_GoTo(0, 0);
    Service(c.number, c.args);
    EXPECT_EQ(MessageLine().rfind("PPCSIM: data address exceeded: ", 0), 0u) << c.number;
    EXPECT_EQ(BodyLine(0), "") << c.number;
    EXPECT_EQ(WIN_Cursor().column, c.number == 1027 ? 3 : 0) << c.number;
  }

  PutText(kFormat, "abc");
  const struct {
    std::uint32_t number;
    std::vector<std::uint32_t> args;
  } buffers[] = {
      {1039, {0x4, kFormat}},
      {1039, {0x50000, kFormat}},
      {1039, {kDataLow - 1, kFormat}},
      {1076, {kDataHigh - 4, 0, 8}},
      {1076, {kBuffer, 0, 0}},
      {1077, {0x50000, 0}},
  };
  for (const auto& c : buffers) {
    Service(c.number, c.args);
    EXPECT_EQ(ctx_.regs.gpr[3], 0xFFFFFFFFu) << c.number;
  }
  std::vector<std::uint8_t> expectedData = dataBefore;
  std::memcpy(&expectedData[kFormat - kDataLow], "abc", 4);
  EXPECT_EQ(data_, expectedData);
  EXPECT_EQ(text_, textBefore);

  // Without a size the formatted text stops at the segment end.
  PutText(kFormat, "%s");
  Service(1039, {kDataHigh - 4, kFormat, kTextLong});
  EXPECT_EQ(ctx_.regs.gpr[3], 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data_[data_.size() - 4]), 4), std::string("abc\0", 4));
  Service(1039, {kBuffer, kFormat, kTextLong});
  EXPECT_EQ(ctx_.regs.gpr[3], 7u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&data_[kBuffer - kDataLow]), "abcdefg");
}

// The services that name symbols and read target memory, over the
// round-robin kernel: its symbols and its task control blocks in target
// memory.  The output goes into a text buffer.
class ExtOutputKernelTest : public RrMemoryTest {
 protected:
  void SetUp() override {
    RrMemoryTest::SetUp();
    loaded_.textEnd = 4;
    loaded_.dataLow = kDataLow;
    loaded_.dataHigh = kDataHigh;
    loaded_.dataAddress = kDataAddress;
    loaded_.textImage = text_.data();
    loaded_.dataImage = data_.data();
    PPCSIM_InitContext(ctx_, loaded_, nullptr, false);
  }
  // The text that one service prints.
  std::string Printed(std::uint32_t number, const std::vector<std::uint32_t>& args) {
    char buffer[257] = {};
    WIN_OutputToBuffer(buffer, 256);
    for (std::size_t i = 0; i < args.size(); ++i) ctx_.regs.gpr[3 + i] = args[i];
    EXPECT_TRUE(EXT_OutputService(number, ctx_));
    const int length = WIN_Cursor().column;
    WIN_ResetOutput();
    return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
  }
  std::string DataText(std::uint32_t address) const {
    return reinterpret_cast<const char*>(&data_[address - kDataLow]);
  }

  std::vector<std::uint8_t> text_{0x4e, 0x80, 0x00, 0x20};
  std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(kDataHigh - kDataLow, 0);
  ExtMemoryRecord loaded_;
  ExtSimContext ctx_;
};

TEST_F(ExtOutputKernelTest, SymbolNamesArePrintedAndCopied) {
  const std::uint32_t function = 0x1000001c;  // task_switch
  EXPECT_EQ(Printed(1073, {function, 14}), "task_switch   ");
  EXPECT_EQ(Printed(1073, {function, 5}), "task\x1D");  // cut with its mark
  EXPECT_EQ(Printed(1073, {function + 2, 4}), "    ");   // no symbol starts there

  ctx_.regs.gpr[3] = kBuffer;
  ctx_.regs.gpr[4] = function;
  ctx_.regs.gpr[5] = 32;
  ASSERT_TRUE(EXT_OutputService(1076, ctx_));
  EXPECT_EQ(ctx_.regs.gpr[3], 11u);
  EXPECT_EQ(DataText(kBuffer), "task_switch");
  ctx_.regs.gpr[3] = kBuffer;
  ctx_.regs.gpr[5] = 6;  // room for five characters and the zero
  ASSERT_TRUE(EXT_OutputService(1076, ctx_));
  EXPECT_EQ(ctx_.regs.gpr[3], 5u);
  EXPECT_EQ(DataText(kBuffer), "task\x1D");

  // The scoped name of the function that holds the address.
  ctx_.regs.gpr[3] = kBuffer;
  ctx_.regs.gpr[4] = function + 8;
  ASSERT_TRUE(EXT_OutputService(1077, ctx_));
  const std::string scoped = DataText(kBuffer);
  EXPECT_EQ(ctx_.regs.gpr[3], scoped.size());
  EXPECT_EQ(scoped.substr(scoped.size() - std::min<std::size_t>(scoped.size(), 12)), "\\task_switch");
  ctx_.regs.gpr[3] = kBuffer;
  ctx_.regs.gpr[4] = 0x100;  // below every symbol
  ASSERT_TRUE(EXT_OutputService(1077, ctx_));
  EXPECT_EQ(ctx_.regs.gpr[3], 0u);
  EXPECT_EQ(DataText(kBuffer), "");
}

// 1074 shows target memory as text up to its first zero, at most 78 bytes.
TEST_F(ExtOutputKernelTest, TargetTextIsReadUpToItsZero) {
  const std::uint32_t name = tcbs_ + kTcbSize + 8;  // "producer"
  EXPECT_EQ(Printed(1074, {name, 12}), "producer    ");
  EXPECT_EQ(Printed(1074, {name, 3}), "pro");
  EXPECT_EQ(Printed(1074, {name, 200}).size(), 78u);
}

}  // namespace
