// The trigger-program editor of the real program (Xvfb, the shipped
// configuration): Analyzer.Program opens the editor, and the main softkey
// row follows what is typed there.  After " TRIGGER.A " it offers IF, the
// line end and the commands (the counter name locked); after " TRIGGER.A,"
// only the commands: IF and the line end are drawn locked then, the
// command keys as before.  A softkey pressed while a word is half typed
// puts its word in place of that one, in the editor's text.  With a box
// whose debug interface runs its own analyzer the editor takes the ICD
// language: an operator's colon forms are drawn locked in the Hex radix.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drivers/link.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/x11/softkey_row.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class TriggerEditorTest : public SoftkeyRowTest {
 protected:
  // The label's pixels of a face: those unlike its corner.
  static std::vector<bool> Ink(const Image& image) {
    std::vector<bool> ink;
    for (unsigned long p : image.pixels) ink.push_back(p != image.pixels.front());
    return ink;
  }
  // The width of the label's ink (a label drawn grey may carry a shadow one
  // pixel beside it).
  static int InkWidth(const Image& image) {
    int left = image.width, right = -1;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.At(x, y) != image.pixels.front()) left = std::min(left, x), right = std::max(right, x);
    return right - left + 1;
  }
  static int InkCount(const Image& image) {
    const std::vector<bool> ink = Ink(image);
    return static_cast<int>(std::count(ink.begin(), ink.end(), true));
  }
  // A label drawn for a key that acts is black, a locked one grey.
  static bool Black(const Image& image) {
    int darkest = 255;
    for (unsigned long p : image.pixels) darkest = std::min(darkest, Luminance(p));
    return darkest <= 60;
  }
  // The looks of the first keys: per key whether its label is black, once
  // the row shows the wanted looks (or after 10 s); a label has at least
  // minInk pixels of ink.
  std::vector<Image> RowWhen(const std::vector<bool>& black, int minInk = 10) {
    std::vector<Image> faces;
    for (int i = 0; i < 100; ++i) {
      const std::vector<unsigned long> keys = ShownKeys();
      faces.clear();
      bool match = keys.size() >= black.size();
      for (std::size_t k = 0; match && k < black.size(); ++k) {
        faces.push_back(Face(keys[k]));
        match = InkCount(faces.back()) > minInk && Black(faces.back()) == black[k];
      }
      if (match) return faces;
      std::this_thread::sleep_for(100ms);
    }
    return faces;
  }

};

TEST_F(TriggerEditorTest, AfterACommandAndItsCommaTheRowOffersOnlyCommands) {
  ASSERT_NE(holder_, 0u);
  const std::string file = dir_ + "/t.ts";
  const std::string title = "B::Analyzer.Program " + file;
  ASSERT_TRUE(OpenByTyping({"Analyzer.Program " + file}, title));
  const unsigned long editor = WindowId(title);
  ASSERT_NE(editor, 0u);
  const Geometry g = WindowGeometry(editor);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 3), std::to_string(g.y + g.height * 6 / 10),
                       "click", "1"}));

  // IF, <return>, <name> (locked), then the commands as far as the row
  // holds them before its "other" key: BREAK, Bus., CONTinue, Counter., GOTO.
  const std::vector<bool> afterCommand = {true, true, false, true, true, true, true, true};
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", " TRIGGER.A "}));
  const std::vector<Image> open = RowWhen(afterCommand);
  Screenshot("x11_trigger_editor_after_command.png");
  ASSERT_EQ(open.size(), afterCommand.size());
  for (std::size_t k = 0; k < afterCommand.size(); ++k)
    EXPECT_EQ(Black(open[k]), afterCommand[k]) << "key " << k << " after \" TRIGGER.A \"";

  // After the comma IF and <return> are locked: the same labels in grey,
  // the command keys unchanged.
  ASSERT_TRUE(Xdotool({"key", "BackSpace"}));
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", ","}));
  std::vector<bool> afterComma = afterCommand;
  afterComma[0] = afterComma[1] = false;
  const std::vector<Image> comma = RowWhen(afterComma);
  Screenshot("x11_trigger_editor_after_comma.png");
  ASSERT_EQ(comma.size(), afterComma.size());
  for (std::size_t k = 0; k < afterComma.size(); ++k) {
    EXPECT_EQ(Black(comma[k]), afterComma[k]) << "key " << k << " after \" TRIGGER.A,\"";
    if (k >= 2) {
      EXPECT_TRUE(comma[k] == open[k]) << "key " << k << " changed";
    } else {
      EXPECT_LE(std::abs(InkWidth(comma[k]) - InkWidth(open[k])), 2) << "key " << k << " shows another label";
    }
  }
}

TEST_F(TriggerEditorTest, ASoftkeyPressedAfterAHalfTypedWordReplacesItInTheText) {
  ASSERT_NE(holder_, 0u);
  const std::string file = dir_ + "/w.ts";
  const std::string title = "B::Analyzer.Program " + file;
  ASSERT_TRUE(OpenByTyping({"Analyzer.Program " + file}, title));
  const unsigned long editor = WindowId(title);
  ASSERT_NE(editor, 0u);
  const Geometry g = WindowGeometry(editor);
  const std::string inText = std::to_string(g.x + g.width / 3), textY = std::to_string(g.y + g.height * 6 / 10);
  ASSERT_TRUE(Xdotool({"mousemove", inText, textY, "click", "1"}));

  // After the comma only commands: IF, <return> and <name> locked, then
  // BREAK, Bus., CONTinue, Counter. and GOTO.
  // The cursor goes back behind "GO": the condition behind it stays.
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", " SAMPLE, GO IF AB"}));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Xdotool({"key", "Left"}));
  const std::vector<bool> commands = {false, false, false, true, true, true, true, true};
  ASSERT_EQ(RowWhen(commands).size(), commands.size());
  const std::vector<unsigned long> keys = ShownKeys();
  ASSERT_GT(keys.size(), 7u);
  const Geometry key = WindowGeometry(keys[7]);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(key.x + key.width / 2), std::to_string(key.y + key.height / 2),
                       "click", "1"}));
  // GOTO takes a label: the row offers <name:> and START:.
  ASSERT_EQ(RowWhen({true, true}).size(), 2u);
  Screenshot("x11_trigger_editor_softkey_word.png");

  // The cursor stands behind the word: what is typed next follows it.
  ASSERT_TRUE(Xdotool({"mousemove", inText, textY}));
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", "START"}));
  // Saved (the editor's first button: the leftmost of the first window
  // that shows six or more), the file holds the line.
  std::function<Window(Window)> firstButton = [&](Window w) -> Window {
    Window r = 0, p = 0, *c = nullptr;
    unsigned int k = 0;
    if (!XQueryTree(display(), w, &r, &p, &c, &k)) return 0;
    Window first = 0;
    int firstX = 0, shown = 0;
    for (unsigned int i = 0; i < k; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display(), c[i], &a) || a.map_state != IsViewable || a.width <= 4) continue;
      ++shown;
      if (!first || a.x < firstX) first = c[i], firstX = a.x;
    }
    if (shown < 6) {
      first = 0;
      for (unsigned int i = 0; i < k && !first; ++i) first = firstButton(c[i]);
    }
    if (c) XFree(c);
    return first;
  };
  const Window save = firstButton(editor);
  ASSERT_NE(save, 0u);
  const Geometry s = WindowGeometry(save);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(s.x + s.width / 2), std::to_string(s.y + s.height / 2), "click", "1"}));
  std::string saved;
  for (int i = 0; i < 100 && saved.rfind(" SAMPLE, GOTO START IF AB", 0) != 0; ++i) {
    std::this_thread::sleep_for(100ms);
    std::ifstream in(file, std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(saved.substr(0, saved.find('\n')), " SAMPLE, GOTO START IF AB");
}

// The program started against the loopback box emulator with a second
// controller of module type 37: it boots it and runs in the debug
// interface's own analyzer mode.
class IcdEditorTest : public TriggerEditorTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    if (!box_.Start()) return {};
    {
      auto lock = box_.Lock();
      box_.boxInfo = {37, 1, 255};
      box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
    }
    linktest::WriteBytes(dir_ + "/fcc.kvn", linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 100}),
                                                                linktest::FpgaCodes()));
    linktest::WriteBytes(dir_ + "/" + linktest::kControllerFirmwareName, linktest::ControllerFirmwareFile());
    std::ofstream(dir_ + "/cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\nHEADER=kvnview\n\nMOUSE=OFF\n\nSOUND=OFF\n\n"
                                        "HPERLINK=\nNET\nNODE=127.0.0.1\nPORT="
                                     << box_.port() << "\n\n";
    std::ofstream(dir_ + "/start.cmm") << "SYStem.Up\n";
    return {"-c", dir_ + "/cfg.kvn," + dir_ + "/start.cmm"};
  }
  x11test::EnvList ProgramEnvironment() override { return {{"KVNSYSFCC", dir_}, {"KVNSYSFCCCPU", dir_}}; }
  void TearDown() override {
    TriggerEditorTest::TearDown();
    box_.Stop();
  }
  LinkBoxEmulator box_;
};

TEST_F(IcdEditorTest, SampleTakesItsOperandAndTheColonOperatorsAreLockedInTheHexRadix) {
  ASSERT_NE(holder_, 0u);
  const std::string file = dir_ + "/t.ts";
  const std::string title = "B::Analyzer.Program " + file;
  ASSERT_TRUE(OpenByTyping({"Analyzer.Program " + file}, title));
  const unsigned long editor = WindowId(title);
  ASSERT_NE(editor, 0u);
  const Geometry g = WindowGeometry(editor);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 3), std::to_string(g.y + g.height * 6 / 10),
                       "click", "1"}));

  // After "SAMPLE." its operands Enable, OFF and ON.
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", " SAMPLE."}));
  const std::vector<Image> operands = RowWhen({true, true, true});
  ASSERT_EQ(operands.size(), 3u);
  // "E" is taken as Enable: after a blank the row offers what follows a
  // command (IF, the line end and the commands; the name locked).
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", "E "}));
  const std::vector<bool> afterCommand = {true, true, true, true, true, true, true, true};
  ASSERT_EQ(RowWhen(afterCommand).size(), afterCommand.size());
  Screenshot("x11_icd_editor_after_sample.png");

  // Where an operand is expected: "!", then "&&", "^^" and "||" locked, "(",
  // ")" locked, and in the Hex radix "N:" and ":A:" locked as well.
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", "IF !"}));
  const std::vector<bool> operand = {true, false, false, false, true, false, false, false};
  // ("!" is a label of few pixels.)
  const std::vector<Image> row = RowWhen(operand, 3);
  Screenshot("x11_icd_editor_operand.png");
  ASSERT_EQ(row.size(), operand.size());
  for (std::size_t k = 0; k < operand.size(); ++k) EXPECT_EQ(Black(row[k]), operand[k]) << "key " << k;
}

}  // namespace

