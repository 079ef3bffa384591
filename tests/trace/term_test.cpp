// Terminal windows: the TERM defaults, the state line, and the opening and
// closing of terminals.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/sys.h"
#include "core/ui.h"
#include "core/host/os.h"
#include "drivers/term.h"
#include "drivers/termint.h"
#include "tests/support/sym_program.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "emu/emudev.h"
#include "emu/emusys.h"
#include "emu/emurun.h"
#include "tests/support/emu_fixture.h"
#include "trace/cts.h"
#include "tests/support/slot_recorder.h"
#include "window/win.h"
#include "window/winout.h"
#include "window/winsel.h"
#include "core/wincmd.h"
#include "window/windef.h"
#include "window/wininput.h"

namespace {

class TermTest : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    StartDebugger();
    TERM_ResetDefaults();
  }
  void TearDown() override {
    TERM_ResetDefaults();
    EmuTest::TearDown();
  }
  static bool Run(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(("B::" + line).c_str()) == 1;
  }
  // As typed on the command line: the state line is shown only then.
  static bool Typed(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_ExecuteAsTyped(line.c_str()) == 1;
  }
  static std::string Line() {
    char text[300] = {};
    WIN_CopyMessageText(text, sizeof text - 1);
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(TermTest, StateLineOfTheSettings) {
  struct Case {
    const char* command;
    const char* line;
  };
  const Case cases[] = {
      {"TERM.SIZE", "mode: ASCII, method: SINGLEE, size: 80.*24., rate: polling"},
      {"TERM.SIZE 100. 30.", "mode: ASCII, method: SINGLEE, size: 100.*30., rate: polling"},
      {"TERM.SIZE 90.", "mode: ASCII, method: SINGLEE, size: 90.*30., rate: polling"},
      {"TERM.MODE VT100", "mode: VT100, method: SINGLEE, size: 90.*30., rate: polling"},
      {"TERM.MODE.HEX", "mode: HEX, method: SINGLEE, size: 90.*30., rate: polling"},
      {"TERM.METHOD BUFFERS", "mode: HEX, method: BUFFERS, size: 90.*30., rate: polling"},
      {"TERM.METHOD.BUFFERE", "mode: HEX, method: BUFFERE, size: 90.*30., rate: polling"},
      {"TERM.METHOD SINGLEC 0x1234", "mode: HEX, method: SINGLEC(PC=0x1234), size: 90.*30., rate: polling"},
      {"TERM.PULSE ON", "mode: HEX, method: SINGLEC(PC=0x1234), size: 90.*30., rate: polling, PULSE"},
      {"TERM.PULSE OFF", "mode: HEX, method: SINGLEC(PC=0x1234), size: 90.*30., rate: polling"},
      {"TERM.METHOD COM /dev/ttyS1 115200. 7 EVEN 2STOP RTSCTS",
       "mode: HEX, method: COM /dev/ttyS1, 115200 baud, 7 bits, even parity, 2 stop bits, rts/cts handshake, "
       "size: 90.*30., rate: polling"},
      {"TERM.METHOD COM /dev/ttyS2 19200. NONE XONXOFF",
       "mode: HEX, method: COM /dev/ttyS2, 19200 baud, 8 bits, no parity, 1 stop bits, xon/xoff handshake, "
       "size: 90.*30., rate: polling"},
      {"TERM.RESet", "mode: ASCII, method: SINGLEE, size: 80.*24., rate: polling"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Typed(c.command)) << c.command << " " << Key();
    EXPECT_EQ(Line(), c.line) << c.command;
  }
}

TEST_F(TermTest, MethodAddressesBecomeTheDefaults) {
  ASSERT_TRUE(Typed("TERM.METHOD SINGLEE 0x100 0x104"));
  EXPECT_TRUE(TERM_Defaults().defaultsSet);
  EXPECT_EQ(TERM_Defaults().outAddress.offset, 0x100u);
  EXPECT_EQ(TERM_Defaults().inAddress.offset, 0x104u);
  EXPECT_NE(Line().find(", default: "), std::string::npos) << Line();
  // A first address without the second is refused; the defaults stay.
  EXPECT_FALSE(Run("TERM.METHOD SINGLEE 0x200"));
  EXPECT_EQ(TERM_Defaults().outAddress.offset, 0x100u);
  EXPECT_TRUE(TERM_Defaults().defaultsSet);
  // Another method without addresses switches the defaults off.
  ASSERT_TRUE(Run("TERM.METHOD BUFFERE"));
  EXPECT_FALSE(TERM_Defaults().defaultsSet);
}

TEST_F(TermTest, RateLimitsAndBuffer) {
  // RATE is offered only on back-ends that poll terminals themselves.
  EXPECT_FALSE(Run("TERM.RATE 10."));
  EXPECT_EQ(Key(), "##cbf_lockcomm");
  EMU_SelectMessageEntry(EMU_ModeFlags() | 0x40);
  struct Case {
    const char* command;
    bool ok;
    std::uint32_t rate, buffer;
  };
  const Case cases[] = {
      {"TERM.RATE 1.", true, 0, 4096},        {"TERM.RATE 8000.", true, 8000, 8000},
      {"TERM.RATE 100.", true, 100, 4096},    {"TERM.RATE 100. 300.", true, 100, 300},
      {"TERM.RATE 50001.", false, 100, 300},  {"TERM.RATE 100. 255.", false, 100, 300},
      {"TERM.RATE 100. 10000001.", false, 100, 300},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command), c.ok) << c.command;
    EXPECT_EQ(TERM_Defaults().rate, c.rate) << c.command;
    EXPECT_EQ(TERM_Defaults().buffer, c.buffer) << c.command;
  }
  ASSERT_TRUE(Typed("TERM.RATE 100. 300."));
  EXPECT_EQ(Line(), "mode: ASCII, method: SINGLEE, size: 80.*24., rate: 100./sec, buffer: 300. bytes");
  EMU_SelectMessageEntry(EMU_ModeFlags() & ~0x40u);
}

TEST_F(TermTest, OpeningOnDefaultAddressesAndDoubles) {
  ASSERT_TRUE(Run("TERM.METHOD SINGLEE 0x100 0x104"));
  ASSERT_TRUE(Run("TERM"));
  EXPECT_EQ(TERM_OpenCount(), 1);
  TerminalRecord* t = TERM_Slot(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->outAddress.offset, 0x100u);
  EXPECT_EQ(t->inAddress.offset, 0x104u);
  EXPECT_EQ(t->method, kTermSingleE);
  EXPECT_EQ(t->cells.size(), 80u * 24u);
  ASSERT_NE(t->window, nullptr);
  // A second terminal on the same addresses is refused.
  EXPECT_FALSE(Run("TERM"));
  EXPECT_EQ(Key(), "#emu_termexist");
  EXPECT_FALSE(Run("TERM 0x200 0x104"));
  EXPECT_EQ(Key(), "#emu_termexist");
  EXPECT_EQ(TERM_OpenCount(), 1);
  // Closing the window frees the slot.
  WIN_Close(*t->window);
  EXPECT_EQ(TERM_OpenCount(), 0);
  EXPECT_EQ(TERM_Slot(0), nullptr);
  EXPECT_TRUE(Run("TERM"));
  EXPECT_EQ(TERM_OpenCount(), 1);
}

TEST_F(TermTest, AddressesAreRequiredWithoutDefaults) {
  EXPECT_FALSE(Run("TERM 0x100"));
  EXPECT_EQ(TERM_OpenCount(), 0);
  EXPECT_TRUE(Run("TERM 0x100 0x104"));
  EXPECT_EQ(TERM_OpenCount(), 1);
}

TEST_F(TermTest, AtMostTenTerminals) {
  for (int i = 0; i < 10; ++i) {
    const std::string line = "TERM " + std::to_string(0x1000 + 8 * i) + ". " + std::to_string(0x1004 + 8 * i) + ".";
    ASSERT_TRUE(Run(line)) << line << " " << Key();
  }
  EXPECT_EQ(TERM_OpenCount(), 10);
  EXPECT_EQ(TERM_TableCount(), 10);
  EXPECT_FALSE(Run("TERM 0x8000 0x8004"));
  EXPECT_EQ(Key(), "#emu_tmterms");
  // A closed slot in the middle is taken again.
  WIN_Close(*TERM_Slot(4)->window);
  EXPECT_EQ(TERM_OpenCount(), 9);
  EXPECT_TRUE(Run("TERM 0x8000 0x8004"));
  ASSERT_NE(TERM_Slot(4), nullptr);
  EXPECT_EQ(TERM_Slot(4)->outAddress.offset, 0x8000u);
  TERM_ResetDefaults();
  EXPECT_EQ(TERM_OpenCount(), 0);
  EXPECT_EQ(TERM_TableCount(), 0);
}

TEST_F(TermTest, ChannelTerminalsOpenAndCloseTheirChannel) {
  EMU_SelectMessageEntry(0x20);  // an on-chip back-end with a debug channel
  TERM_ResetDefaults();
  ASSERT_TRUE(Run("TERM.METHOD DCC")) << Key();
  ASSERT_TRUE(Run("TERM")) << Key();
  ASSERT_TRUE(TERM_Slot(0)->channel);
  // The channel messages other than the data exchanges (sub-code 0).
  auto channelOps = [this] {
    std::vector<int> ops;
    for (const SentMessage& m : Sent(55))
      if (m.sub != 0) ops.push_back(m.sub);
    return ops;
  };
  EXPECT_EQ(channelOps(), (std::vector<int>{1}));
  TERM_ResetDefaults();  // closes the terminal
  EXPECT_EQ(channelOps(), (std::vector<int>{1, 2}));
}

TEST_F(TermTest, AZeroByteFromAMonitorEndsItsDataUntilTheNextSystemStart) {
  struct Case {
    const char* what;
    std::uint32_t modeFlags;
    bool up;
    bool ended;
  };
  const Case cases[] = {
      {"ZOV monitor, fully up", 0x2, true, true},
      {"serial monitor, fully up", 0x4, true, true},
      {"ZOV monitor, not up", 0x2, false, false},
  };
  for (const Case& c : cases) {
    EMU_SelectMessageEntry(c.modeFlags);
    TERM_ResetDefaults();
    ASSERT_TRUE(Run("TERM")) << c.what << " " << Key();
    EMU_System().systemState = c.up ? kSysUp : kSysDown;
    const std::uint8_t piece[] = {'a', 'b', 0, 'c', 'd'};
    TERM_HandleReceived(*TERM_Slot(0), piece, sizeof piece);
    EXPECT_EQ(TERM_LineText(*TERM_Slot(0), 0), "ab") << c.what;
    EXPECT_EQ(EMU_ChannelsSuppressed(), c.ended) << c.what;
    EMU_NoteSystemUp();
    EXPECT_FALSE(EMU_ChannelsSuppressed()) << c.what;
  }
}

TEST_F(TermTest, MethodsWithoutAddressesAllowOneTerminal) {
  ASSERT_TRUE(Run("TERM.METHOD COM /dev/null 9600."));
  ASSERT_TRUE(Run("TERM"));
  ASSERT_NE(TERM_Slot(0), nullptr);
  EXPECT_TRUE(TERM_Slot(0)->serial);
  EXPECT_EQ(TERM_Slot(0)->outAddress.offset, 0u);
  EXPECT_EQ(TERM_Slot(0)->inAddress.offset, 1u);
  EXPECT_EQ(TERM_Slot(0)->inAddress.access, 0x21000000u);
  EXPECT_FALSE(Run("TERM"));
  EXPECT_EQ(Key(), "#emu_tmterms");
}

TEST_F(TermTest, GateAndCommandLineLocks) {
  for (const char* method : {"SINGLEE", "SINGLEC", "SINGLES"}) {
    ASSERT_TRUE(Run(std::string("TERM.METHOD ") + method));
    EXPECT_FALSE(Run("TERM.GATE 0x100 0x104")) << method;
    EXPECT_EQ(Key(), "##cbf_lockcomm") << method;
  }
  ASSERT_TRUE(Run("TERM.METHOD BUFFERE"));
  EXPECT_TRUE(Run("TERM.GATE 0x100 0x104")) << Key();
  ASSERT_NE(TERM_Slot(0), nullptr);
  EXPECT_EQ(TERM_Slot(0)->protocol, 1);
  EXPECT_FALSE(Run("TERM.CMDLINE a b c"));
  EXPECT_EQ(Key(), "##cbf_lockcomm");
}

TEST_F(TermTest, WatchRangesAndPulse) {
  ASSERT_TRUE(Run("TERM.PULSE ON"));
  ASSERT_TRUE(Run("TERM 0x100 0x104"));
  ASSERT_TRUE(Run("TERM.METHOD BUFFERS"));
  ASSERT_TRUE(Run("TERM 0x200 0x204"));
  ASSERT_TRUE(Run("TERM.METHOD COM /dev/null"));
  EXPECT_EQ(TERM_Slot(0)->method, kTermSingleE | kTermPulse);
  std::vector<std::uint32_t> list;
  EXPECT_EQ(TERM_WatchRanges(list), 4);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{0x104, 0x100, 0x204, 0x200}));
  EXPECT_EQ(TERM_DefaultIsZov(), 0);
}

TEST_F(TermTest, TheResetMethodFollowsTheMonitorLinkOfTheBackEnd) {
  const std::uint32_t plain = EMU_ModeFlags();
  struct Case {
    std::uint32_t modeFlags;
    bool monitorLink;
    std::uint32_t method;
  };
  const Case cases[] = {
      {plain, false, kTermSingleE}, {plain, true, kTermChannel}, {0x2, true, 0x41a},
      {0x4, true, 0x42a},           {0x20, true, 0x44a},        {0x20, false, 0x44a},
  };
  for (const Case& c : cases) {
    EMU_SelectMessageEntry(c.modeFlags);
    EMU_SetMonitorLink(c.monitorLink);
    TERM_ResetDefaults();
    EXPECT_EQ(TERM_Defaults().method, c.method) << std::hex << c.modeFlags << " " << c.monitorLink;
  }
  EMU_SelectMessageEntry(plain);
  EXPECT_FALSE(EMU_MonitorLink());  // a new entry starts without it
}

TEST_F(TermTest, TerminalsOpenedInMulticoreTristateModeCarryItsBit) {
  for (const std::uint8_t triState : {0, 1}) {
    TERM_ResetDefaults();
    EMU_SystemConfig().triState = triState;
    ASSERT_TRUE(Run("TERM.METHOD BUFFERE"));
    ASSERT_TRUE(Run("TERM 0x100 0x104")) << Key();
    EXPECT_EQ(TERM_Slot(0)->method, kTermBufferE | (triState ? kTermMulticore : 0u)) << int(triState);
    EXPECT_EQ(TERM_Defaults().method, kTermBufferE);  // the defaults keep the plain method
  }
  EMU_SystemConfig().triState = 0;
}

TEST_F(TermTest, SystemResetClosesTerminalsAndResetsDefaults) {
  ASSERT_TRUE(Run("TERM.SIZE 40. 10."));
  ASSERT_TRUE(Run("TERM 0x100 0x104"));
  ASSERT_EQ(TERM_OpenCount(), 1);
  ASSERT_TRUE(Run("SYStem.RESet")) << Key();
  EXPECT_EQ(TERM_OpenCount(), 0);
  EXPECT_EQ(TERM_Defaults().columns, 80u);
}

// The text of a screen line of a terminal, trailing blanks dropped.
std::string ScreenLine(const TerminalRecord& t, int line) {
  std::string s;
  const std::size_t row = static_cast<std::size_t>((t.topLine + line) % static_cast<int>(t.lines)) * t.columns;
  for (std::uint32_t x = 0; x < t.columns; ++x) s += static_cast<char>(t.cells[row + x] & 0xFF);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int Beeps() {
  int n = 0;
  for (const auto& c : SlotRecorder::CallsOf(7, 0x10)) n += !c.args.empty() && c.args[0] == (261 & 0xFF);
  return n;
}

TEST_F(TermTest, SingleMemoryMethodMovesOneByteEachWay) {
  ASSERT_TRUE(Run("TERM 0x100 0x104"));
  TerminalRecord& t = *TERM_Slot(0);
  target_.memory[0x100] = 'A';
  EXPECT_TRUE(TERM_Poll(t, 0));
  EXPECT_EQ(target_.memory[0x100], 0);  // acknowledged
  EXPECT_EQ(ScreenLine(t, 0), "A");
  EXPECT_FALSE(TERM_Poll(t, 0));
  // Input: one byte while the input byte is 0; none while it is not.
  ASSERT_TRUE(Run("TERM.OUT 0x104 'x'"));
  EXPECT_EQ(target_.memory[0x104], 'x');
  target_.memory[0x104] = 0;
  SlotRecorder::Clear();
  ASSERT_TRUE(Run("TERM.OUT 0x104 \"yz\""));
  EXPECT_EQ(target_.memory[0x104], 'y');  // z waits for the target
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(TermTest, BufferedMemoryMethodCarriesBlocks) {
  ASSERT_TRUE(Run("TERM.METHOD BUFFERE"));
  ASSERT_TRUE(Run("TERM 0x1000 0x2000"));
  TerminalRecord& t = *TERM_Slot(0);
  target_.memory[0x1000] = 255;
  for (int i = 0; i < 255; ++i) target_.memory[0x1004 + i] = static_cast<std::uint8_t>('a' + i % 26);
  target_.memory[0x1004 + 255] = '!';  // beyond the count: not taken
  EXPECT_TRUE(TERM_Poll(t, 0));
  EXPECT_EQ(target_.memory[0x1000], 0);
  EXPECT_EQ(t.cursorLine, 3);  // 255 characters wrap over 80 columns
  EXPECT_EQ(ScreenLine(t, 3).size(), 15u);
  EXPECT_EQ(ScreenLine(t, 3).find('!'), std::string::npos);
  // 300 input bytes go out in pieces of at most 252.
  std::string values;
  for (int i = 0; i < 300; ++i) values += " " + std::to_string(i % 100) + ".";
  SlotRecorder::Clear();
  ASSERT_TRUE(Run("TERM.OUT 0x2000" + values));
  EXPECT_EQ(target_.memory[0x2000], 252);
  EXPECT_EQ(target_.memory[0x2004 + 251], 251 % 100);
  EXPECT_EQ(Beeps(), 1);  // the rest found no room within a second
}

TEST_F(TermTest, OutNamesAnExistingInputAddress) {
  ASSERT_TRUE(Run("TERM 0x100 0x104"));
  EXPECT_FALSE(Run("TERM.OUT 0x100 1 2"));
  EXPECT_EQ(Key(), "#emu_nosuchterm");
  EXPECT_TRUE(Run("TERM.OUT 0x104"));
  EXPECT_EQ(target_.memory[0x104], 0);
}

TEST_F(TermTest, ReadFileSendsLinesEndingInCr) {
  WriteFile(dir_ / "in.txt", "ab\ncd\n");
  ASSERT_TRUE(Run("TERM.METHOD BUFFERE"));
  ASSERT_TRUE(Run("TERM 0x1000 0x2000"));
  TerminalRecord& t = *TERM_Slot(0);
  ASSERT_TRUE(Run("TERM.READ 0x2000 " + dir_ / "in.txt"));
  TERM_Poll(t, 0);
  EXPECT_EQ(target_.memory[0x2000], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&target_.memory[0x2004]), 3), "ab\r");
  TERM_Poll(t, 0);  // the target has not taken it: nothing more
  EXPECT_EQ(target_.memory[0x2000], 3);
  target_.memory[0x2000] = 0;
  TERM_Poll(t, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&target_.memory[0x2004]), 3), "cd\r");
  target_.memory[0x2000] = 0;
  TERM_Poll(t, 0);
  EXPECT_EQ(t.readFile, nullptr);  // closed at its end
  EXPECT_EQ(target_.memory[0x2000], 0);
}

TEST_F(TermTest, WriteFileGetsTheOutput) {
  ASSERT_TRUE(Run("TERM 0x100 0x104"));
  TerminalRecord& t = *TERM_Slot(0);
  ASSERT_TRUE(Run("TERM.WRITE 0x100 " + dir_ / "out.txt"));
  for (char c : std::string("hi\r\n")) {
    target_.memory[0x100] = static_cast<std::uint8_t>(c);
    TERM_Poll(t, 0);
  }
  ASSERT_TRUE(Run("TERM.CLOSE 0x100"));
  std::ifstream in(dir_ / "out.txt", std::ios::binary);
  // ASCII mode: CR becomes the host's line end, the LF after it goes.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hi\n");
}

TEST_F(TermTest, LineInputEditsAndDeliversTheLine) {
  ASSERT_TRUE(Run("TERM.METHOD BUFFERE"));
  ASSERT_TRUE(Run("TERM 0x1000 0x2000"));
  TerminalRecord& t = *TERM_Slot(0);
  t.lineInput = true;
  t.linePosition = 0;
  t.lineMax = 3;
  const std::uint8_t keys[] = {8, 'a', 'b', 8, 'c', 'd'};
  for (std::uint8_t k : keys) {
    std::uint8_t* place = nullptr;
    ASSERT_EQ(TERM_GetInputSpace(t, &place), t.lineMax - t.linePosition);
    *place = k;
    EXPECT_GE(TERM_SendInput(t, 1), 0) << int(k);
  }
  // The line is full: another byte is refused, CR still ends it.
  std::uint8_t* place = nullptr;
  EXPECT_EQ(TERM_GetInputSpace(t, &place), 0);
  t.transfer[3] = 'e';
  EXPECT_EQ(TERM_SendInput(t, 1), -1);
  t.transfer[3] = 13;
  EXPECT_GE(TERM_SendInput(t, 1), 0);
  EXPECT_FALSE(t.lineInput);
  EXPECT_TRUE(t.lineReady);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.transfer.data()), static_cast<std::size_t>(t.lineLength)),
            "acd");
  // BS at the start echoed nothing; "b" was rubbed out; CR gave CR LF.
  EXPECT_EQ(ScreenLine(t, 0), "acd");
  EXPECT_EQ(t.cursorLine, 1);
  EXPECT_EQ(t.cursorColumn, 0);
}

TEST_F(TermTest, IdleHandlerRunsWhileTerminalsAreOpen) {
  ASSERT_TRUE(Run("TERM 0x100 0x104"));
  EXPECT_GE(SYS_FindIdle(&TERM_IdleHandler), 0);
  target_.memory[0x100] = 'z';
  EXPECT_EQ(TERM_IdleHandler(1), 1);
  EXPECT_EQ(ScreenLine(*TERM_Slot(0), 0), "z");
  TERM_ResetDefaults();
  TERM_IdleHandler(1);
  EXPECT_LT(SYS_FindIdle(&TERM_IdleHandler), 0);
}

TEST_F(TermTest, KeysGoToTheTarget) {
  ASSERT_TRUE(Run("TERM.METHOD BUFFERE"));
  ASSERT_TRUE(Run("TERM.MODE VT100"));
  ASSERT_TRUE(Run("TERM 0x1000 0x2000"));
  TerminalRecord& t = *TERM_Slot(0);
  ASSERT_NE(t.window->key, nullptr);
  EXPECT_EQ(t.window->key(*t.window, 0x100 + 'k'), 1);
  EXPECT_EQ(target_.memory[0x2000], 1);
  EXPECT_EQ(target_.memory[0x2004], 'k');
  target_.memory[0x2000] = 0;
  EXPECT_EQ(t.window->key(*t.window, 0x208), 1);  // cursor up
  EXPECT_EQ(target_.memory[0x2000], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&target_.memory[0x2004]), 3), "\x1b[A");
}

// What the display reports for the window: typed keys as pointer events
// with the key + 256, dropped or pasted text as a text for the window.
TEST_F(TermTest, TypedKeysAndPastedTextReachTheTargetThroughTheWindowEvents) {
  ASSERT_TRUE(Run("TERM.METHOD BUFFERE"));
  ASSERT_TRUE(Run("TERM 0x1000 0x2000"));
  TerminalRecord& t = *TERM_Slot(0);
  EXPECT_TRUE(t.window->defineFlags & kDefOwnKeys);  // the display passes keys on
  const auto n = static_cast<std::uint16_t>(t.window->number);
  auto dispatch = [](std::vector<std::uint16_t> words) {
    Feed(words);
    for (int guard = 0; guard < 100 && !SYS_InputQueueEmpty(); ++guard) {
      SYS_NextInputWord();
      WIN_DispatchUiEvent();
    }
  };
  struct Case {
    std::vector<std::uint16_t> words;
    std::string sent;
  };
  const Case cases[] = {
      {{0x620B, n, 0x100 + 'k', 0, 0}, "k"},
      {{0x620B, n, 0x100 + 3, 0, 0}, "\x03"},
      {{0x620B, n, 0x100 + 13, 0, 0}, "\r"},
      {{0x6218, n, 0, 0, 3, 'l' | ('s' << 8), '\r'}, "ls\r"},
  };
  for (const Case& c : cases) {
    target_.memory[0x2000] = 0;
    dispatch(c.words);
    EXPECT_EQ(target_.memory[0x2000], c.sent.size()) << c.sent;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&target_.memory[0x2004]), c.sent.size()), c.sent);
  }
}

TEST_F(TermTest, NothingMovesWhileContextTrackingShowsTheTarget) {
  ASSERT_TRUE(Run("TERM 0x100 0x104"));
  TerminalRecord& t = *TERM_Slot(0);
  target_.memory[0x100] = 'A';
  CTS_State().active = true;
  EXPECT_FALSE(TERM_Poll(t, 0));
  std::uint8_t* place = nullptr;
  EXPECT_EQ(TERM_SendCapacity(t, &place), 0);
  CTS_State().active = false;
  EXPECT_EQ(target_.memory[0x100], 'A');
  EXPECT_TRUE(TERM_Poll(t, 0));
}

// Opens a terminal in the mode on 0x1000/0x2000 (buffered) and shows the
// bytes in it.
TerminalRecord& Shown(const std::string& mode, const std::string& bytes) {
  EXPECT_TRUE(CBF_Execute(("B::TERM.MODE " + mode).c_str()) == 1);
  EXPECT_TRUE(CBF_Execute("B::TERM.METHOD BUFFERE") == 1);
  EXPECT_TRUE(CBF_Execute("B::TERM 0x1000 0x2000") == 1);
  TerminalRecord& t = *TERM_Slot(0);
  TERM_Display(t, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  return t;
}

TEST_F(TermTest, ScreenEmulationByMode) {
  struct Case {
    const char* name;
    const char* mode;
    std::string bytes;
    int line;  // screen line checked (negative: from the end)
    std::string text;
    int cursorLine, cursorColumn;
  };
  const std::string eighty(80, 'x');
  const Case cases[] = {
      {"the 81st character wraps", "ASCII", eighty + "y", 1, "y", 1, 1},
      {"LF keeps the column", "ASCII", "ab\ncd", 1, "  cd", 1, 4},
      {"CR LF", "ASCII", "ab\r\ncd", 1, "cd", 1, 2},
      {"BS at column 0 goes to the line above", "ASCII", "a\r\n\bz", 0, "a" + std::string(78, ' ') + "z", 1, 0},
      {"TAB", "ASCII", "a\tb", 0, "a       b", 0, 9},
      {"RAW shows LF and CR", "RAW", "a\rb\nc", 0, "a\rb\n", 1, 1},
      {"STRING ignores CR", "STRING", "ab\rcd\nef", 0, "abcd", 1, 2},
      {"HEX: a piece is a line", "HEX", "A\n", 0, " 41 0A", 1, 0},
      // Z lands in the last cell; the wrap after it scrolls.
      {"ESC [999;999H clamps", "VT100", "\x1b[999;999HZ", 22, std::string(79, ' ') + "Z", 23, 0},
      {"cursor moves", "VT100", "\x1b[3;5Hq\x1b[2Aw", 0, "     w", 0, 6},
      {"erase line", "VT100", "abcdef\x1b[3D\x1b[K", 0, "abc", 0, 3},
      {"more than 10 parameters", "VT100", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12H", 0, "11;12H", 0, 6},
      {"CAN ends a sequence", "VT100", "\x1b[1\x18X", 0, "X", 0, 1},
  };
  for (const Case& c : cases) {
    TerminalRecord& t = Shown(c.mode, c.bytes);
    EXPECT_EQ(TERM_LineText(t, c.line), c.text) << c.name;
    EXPECT_EQ(t.cursorLine, c.cursorLine) << c.name;
    EXPECT_EQ(t.cursorColumn, c.cursorColumn) << c.name;
    TERM_ResetDefaults();
  }
}

TEST_F(TermTest, LineFeedAtTheBottomScrolls) {
  std::string bytes;
  for (int i = 0; i < 24; ++i) bytes += "line" + std::to_string(i) + "\r\n";
  TerminalRecord& t = Shown("ASCII", bytes);
  EXPECT_EQ(t.topLine, 1);
  EXPECT_EQ(TERM_LineText(t, 0), "line1");
  EXPECT_EQ(TERM_LineText(t, 22), "line23");
  EXPECT_EQ(TERM_LineText(t, -1), "");  // the new last line is blank
  EXPECT_EQ(TERM_LineText(t, -2), "line23");
  EXPECT_EQ(TERM_LineText(t, 24), "");
  EXPECT_EQ(TERM_LineText(t, -25), "");
}

TEST_F(TermTest, Vt100Attributes) {
  struct Case {
    const char* sequence;
    int index;
    std::uint32_t word;
  };
  const Case cases[] = {
      {"\x1b[7;1m", 17, 0x2005300}, {"\x1b[7;1m\x1b[1m", 1, 0x2005200}, {"\x1b[4m", 4, 0x200AC00},
      {"\x1b[4;2m", 6, 0x200AA00},  {"\x1b[5m", 8, 0x3005000},           {"\x1b[1;2m", 3, 0x2005000},
      {"\x1b[7m\x1b[27m", 0, 0x2005000}, {"\x1b[1;4m\x1b[0m", 0, 0x2005000},
  };
  for (const Case& c : cases) {
    TerminalRecord& t = Shown("VT100", std::string(c.sequence) + "A");
    EXPECT_EQ(t.attributeIndex, c.index) << c.sequence + 1;
    EXPECT_EQ(t.cells[0], c.word | 'A') << c.sequence + 1;
    TERM_ResetDefaults();
  }
}

TEST_F(TermTest, Vt100AnswersGoToTheInputAddress) {
  TerminalRecord& t = Shown("VT100", "\x1b[6n");
  TERM_Poll(t, 0);
  EXPECT_EQ(target_.memory[0x2000], 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&target_.memory[0x2004]), 6), "\x1b[1;1R");
  target_.memory[0x2000] = 0;
  const std::string more = "\x1b[3;7H\x1b[6n\x1b[c";
  TERM_Display(t, reinterpret_cast<const std::uint8_t*>(more.data()), static_cast<int>(more.size()));
  TERM_Poll(t, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&target_.memory[0x2004]), target_.memory[0x2000]),
            "\x1b[3;7R\x1b[?1;0c");
}

TEST_F(TermTest, WriteFileInTextAndBinaryModes) {
  struct Case {
    const char* mode;
    std::vector<std::string> pieces;
    std::string file;
  };
  const Case cases[] = {
      {"ASCII", {"AB\r\nC"}, "AB\nC"},
      {"ASCII", {"AB\r", "\nC"}, "AB\nC"},
      {"ASCII", {"a\nb"}, "a\nb"},
      {"VT100", {"x\ry"}, "x\ny"},
      {"RAW", {"AB\r\nC"}, "AB\r\nC"},
      {"HEX", {"\r\n"}, "\r\n"},
  };
  for (const Case& c : cases) {
    TerminalRecord& t = Shown(c.mode, "");
    ASSERT_TRUE(Run("TERM.WRITE 0x1000 " + dir_ / "w.txt"));
    for (const std::string& p : c.pieces)
      TERM_Display(t, reinterpret_cast<const std::uint8_t*>(p.data()), static_cast<int>(p.size()));
    ASSERT_TRUE(Run("TERM.CLOSE"));
    std::ifstream in(dir_ / "w.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file) << c.mode << " " << c.pieces[0];
    TERM_ResetDefaults();
  }
}

TEST_F(TermTest, TermLineScriptFunction) {
  TerminalRecord& t = Shown("ASCII", "first\r\nx");
  (void)t;
  struct Case {
    const char* expression;
    const char* text;
  };
  const Case cases[] = {
      {"TERM.LINE(D:0x1000,0)", "first"}, {"TERM.LINE(D:0x1000,1)", "x"},  {"TERM.LINE(D:0x1000,-1)", ""},
      {"TERM.LINE(D:0x1000,-23.)", "x"},   {"TERM.LINE(D:0x1000,24.)", ""}, {"TERM.LINE(D:0x3000,0)", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(std::string("PRINT ") + c.expression)) << Key();
    // PRINT shows the value on the message line.
    EXPECT_EQ(Line(), c.text) << c.expression;
  }
}

TEST_F(TermTest, WindowShowsTheScreenWithItsCursorAndBlinkingCells) {
  ASSERT_TRUE(Run("TERM.SIZE 20. 4."));
  TerminalRecord& t = Shown("VT100", "top\r\n\x1b[5mB\x1b[0mok");
  WindowRecord& w = *t.window;
  WIN_DrawAll(1);
  auto cell = [&](int column, int line) { return w.Body()[static_cast<std::ptrdiff_t>(line) * w.bufferWidth + column]; };
  EXPECT_EQ(cell(0, 0) & 0xFF, 't');
  EXPECT_EQ(cell(2, 0) & 0xFF, 'p');
  EXPECT_EQ(cell(0, 1), 0x3005000u | 'B');  // blinking, attribute of the table
  EXPECT_EQ(cell(1, 1) & 0xFF, 'o');
  // The cursor cell (after "ok") shows with its reverse bit.
  EXPECT_EQ(cell(3, 1), 0x120u);
  EXPECT_EQ(cell(4, 1) & 0x100, 0u);
  // In the blink phase the blinking cell shows as a blank with its attribute.
  FakeClock::AdvanceMs(600);
  WIN_DrawAll(1);
  EXPECT_TRUE(t.blinkPhase);
  EXPECT_EQ(cell(0, 1), 0x3005000u | 0x20);
}

TEST_F(TermTest, NewContentBringsTheCursorIntoViewUnlessTheUserJustScrolled) {
  ASSERT_TRUE(Run("TERM.SCROLL ON"));
  TerminalRecord& t = Shown("ASCII", "");
  WindowRecord& w = *t.window;
  w.geometry.height = static_cast<std::int16_t>(w.geometry.shownTop + 5);
  w.geometry.scrollLine = 0;
  const auto show = [&](const std::string& bytes) {
    TERM_Display(t, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    WIN_DrawAll(1);
  };
  show("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");  // the cursor on line 6
  EXPECT_EQ(w.geometry.scrollLine, 2);
  // The user scrolls back: for two seconds new content leaves the view.
  w.geometry.scrollLine = 0;
  WIN_SetCurrent(&w);
  WIN_MarkScrolled();
  show("\r\n8");
  EXPECT_EQ(w.geometry.scrollLine, 0);
  FakeClock::AdvanceMs(2001);
  show("\r\n9");
  EXPECT_EQ(w.geometry.scrollLine, 4);
  // Without the scroll setting the view stays.
  t.scroll = false;
  w.geometry.scrollLine = 0;
  show("\r\n10");
  EXPECT_EQ(w.geometry.scrollLine, 0);
}

TEST_F(TermTest, StatusTextShowsTheCursorOfTheFocusTerminal) {
  TerminalRecord& t = Shown("ASCII", "ab\r\ncdef");
  WIN_SetInputFocus(*t.window);
  char text[64] = {};
  WIN_OutputToBuffer(text, sizeof text);
  WIN_GoTo(0, 0);
  WIN_FocusStatusPainter()();
  EXPECT_EQ(std::string(text), "line:    2 col:    5");
}

// A GATE terminal on 0x1000 (output) and 0x2000 (input), buffered.
class GateTest : public TermTest {
 protected:
  void SetUp() override {
    TermTest::SetUp();
    ASSERT_TRUE(Run("TERM.METHOD BUFFERE"));
    ASSERT_TRUE(Run("TERM.GATE 0x1000 0x2000"));
    t_ = TERM_Slot(0);
    ASSERT_NE(t_, nullptr);
  }
  static std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& payload, int checksumDelta = 0) {
    std::vector<std::uint8_t> f{2, static_cast<std::uint8_t>(payload.size())};
    unsigned sum = static_cast<unsigned>(payload.size());
    for (std::uint8_t b : payload) {
      f.push_back(b);
      sum += b;
    }
    f.push_back(static_cast<std::uint8_t>(sum + static_cast<unsigned>(checksumDelta)));
    f.push_back(3);
    return f;
  }
  static std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
  // The target sends the bytes; the reply payload that comes back (empty
  // when none came).
  std::vector<std::uint8_t> Send(const std::vector<std::uint8_t>& bytes) {
    target_.memory[0x2000] = 0;
    target_.memory[0x1000] = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), target_.memory.begin() + 0x1004);
    TERM_Poll(*t_, 0);
    const int n = target_.memory[0x2000];
    if (n < 4) return {};
    const std::uint8_t* r = &target_.memory[0x2004];
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[n - 1], 3);
    return std::vector<std::uint8_t>(r + 2, r + 2 + r[1]);
  }
  std::vector<std::uint8_t> Request(std::vector<std::uint8_t> payload) { return Send(Frame(payload)); }
  static std::vector<std::uint8_t> WithName(std::vector<std::uint8_t> head, const std::string& name) {
    head.insert(head.end(), name.begin(), name.end());
    head.push_back(0);
    return head;
  }
  TerminalRecord* t_ = nullptr;
};

TEST_F(GateTest, AppendToAHostFileAndAskTheClock) {
  const std::string path = dir_ / "log.txt";
  WriteFile(path, "old;");
  // Open mode 8: read, write, create, at the end; text.
  EXPECT_EQ(Request(WithName({1, 8, 0}, path)), (std::vector<std::uint8_t>{0, 10}));
  std::vector<std::uint8_t> write{4, 10};
  for (char c : std::string("new data")) write.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(Request(write), (std::vector<std::uint8_t>{0, 8}));
  EXPECT_EQ(Request({6, 10}), (std::vector<std::uint8_t>{0, 12, 0, 0, 0}));  // tell
  EXPECT_EQ(Request({2, 10}), (std::vector<std::uint8_t>{0}));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old;new data");
  FakeClock::AdvanceMs(1234);
  const std::vector<std::uint8_t> ms = Request({33});
  ASSERT_EQ(ms.size(), 5u);
  EXPECT_EQ(ms[0], 0);
  EXPECT_EQ(ms[1] | ms[2] << 8 | ms[3] << 16 | ms[4] << 24, static_cast<int>(OS_GetTimeMs()));
}

TEST_F(GateTest, ShellCommandsRunOnTheHostInModesZeroToTwo) {
  struct Case {
    std::uint8_t mode;
    std::vector<std::uint8_t> reply;
    bool runs;
  };
  const Case cases[] = {
      {0, {0}, true},
      {1, {0}, true},
      {2, {0}, true},
      {3, {0xFF}, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ / ("shell" + std::to_string(c.mode) + ".txt");
    EXPECT_EQ(Request(WithName({36, c.mode}, "echo ran > '" + path + "'")), c.reply) << int(c.mode);
    EXPECT_EQ(std::filesystem::exists(path), c.runs) << int(c.mode);
  }
}

TEST_F(GateTest, BadFramesAndHandlesChangeNothing) {
  const std::string path = dir_ / "f.txt";
  WriteFile(path, "keep");
  // A wrong checksum: no reply, no file opened; bytes before an STX show.
  std::vector<std::uint8_t> bytes = Bytes("hi");
  const std::vector<std::uint8_t> bad = Frame(WithName({1, 8, 0}, path), 1);
  bytes.insert(bytes.end(), bad.begin(), bad.end());
  EXPECT_TRUE(Send(bytes).empty());
  EXPECT_EQ(t_->semiFiles[0], nullptr);
  // (The ETX after the refused checksum is plain output again.)
  EXPECT_EQ(TERM_LineText(*t_, 0), "hi\x03");
  // No ETX: dropped.
  std::vector<std::uint8_t> noEtx = Frame(WithName({1, 8, 0}, path));
  noEtx.back() = 'x';
  EXPECT_TRUE(Send(noEtx).empty());
  EXPECT_EQ(t_->semiFiles[0], nullptr);
  // Handles outside 10-41 or free slots, unknown commands, shell modes above 2.
  for (std::vector<std::uint8_t> req : std::vector<std::vector<std::uint8_t>>{
           {2, 9}, {2, 42}, {2, 10}, {7, 11}, {4, 50, 'x'}, {99}, {36, 3, 'l', 's', 0}, {37}, {40}, {1, 12, 0, 'a'}})
    EXPECT_EQ(Request(req), (std::vector<std::uint8_t>{0xFF})) << int(req[0]);
  // remove with a pattern touches nothing.
  EXPECT_EQ(Request(WithName({17}, dir_ / "f*")), (std::vector<std::uint8_t>{0xFF}));
  EXPECT_EQ(Request(WithName({17}, dir_ / "?.txt")), (std::vector<std::uint8_t>{0xFF}));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(Request(WithName({17}, path)), (std::vector<std::uint8_t>{0}));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(Request(WithName({17}, path)), (std::vector<std::uint8_t>{1}));
}

TEST_F(GateTest, SeekWords) {
  const std::string path = dir_ / "s.bin";
  WriteFile(path, std::string(100, 'x'));
  ASSERT_EQ(Request(WithName({1, 1, 0}, path)), (std::vector<std::uint8_t>{0, 10}));
  struct Case {
    std::uint32_t word;
    std::uint32_t position;
  };
  const Case cases[] = {
      {40, 40},                       // 00: absolute
      {0x40000000u | 7, 40},          // 01: no move
      {0x80000000u | 10, 50},         // 10: forward by the low 29 bits
      {0x80000000u | 0x3FFFFFF6u, 40},  // 10 with bit 29: the 30-bit offset -10
      {0xFFFFFFFBu, 95},              // 11: end - 5
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> req{5, 10};
    for (int i = 0; i < 4; ++i) req.push_back(static_cast<std::uint8_t>(c.word >> (8 * i)));
    const std::vector<std::uint8_t> r = Request(req);
    ASSERT_EQ(r.size(), 5u) << std::hex << c.word;
    EXPECT_EQ(static_cast<std::uint32_t>(r[1] | r[2] << 8 | r[3] << 16 | r[4] << 24), c.position) << std::hex << c.word;
  }
}

TEST_F(GateTest, ReadLineAnswersWhenTheUserEndsIt) {
  EXPECT_TRUE(Request({39, 10}).empty());
  EXPECT_TRUE(t_->lineInput);
  for (int key : {0x100 + 'o', 0x100 + 'k', 0x100 + 13}) t_->window->key(*t_->window, key);
  EXPECT_FALSE(t_->lineInput);
  TERM_Poll(*t_, 0);
  ASSERT_GE(target_.memory[0x2000], 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&target_.memory[0x2004 + 2]), 3), std::string("\0ok", 3));
}

TEST_F(TermTest, HostlinkExitShowsItsCode) {
  TerminalRecord& t = Shown("ASCII", "");
  t.protocol = 3;
  const std::uint8_t exitRequest[] = {3, 0, 4, 0, 14, 0, 0, 0, 3, 0, 4, 0, 3, 0, 0, 0};
  TERM_HandleReceived(t, exitRequest, sizeof exitRequest);
  EXPECT_EQ(TERM_LineText(t, 1), "Target application exited. Return code: 3");
  EXPECT_EQ(t.cursorLine, 2);
  EXPECT_EQ(t.cursorColumn, 0);
  // An open whose name record claims more bytes than came answers -1.
  const std::uint8_t open[] = {3, 0, 4, 0, 0, 0, 0, 0, 4, 0, 0xFF, 0x7F, 'a', 0, 0, 0};
  TERM_HandleReceived(t, open, sizeof open);
  ASSERT_GE(t.reply.size(), 8u);
  EXPECT_EQ(t.reply[4] | t.reply[5] << 8 | t.reply[6] << 16 | t.reply[7] << 24, -1);
}

TEST_F(TermTest, MetawareTerminalsFindTheHostlinkBlockOfTheProgram) {
  struct Case {
    const char* what;
    bool symbol;
    const char* command;
    bool opens;
    std::uint32_t address;
    bool runTime;      // accessed while the target runs
    bool defaultsSet;  // afterwards
  };
  const Case cases[] = {
      {"the symbol", true, "TERM", true, 0x8000, true, true},
      {"an address over the symbol", true, "TERM 0x3000", true, 0x3000, false, true},
      {"no symbol, no address", false, "TERM", false, 0, false, false},
      {"no symbol, an address", false, "TERM 0x3000", true, 0x3000, false, false},
  };
  for (const Case& c : cases) {
    symtest::Clear();
    if (c.symbol) symtest::AddFunction(0x8000, 0x80FF, "__HOSTLINK__");
    TERM_ResetDefaults();
    TERM_Defaults().method = kTermMetaware;  // offered by no back-end of this system
    EXPECT_EQ(Run(c.command), c.opens) << c.what << " " << Key();
    EXPECT_EQ(TERM_Defaults().defaultsSet, c.defaultsSet) << c.what;
    if (!c.opens) continue;
    const TerminalRecord& t = *TERM_Slot(0);
    EXPECT_EQ(t.outAddress.offset, c.address) << c.what;
    EXPECT_EQ(t.inAddress.offset, c.address) << c.what;
    EXPECT_EQ((t.outAddress.access & kAccessE) != 0, c.runTime) << c.what;
    EXPECT_EQ(t.semihosting, 2) << c.what;
  }
  // The defaults taken from the symbol stay when the program goes.
  symtest::Clear();
  symtest::AddFunction(0x8000, 0x80FF, "__HOSTLINK__");
  TERM_ResetDefaults();
  TERM_Defaults().method = kTermMetaware;
  ASSERT_TRUE(Run("TERM")) << Key();
  WIN_Close(*TERM_Slot(0)->window);
  symtest::Clear();
  ASSERT_TRUE(Run("TERM")) << Key();
  EXPECT_EQ(TERM_Slot(0)->inAddress.offset, 0x8000u);
}

TEST_F(TermTest, SimulatorLinkCallbacks) {
  EXPECT_EQ(TERM_SimOpenFile((dir_ / "a.txt").c_str(), "r"), -1);  // no simulator-port terminal
  TerminalRecord& t = Shown("ASCII", "");
  t.simport = true;
  WriteFile(dir_ / "a.txt", "abc");
  const int h = TERM_SimOpenFile((dir_ / "a.txt").c_str(), "r");
  EXPECT_EQ(h, 4);
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(TERM_SimRead(h, buffer, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ab");
  const int w = TERM_SimOpenFile((dir_ / "a.txt").c_str(), "r+w");
  EXPECT_EQ(w, 5);
  EXPECT_EQ(TERM_SimCloseFile(w), 5);
  EXPECT_EQ(TERM_SimCloseFile(w), -1);
  EXPECT_EQ(TERM_SimCloseFile(2), 2);
  EXPECT_EQ(TERM_SimCloseFile(36), -1);
  EXPECT_EQ(TERM_SimRead(9, buffer, 2), -1);
  // Console output goes through the link-output buffer to the screen.
  const std::uint8_t text[] = {'h', 'e', 'y'};
  EXPECT_EQ(TERM_SimWrite(1, text, 3), 3);
  EXPECT_EQ(TERM_LineText(t, 0), "hey");
  // A console line the user ended already.
  t.transfer[0] = 'o';
  t.transfer[1] = 'k';
  t.lineLength = 2;
  t.lineReady = true;
  EXPECT_EQ(TERM_SimRead(0, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string("ok\n\0", 4));
}

TEST_F(TermTest, SimulatorConsoleReadEndsOnTheUsersBreak) {
  TerminalRecord& t = Shown("ASCII", "");
  t.simport = true;
  Feed({0x5000});
  std::uint8_t buffer[8];
  EXPECT_EQ(TERM_SimRead(0, buffer, sizeof buffer), -1);
  EXPECT_FALSE(t.lineInput);
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(TermTest, FilesAttachToTheTerminalOfTheirAddress) {
  WriteFile(dir_ / "in.txt", "typed\n");
  WriteFile(dir_ / "out.txt", "old contents");
  ASSERT_TRUE(Run("TERM 0x100 0x104"));
  TerminalRecord* t = TERM_Slot(0);
  ASSERT_NE(t, nullptr);
  // READ and STDIN take the input address, WRITE the output address.
  EXPECT_FALSE(Run("TERM.READ 0x100 " + dir_ / "in.txt"));
  EXPECT_EQ(Key(), "#emu_nosuchterm");
  EXPECT_FALSE(Run("TERM.WRITE 0x104 " + dir_ / "out.txt"));
  EXPECT_EQ(Key(), "#emu_nosuchterm");
  EXPECT_FALSE(Run("TERM.READ 0x104 " + dir_ / "missing.txt"));
  EXPECT_EQ(t->readFile, nullptr);
  ASSERT_TRUE(Run("TERM.STDIN 0x104 " + dir_ / "in.txt")) << Key();
  EXPECT_NE(t->readFile, nullptr);
  EXPECT_TRUE(t->stdinFlag);
  EXPECT_TRUE(t->readText);
  ASSERT_TRUE(Run("TERM.WRITE 0x100 " + dir_ / "out.txt")) << Key();
  EXPECT_NE(t->writeFile, nullptr);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "out.txt"), 0u);  // truncated
  // CLOSE of the output address keeps the READ file.
  ASSERT_TRUE(Run("TERM.CLOSE 0x100"));
  EXPECT_EQ(t->writeFile, nullptr);
  EXPECT_NE(t->readFile, nullptr);
  EXPECT_FALSE(Run("TERM.CLOSE 0x300"));
  EXPECT_EQ(Key(), "#emu_nosuchterm");
  ASSERT_TRUE(Run("TERM.CLOSE"));
  EXPECT_EQ(t->readFile, nullptr);
}

TEST_F(TermTest, DefaultAddressesStandForLeftOutOnes) {
  WriteFile(dir_ / "in.txt", "x");
  ASSERT_TRUE(Run("TERM.METHOD BUFFERE 0x100 0x104"));
  ASSERT_TRUE(Run("TERM"));
  ASSERT_TRUE(Run("TERM.READ " + dir_ / "in.txt")) << Key();
  EXPECT_NE(TERM_Slot(0)->readFile, nullptr);
  ASSERT_TRUE(Run("TERM.CLEAR")) << Key();
  EXPECT_FALSE(Run("TERM.CLEAR 0x500"));
  EXPECT_EQ(Key(), "#emu_nosuchterm");
}

TEST_F(TermTest, OnePipeForBothDirectionsIsClosedOnce) {
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(Run("TERM 0x100 0x104"));
  ASSERT_TRUE(Run("TERM 0x200 0x204"));
  // The two addresses must name one terminal.
  EXPECT_FALSE(Run("TERM.PIPE 0x100 0x204 " + fifo));
  EXPECT_EQ(Key(), "#emu_nosuchterm");
  const int before = OpenDescriptors();
  ASSERT_TRUE(Run("TERM.PIPE 0x100 0x104 " + fifo)) << Key();
  TerminalRecord* t = TERM_Slot(0);
  EXPECT_GE(t->inPipe, 0);
  EXPECT_EQ(t->inPipe, t->outPipe);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  // The other terminal reads the same pipe on its own handle.
  ASSERT_TRUE(Run("TERM.PREAD 0x204 " + fifo)) << Key();
  EXPECT_EQ(OpenDescriptors(), before + 2);
  WIN_Close(*t->window);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  // The pipe of the remaining terminal still reads.
  TerminalRecord* other = TERM_Slot(1);
  ASSERT_NE(other, nullptr);
  EXPECT_GE(other->inPipe, 0);
  ASSERT_TRUE(Run("TERM.CLOSE 0x204"));
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
