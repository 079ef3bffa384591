// The EPROM simulator tool against the loopback box emulator: its ROM
// modules answer the memory messages on link channel 2 and record them.
// Data.Set fills in chunks that each begin with the pattern's first byte,
// Data.COPY keeps an overlapping source intact, unmapped memory reads as
// DE AD and a write there warns, bad class prefixes are refused, and the
// state line follows the system mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/os.h"
#include "core/message.h"
#include "emu/map.h"
#include "tests/support/box_fixture.h"
#include "tools/count.h"
#include "tools/zov.h"
#include "core/storewrite.h"
#include "core/sys.h"
#include "core/zev.h"
#include "emu/mapcmd.h"
#include "emu/zovmod.h"
#include "tests/support/screen_recorder.h"
#include "tools/store.h"
#include "window/scrproto.h"
#include "tools/zovdump.h"
#include "core/wincmd.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"
#include "window/winout.h"

namespace {

class ZovTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    ZOV_RegisterDevice();
    ZOV_State() = ZovState{};
    GiveModule();
    auto lock = box_.Lock();
    box_.romModules[0x11];
    box_.romModules[0x12];
  }
  // One 256K module of 8-bit lanes in the tool's table: halves E1L and E1H
  // behind select words 0x11 and 0x12.
  static void GiveModule() {
    const MapInstanceScope tool(MapInstance::Zov);
    RomModuleTable& modules = MAP_Modules();
    modules.descriptor = {0x20011, 0x20012};
    modules.configCode = {0, 0};
    modules.lineControl = {0};
  }
  // Runs the line on the ZOV; the help key of the message it left.
  std::string Zov(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Zov());
    CBF_Execute(line.c_str());
    return std::string(WIN_MessageHelpKey());
  }
  // The memory reads and writes of the module half.
  std::vector<LinkBoxEmulator::RomModule::MemoryAccess> Accesses(std::uint16_t module) {
    auto lock = box_.Lock();
    return box_.romModules[module].accesses;
  }
  std::size_t AllAccesses() { return Accesses(0x11).size() + Accesses(0x12).size(); }
  std::uint8_t Rom(std::uint16_t module, std::uint32_t address) {
    auto lock = box_.Lock();
    const LinkBoxEmulator::RomModule& rom = box_.romModules[module];
    const auto b = rom.memory.find(address & rom.addressMask);
    return b == rom.memory.end() ? 0 : b->second;
  }
};

TEST_F(ZovTest, SetFillsInChunksThatKeepThePatternRunning) {
  EXPECT_EQ(Zov("Data.Set E1L:0x100++0x270F 0x11 0x22 0x33"), "");
  const std::vector<LinkBoxEmulator::RomModule::MemoryAccess> a = Accesses(0x11);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_TRUE(Accesses(0x12).empty());
  const std::uint32_t sizes[] = {4095, 4095, 1809, 1};
  std::uint32_t at = 0x20100;  // the small module's address of offset 0x100
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i].code, 11);
    EXPECT_EQ(a[i].address, at) << i;
    EXPECT_EQ(a[i].count, sizes[i]) << i;
    at += sizes[i];
  }
  // The pattern runs on across the chunks, the last one holds its first byte.
  for (std::uint32_t i : {0u, 4094u, 4095u, 8190u, 9998u, 9999u})
    EXPECT_EQ(Rom(0x11, 0x20100 + i), (i % 3 == 0 ? 0x11 : i % 3 == 1 ? 0x22 : 0x33)) << i;
  EXPECT_EQ(Rom(0x11, 0x20100 + 10000), 0);  // nothing past the range
}

TEST_F(ZovTest, CopyToAnOverlappingHigherAddressKeepsTheSource) {
  std::vector<std::uint8_t> data(6000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const AddressValue base{0x1000, 0x200001};
  ASSERT_EQ(ZOV_WriteMemory(base, static_cast<std::uint32_t>(data.size()), data.data(), false), 1);
  EXPECT_EQ(Zov("Data.COPY E1L:0x1000++0x176F E1L:0x1100"), "");
  std::vector<std::uint8_t> back(data.size());
  ASSERT_EQ(ZOV_ReadMemory(AddressValue{0x1100, 0x200001}, back.data(), static_cast<std::uint32_t>(back.size())), 1);
  EXPECT_EQ(back, data);
  // And downwards, forwards.
  EXPECT_EQ(Zov("Data.COPY E1L:0x1100++0x176F E1L:0x1000"), "");
  ASSERT_EQ(ZOV_ReadMemory(base, back.data(), static_cast<std::uint32_t>(back.size())), 1);
  EXPECT_EQ(back, data);
  // With verify the write is read back and compared.
  EXPECT_EQ(Zov("Data.Set E1H:0x10 0x5A /Verify"), "");
  EXPECT_EQ(Rom(0x12, 0xA0010), 0x5A);
}

TEST_F(ZovTest, UnmappedMemoryReadsDeadAndAWriteThereWarns) {
  std::uint8_t bytes[6] = {};
  ASSERT_EQ(ZOV_ReadMemory(AddressValue{0x3000, kMapDefaultClass}, bytes, sizeof bytes), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 6), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xDE, 0xAD, 0xDE, 0xAD}));
  EXPECT_EQ(Zov("Data.Set 0x3000++0xFF 1 2"), "#zov_unmapped");
  EXPECT_EQ(WIN_MessageArg(0), "C:00003000");
  EXPECT_EQ(AllAccesses(), 0u);
  // No module half behind the address: the tool's status 28.
  EXPECT_EQ(Zov("Data.Set E1L:0x30000 7"), "#emu_errfatal");
  EXPECT_EQ(WIN_GetSearchItem(), "1C");
  // A write of another command (a load job's block writer) is reported by
  // the poll after the command.
  const std::uint8_t block[4] = {1, 2, 3, 4};
  WIN_ClearMessageLine();
  ASSERT_EQ(ZOV_WriteMemory(AddressValue{0x4444, kMapDefaultClass}, 4, block, false), 1);
  ZOV_Poll(0);
  EXPECT_EQ(WIN_MessageHelpKey(), "#zov_unmapped");
  EXPECT_EQ(WIN_MessageArg(0), "C:00004444");
  // Mapped writes say nothing.
  EXPECT_EQ(Zov("Data.Set c:0x10 1"), "#zov_unmapped");
  EXPECT_EQ(Zov("Data.Set e1l:0x10 1"), "");
}

TEST_F(ZovTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* line;
    const char* key;
  };
  for (const Case& c : {Case{"Data.Set E0L:0x10 1", "##zov_wrongaccess"}, Case{"Data.Set X:0x10 1", "##zov_wrongaccess"},
                        Case{"Data.Set E1X:0x10 1", "##zov_wrongaccess"}, Case{"Data.Set EEEEE:0x10 1", "##zov_wrongaccess"},
                        Case{"Data.COPY Q:0x10--0x20", "##zov_wrongaccess"},
                        Case{"Data.COPY E1L:0x10 E1L:0x20", "##cbf_simplerange"},
                        Case{"Data.Set E1L:0x10", ""}})  // no values: nothing to do
    EXPECT_EQ(Zov(c.line), c.key) << c.line;
  EXPECT_EQ(AllAccesses(), 0u);
}

TEST_F(ZovTest, TheStateLineFollowsTheSystemMode) {
  EXPECT_EQ(ZOV_StateText(), "not configured       ");
  EXPECT_EQ(Zov("SYStem.Mode StandBy"), "");
  EXPECT_EQ(ZOV_StateText(), "system standby       ");
  EXPECT_EQ(Zov("SYStem.Up"), "");
  EXPECT_EQ(ZOV_StateText(), "running              ");
  // The target owns the memory while up: status 6.
  EXPECT_EQ(Zov("Data.Set E1L:0x10 1"), "#emu_errfatal");
  EXPECT_EQ(WIN_GetSearchItem(), "06");
  EXPECT_EQ(Zov("SYStem.Down"), "");
  EXPECT_EQ(ZOV_StateText(), "system down          ");
  // A fatal status of the tool switches the system down.
  EXPECT_EQ(Zov("SYStem.Up"), "");
  ZOV_StatusText(200);
  EXPECT_EQ(ZOV_State().argument, "C8");
  EXPECT_EQ(ZOV_StateText(), "system down          ");
}

// The poll after each command follows the modules' power: standby turns
// into up once power is there, a module without power shows "POWER DOWN",
// and a module failure while up takes the system down with a warning.
TEST_F(ZovTest, ThePollFollowsTheModulesPower) {
  {
    const MapInstanceScope tool(MapInstance::Zov);
    MAP_Modules().configCode = {0x40, 0x40};
  }
  // Ten polls pass without asking the modules; the next one asks.
  const auto pollUntilAsked = [] {
    ZOV_State().nextPoll = OS_GetTimeMs();
    for (int i = 0; i < 11; ++i) ZOV_Poll(0);
  };
  const auto power = [this](std::uint8_t on, std::uint8_t noFailure) {
    auto lock = box_.Lock();
    box_.romModules[0x11].power = on;
    box_.romModules[0x11].noFailure = noFailure;
  };
  // Once configured by a switch up, standby waits for power.
  EXPECT_EQ(Zov("SYStem.Up"), "");
  power(0, 1);
  EXPECT_EQ(Zov("SYStem.Mode StandBy"), "");
  ZOV_Poll(0);
  EXPECT_EQ(ZOV_StateText(), "system standby       ");
  power(1, 1);
  ZOV_Poll(0);
  EXPECT_EQ(ZOV_StateText(), "running              ");
  power(0, 1);
  pollUntilAsked();
  EXPECT_EQ(ZOV_StateText(), "POWER DOWN           ");
  power(1, 1);
  pollUntilAsked();
  EXPECT_EQ(ZOV_StateText(), "running              ");
  // A failing module while the target owns the memory.
  power(1, 0);
  WIN_ClearMessageLine();
  pollUntilAsked();
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#emu_errpwrf");
  EXPECT_EQ(ZOV_StateText(), "system down          ");
  EXPECT_FALSE(ZOV_State().up);
}

TEST_F(ZovTest, TheToolsRangesReachItsModulesWhicheverDeviceIsCurrent) {
  // The tool's map reset (its detection finds no module here), the module
  // given again, and a ROM range over the first 4 KB.
  {
    const MapInstanceScope tool(MapInstance::Zov);
    MAP_Init();
  }
  GiveModule();
  ASSERT_EQ(Zov("MAP.ROM 0x0--0xFFF"), "");
  DEV_SetCurrent(DEV_Debugger());
  EXPECT_EQ(MAP_CurrentInstance(), MapInstance::Debugger);
  // The debugger's map knows nothing of it.
  const AddressValue at{0x10, kMapDefaultClass};
  AddressValue translated;
  std::uint32_t count = 0;
  EXPECT_EQ(MAP_GetBlock(&at, &translated, &count) & kMapBlockModule, 0);
  EXPECT_EQ(MAP_GetAttributes(&at, nullptr, nullptr) & kMapRom, 0u);
  // The tool's memory service uses the tool's map with the debugger current.
  const std::uint8_t bytes[3] = {0x5A, 0xA5, 0x3C};
  ASSERT_EQ(ZOV_WriteMemory(at, 3, bytes, true), 1);
  EXPECT_EQ(Rom(0x11, 0x20010), 0x5A);
  EXPECT_EQ(Rom(0x11, 0x20012), 0x3C);
  std::uint8_t back[3] = {};
  ASSERT_EQ(ZOV_ReadMemory(at, back, 3), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 3), std::vector<std::uint8_t>(bytes, bytes + 3));
  // And its commands; past the range the tool's memory is unmapped.
  EXPECT_EQ(Zov("Data.Set 0xFFE++0x3 0x77"), "#zov_unmapped");
  EXPECT_EQ(WIN_MessageArg(0), "C:00001000");
  EXPECT_EQ(Rom(0x11, 0x20FFF), 0x77);
  EXPECT_EQ(MAP_CurrentInstance(), MapInstance::Debugger);
}

}  // namespace

// ---- The dump window --------------------------------------------------------------------------

namespace {

TEST(ZovDumpLayoutTest, ElementsPerLineForFormatsOptionsAndWindowWidths) {
  struct Case {
    int format;
    bool ascii;
    int requested;
    int window;
    int elements;
    int bytes;
    int lineWidth;
    bool automatic;
  };
  const Case cases[] = {
      // Automatic: 128, 64, 32 ... elements until the line fits the window.
      {kZovDumpByte, true, 0, 67, 16, 16, 64, true},
      {kZovDumpWord, true, 0, 67, 8, 16, 56, true},
      {kZovDumpLong, true, 0, 67, 4, 16, 52, true},
      {kZovDumpLong, false, 0, 67, 4, 16, 36, true},
      {kZovDumpNoHex, true, 0, 67, 64, 64, 64, true},
      // Wide windows: the line stays under 255 characters.
      {kZovDumpByte, true, 0, 1000, 32, 32, 128, true},
      {kZovDumpNoHex, true, 0, 300, 128, 128, 128, true},
      {kZovDumpByte, false, -5, 1000, 64, 64, 192, true},
      // Never fewer than one element.
      {kZovDumpLong, true, 0, 3, 1, 4, 13, true},
      // WIDTH 0 and WIDTH 200 with Long (800 bytes a line) are automatic.
      {kZovDumpLong, true, 200, 67, 4, 16, 52, true},
      {kZovDumpLong, true, 200, 160, 8, 32, 104, true},
      // A given width holds when it fits 128 bytes and 254 characters,
      // whatever the window's width.
      {kZovDumpByte, true, 10, 20, 10, 10, 40, false},
      {kZovDumpWord, false, 3, 67, 3, 6, 15, false},
      {kZovDumpByte, false, 84, 67, 84, 84, 252, false},
      {kZovDumpNoHex, true, 128, 67, 128, 128, 128, false},
      {kZovDumpByte, false, 85, 67, 16, 16, 48, true},   // 255 characters
      {kZovDumpByte, true, 129, 600, 32, 32, 128, true},  // 129 bytes
      {kZovDumpLong, false, 33, 600, 16, 64, 144, true},  // 132 bytes
  };
  for (const Case& c : cases) {
    const ZovDumpLayout L = ZOV_DumpLayout(c.format, c.ascii, c.requested, c.window);
    const std::string what = "format " + std::to_string(c.format) + (c.ascii ? "" : " NoAscii") + " width " +
                             std::to_string(c.requested) + " window " + std::to_string(c.window);
    EXPECT_EQ(L.elements, c.elements) << what;
    EXPECT_EQ(L.bytesPerLine, c.bytes) << what;
    EXPECT_EQ(L.lineWidth, c.lineWidth) << what;
    EXPECT_EQ(L.automatic, c.automatic) << what;
  }
}

class ZovDumpTest : public ZovTest {
 protected:
  void SetUp() override {
    ZovTest::SetUp();
    if (HasFatalFailure()) return;
    // "0123" then 0x80..0x8F at E1L:0x100, through the module half.
    std::vector<std::uint8_t> bytes = {'0', '1', '2', '3'};
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<std::uint8_t>(0x80 + i));
    bytes.insert(bytes.end(), {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'});
    ASSERT_EQ(ZOV_WriteMemory(AddressValue{0x100, 0x200001}, static_cast<std::uint32_t>(bytes.size()), bytes.data(),
                              false),
              1);
  }
  // Opens the dump window of the command and draws it.
  WindowRecord& Open(const std::string& command) {
    const int before = WIN_Count();
    EXPECT_EQ(Zov(command), "") << command;
    EXPECT_EQ(WIN_Count(), before + 1) << command;
    WindowRecord* w = WIN_At(0);
    EXPECT_NE(w, nullptr);
    EXPECT_EQ(w->draw, &ZOV_DumpDraw);
    Redraw(*w);
    return *w;
  }
  static void Redraw(WindowRecord& w) {
    w.redraw |= kRedrawFull;
    WIN_DrawAll(1);
  }
  static std::string Text(const std::uint32_t* cells, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      const auto c = static_cast<unsigned char>(cells[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static const std::uint32_t* Row(WindowRecord& w, int line) {
    return w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
  }
  // The visible part of a body line.
  static int Visible(WindowRecord& w) {
    return std::min<int>(w.bufferWidth - w.bufferLeft, w.geometry.width - w.geometry.shownLeft);
  }
  static std::string Body(WindowRecord& w, int line) { return Text(Row(w, line), Visible(w)); }
  // The address column with its separator cell.
  static std::string Address(WindowRecord& w, int line) { return Text(Row(w, line) - w.bufferLeft, w.bufferLeft); }
  static std::string Header(WindowRecord& w) { return Text(w.Body() - w.bufferWidth, Visible(w)); }
  static std::string HeaderLeft(WindowRecord& w) { return Text(w.Body() - w.bufferWidth - w.bufferLeft, w.bufferLeft); }
  // What the status line shows while the window has the input focus.
  static std::string Footer(WindowRecord& w) {
    WIN_SetInputFocus(w);
    const WinStatusPainter painter = WIN_FocusStatusPainter();
    if (painter != w.statusPainter) return "(not the window's painter)";
    char text[200] = {};
    const WinSavedOutput saved = WIN_SaveOutput();
    WIN_OutputToBuffer(text, static_cast<int>(sizeof text) - 1);
    painter();
    WIN_RestoreOutput(saved);
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Places the pointer on a body cell and sends the event.
  static int Event(WindowRecord& w, int code, int column, int line) {
    WinPointer& p = WIN_Pointer();
    p.contentColumn = column;
    p.contentLine = line + w.geometry.scrollLine;
    WIN_SetLastEventWindow(&w);
    return w.elementCommand(w, code);
  }
};

TEST_F(ZovDumpTest, LinesShowTheAddressTheElementsInDisplayOrderAndTheAscii) {
  struct Case {
    const char* command;
    std::string address0;
    std::string line0;
    std::string line1;
    std::string header;
  };
  const Case cases[] = {
      {"Data.DUMP E1L:0x100 /WIDTH 8.", "E1L:00000100.", "30 31 32 33 80 81 82 83 0123....",
       "84 85 86 87 88 89 8A 8B ........", "0  1  2  3  4  5  6  7  01234567"},
      // Words and longs: the highest byte first (little endian).
      {"Data.DUMP E1L:0x100 /Word /WIDTH 4.", "E1L:00000100.", "3130 3332 8180 8382 0123....",
       "8584 8786 8988 8B8A ........", "1 0  3 2  5 4  7 6  01234567"},
      {"Data.DUMP E1L:0x104 /Long /WIDTH 2. /NoAscii", "E1L:00000100.", "33323130 83828180",
       "87868584 8B8A8988", "3 2 1 0  7 6 5 4"},
      // The first line starts at a multiple of the line's bytes.
      {"Data.DUMP E1L:0x11D /NoHex /WIDTH 16.", "E1L:00000110.", "....ABCDEFGHIJKL", "................", "0123456789ABCDEF"},
      // Unmapped memory of the default class reads DE AD.
      {"Data.DUMP C:0x3000 /Word /WIDTH 2.", "  C:00003000.", "ADDE ADDE ....", "ADDE ADDE ....", "1 0  3 2  0123"},
  };
  for (const Case& c : cases) {
    WindowRecord& w = Open(c.command);
    EXPECT_EQ(Address(w, 0), c.address0) << c.command;
    EXPECT_EQ(Row(w, 0)[-1] & 0xFF, 16u) << c.command;  // the separator character
    EXPECT_EQ(Body(w, 0), c.line0) << c.command;
    EXPECT_EQ(Body(w, 1), c.line1) << c.command;
    EXPECT_EQ(Header(w), c.header) << c.command;
    EXPECT_EQ(HeaderLeft(w), "    address .") << c.command;
    WIN_Close(w);
  }
  // The default: bytes with the ASCII column, as many as the window takes.
  WindowRecord& w = Open("Data.DUMP E1L:0x100");
  EXPECT_EQ(Body(w, 0).substr(0, 27), "30 31 32 33 80 81 82 83 84 ");
  EXPECT_EQ(ZOV_DumpWindowLayout(w).elementSize, 1);
  EXPECT_TRUE(ZOV_DumpWindowLayout(w).automatic);
}

TEST_F(ZovDumpTest, TheCursorSelectsAnElementAndTheEditEventPresetsDataSet) {
  WindowRecord& w = Open("Data.DUMP E1L:0x102 /Word /WIDTH 4.");
  // The start address is the cursor: the second word.
  EXPECT_EQ(ZOV_DumpCursor(w).address.offset, 0x102u);
  const std::string title = Text(w.cells.data(), w.bufferWidth);
  EXPECT_NE(title.find("E1L:00000102"), std::string::npos) << title;
  // The cursor element is the window's selection (buffer columns).
  EXPECT_EQ(w.highlight.selFirst, w.bufferLeft + 5);
  EXPECT_EQ(w.highlight.selLast, w.bufferLeft + 8);
  const int firstLine = w.highlight.selLine;
  struct Case {
    int column;
    int line;
    std::uint32_t address;
    bool ascii;
    const char* typed;
  };
  const Case cases[] = {
      {11, 0, 0x104, false, "E1L:0x104 %WORD %LE "},  // on the third word's digits
      {19, 1, 0x10E, false, "E1L:0x10E %WORD %LE "},  // on the blank after the last word
      {22, 1, 0x10A, true, "E1L:0x10A \"\" "},       // the ASCII column: one byte
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Event(w, 2, c.column, c.line), 1) << c.column;
    EXPECT_EQ(ZOV_DumpCursor(w).address.offset, c.address) << c.column;
    EXPECT_EQ(ZOV_DumpCursor(w).ascii, c.ascii) << c.column;
    ASSERT_EQ(Event(w, 4, c.column, c.line), 1) << c.column;
    EXPECT_EQ(CBF_PromptText(), "ZOV::D.S ");
    EXPECT_EQ(CBF_TypedText(), c.typed) << c.column;
  }
  // Nothing is under the pointer right of the line.
  EXPECT_EQ(Event(w, 2, 40, 0), 0);
  // The ASCII cursor is the window's selection after the next draw.
  Redraw(w);
  EXPECT_EQ(w.highlight.selFirst, w.bufferLeft + 22);
  EXPECT_EQ(w.highlight.selLast, w.bufferLeft + 22);
  EXPECT_EQ(w.highlight.selLine, firstLine + 1);
  // And the preset command writes there.
  EXPECT_EQ(Zov("D.S E1L:0x10A 0x5A"), "");
  Redraw(w);
  EXPECT_EQ(Body(w, 1), "8584 875A 8988 8B8A ..Z.....");
  // The status line gives the byte of an ASCII or byte cursor in all forms,
  // nothing for a word.
  EXPECT_EQ(Footer(w), "H:5A, D:+090/-166, O:132, B:01011010, A:'Z'");
  ASSERT_EQ(Event(w, 2, 0, 0), 1);
  EXPECT_EQ(Footer(w), "");
  // Bytes of a long: " %LONG %LE".
  WindowRecord& l = Open("Data.DUMP E1L:0x100 /Long");
  ASSERT_EQ(Event(l, 4, 0, 0), 1);
  EXPECT_EQ(CBF_TypedText(), "E1L:0x100 %LONG %LE ");
}

TEST_F(ZovDumpTest, ScrollingMovesByWholeLinesAndNeverBelowZero) {
  WindowRecord& w = Open("Data.DUMP E1L:0x108 /WIDTH 8.");
  EXPECT_EQ(ZOV_DumpFirstLine(w).offset, 0x108u);
  struct Step {
    int lines;
    std::uint32_t first;
  };
  for (const Step& s : {Step{1, 0x110}, Step{-3, 0xF8}, Step{-1000, 0}, Step{2, 0x10}}) {
    WIN_ScrollRequest().lineStep = s.lines;
    ASSERT_EQ(w.scroll(w), 1);
    EXPECT_EQ(ZOV_DumpFirstLine(w).offset, s.first) << s.lines;
  }
  WIN_DrawAll(1);
  EXPECT_EQ(Address(w, 0), "E1L:00000010.");
  EXPECT_EQ(Address(w, 1), "E1L:00000018.");
}

TEST_F(ZovDumpTest, WhileTheSystemIsUpTheWindowKeepsWhatItShowed) {
  WindowRecord& w = Open("Data.DUMP E1L:0x100 /WIDTH 4.");
  EXPECT_EQ(Body(w, 0), "30 31 32 33 0123");
  const std::size_t reads = Accesses(0x11).size();
  ASSERT_EQ(Zov("SYStem.Up"), "");
  {
    // The target changes the memory behind the tool's back.
    auto lock = box_.Lock();
    LinkBoxEmulator::RomModule& rom = box_.romModules[0x11];
    rom.memory[0x20100 & rom.addressMask] = 'Z';
  }
  Redraw(w);
  EXPECT_EQ(Body(w, 0), "30 31 32 33 0123");
  EXPECT_NE(w.freeze & kFreezeNotice, 0);
  EXPECT_EQ(Accesses(0x11).size(), reads);  // status 6 comes from the tool itself
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "");
  ASSERT_EQ(Zov("SYStem.Down"), "");
  Redraw(w);
  EXPECT_EQ(Body(w, 0), "5A 31 32 33 Z123");
  EXPECT_EQ(w.freeze & kFreezeNotice, 0);
}

TEST_F(ZovDumpTest, FailedAndOversizedReadsShowANotice) {
  // No module half behind the address: the status text in the window.
  WindowRecord& missing = Open("Data.DUMP E1L:0x30000");
  EXPECT_EQ(Body(missing, 0), "emulator fatal error");
  WIN_Close(missing);
  // More than 4096 bytes for the visible lines: 128 bytes a line.
  WindowRecord& w = Open("Data.DUMP E1L:0x0 /NoHex /WIDTH 128.");
  EXPECT_EQ(Address(w, 0), "E1L:00000000.");
  const std::size_t reads = Accesses(0x11).size();
  w.geometry.height = 40;
  Redraw(w);
  EXPECT_EQ(Body(w, 0), "too large");
  EXPECT_EQ(Accesses(0x11).size(), reads);
  // Back to 32 lines (4096 bytes): read in one request.
  w.geometry.height = 32 + w.geometry.shownTop;
  Redraw(w);
  EXPECT_EQ(Body(w, 0).substr(0, 4), "....");
  ASSERT_EQ(Accesses(0x11).size(), reads + 1);
  EXPECT_EQ(Accesses(0x11).back().count, 4096u);
}

TEST_F(ZovDumpTest, ArgumentsAreCheckedBeforeAWindowOpens) {
  const int before = WIN_Count();
  for (const char* line : {"Data.DUMP E0L:0x10", "Data.DUMP Q:0x10", "Data.DUMP 0x10 /Nonsense"})
    EXPECT_NE(Zov(line), "") << line;
  EXPECT_EQ(Zov("Data.DUMP E0L:0x10"), "##zov_wrongaccess");
  EXPECT_EQ(WIN_Count(), before);
  // Without an address the dump starts at 0 of the default class.
  WindowRecord& w = Open("Data");
  EXPECT_EQ(Address(w, 0), "  C:00000000.");
  EXPECT_EQ(Body(w, 0).substr(0, 12), "DE AD DE AD ");
}

}  // namespace

namespace {

TEST_F(ZovDumpTest, AFailedReadKeepsOrReplacesTheContentByItsStatus) {
  struct Case {
    int status;
    bool kept;
    const char* key;  // shown on the message line
  };
  for (const Case& c : {Case{6, true, ""}, Case{13, true, ""}, Case{28, false, ""}, Case{200, false, "#emu_errfatal"}}) {
    WindowRecord& w = Open("Data.DUMP E1L:0x100 /WIDTH 4.");
    ASSERT_EQ(Body(w, 0), "30 31 32 33 0123");
    // A fatal status switches the system down.
    if (c.status >= 128) {
      ASSERT_EQ(Zov("SYStem.Up"), "");
    }
    WIN_ClearMessageLine();
    ZOV_StatusText(c.status);
    ZOV_ShowStatusInWindow(w, c.status);
    EXPECT_EQ(Body(w, 0), c.kept ? "30 31 32 33 0123" : "emulator fatal error") << c.status;
    EXPECT_EQ((w.freeze & kFreezeNotice) != 0, true) << c.status;
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), c.key) << c.status;
    if (c.status >= 128) {
      EXPECT_EQ(WIN_GetSearchItem(), "C8");
      EXPECT_EQ(ZOV_StateText(), "system down          ");
    }
    // The next good draw clears the notice.
    ZOV_StatusText(1);
    Redraw(w);
    EXPECT_EQ(Body(w, 0), "30 31 32 33 0123") << c.status;
    EXPECT_EQ(w.freeze & kFreezeNotice, 0) << c.status;
    WIN_Close(w);
  }
}

TEST_F(ZovDumpTest, AWindowWithoutLinesOnlyMovesItsScrollBar) {
  WindowRecord& w = Open("Data.DUMP E1L:0x0 /WIDTH 16.");
  const std::size_t reads = Accesses(0x11).size();
  w.geometry.height = w.geometry.shownTop;  // no body line
  Redraw(w);
  const std::int16_t atStart = w.vBar.position;
  WIN_ScrollRequest().lineStep = 0x4000000;  // half way: 0x40000000 bytes
  ASSERT_EQ(w.scroll(w), 1);
  WIN_DrawAll(1);
  EXPECT_EQ(ZOV_DumpFirstLine(w).offset, 0x40000000u);
  EXPECT_NE(w.vBar.position, atStart);
  EXPECT_EQ(Accesses(0x11).size(), reads);
}

}  // namespace

namespace {

TEST_F(ZovDumpTest, MappedDefaultClassAddressesShowTheModuleBytes) {
  // Both halves with 8-bit lanes: a ROM range of the default class lands
  // on the low half.
  MAP_Modules().descriptor = {0x0011 | 0x20000, 0x0012 | 0x20000};
  ASSERT_EQ(Zov("MAP.ROM 0x0--0xFFF"), "");
  ASSERT_EQ(Zov("Data.Set C:0x0 \"kvn!\" 0x11 0x22 0x33 0x44"), "");
  WindowRecord& w = Open("Data.DUMP C:0x0 /Long /WIDTH 2.");
  EXPECT_EQ(Address(w, 0), "  C:00000000.");
  EXPECT_EQ(Body(w, 0), "216E766B 44332211 kvn!.\"3D");
  // The same bytes in the module half.
  WindowRecord& half = Open("Data.DUMP E1L:0x0 /Long /WIDTH 2.");
  EXPECT_EQ(Address(half, 0), "E1L:00000000.");
  EXPECT_EQ(Body(half, 0), Body(w, 0));
}

}  // namespace

namespace {

TEST_F(ZovDumpTest, TheAutomaticLayoutFollowsTheWindowWidth) {
  WindowRecord& w = Open("Data.DUMP E1L:0x104");
  const int bytes = ZOV_DumpWindowLayout(w).bytesPerLine;
  ASSERT_GE(bytes, 16);
  // Narrower: 8 bytes (4 columns each) in 40 columns.
  w.geometry.width = static_cast<std::int16_t>(w.geometry.shownLeft + 40);
  Redraw(w);
  EXPECT_EQ(ZOV_DumpWindowLayout(w).bytesPerLine, 8);
  EXPECT_EQ(Address(w, 0), "E1L:00000100.");
  EXPECT_EQ(Address(w, 1), "E1L:00000108.");
  EXPECT_EQ(Body(w, 0), "30 31 32 33 80 81 82 83 0123....");
  // A given width stays whatever the window's width.
  WindowRecord& given = Open("Data.DUMP E1L:0x100 /WIDTH 4.");
  given.geometry.width = static_cast<std::int16_t>(given.geometry.shownLeft + 60);
  Redraw(given);
  EXPECT_EQ(ZOV_DumpWindowLayout(given).bytesPerLine, 4);
  EXPECT_EQ(Address(given, 1), "E1L:00000104.");
}

// The tool with two 1024K modules that the detection finds in slots 0 and 1
// (the map reset of a replayed MAP.RESET detects them again).
class ZovStoreTest : public ZovTest {
 protected:
  // The tool's own modules, lines and map, whichever device is current.
  static bool ToolHasModules() {
    const MapInstanceScope tool(MapInstance::Zov);
    return ZOV_HaveModules();
  }
  static ZovLineState& ToolLines() {
    const MapInstanceScope tool(MapInstance::Zov);
    return ZOV_Lines();
  }
  static std::string ToolListText() {
    const MapInstanceScope tool(MapInstance::Zov);
    return MAP_ListText();
  }
  void SetUp() override {
    ZovTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.boxInfo = {254, 254, 255};
      box_.romModules[0x7FFF].addressMask = 0xFFFFF;
      box_.romModules[0xBFFF].addressMask = 0xFFFFF;
    }
    ASSERT_EQ(Zov("RESet"), "");
    ASSERT_TRUE(ToolHasModules());
    // The counter's BNC output is shared with the debugger's instance and
    // outlives the reset.
    if (COUNT_BncOutput()) {
      ASSERT_EQ(Zov("COUNT.OUT OFF"), "");
    }
    // No waiting for the line pulses of the mode switches.
    DEV_SetCurrent(DEV_Zov());
    ToolLines().resetWidth = ToolLines().nmiWidth = 0;
  }
  void TearDown() override {
    DEV_SetCommandLineDevice(DEV_Debugger());
    DEV_SetCurrent(DEV_Debugger());
    ZovTest::TearDown();
  }
  // What the stored settings bring back.
  struct Settings {
    std::string list, state;
    RomLineSettings lines;
    bool operator==(const Settings& o) const {
      return list == o.list && state == o.state && lines.resetNegative == o.lines.resetNegative &&
             lines.nmiNegative == o.lines.nmiNegative && lines.nmiBreak == o.lines.nmiBreak;
    }
  };
  static Settings Now() {
    DEV_SetCurrent(DEV_Zov());
    return Settings{ToolListText(), ZOV_StateText(), ToolLines().lines};
  }
  // Runs a script from the debugger's command line to its end; the key of
  // the message it left.
  static std::string Do(const std::string& path, SystemDevice* from) {
    WIN_ClearMessageLine();
    DEV_SetCommandLineDevice(from);
    DEV_SetCurrent(from);
    const int ok = CBF_Execute((std::string(from->prompt) + "DO " + path).c_str());
    for (int i = 0; i < 200 && ZEV_IsRunning(); ++i) SYS_RunStep();
    EXPECT_FALSE(ZEV_IsRunning());
    return ok == 1 ? std::string(WIN_MessageHelpKey()) : "(refused) " + std::string(WIN_MessageHelpKey());
  }
  static std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  CoreTempDir files_;
};

// STOre in the tool writes the map, the lines and the system mode behind the
// tool's prefix; the script brings them back, run from the debugger's
// command line or from the tool's.
TEST_F(ZovStoreTest, StoredSettingsReplayInTheTool) {
  for (const char* line : {"MAP.ROM 0x100000--0x10FFFF", "MAP.VOLATILE 0x100--0x1FF", "eXception.RESetPOL +",
                           "eXception.NMIBREAK ON", "SYStem.Up"})
    ASSERT_EQ(Zov(line), "") << line;
  const Settings before = Now();
  ASSERT_EQ(before.state, "running              ");
  ASSERT_NE(before.list.find("C:00100000--0010FFFF rom"), std::string::npos) << before.list;
  ASSERT_EQ(before.list.find("ERROR"), std::string::npos) << before.list;
  const std::string path = files_ / "zov.cmm";
  ASSERT_EQ(Zov("STOre " + path), "");
  const std::vector<std::string> lines = FileLines(path);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("// ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], " ZOV::");  // the lines that follow are the tool's
  EXPECT_EQ(lines[3], " ");
  EXPECT_EQ(lines[4], " MAP.RESET");
  // The order of DEFAULT: the map, the lines, the system mode.
  const auto at = [&](const std::string& text) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
  };
  EXPECT_LT(at(" MAP.RESET"), at(" EXCEPTION.RESET"));
  EXPECT_LT(at(" EXCEPTION.RESET"), at(" EXCEPTION.RESETPOL + "));
  EXPECT_LT(at(" EXCEPTION.NMIBREAK ON"), at(" SYSTEM.UP"));
  EXPECT_LT(at(" SYSTEM.UP"), lines.size());
  // The command line belongs to the debugger: the script gives it back.
  EXPECT_EQ(lines[lines.size() - 3], " B::");
  EXPECT_EQ(lines.back(), " ENDDO");

  for (SystemDevice* from : {DEV_Debugger(), DEV_Zov()}) {
    SCOPED_TRACE(from->prompt);
    for (const char* line : {"SYStem.Down", "MAP.RESET", "MAP.ROM 0x8000--0x8FFF", "eXception.RESetPOL -",
                             "eXception.NMIBREAK OFF"})
      ASSERT_EQ(Zov(line), "") << line;
    ASSERT_FALSE(Now() == before);
    EXPECT_EQ(Do(path, from), "");
    EXPECT_EQ(Now().list, before.list);
    EXPECT_EQ(Now().state, before.state);
    EXPECT_TRUE(Now() == before);
    EXPECT_EQ(DEV_CommandLineDevice(), DEV_Debugger());
  }
}

// The tool's components: SYStem alone in each mode, NODATE, a repeated or
// unknown keyword, and the event counter's settings (the link to the box is
// open, so the counter is there).
TEST_F(ZovStoreTest, ComponentsOfTheToolsStore) {
  struct Case {
    const char* mode;
    const char* line;
  };
  const std::string path = files_ / "sys.cmm";
  for (const Case& c : {Case{"SYStem.Mode StandBy", " SYSTEM.MODE STANDBY"}, Case{"SYStem.Up", " SYSTEM.UP"},
                        Case{"SYStem.Down", " SYSTEM.DOWN"}}) {
    ASSERT_EQ(Zov(c.mode), "") << c.mode;
    ASSERT_EQ(Zov("STOre " + path + " NODATE SYStem Count"), "") << c.mode;
    // The command line stays the debugger's: its prefix comes last.
    const std::vector<std::string> expected = {" ZOV::",
                                               " ",
                                               c.line,
                                               " ",
                                               " COUNT.AUTOINIT OFF",
                                               " COUNT.OUT OFF",
                                               " COUNT.GATE  100.000ms",
                                               " COUNT.MODE FREQUENCY",
                                               " ",
                                               " B::",
                                               " ",
                                               " ENDDO"};
    EXPECT_EQ(FileLines(path), expected) << c.mode;
  }
  // AutoSTOre and ClipSTOre offer the tool's components too.
  const std::string autoPath = files_ / "auto.cmm";
  ASSERT_EQ(Zov("AutoSTOre " + autoPath + " NODATE SYStem"), "");
  // Written when the program ends, for the tool whichever device is current.
  DEV_SetCurrent(DEV_Debugger());
  COM_WriteAutoStore();
  EXPECT_EQ(DEV_Current(), DEV_Debugger());
  EXPECT_EQ(FileLines(autoPath), (std::vector<std::string>{" ZOV::", " ", " SYSTEM.DOWN", " ", " B::", " ", " ENDDO"}));
  ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
  ASSERT_EQ(Zov("ClipSTOre NODATE eXception"), "");
  std::string clip;
  for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) clip.append(r.stream.begin(), r.stream.end());
  const std::size_t reset = clip.find(" EXCEPTION.RESET\n"), end = clip.find(" ENDDO\n");
  EXPECT_NE(reset, std::string::npos);
  EXPECT_NE(clip.find(" EXCEPTION.NMIBREAK OFF\n"), std::string::npos);
  EXPECT_LT(reset, end);

  EXPECT_EQ(Zov("STOre " + path + " MAP MAP"), "##cbf_lockkeyw");
  EXPECT_EQ(Zov("STOre " + path + " BREAK"), "##cbf_invkeyw");  // the debugger's, not the tool's
  // The counter's writer once it is registered.
  COUNT_RegisterStore([](std::uintptr_t) {
    COM_StoreLine("COUNT.RESET");
    return 1;
  });
  ASSERT_EQ(Zov("STOre " + path + " NODATE Count"), "");
  COUNT_RegisterStore(nullptr);
  EXPECT_EQ(FileLines(path), (std::vector<std::string>{" ZOV::", " ", " COUNT.RESET", " B::", " ", " ENDDO"}));
}

// The eXception group switches the modules to the host: the tool's system
// goes down with them, and its state line says so.
TEST_F(ZovStoreTest, TheSystemFollowsTheLinesGroup) {
  struct Case {
    const char* mode;
    const char* line;
  };
  for (const Case& c : {Case{"SYStem.Up", "eXception.RESetPOL -"}, Case{"SYStem.Mode StandBy", "eXception.RESetPOL +"},
                        Case{"SYStem.Up", "eXception.RESet"}}) {
    ASSERT_EQ(Zov(c.mode), "") << c.mode;
    ASSERT_NE(ZOV_StateText(), "system down          ") << c.mode;
    ASSERT_EQ(Zov(c.line), "") << c.line;
    EXPECT_EQ(ZOV_StateText(), "system down          ") << c.mode << ", " << c.line;
    EXPECT_FALSE(ZOV_State().up);
    EXPECT_EQ(ToolLines().mode, 0);
  }
  // Down, the tool's memory is the host's again.
  EXPECT_EQ(Zov("Data.Set E1L:0x10 0x5A"), "");
  // The switches of the tool itself keep their own flags.
  ASSERT_EQ(Zov("SYStem.Mode StandBy"), "");
  EXPECT_EQ(ZOV_StateText(), "system standby       ");
  ASSERT_EQ(Zov("SYStem.Up"), "");
  EXPECT_EQ(ZOV_StateText(), "running              ");
  EXPECT_EQ(ToolLines().mode, 3);
}

}  // namespace
