// The screen-driver client through the host driver: start-up from the
// capability record, polling, and the one-operation requests.
#include "tests/window/scrclient_fixture.h"

namespace {

TEST_F(ClientTest, StartTakesTheCapabilityRecordAndAsksTheOtherDrivers) {
  SlotRecorder::Install(5);
  SlotRecorder::Install(6);
  SlotRecorder::Install(7);
  std::vector<std::uint8_t> mouse(100, 0);
  StoreU16LE(mouse.data() + 98, 3);
  SlotRecorder::Answer(5, 3, mouse);
  ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 132, 50));
  SCR_SetDisplay(ScrCapabilities{});
  SCR_Start();
  EXPECT_EQ(SCR_DriverLevel(), 74);
  EXPECT_EQ(WIN_ScreenColumns(), 132);
  EXPECT_EQ(WIN_ScreenLines(), 50);
  EXPECT_EQ(WIN_Screen().cellWidth, 8);
  EXPECT_EQ(ScreenRecorder::CapabilityQueries(), 1);
  const auto& calls = SlotRecorder::Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].slot, 6);
  EXPECT_EQ(calls[1].slot, 5);
  EXPECT_EQ(calls[2].slot, 7);
  for (const auto& c : calls) EXPECT_EQ(c.op, 3);
  // The mode word goes once.
  ASSERT_EQ(ScreenRecorder::Requests().size(), 1u);
  EXPECT_EQ(LastRequestStream(), Stream({kScrOpMode, 0, kScrOpEndBatch}));
  EXPECT_EQ(SCR_Glyphs().mark, 0x07);
}

TEST_F(ClientTest, AnEmptyRecordGivesTheDefaults) {
  ScreenRecorder::Install(std::vector<std::uint8_t>{});
  SCR_Start();
  EXPECT_EQ(SCR_DriverLevel(), 0);
  EXPECT_FALSE(SCR_Display().present);
  EXPECT_EQ(WIN_ScreenColumns(), 80);
  EXPECT_EQ(WIN_ScreenLines(), 24);
  // Without a display the windows are laid out in the usual font's cells.
  EXPECT_EQ(WIN_Screen().cellWidth, 8);
  EXPECT_EQ(SCR_Glyphs().leftEdge, '[');
  // Nothing goes to a display that is not there.
  EXPECT_TRUE(ScreenRecorder::Requests().empty());
}

TEST_F(ClientTest, PollingUntilIdleStopsAtTheSecondQuietPoll) {
  ScreenRecorder::QueueReply({0x1234});
  ScreenRecorder::QueueReply({});
  ScreenRecorder::QueueReply({0x5678});
  ScreenRecorder::QueueReply({});
  ClearRecorded();
  EXPECT_EQ(SCR_PollUntilIdle(), 0);
  EXPECT_EQ(ScreenRecorder::Requests().size(), 4u);
  EXPECT_EQ(SYS_PendingInputWords(), 2);
  EXPECT_EQ(SCR_PendingCount(), 0);
}

TEST_F(ClientTest, WindowTextPiecesAndInsertions) {
  WindowRecord* w = OpenText("Edit", 40, 10);
  const std::uint8_t n = static_cast<std::uint8_t>(w->number);
  struct Case {
    std::size_t length;
    bool insertion;
    std::vector<int> codes;
  };
  // An insertion longer than one piece goes as a full replacement.
  for (const Case& c : {Case{10, false, {3}}, Case{10, true, {6}}, Case{40000, false, {1, 0, 2}},
                        Case{40000, true, {1, 0, 2}}, Case{16384, true, {6}}}) {
    ClearRecorded();
    std::string text(c.length, 'x');
    SCR_SendWindowTextPieces(*w, text, 7, c.insertion);
    std::vector<int> codes;
    std::size_t bytes = 0;
    for (const auto& r : ScreenRecorder::Requests()) {
      const auto& s = r.stream;
      if (s.size() < 3 || s[0] != kScrOpWindowText) continue;
      EXPECT_EQ(s[1], n);
      codes.push_back(s[2]);
      std::size_t head = 3;
      if (s[2] & 1) {
        EXPECT_EQ(LoadU32LE(s.data() + 3), c.length);
        EXPECT_EQ(LoadU32LE(s.data() + 7), 7u);
        head += 8;
      }
      EXPECT_EQ(s.back(), 0);
      bytes += s.size() - head - 1;
    }
    EXPECT_EQ(codes, c.codes) << c.length << " " << c.insertion;
    EXPECT_EQ(bytes, c.length);
  }
}

TEST_F(ClientTest, CursorLinesBeyond65519GoAs32Bits) {
  WindowRecord* w = OpenText("Edit", 40, 10);
  const int n = w->number;
  ClearRecorded();
  SCR_SendWindowText(*w, 12, 3, false);
  EXPECT_EQ(ScreenRecorder::Requests().front().stream, Stream({kScrOpWindowText, n, 4, 12, 0, 3, 0}));
  ClearRecorded();
  SCR_SendWindowText(*w, 70000, 3, true);
  EXPECT_EQ(ScreenRecorder::Requests().front().stream,
            Stream({kScrOpWindowText, n, 5, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00, 3, 0}));
}

TEST_F(ClientTest, CommandLineTitleAndFocusRequests) {
  SCR_SetCommandLine(1 | 2 | 4, "B::", "Data.dump", 12);
  EXPECT_EQ(LastRequestStream(), WithText(WithText(Stream({kScrOpCommandLine, 7}), "B::", {0}), "Data.dump", {0, 12, 0}));
  SCR_FocusCommandLine();
  EXPECT_EQ(LastRequestStream(), Stream({kScrOpSync, kScrOpFocusCommandLine}));
  UseLevel(36);
  SCR_FocusCommandLine();
  EXPECT_EQ(LastRequestStream(), Stream({kScrOpFocusCommandLine}));
  UseLevel(74);
  SCR_SetMainTitle("kvnview");
  EXPECT_EQ(LastRequestStream(), WithText(Stream({kScrOpMainTitle}), "kvnview", {0, kScrOpEndBatch}));
  WindowRecord* w = OpenText("A", 40, 10);
  const int n = w->number;
  SCR_ShowWindowCommandLine(*w, 2, 3, 30);
  EXPECT_EQ(LastRequestStream(), Stream({kScrOpWindowCommandLine, n, 1, 2, 3, 30, 0}));
  SCR_RemoveWindowCommandLine(*w);
  EXPECT_EQ(LastRequestStream(), Stream({kScrOpWindowCommandLine, n, 0}));
  SCR_SetWindowStatusText(*w, "ok", 2);
  EXPECT_EQ(LastRequestStream(), Stream({kScrOpWindowText, n, 10, 'o', 'k', 0}));
  UseLevel(67);
  SCR_SetWindowStatusText(*w, "ok", 2);
  EXPECT_EQ(LastRequestStream()[2], 9);
}

TEST_F(ClientTest, DialogsKeepTheirCompletion) {
  static int answered = -1;
  SCR_AskQuestion("Sure?", [](int value) { answered = value; });
  EXPECT_EQ(LastRequestStream(), WithText(Stream({kScrOpDialog, 3}), "Sure?", {0, 0, 0, 0}));
  SCR_DialogCompletion()(5);
  EXPECT_EQ(answered, 5);
  UseLevel(63);
  SCR_OpenFileDialog("*.cmm", "", "", "Open", 0x21, nullptr);
  EXPECT_EQ(LastRequestStream()[1], 1);
}

TEST_F(ClientTest, HelpBlocksCountTheirTexts) {
  SCR_HelpOpenIndex("help.pdf", "index", false);
  EXPECT_EQ(LastRequestStream(), WithText(WithText(Stream({kScrOpHelpIndex, 15}), "help.pdf", {0}), "index", {0}));
  SCR_HelpOpenFind("help.pdf", "x", 1, 2, 3, false);
  EXPECT_EQ(LastRequestStream(), WithText(Stream({kScrOpHelpFind, 14, 1, 2, 3}), "help.pdf", {0, 'x', 0}));
  // Texts that would overflow the length byte are cut.
  SCR_HelpOpenKey(std::string(300, 'f'), 9, "topic", "text", false);
  const auto& s = LastRequestStream();
  EXPECT_EQ(s[1], 255);
  EXPECT_EQ(s.size(), 2u + 255u);
  const std::uint8_t data[] = {7, 8, 9};
  SCR_SendHelpData(data, 3, 1, 2);
  EXPECT_EQ(LastRequestStream(), Stream({kScrOpHelpData, 5, 1, 2, 7, 8, 9}));
}

// A window with an event handler of its own is created as a drop site (its
// handler gets the dropped texts); the others are not.
TEST_F(ClientTest, WindowsWithTheirOwnEventHandlerTakeDrops) {
  WindowRecord* plain = OpenText("Plain", 40, 10);
  WIN_SetDefiningCommand("Taking", "");
  WindowRecord* taking = WIN_Define(0x8, 4, 2, 4, 1, 0);
  taking->draw = &DrawText;
  taking->elementCommand = [](WindowRecord&, int) { return 1; };
  WIN_PendingDefinition().width = 40;
  WIN_PendingDefinition().height = 10;
  WIN_Open();
  ScreenDecoder& d = Decode();
  EXPECT_TRUE(d.WindowAt(plain->number).created);
  EXPECT_EQ(d.WindowAt(plain->number).dropTarget, 0);
  EXPECT_TRUE(d.WindowAt(taking->number).created);
  EXPECT_EQ(d.WindowAt(taking->number).dropTarget, 1);
}

TEST_F(ClientTest, ElementWindowsAreDescribedWithTheirCreation) {
  static const ElementEntry list[] = {{.enable = 1, .endColumn = 8, .endRow = 0, .kind = 3, .text = "Go"}, {}};
  WIN_SetDefiningCommand("Dialog", "");
  WindowRecord* w = WIN_Define(kDefElements, 0, 1, 0, 0, 0);
  w->geometry.elements = list;
  ClearRecorded();
  WIN_Open();
  Since();
  ASSERT_EQ(elements_.size(), 1u);
  EXPECT_EQ(elements_[0].text, "Go");
  EXPECT_FALSE(w->creating);

  // Without waiting, the replies are dropped but nothing stays pending.
  ClearRecorded();
  ScreenRecorder::QueueReply({0x1111});
  ScreenRecorder::QueueReply({0x2222});
  const int before = SYS_PendingInputWords();
  WIN_SendWindowCreate(*w, 0, true);
  EXPECT_EQ(ScreenRecorder::Requests().size(), 2u);
  EXPECT_EQ(SYS_PendingInputWords(), before);
  EXPECT_EQ(SCR_PendingCount(), 0);
}

TEST_F(ClientTest, ShowStateResizeDestroyAndScreenSize) {
  WindowRecord* w = OpenText("A", 40, 10);
  const int n = w->number;
  ClearRecorded();
  SCR_WindowOp(*w, 50, 12);
  EXPECT_EQ(ScreenRecorder::Requests().front().stream, Stream({kScrOpShowState, n, 3, 50, 12}));
  SCR_SetScreenSize(120, 40);
  EXPECT_EQ(LastRequestStream(), Stream({kScrOpMainGeometry, 120, 40, 0xFF, 0xFF, 0xFF, 0xFF, 0, kScrOpEndBatch}));
  SCR_SendWindowPlacement(10, 20, 100, 30, 0);
  EXPECT_EQ(LastRequestStream(), Stream({kScrOpMainGeometry, 100, 30, 10, 0, 20, 0, 0, kScrOpEndBatch}));
  ClearRecorded();
  UseLevel(65);
  SCR_SendWindowPlacement(10, 20, 100, 30, 0);
  SCR_SetScreenSize(120, 40);
  for (const auto& r : ScreenRecorder::Requests()) EXPECT_TRUE(r.stream.empty());
}

TEST_F(ClientTest, PasteForgetsThePickedText) {
  WIN_SetLastPickedText("old");
  ClearRecorded();
  SCR_PasteClipboard();
  EXPECT_EQ(ScreenRecorder::Requests().front().stream, Stream({kScrOpPaste, 1}));
  char text[8];
  WIN_GetLastPickedText(text, sizeof text);
  EXPECT_STREQ(text, "");
}

}  // namespace
