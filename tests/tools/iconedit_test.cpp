// The icon editor on real files: finding the icons of a menu file, writing
// one back in each form with the rest of the file unchanged, the number
// field, and what the window draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/filecmd.h"
#include "tests/support/core_fixture.h"
#include "tools/fileview.h"
#include "tools/iconedit.h"
#include "window/icontext.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

class IconEditorTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    DEV_InitAll();
    StartDebugger();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static bool Exists(const std::string& path) { return std::ifstream(path).good(); }
  std::string P(const std::string& name) const { return tempDir_ + "/" + name; }
  // Opens the editor on the file; its context.
  IconEditorContext& Open(const std::string& path) {
    EXPECT_EQ(CBF_Execute(("BITMAPEDIT " + path).c_str()), 1);
    WindowRecord* w = WIN_Current();
    EXPECT_NE(w, nullptr);
    window_ = w;
    IconEditorContext* e = w ? ICONED_Of(*w) : nullptr;
    EXPECT_NE(e, nullptr);
    return *e;
  }
  // Uses a control of the editor window as the display reports it.
  int Use(int control, const std::string& text = "") {
    for (const ElementEntry* e = window_->geometry.elements; e && e->enable; ++e) {
      if (static_cast<int>(e->reserved) != control || !e->value) continue;
      ElementValueArgs args;
      args.call = ElementCall::Command;
      args.text = text.c_str();
      e->value(*e, args);
      return 1;
    }
    return 0;
  }
  int State(int control) {
    for (const ElementEntry* e = window_->geometry.elements; e && e->enable; ++e) {
      if (static_cast<int>(e->reserved) != control || !e->value) continue;
      ElementValueArgs args;
      args.call = ElementCall::State;
      return e->value(*e, args);
    }
    return -1;
  }
  // The pixels the display paints for the icon text between the offsets.
  static std::vector<int> Painted(const std::string& file, const IconEditorContext& e) {
    const std::string text = file.substr(static_cast<std::size_t>(e.start), static_cast<std::size_t>(e.end - e.start));
    if (!e.block) return X11_RenderIconText(X11_IconRows("[" + text + "]"), 16, 16);
    std::string rows;
    for (char c : text)
      if (c != '\r') rows += c;
    return X11_RenderIconText(rows, 16, 16);
  }
  static std::vector<int> Painted(const IconPixels& pixels) {
    std::string rows;
    for (const auto& row : pixels) rows += std::string(row.begin(), row.end()) + ",";
    return X11_RenderIconText(rows, 16, 16);
  }
  WindowRecord* window_ = nullptr;
};

// The control numbers of the editor window.
constexpr int kSave = 2, kForm = 4, kLeft = 5, kClear = 9, kPrevious = 11, kNext = 12, kNumber = 14;

TEST_F(IconEditorTest, RunFormOfAnInlineIconLeavesTheRestOfTheFile) {
  const std::string before = "; a menu\nMENU\n(\n  MENUITEM \"[:load]&Load\" \"Data.LOAD\"\n";
  const std::string after = "]&Colours\" \"WinPOS\"\n)\n";
  WriteFile(P("one.men"), before + "  MENUITEM \"[rr,gg" + after);
  IconEditorContext& e = Open(P("one.men"));
  ASSERT_EQ(Use(kNumber, "1."), 1);
  ASSERT_EQ(e.number, 1);
  EXPECT_FALSE(e.block);
  EXPECT_EQ(e.form, IconForm::Native);
  EXPECT_EQ(e.context[1], "  MENUITEM \"[rr,gg]&Colours\" \"WinPOS\"");
  EXPECT_EQ(State(kSave), 2);
  Use(kForm, "RLE");
  EXPECT_EQ(State(kSave), 0);
  ASSERT_EQ(Use(kSave), 1);
  WriteFile(P("expected.men"), before + "  MENUITEM \"[2r,2g" + std::string(14, ',') + after);
  EXPECT_EQ(std::system(("cmp -s " + P("one.men") + " " + P("expected.men")).c_str()), 0) << Read(P("one.men"));
  EXPECT_FALSE(e.modified);
  EXPECT_EQ(e.form, IconForm::Rle);
  EXPECT_FALSE(Exists(P("one.$$$")));
  EXPECT_FALSE(Exists(P("one.bak")));  // backups are off
  // With backups on, the file as it was before the save is kept.
  COM_SetBackups(true);
  Use(kForm, "SIGNATURE");
  ASSERT_EQ(Use(kSave), 1);
  COM_SetBackups(false);
  EXPECT_EQ(Read(P("one.bak")), before + "  MENUITEM \"[2r,2g" + std::string(14, ',') + after);
  EXPECT_EQ(e.form, IconForm::Signature);
  EXPECT_EQ(X11_RenderIconText(X11_IconRows(Read(P("one.men")).substr(static_cast<std::size_t>(e.start) - 1)), 16, 16),
            X11_RenderIconText("rr,gg", 16, 16));
  // The preview: a window "Bitmap" with one button whose label is the icon.
  ASSERT_EQ(Use(1), 1);
  WindowRecord* preview = WIN_Current();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->title, "Bitmap");
  ASSERT_NE(preview->geometry.elements, nullptr);
  const std::string label = WIN_ElementLabel(preview->geometry.elements[0]);
  EXPECT_EQ(label.substr(0, 4), "[rr ");
  EXPECT_EQ(label.size(), 1 + 16 * 17 + 5);
  EXPECT_EQ(label.substr(label.size() - 5), "]Test");
}

TEST_F(IconEditorTest, SignatureFormKeepsEveryIconsPixels) {
  // Block, inline and compact icons, and the icons the shipped menus name.
  std::vector<std::string> icons;
  std::ifstream fixture(std::string(KVN_SOURCE_DIR) + "/tests/window/fixtures/icons.txt");
  for (std::string line; std::getline(fixture, line);)
    if (!line.empty()) icons.push_back(line.substr(1, line.size() - 2));
  ASSERT_GE(icons.size(), 5u);
  std::string file = "; icons\r\n";
  for (const std::string& rows : icons) file += "  BUTTON \"[" + rows + "]Go\" \"GO\"\n";
  file += "[\n3r2 gX\nRRRRRRRRRRRRRRRRRRRRRRRR cut\n   @@@\n]\n";
  file += "TOOLITEM \"[" + ICONED_CompactForm(ICONED_PixelsFromRows("4M,4M,8 Cy")) + "]\" \"x\"\n";
  for (const char* name : {"STEP", "GO", "KVN", "COLORRED", "UPPAGE2"})
    file += "TOOLITEM \"[" + std::string(X11_BuiltinIcon(name).substr(1)) + "\" \"y\"\n";
  for (const char* menu : {"/sys/kvn.men", "/sys/kvn.dlg"}) {
    const std::string text = Read(std::string(KVN_SOURCE_DIR) + menu);
    ASSERT_FALSE(text.empty()) << menu;
    for (std::size_t at = text.find("\"[:"); at != std::string::npos; at = text.find("\"[:", at + 1)) {
      const std::size_t end = text.find(']', at);
      const std::string rows = X11_IconRows(text.substr(at + 1, end - at));
      if (!rows.empty()) file += "ITEM \"[" + rows + "]\"\n";
    }
  }
  WriteFile(P("set.men"), file);
  IconEditorContext& e = Open(P("set.men"));
  int checked = 0;
  for (int n = 1;; ++n) {
    if (!ICONED_Load(e, n)) break;
    const std::string old = Read(P("set.men"));
    const std::vector<int> pixels = Painted(old, e);
    EXPECT_EQ(Painted(e.pixels), pixels) << n;
    const bool block = e.block;
    const std::string head = old.substr(0, static_cast<std::size_t>(e.start));
    const std::string tail = old.substr(static_cast<std::size_t>(e.end));
    e.form = IconForm::Signature;
    e.modified = true;
    ASSERT_TRUE(ICONED_Save(e)) << n;
    const std::string now = Read(P("set.men"));
    ASSERT_EQ(e.number, n);
    EXPECT_EQ(now.substr(0, static_cast<std::size_t>(e.start)), head);
    EXPECT_EQ(now.substr(static_cast<std::size_t>(e.end)), tail);
    if (!block) {
      EXPECT_EQ(e.form, IconForm::Signature) << n;
      EXPECT_EQ(now[static_cast<std::size_t>(e.start)] == '=', pixels != Painted(ICONED_PixelsFromRows(""))) << n;
    }
    EXPECT_EQ(Painted(now, e), pixels) << n;
    ++checked;
  }
  EXPECT_GT(checked, static_cast<int>(icons.size()) + 5);
  // The block icon: counts, a cut row, rows in run form after the save.
  ASSERT_TRUE(ICONED_Load(e, static_cast<int>(icons.size()) + 1));
  EXPECT_TRUE(e.block);
  EXPECT_EQ(std::string(e.pixels[0].begin(), e.pixels[0].end()), "rrr  gX         ");
  EXPECT_EQ(std::string(e.pixels[1].begin(), e.pixels[1].end()), std::string(16, 'R'));
  EXPECT_NE(Read(P("set.men")).find("[\n3r2 gX\n16R\n3 3@\n\n"), std::string::npos);
}

TEST_F(IconEditorTest, NumberFieldPreviousAndNext) {
  std::string file;
  for (int i = 1; i <= 14; ++i) file += "ITEM \"[" + std::to_string(i) + "r]\"\n";
  WriteFile(P("many.men"), file);
  IconEditorContext& e = Open(P("many.men"));
  struct Case {
    const char* input;
    int number;  // after the input
  };
  const Case cases[] = {{"12.", 12}, {"-3", 12}, {"0", 1}, {"7. ", 7}, {"", 1}, {"13", 13}, {"x4", 13}, {"99", 13}};
  for (const Case& c : cases) {
    Use(kNumber, c.input);
    EXPECT_EQ(e.number, c.number) << c.input;
  }
  for (const auto& [text, value] : std::vector<std::pair<std::string, int>>{
           {"12.", 12}, {"12. ", 12}, {"-3", -1}, {"0", 1}, {"3x", -1}, {"1.5", -1}, {"  4", 4}})
    EXPECT_EQ(ICONED_ParseNumber(text), value) << text;
  EXPECT_EQ(e.pixels[0][12], 'r');
  Use(kNumber, "1");
  EXPECT_EQ(State(kPrevious), 2);
  EXPECT_EQ(State(kNext), 0);
  Use(kNext);
  EXPECT_EQ(e.number, 2);
  EXPECT_EQ(State(kPrevious), 0);
  Use(kLeft);
  EXPECT_TRUE(e.modified);
  EXPECT_EQ(State(kNext), 2);
  EXPECT_EQ(State(kPrevious), 2);
  Use(kClear);
  EXPECT_EQ(e.pixels[0][0], ' ');
  Use(kNumber, "14");
  EXPECT_EQ(e.number, 14);
  Use(kNext);  // the last icon: nothing changes
  EXPECT_EQ(e.number, 14);
  EXPECT_EQ(Read(P("many.men")), file);
}

TEST_F(IconEditorTest, KeysAndPointerPaintTheIcon) {
  WriteFile(P("paint.men"), "ITEM \"[b]\"\n");
  IconEditorContext& e = Open(P("paint.men"));
  Use(kNumber, "1");
  e.cursorColumn = 15, e.cursorRow = 15;
  ICONED_TypeLetter(e, 'G');
  EXPECT_EQ(e.pixels[15][15], 'G');
  EXPECT_EQ(e.cursorColumn, 0);
  EXPECT_EQ(e.cursorRow, 0);
  ICONED_TypeLetter(e, 'q');  // no colour letter
  EXPECT_EQ(e.pixels[0][0], 'b');
  ICONED_Press(e, 36, 3);  // the palette: "g"
  EXPECT_EQ(e.colour, 'g');
  ICONED_Press(e, 2 + 2 * 4, 1 + 2);
  EXPECT_EQ(e.pixels[2][4], 'g');
  ICONED_Drag(e, 2 + 2 * 7, 1 + 5);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(e.pixels[static_cast<std::size_t>(2 + k)][static_cast<std::size_t>(4 + k)], 'g');
  ICONED_Press(e, 58, 17);
  EXPECT_EQ(e.colour, 0);
  // The window shows each pixel as its letter in its colour attribute.
  window_->redraw |= kRedrawFull;
  WIN_DrawAll(1);
  const std::size_t width = static_cast<std::size_t>(window_->bufferWidth);
  const std::size_t top = static_cast<std::size_t>(window_->bufferTop), left = static_cast<std::size_t>(window_->bufferLeft);
  ASSERT_GT(width, 35u);
  auto cell = [&](std::size_t column, std::size_t line) { return window_->cells[(top + line) * width + left + column]; };
  EXPECT_EQ(cell(3 + 2 * 4, 1 + 2) & 0xFF, static_cast<std::uint32_t>('g'));
  EXPECT_EQ(cell(3, 1) & 0xFF, static_cast<std::uint32_t>('b'));
  // Colour index i of the letter: attribute 0x110 + i (the palette rank of "g" is 2, of "b" 4).
  EXPECT_EQ(cell(3 + 2 * 4, 1 + 2) >> 8 & 0x1FF, 0x112u);
  EXPECT_EQ(cell(2 + 2 * 4, 1 + 2) >> 8 & 0x1FF, 0x112u);
  EXPECT_EQ(cell(3, 1) >> 8 & 0x1FF, 0x114u);
  EXPECT_EQ(cell(2 + 2 * 7, 1 + 5) & 0xFF, static_cast<std::uint32_t>('_'));  // the cursor, where the drag ended
  EXPECT_EQ(cell(2, 1) & 0xFF, static_cast<std::uint32_t>(' '));
  EXPECT_EQ(cell(37, 3) & 0xFF, static_cast<std::uint32_t>('g'));
}

TEST_F(IconEditorTest, TrackFollowsTheSharedFilePosition) {
  // Icon texts start at offsets 7, 18 and 37.
  WriteFile(P("find.men"), "ITEM \"[r]\"\nITEM \"[g]\" \"Green\"\nITEM \"[b]\" \"Blue\"\n");
  IconEditorContext& e = Open(P("find.men"));
  constexpr int kTrack = 21;
  auto draw = [&] {
    window_->redraw |= kRedrawFull;
    WIN_DrawAll(1);
  };
  // Positions that a file viewer publishes.
  VIEW_PublishPosition(12, -1);
  draw();
  EXPECT_EQ(e.number, 0);  // not tracking
  Use(kTrack);
  EXPECT_EQ(State(kTrack), 1);
  draw();
  EXPECT_EQ(e.number, 2);
  EXPECT_EQ(e.pixels[0][0], 'g');
  EXPECT_EQ(e.track, 1);
  VIEW_PublishPosition(30, -1);
  draw();
  EXPECT_EQ(e.number, 3);
  EXPECT_EQ(e.start, 37);
  // An icon loaded by number is published as the shared position, which the editor then does not follow.
  Use(kNumber, "1");
  draw();
  EXPECT_EQ(e.number, 1);
  EXPECT_EQ(VIEW_SharedPosition().offset, 7);
  Use(kTrack);
  EXPECT_EQ(e.track, 0);
  VIEW_PublishPosition(30, -1);
  draw();
  EXPECT_EQ(e.number, 1);
}

TEST(IconEditorText, WrittenFormsReadBackToTheSamePixels) {
  struct Case {
    const char* text;
    IconForm form;
    const char* written;  // the icon's text after the save, or null to check only the pixels
  };
  const Case cases[] = {
      // A row of blanks: an empty line of a block icon, nothing between commas inline.
      {"x\n[\nrr\n\ngg\n]\ny\n", IconForm::Native, "rr\n\ngg\n\n\n\n\n\n\n\n\n\n\n\n\n\n"},
      {"A \"[rr,,gg]\" B", IconForm::Native, "rr,,gg,,,,,,,,,,,,,"},
      {"A \"[rr,,gg]\" B", IconForm::Rle, "2r,,2g,,,,,,,,,,,,,"},
      // Block rows end as the file's lines do.
      {"x\r\n[\r\n3r2 gX\r\n]\r\n", IconForm::Rle, "3r2 gX\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      // A row whose first pixel is "]" keeps a count, so it does not end the icon.
      {"[\n0]r\n1R\n]\n", IconForm::Native, nullptr},
      {"[\n  1]\n]\n", IconForm::Rle, nullptr},
      // Only blanks and the at sign: the compact form without a colour table.
      {"\"[@ @,,3 @]\"", IconForm::Signature, nullptr},
      {"\"[16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R,16R]\"", IconForm::Signature, nullptr},
  };
  for (const Case& c : cases) {
    IconEditorContext e;
    ASSERT_TRUE(ICONED_LoadFromText(e, c.text, 1)) << c.text;
    const IconPixels pixels = e.pixels;
    e.form = c.form;
    const std::string saved = ICONED_SavedText(e, c.text);
    const std::string original = c.text;
    EXPECT_EQ(saved.substr(0, static_cast<std::size_t>(e.start)), original.substr(0, static_cast<std::size_t>(e.start)));
    IconEditorContext again;
    ASSERT_TRUE(ICONED_LoadFromText(again, saved, 1)) << saved;
    EXPECT_EQ(again.pixels, pixels) << saved;
    EXPECT_EQ(saved.substr(static_cast<std::size_t>(again.end)), original.substr(static_cast<std::size_t>(e.end))) << saved;
    if (c.written) {
      EXPECT_EQ(saved.substr(static_cast<std::size_t>(again.start), static_cast<std::size_t>(again.end - again.start)), c.written);
    }
  }
  // An icon of one other letter keeps its colour in compact form.
  IconEditorContext red;
  ASSERT_TRUE(ICONED_LoadFromText(red, cases[7].text, 1));
  red.form = IconForm::Signature;
  IconEditorContext back;
  ASSERT_TRUE(ICONED_LoadFromText(back, ICONED_SavedText(red, cases[7].text), 1));
  EXPECT_EQ(back.form, IconForm::Signature);
  EXPECT_EQ(back.pixels[15][15], 'R');
  // Context lines: the line before, the icon's and the next, cut to 254 characters.
  const std::string longLine(300, 'z');
  IconEditorContext ctx;
  ASSERT_TRUE(ICONED_LoadFromText(ctx, "first\n\"[r]\" " + longLine + "\nlast\n", 1));
  EXPECT_EQ(ctx.context[0], "first");
  EXPECT_EQ(ctx.context[1].size(), kIconContextLineMax);
  EXPECT_EQ(ctx.context[2], "last");
  // Icons by file position: the first at or after it.
  IconEditorContext at;
  ASSERT_TRUE(ICONED_LoadFromText(at, "\"[r]\" \"[g]\" \"[b]\"", 0, 5));
  EXPECT_EQ(at.number, 2);
  EXPECT_EQ(at.pixels[0][0], 'g');
  EXPECT_FALSE(ICONED_LoadFromText(at, "\"[r]\" \"[g]\"", 3));
  EXPECT_EQ(at.number, 2);
}

}  // namespace
