// Var.View on the virtual screen: the window is drawn on the recording
// screen driver and the decoded cells (characters and attributes) of its
// body are compared with golden rows (tests/views/fixtures/varscreen.golden.txt).
// The objects come from tests/views/fixtures/varscreen.elf: the tree layout
// with its markers, SELF, NULL, INVALID (under SETUP.VarPtr), an error text
// in place, a boolean holding 2 in the error attribute and an enumeration
// value with two names.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emumsg.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

std::string ViewsFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name; }

// The simulator answers every address; reads at 0x7FFF0000 and above
// fail here with status 22 (no memory mapped there), which a value keeps
// and shows in place.  The statuses a value keeps all have texts of their
// own: "ERROR:OUTSIDE", the text of any other status, cannot come from a
// memory read, whose other failures end the evaluation.
struct NoMemoryAbove {
  static inline EmuMessageExecutor next = nullptr;
  static int Execute(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter) {
    if (message.Code() == 10 && message.Word(kEmuParam0) >= 0x7FFF0000u) {
      message.SetStatus(22);
      return 0;
    }
    return next(message, lengthWord, headerParameter);
  }
};

class VarScreenTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
    SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    saved_ = VAR_CurrentFormat;
    NoMemoryAbove::next = EMU_RegisteredBackEnd(EmuBackEnd::InstructionSimulator);
    ASSERT_NE(NoMemoryAbove::next, nullptr);
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, NoMemoryAbove::Execute);
    ASSERT_EQ(Run("Data.LOAD.Elf " + ViewsFixture("varscreen.elf") + " /GCC3"), "") << Message();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    Run("SETUP.VarPtr");
    if (NoMemoryAbove::next) EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, NoMemoryAbove::next);
    VAR_CurrentFormat = saved_;
    VAR_Formatter() = VarFormatterState{};
    SYM_Init();
    LoadTest::TearDown();
  }

  // Draws every window and decodes what the screen driver received.
  ScreenDecoder& Draw() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    for (std::size_t i = decoded_; i < ScreenRecorder::Requests().size(); ++i)
      decoder_.Apply(ScreenRecorder::Requests()[i].stream);
    decoded_ = ScreenRecorder::Requests().size();
    EXPECT_TRUE(decoder_.Errors().empty()) << (decoder_.Errors().empty() ? "" : decoder_.Errors().front());
    return decoder_;
  }

  // The decoded rows of a window's body as text: per row a line of its
  // characters (cells other than printable ASCII as "\xNN") and a line of
  // attribute letters, one a cell, named in a legend at the end in the
  // order they first appear.
  std::string Rows(const WindowRecord& window, int rows, int columns) {
    std::string text, attrs;
    std::map<std::uint32_t, char> letters;
    std::vector<std::uint32_t> order;
    const int left = window.geometry.shownLeft;
    const int top = window.geometry.shownTop;
    for (int line = 0; line < rows; ++line) {
      std::string chars, marks;
      int last = -1;
      for (int column = 0; column < columns; ++column)
        if ((decoder_.Cell(window.number, left + column, top + line) & 0xFF) != ' ' &&
            decoder_.Written(window.number, left + column, top + line))
          last = column;
      for (int column = 0; column <= last; ++column) {
        const std::uint32_t cell = decoder_.Cell(window.number, left + column, top + line);
        const unsigned c = cell & 0xFF;
        if (c >= 0x20 && c < 0x7F && c != '\\') {
          chars += static_cast<char>(c);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          chars += hex;
        }
        const std::uint32_t attribute = cell >> 8;
        auto it = letters.find(attribute);
        if (it == letters.end()) {
          it = letters.emplace(attribute, static_cast<char>('A' + letters.size())).first;
          order.push_back(attribute);
        }
        marks += std::string(c >= 0x20 && c < 0x7F && c != '\\' ? 1 : 4, it->second);
      }
      text += "text " + chars + "\n";
      text += "attr " + marks + "\n";
    }
    for (std::uint32_t a : order) {
      char entry[32];
      std::snprintf(entry, sizeof entry, "%c=%06X\n", letters[a], a);
      text += entry;
    }
    return text;
  }

  VarFormat saved_;
  ScreenDecoder decoder_;
  std::size_t decoded_ = 0;
};

std::string Golden(const std::string& name) {
  std::ifstream in(ViewsFixture(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(VarScreenTest, TreeLayoutWithMarkersAndTheTextsInPlace) {
  ASSERT_EQ(Run("SETUP.VarPtr 0x10004000--0x7FFFFFFF"), "") << Message();
  ASSERT_EQ(Run("Var.View %TREE %Open.1 head %Open.OFF head reg %Recursive.1 null_ptr text_ptr far_ptr flags reg.d "
                "*null_ptr (int*)0x7FFF0010"),
            "")
      << Message();
  // The second boolean holds 2.
  Fill(0x10004019, {2});
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Draw();
  const std::string rows = Rows(*w, 12, 100);
  EXPECT_EQ(rows, Golden("varscreen.golden.txt")) << rows;
}

}  // namespace
