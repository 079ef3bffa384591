// Window events that reach other services: the search of a window text event,
// the answers of the colour and print dialogs, the printing codes of the
// window menu, the button bars that the loaded menus give windows, the
// editing of menu and dialog files, and field texts for an editor's line.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/toolsvc.h"
#include "core/wincmd.h"
#include "tests/core/ui_fixture.h"
#include "tests/support/screen_recorder.h"
#include "tools/edit.h"
#include "tools/hostwin.h"
#include "tools/prt.h"
#include "window/dlg.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/setup.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// The body shows "row N" on content line N.
int DrawRows(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  const OutputCursor& c = WIN_Cursor();
  for (int y = c.firstLine; y <= c.lastLine; ++y) {
    const int line = w.geometry.scrollLine + (y - c.firstLine);
    WIN_GoTo(0, y);
    if (line < w.contentHeight) WIN_PutTextView("row " + std::to_string(line));
    WIN_ClearToEol(kAttrBody | ' ');
  }
  return 1;
}

std::string MessageLine() {
  char buffer[512];
  WIN_CopyMessageText(buffer, sizeof buffer);
  std::string text(buffer);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class UiEventsTest : public UiTest {
 protected:
  WindowRecord* RowsWindow() {
    WindowRecord* w = OpenWindow("Data.dump", 40, 10, 100);
    w->draw = &DrawRows;
    WIN_SetCurrent(w);
    WIN_DrawCurrent();
    w->redraw = 0;  // sent: nothing pending
    WIN_ClearMessageLine();
    return w;
  }
  static void Search(WindowRecord* w, int options, const std::string& text) {
    w->redraw = 0;
    Dispatch(Event(0x6213, {static_cast<std::uint16_t>(w->number), static_cast<std::uint16_t>(options << 8),
                            static_cast<std::uint16_t>(text.size())},
                   text));
  }
  static int VisibleLines(const WindowRecord* w) { return w->geometry.height - w->geometry.shownTop; }
};

// ---- Window text events: the search ------------------------------------------------------------

TEST_F(UiEventsTest, WindowTextEventSearchesTheBody) {
  struct Case {
    const char* text;
    int options;
    bool found;
    int line;  // of the match
  };
  const Case cases[] = {
      {"row 5", 0, true, 5},
      {"ROW 5", 0, true, 5},                  // the case is ignored
      {"ROW 5", kWinCmdCase, false, 0},      // unless asked for
      {"row 57", 0, true, 57},               // beyond the visible part: pages on
      {"row 7", kWinCmdBack, true, 7},       // backwards from the bottom right
      {"row 100", 0, false, 0},              // not in the content at all
  };
  for (const Case& c : cases) {
    WindowRecord* w = RowsWindow();
    Search(w, 0, "nowhere");  // a failed search: the next one starts afresh
    Search(w, c.options, c.text);
    const std::string quoted = std::string("\"") + c.text + "\"";
    if (c.found) {
      EXPECT_EQ(MessageLine(), quoted + " found.") << c.text;
      EXPECT_LE(w->geometry.scrollLine, c.line) << c.text;
      EXPECT_LT(c.line, w->geometry.scrollLine + VisibleLines(w)) << c.text;
    } else {
      EXPECT_EQ(MessageLine(), quoted + " not found.") << c.text;
      EXPECT_EQ(w->geometry.scrollLine, 0) << c.text;  // back where it was
    }
    WIN_Close(*w);
  }
}

TEST_F(UiEventsTest, AnEmptyTextRepeatsTheSearchFromTheLastMatch) {
  WindowRecord* w = RowsWindow();
  Search(w, 0, "row 1");
  EXPECT_EQ(MessageLine(), "\"row 1\" found.");
  EXPECT_EQ(w->highlight.selLine, w->bufferTop + 1);
  Search(w, 0, "");
  EXPECT_EQ(MessageLine(), "\"row 1\" found.");  // "row 10" on line 10
  EXPECT_LE(w->geometry.scrollLine, 10);
  EXPECT_LT(10, w->geometry.scrollLine + VisibleLines(w));
  EXPECT_EQ(w->highlight.selLine - w->bufferTop + w->geometry.scrollLine, 10);
}

TEST_F(UiEventsTest, PendingUpdatesOrASearchByTheDisplayLeaveTheWindowAlone) {
  WindowRecord* w = RowsWindow();
  w->redraw = kRedrawFull;
  Dispatch(Event(0x6213, {static_cast<std::uint16_t>(w->number), 0, 5}, "row 5"));
  EXPECT_EQ(MessageLine(), "");
  Search(w, kWinCmdSearchedByDisplay | kWinCmdFound, "row 5");
  EXPECT_EQ(MessageLine(), "");
  Search(w, kWinCmdSearchedByDisplay, "row 5");  // the display found nothing
  EXPECT_EQ(MessageLine(), "\"row 5\" not found.");
  EXPECT_EQ(w->geometry.scrollLine, 0);
  // The geometry codes stay what they are.
  w->geometry.scrollLine = 4;
  Dispatch(Event(0x6213, {static_cast<std::uint16_t>(w->number), 4, 0}));
  EXPECT_EQ(w->keptGeometry.scrollLine, 4);
}

// ---- Dialog answers --------------------------------------------------------------------------------

std::string Answer(std::vector<std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::uint8_t> Colour(std::uint8_t entry, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  std::vector<std::uint8_t> out{entry};
  for (std::uint32_t v : {r, g, b})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

TEST_F(UiEventsTest, ColourAnswersSetThePaletteEntry) {
  struct Case {
    std::vector<std::uint8_t> answer;
    int entry;
    SetupColour expected;
  };
  const Case cases[] = {
      {Colour(3, 0x100, 0x2000, 0xFFFF), 3, {0x100, 0x2000, 0xFFFF}},
      {Colour(51, 0, 0, 0), 51, {0, 0, 0}},
      {Colour(52, 1, 2, 3), 52, {-1, -1, -1}},       // no such entry
      {Colour(4, 1, 0x10000, 3), 4, {-1, -1, -1}},   // a component out of range: nothing changes
      {{5, 1, 0, 0, 0}, 5, {-1, -1, -1}},            // short
  };
  for (const Case& c : cases) {
    const std::string text = Answer(c.answer);
    Dispatch(Event(0x620C, {static_cast<std::uint16_t>((4 << 8) | text.size()), 0}, text));
    EXPECT_EQ(SETUP_PaletteEntry(c.entry), c.expected) << c.entry;
  }
}

TEST_F(UiEventsTest, PrintDialogAnswerKeepsThePageOfAnAcceptedDialog) {
  const std::string cancelled = Answer({0});
  Dispatch(Event(0x620C, {static_cast<std::uint16_t>((5 << 8) | cancelled.size()), 0}, cancelled));
  EXPECT_EQ(PRT_PageParameters(), (std::array<std::uint8_t, 8>{}));
  const std::string accepted = Answer({1, 10, 0, 20, 0, 30, 0, 40, 0});
  // The answer is taken by its length: the word behind it is an event of its own.
  const std::string line = "Data.dump 0x5";
  std::vector<std::uint16_t> words =
      Event(0x620C, {static_cast<std::uint16_t>((5 << 8) | accepted.size()), 0}, accepted);
  const std::vector<std::uint16_t> run = Event(0x6202, {static_cast<std::uint16_t>(line.size()), 0, 1}, line);
  words.insert(words.end(), run.begin(), run.end());
  Dispatch(words);
  EXPECT_EQ(PRT_PageParameters(), (std::array<std::uint8_t, 8>{10, 0, 20, 0, 30, 0, 40, 0}));
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "B::Data.dump 0x5");
}

// ---- Window menu: printing -------------------------------------------------------------------------

TEST_F(UiEventsTest, PrintCodesPrintTheWindowWithoutTakingTheCommandLine) {
  WindowRecord* w = RowsWindow();
  for (int code : {-2, -6, -10, -11}) {
    WIN_SetCurrent(nullptr);
    Dispatch(Event(0x6208, {static_cast<std::uint16_t>(w->number), static_cast<std::uint16_t>(code)}));
    EXPECT_EQ(WIN_Current(), w) << code;
    EXPECT_EQ(CBF_HoldMode(), kHoldFree) << code;
    EXPECT_EQ(PRT_PrintMode(), 0) << code;  // switched back after printing
  }
}

// ---- Button bars of the loaded menus ---------------------------------------------------------------

constexpr const char* kButtons =
    "BUTTONS \"EMU:D.DUMP\"\n"
    "(\n"
    "  MENUITEM \"Again\" \"Data.dump 7\"\n"
    "  MENUITEM \"Twice\" \"Data.dump 8\"\n"
    ")\n";

// The item texts of an operation 39 request.
std::vector<std::string> HeaderItems(const std::vector<std::uint8_t>& op) {
  std::vector<std::string> texts;
  std::size_t at = 2;  // operation, window
  while (at < op.size() && op[at] != 0) {
    at += 3;  // kind and two reserved bytes
    std::string text;
    while (at < op.size() && op[at] != 0) text += static_cast<char>(op[at++]);
    ++at;
    texts.push_back(text);
  }
  return texts;
}

TEST_F(UiEventsTest, NewWindowsCarryTheButtonsOfTheLoadedMenus) {
  UseRecorder();
  ASSERT_EQ(MENU_LoadText("b.men", kButtons), 1);
  ScreenRecorder::Clear();
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  const auto creates = RecordedOps(kScrOpCreateWindow);
  ASSERT_FALSE(creates.empty());
  const auto items = RecordedOps(kScrOpHeaderItems);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0][1], w->number);
  EXPECT_EQ(HeaderItems(items[0]), (std::vector<std::string>{"Again", "Twice"}));
  // The second button runs its command.
  Dispatch(Event(0x620A, {static_cast<std::uint16_t>(w->number), 1}));
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "B::Data.dump 8");
}

TEST_F(UiEventsTest, LoadingMenusResendsTheButtonBarsOfOpenWindows) {
  UseRecorder();
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  w->redraw = 0;
  ASSERT_EQ(MENU_LoadText("b.men", kButtons), 1);
  MENU_SendAll();
  EXPECT_TRUE(w->redraw & kRedrawLocalMenu);
  ScreenRecorder::Clear();
  SCR_BeginRequest();
  WIN_SendWindowUpdates(*w);
  SCR_FinishRequest(1);
  bool seen = false;
  for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) {
    const std::string stream(r.stream.begin(), r.stream.end());
    if (stream.find("Again") != std::string::npos && stream.find("Twice") != std::string::npos) seen = true;
  }
  EXPECT_TRUE(seen);
}

// ---- The command line's prompt ---------------------------------------------------------------------

// A device prompt typed alone makes its device the command line's: the
// display is given the new prompt with the emptied line.
TEST_F(UiEventsTest, ATypedDevicePromptAloneBecomesTheShownPrompt) {
  UseRecorder();
  // The prompt that the display shows: that of the last command-line
  // request that carries one (the prompt text ends at a zero byte).
  const auto shownPrompt = [] {
    std::string prompt;
    for (const std::vector<std::uint8_t>& op : RecordedOps(kScrOpCommandLine)) {
      if (op.size() < 2 || !(op[1] & 1)) continue;
      const auto end = std::find(op.begin() + 2, op.end(), 0);
      prompt.assign(op.begin() + 2, end);
    }
    return prompt;
  };
  const auto type = [](const std::string& text) {
    Dispatch(Event(0x6202, {static_cast<std::uint16_t>(text.size()), 0, 1}, text));
  };
  struct Case {
    const char* typed;
    const char* prompt;
  };
  for (const Case& c : {Case{"ZOV::", "ZOV::"}, Case{"B::", "B::"}, Case{"::", "::"}, Case{"ZOV::", "ZOV::"},
                        Case{"B::", "B::"}}) {
    type(c.typed);
    EXPECT_EQ(CBF_PromptText(), c.prompt) << c.typed;
    EXPECT_EQ(shownPrompt(), c.prompt) << c.typed;
    EXPECT_EQ(CBF_TypedText(), "") << c.typed;
  }
  // A command behind a prefix runs on its device; the prompt stays.
  type("ZOV::");
  type("B::Data.dump 0x10");
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "ZOV::B::Data.dump 0x10");
  EXPECT_EQ(CBF_PromptText(), "ZOV::");
  EXPECT_EQ(shownPrompt(), "ZOV::");
}

// ---- Editing menu and dialog files -----------------------------------------------------------------

TEST_F(UiEventsTest, MenuProgramEditsTheFileAndItsCompileLoadsIt) {
  UseRecorder();
  const std::string path = tempDir_ + "/edited.men";
  WriteFile(path, "MENU\n(\n  MENUITEM \"Edited\" \"Data.dump 0x42\"\n)\n");
  ASSERT_EQ(CBF_Execute(("MENU.Program " + path).c_str()), 1);
  WindowRecord* editor = WIN_Current();
  ASSERT_NE(editor, nullptr);
  std::string text, name;
  ASSERT_TRUE(EDIT_GetWindowText(editor, text, name));
  EXPECT_EQ(name, path);
  EXPECT_EQ(MENU_TopList(), nullptr);  // nothing loaded yet
  // The edited text comes back from the display and is compiled.
  EDIT_SetText(*editor, "MENU\n(\n  MENUITEM \"Changed\" \"Data.dump 0x43\"\n)\n");
  ScreenRecorder::Clear();
  ASSERT_EQ(MENU_PressWindowButton(*editor, 5), 1);  // Compile
  ASSERT_NE(MENU_TopList(), nullptr);
  ASSERT_NE(MENU_TopList()->child, nullptr);
  EXPECT_STREQ(MENU_TopList()->child->text, "Changed");
  EXPECT_FALSE(RecordedOps(kScrOpMenuBar).empty());  // and sent
}

// A line number beyond what a window can hold opens the editor at the last
// line it can show; drawing it overflows nothing.
TEST_F(UiEventsTest, EditorLineBeyondWhatAWindowHoldsIsClamped) {
  const std::string path = tempDir_ + "/far.men";
  WriteFile(path, "MENU\n(\n)\n");
  ASSERT_EQ(CBF_Execute(("MENU.Program " + path + " 0x80000000").c_str()), 1) << WIN_MessageHelpKey();
  WindowRecord* editor = WIN_Current();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(EDIT_CursorLine(*editor), kWinScrollMax);
  EXPECT_EQ(editor->geometry.scrollLine, kWinScrollMax - 1);
  WIN_DrawCurrent();
  EXPECT_EQ(CBF_Execute("PRINT 1"), 1);
}

TEST_F(UiEventsTest, MenuCompileOfABadTextKeepsTheMenus) {
  ASSERT_EQ(MENU_LoadText("base.men", "MENU\n(\n  MENUITEM \"Old\" \"Data.dump 1\"\n)\n"), 1);
  const std::string path = tempDir_ + "/bad.men";
  WriteFile(path, ")\n");
  ASSERT_EQ(CBF_Execute(("MENU.Program " + path).c_str()), 1);
  WindowRecord* editor = WIN_Current();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(EDIT_Compile(*editor), 0);
  ASSERT_NE(MENU_TopList(), nullptr);
  EXPECT_STREQ(MENU_TopList()->child->text, "Old");
}

TEST_F(UiEventsTest, DialogProgramCompilesAndShowsTheEditedDialog) {
  const std::string path = tempDir_ + "/edited.dlg";
  WriteFile(path, "HEADER \"Edited\"\nPOS 1. 1. 10. 1.\nTEXT \"hello\"\nCLOSE \"DIALOG.END\"\n");
  ASSERT_EQ(CBF_Execute(("DIALOG.Program " + path).c_str()), 1);
  WindowRecord* editor = WIN_Current();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->buttonTable, nullptr);
  EXPECT_EQ(DLG_Installed(), nullptr);
  ASSERT_EQ(MENU_PressWindowButton(*editor, 5), 1);  // Compile
  ASSERT_NE(DLG_Installed(), nullptr);
  const int windows = WIN_Count();
  WIN_SetCurrent(editor);
  ASSERT_EQ(MENU_PressWindowButton(*editor, 6), 1);  // Comp+Show
  EXPECT_EQ(WIN_Count(), windows + 1);
  WindowRecord* shown = WIN_At(0);
  EXPECT_EQ(shown->ownerTag, kDialogWindowId);
  EXPECT_EQ(shown->title, "Edited");
  // Once more: the shown dialog's window is replaced, not doubled.
  WIN_SetCurrent(editor);
  ASSERT_EQ(MENU_PressWindowButton(*editor, 6), 1);
  EXPECT_EQ(WIN_Count(), windows + 1);
}

// ---- Field texts for the editor's current line -------------------------------------------------------

class EditorLineTest : public UiEventsTest {
 protected:
  // An editor window on a file with the given text, its cursor on the line.
  WindowRecord* Editor(const std::string& content, int line) {
    const std::string path = tempDir_ + "/lines" + std::to_string(++files_) + ".men";
    WriteFile(path, content);
    EXPECT_EQ(CBF_Execute(("MENU.Program " + path).c_str()), 1);
    WindowRecord* editor = WIN_Current();
    EDIT_SetCursor(line, 1);
    return editor;
  }
  static std::string Text(const WindowRecord* editor) {
    std::string text, name;
    EXPECT_TRUE(EDIT_GetWindowText(editor, text, name));
    return text;
  }
  static std::vector<std::uint16_t> FieldText(const WindowRecord* w, const std::string& text) {
    return Event(0x620E, {static_cast<std::uint16_t>(w->number), static_cast<std::uint16_t>(text.size())}, text);
  }
  static std::vector<int>& Codes() {
    static std::vector<int> codes;
    return codes;
  }
  int files_ = 0;
};

TEST_F(EditorLineTest, FieldTextReplacesTheCurrentLine) {
  struct Case {
    const char* name;
    const char* content;
    int line;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"middle line", "a\nb\nc\n", 2, "new", "a\nnew\nc\n"},
      {"empty text empties the line", "a\nb\nc\n", 2, "", "a\n\nc\n"},
      {"last line without line end", "a\nb", 2, "x", "a\nx\n"},
      {"empty file", "", 1, "first", "first\n"},
      {"line beyond the end", "a\n", 3, "z", "a\n\nz\n"},
      {"one line of a text", "a\nb\n", 1, "one\ntwo", "one\nb\n"},
      {"odd length", "abc\n", 1, "xyz", "xyz\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRecord* editor = Editor(c.content, c.line);
    ASSERT_NE(editor, nullptr);
    editor->redraw = 0;
    WIN_GlobalRedraw() = 0;
    Dispatch(FieldText(editor, c.text));
    EXPECT_EQ(Text(editor), c.expected);
    EXPECT_NE(editor->redraw & kRedrawFull, 0u);
    EXPECT_NE(WIN_GlobalRedraw() & 0x4000u, 0u);
  }
}

TEST_F(EditorLineTest, AnElementHandlerThatTakesTheTextKeepsTheLine) {
  WindowRecord* editor = Editor("keep\n", 1);
  ASSERT_NE(editor, nullptr);
  Codes().clear();
  editor->elementCommand = [](WindowRecord&, int code) {
    Codes().push_back(code);
    return code == 115 ? 1 : 0;
  };
  Dispatch(FieldText(editor, "lost"));
  EXPECT_EQ(Codes(), std::vector<int>{115});
  EXPECT_EQ(Text(editor), "keep\n");
  // A handler that does not take it leaves the text to the editor.
  editor->elementCommand = [](WindowRecord&, int code) {
    Codes().push_back(code);
    return 0;
  };
  Dispatch(FieldText(editor, "taken"));
  EXPECT_EQ(Text(editor), "taken\n");
}

TEST_F(EditorLineTest, TextsForOtherWindowsChangeNoEditorAndKeepTheQueue) {
  WindowRecord* editor = Editor("a\nb\n", 1);
  ASSERT_NE(editor, nullptr);
  WindowRecord* rows = RowsWindow();
  std::vector<std::uint16_t> words = FieldText(rows, "abc");                  // no editor
  const std::vector<std::uint16_t> gone = Event(0x620E, {126, 5}, "xxxxx");  // no window
  const std::vector<std::uint16_t> last = FieldText(editor, "second");
  words.insert(words.end(), gone.begin(), gone.end());
  words.insert(words.end(), last.begin(), last.end());
  Dispatch(words);
  EXPECT_EQ(Text(editor), "second\nb\n");
  EXPECT_EQ(EDIT_ReplaceLine(*rows, 0, -1, "x"), 0);
}

TEST_F(EditorLineTest, ReplaceLineKeepsThePartBehindTheSecondColumn) {
  struct Case {
    const char* name;
    int from;
    int to;
    const char* text;  // null: cut
    int result;
    const char* expected;
  };
  const Case cases[] = {
      {"middle", 2, 5, "XY", 1, "abXYfgh"},
      {"to the end", 2, -1, "XY", 1, "abXY"},
      {"second column beyond the end", 2, 100, "XY", 1, "abXY"},
      {"second column before the first", 5, 2, "Q", 1, "abcdeQfgh"},
      {"insert", 3, 3, "-", 1, "abc-defgh"},
      {"behind the line end", 10, -1, "Z", 1, "abcdefgh  Z"},
      {"cut", 3, -1, nullptr, 1, "abc"},
      {"cut at 256", 256, -1, nullptr, 1, "abcdefgh"},
      {"cut beyond 256", 257, -1, nullptr, 0, "abcdefgh"},
  };
  WindowRecord* editor = Editor("first\nabcdefgh\nlast\n", 2);
  ASSERT_NE(editor, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EDIT_SetText(*editor, "first\nabcdefgh\nlast\n");
    EXPECT_EQ(EDIT_ReplaceLine(*editor, c.from, c.to, c.text), c.result);
    EXPECT_EQ(Text(editor), std::string("first\n") + c.expected + "\nlast\n");
  }
}

TEST_F(EditorLineTest, AHugeCursorLineAddsNoLines) {
  WindowRecord* editor = Editor("a\n", 1);
  ASSERT_NE(editor, nullptr);
  EDIT_SetCursor(0x7FFFFFFF, 1);
  EXPECT_EQ(EDIT_ReplaceLine(*editor, 0, -1, "x"), 0);
  EXPECT_EQ(Text(editor), "a\n");
}

// ---- The line typed in an editor ------------------------------------------------------------------

// An editor that checks its lines: its check leaves a level per word before
// the cursor (the row accepted, the end behind it) and the word being
// typed on an open level, as a language's softkey pass does.
CommandEntry g_words[] = {
    {kCmdKeyword, "GOTO", "GOTO", "  GOTO   ", 0, nullptr, "__goto_help"},
    {kCmdKeyword, "SAMPLE", "SAMPLE", " SAMPLE  ", 0, nullptr, "__sample_help"},
    {kCmdTextItem, nullptr, nullptr, " <blank> ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
struct Checked {
  std::string line;
  int column;
  bool operator==(const Checked&) const = default;
};
std::vector<Checked> g_checked;
std::vector<const CommandEntry*> g_helped;

void LeaveWords(void* typed) {
  const std::string& text = *static_cast<const std::string*>(typed);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    CBF_SetParseCursor(at);
    CBF_Push(g_words);
    if (end == text.size()) break;  // the word being typed
    CBF_SetParseCursor(end == at ? at + 1 : end);
    CBF_Accept(end == at ? &g_words[2] : text.compare(at, end - at, "GOTO") == 0 ? &g_words[0] : &g_words[1]);
    at = end == at ? at + 1 : end;
  }
  if (at >= text.size()) {
    CBF_SetParseCursor(text.size());
    CBF_Push(g_words);
  }
}

int CheckWords(WindowRecord&, const std::string& line, int column) {
  g_checked.push_back({line, column});
  std::string text = line.substr(0, static_cast<std::size_t>(column));
  CBF_ResetParseStack();
  CBF_SetParseText(text.c_str());
  // The preview ends where the text ends.
  CBF_TryCall(&LeaveWords, &text);
  return 1;
}

int HelpForRow(const CommandEntry* row, const char*) {
  g_helped.push_back(row);
  return 1;
}

class EditedLineTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    saved_ = TOOL_Services();
    ToolServices services = saved_;
    services.editTypedLine = &CheckWords;
    services.helpForCommandEntry = &HelpForRow;
    TOOL_RegisterServices(services);
    g_checked.clear();
    g_helped.clear();
    UseRecorder();
    w_ = OpenWindow("Data.dump", 40, 10);
    w_->defineFlags |= kDefLineCheck;
    WIN_SetCurrent(w_);
  }
  void TearDown() override {
    TOOL_RegisterServices(saved_);
    UiTest::TearDown();
  }
  void Type(const std::string& line, int column) {
    Dispatch(Event(0x6211, {static_cast<std::uint16_t>(w_->number), static_cast<std::uint16_t>(line.size()),
                            static_cast<std::uint16_t>(column), 0x8000},
                   line));
  }
  // A press on the first main softkey, as the command line reports it.
  static void PressFirstSoftkey() { Dispatch(Event(0x6202, {0, 0, 256})); }
  // The lines that went to the window to replace its cursor line.
  std::vector<std::string> ReplacedLines() {
    std::vector<std::string> lines;
    for (const std::vector<std::uint8_t>& op : RecordedOps(kScrOpWindowText))
      if (op.size() > 3 && op[1] == w_->number && op[2] == 6) lines.emplace_back(op.begin() + 3, op.end());
    return lines;
  }

  ToolServices saved_;
  WindowRecord* w_ = nullptr;
};

TEST_F(EditedLineTest, ASoftkeyPressedReplacesTheWordBegunAtTheCursorAndTheHelpIsOfTheWordBefore) {
  // The cursor behind "GO", "END" behind it.
  Type(" SAMPLE GO END", 10);
  PressFirstSoftkey();
  ASSERT_EQ(g_checked.size(), 2u);
  EXPECT_EQ(g_checked.back(), (Checked{" SAMPLE GOTO  END", 13}));
  ASSERT_EQ(ReplacedLines().size(), 1u);
  EXPECT_NE(ReplacedLines()[0].find(" SAMPLE GOTO  END"), std::string::npos);
  // The help key: the topic of the last word with one before the cursor.
  Dispatch({0x6214});
  ASSERT_EQ(g_helped.size(), 1u);
  EXPECT_EQ(g_helped[0], &g_words[0]);
  // Once the main command line is edited, a press is the command line's.
  Dispatch(Event(0x6202, {0, 0, 0}));
  PressFirstSoftkey();
  EXPECT_EQ(g_checked.size(), 2u);
  EXPECT_EQ(ReplacedLines().size(), 1u);
}

}  // namespace
