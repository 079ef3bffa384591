// The TABle and CHAIN windows over long data in the simulator's memory: a
// linked list of 1000 nodes (struct node of tests/hll/fixtures/cn.elf)
// followed to its end and cut where it loops back, the time budget of a
// pass with the clock of the tests (it moves on 1 ms each time it is read)
// and the passes that resume where the last one stopped; arrays whose type
// is made by hand: packed elements, an index type, a count word read from
// the target.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/datamem.h"
#include "views/varwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kNodes = 0x10010000;
constexpr std::uint32_t kNodeSize = 12;  // next, value, label
constexpr AccessWord kData = 0x21100000u;

class VarTableTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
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
    SYM_Init();
    LoadTest::TearDown();
  }

  static void WriteWord(std::uint32_t address, std::uint32_t value) {
    const AddressValue at{address, kData};
    const std::uint8_t b[] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                              static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    ASSERT_EQ(EMU_WriteMemory(&at, 4, 1, b, 0), 1);
  }
  // n nodes one after the other, value k, each linked to the next, the last
  // to none.
  static void MakeList(int n) {
    for (int k = 0; k < n; ++k) {
      const std::uint32_t at = kNodes + static_cast<std::uint32_t>(k) * kNodeSize;
      WriteWord(at, k + 1 < n ? at + kNodeSize : 0);
      WriteWord(at + 4, static_cast<std::uint32_t>(k));
    }
  }
  static std::string ChainCommand() {
    char text[128];
    std::snprintf(text, sizeof text, "Var.CHAIN *(struct node*)0x%X (*(struct node*)0x%X).next", kNodes, kNodes);
    return text;
  }

  // One pass over every window; the result the window reported: 4 when it
  // asked to be called again.
  static bool OnePass(WindowRecord& w) {
    w.redraw |= kRedrawFull;
    WIN_DrawAll(1);
    return w.continuation != 0;
  }
  // Passes until the window is drawn completely; the number of passes.
  static int DrawAll(WindowRecord& w) {
    int passes = 1;
    while (OnePass(w) && passes < 10000) ++passes;
    return passes;
  }

  static std::string Line(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (row[i] >> 24) == 0xFF ? '.' : (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static std::string Left(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.bufferLeft;
    std::string s;
    for (int i = 0; i < w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '|' : static_cast<char>(c);
    }
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
  }
  static bool ShowsNode(WindowRecord& w, int line, int k) {
    return Line(w, line).find("value = " + std::to_string(k) + ",") != std::string::npos;
  }

  VarFormat saved_;
};

TEST_F(VarTableTest, ChainOfAThousandElementsReachesItsEnd) {
  MakeList(1000);
  ASSERT_EQ(Run(ChainCommand()), "") << Message();
  WindowRecord* w = WIN_At(0);
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  VAR_ChainGoTo(*w, 0x7FFFFFFF);
  EXPECT_EQ(w->geometry.scrollLine, 999);
  // The walk down to the last element takes more than one pass's budget:
  // the passes before ask to be called again and resume where they stopped.
  EXPECT_GT(DrawAll(*w), 1);
  EXPECT_EQ(v->firstIndex, 999);
  EXPECT_TRUE(ShowsNode(*w, 0, 999)) << Line(*w, 0);
  EXPECT_TRUE(Line(*w, 1).empty()) << Line(*w, 1);
  EXPECT_EQ(w->contentHeight, 1000);
  const std::string left = Left(*w, 0);
  EXPECT_NE(left.find("0x3E7 (999)"), std::string::npos) << left;
  // Drawn again, the pass starts at the element it drew first: no resuming.
  EXPECT_FALSE(OnePass(*w));
  EXPECT_TRUE(ShowsNode(*w, 0, 999)) << Line(*w, 0);
}

TEST_F(VarTableTest, ChainThatLoopsBackInTheMiddleStopsAtTheRepeatedElement) {
  MakeList(1000);
  // Element 600 links back to element 300.
  WriteWord(kNodes + 600 * kNodeSize, kNodes + 300 * kNodeSize);
  ASSERT_EQ(Run(ChainCommand()), "") << Message();
  WindowRecord* w = WIN_At(0);
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  // The go-to walk ends at the last element before the repeated one.
  VAR_ChainGoTo(*w, 0x7FFFFFFF);
  EXPECT_EQ(w->geometry.scrollLine, 600);
  VAR_ChainGoTo(*w, 2000);
  EXPECT_EQ(w->geometry.scrollLine, 600);
  DrawAll(*w);
  EXPECT_EQ(v->firstIndex, 600);
  EXPECT_TRUE(ShowsNode(*w, 0, 600)) << Line(*w, 0);
  EXPECT_TRUE(Line(*w, 1).empty()) << Line(*w, 1);
  EXPECT_EQ(w->contentHeight, 601);
  // From the top, the chain also ends there.
  w->geometry.scrollLine = 595;
  DrawAll(*w);
  EXPECT_TRUE(ShowsNode(*w, 5, 600)) << Line(*w, 5);
  EXPECT_TRUE(Line(*w, 6).empty()) << Line(*w, 6);
  // A loop of one element onto itself.
  WriteWord(kNodes + 2 * kNodeSize, kNodes + 2 * kNodeSize);
  VAR_ChainGoTo(*w, 0x7FFFFFFF);
  EXPECT_EQ(w->geometry.scrollLine, 2);
}

TEST_F(VarTableTest, ChainPassesResumeAndShowTheLastElementsWhileTheWalkCatchesUp) {
  MakeList(1000);
  ASSERT_EQ(Run(ChainCommand()), "") << Message();
  WindowRecord* w = WIN_At(0);
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  w->geometry.scrollLine = 900;
  // The first pass runs out of time above the visible area: nothing drawn,
  // called again.
  EXPECT_TRUE(OnePass(*w));
  EXPECT_TRUE(Line(*w, 0).empty()) << Line(*w, 0);
  EXPECT_GT(v->resumeIndex, 0);
  DrawAll(*w);
  EXPECT_TRUE(ShowsNode(*w, 0, 900)) << Line(*w, 0);
  EXPECT_EQ(v->firstDrawnLine, 900);

  // Scrolled up by five: the walk starts again at the top; while it runs,
  // the elements drawn before stay where they were, after "..." rows.
  w->geometry.scrollLine = 895;
  EXPECT_TRUE(OnePass(*w));
  for (int l = 0; l < 5; ++l) EXPECT_EQ(Line(*w, l), "...") << l;
  EXPECT_NE(Left(*w, 4).find("(899)"), std::string::npos) << Left(*w, 4);
  EXPECT_TRUE(ShowsNode(*w, 5, 900)) << Line(*w, 5);
  DrawAll(*w);
  EXPECT_TRUE(ShowsNode(*w, 0, 895)) << Line(*w, 0);
  EXPECT_EQ(v->firstIndex, 895);

  // A full scan has 5000 ms: one pass.
  VAR_ResetChainState(*v);
  v->firstIndex = -1;
  v->fullChain = 1;
  w->geometry.scrollLine = 990;
  EXPECT_FALSE(OnePass(*w));
  EXPECT_TRUE(ShowsNode(*w, 0, 990)) << Line(*w, 0);
}

TEST_F(VarTableTest, ChainLocatesTheElementOfALine) {
  MakeList(10);
  ASSERT_EQ(Run("Var.CHAIN %Open *(struct node*)0x10010000 (*(struct node*)0x10010000).next"), "") << Message();
  WindowRecord* w = WIN_At(0);
  DrawAll(*w);
  // Open, each node takes four lines.
  std::int32_t first = -1;
  std::uint32_t address = 0;
  ASSERT_TRUE(VAR_ChainLocate(*w, 6, first, address));
  EXPECT_EQ(first, 4);
  EXPECT_EQ(address, kNodes + kNodeSize);
  ASSERT_TRUE(VAR_ChainLocate(*w, 8, first, address));
  EXPECT_EQ(first, 8);
  EXPECT_EQ(address, kNodes + 2 * kNodeSize);
  EXPECT_FALSE(VAR_ChainLocate(*w, 500, first, address));
}

TEST_F(VarTableTest, CompressedTablePassesResumeInsideARun) {
  // 3000 equal elements after one other: the run takes many passes.
  WriteWord(kNodes, 5);
  ASSERT_EQ(Run("Var.TABle (*(int(*)[3001])0x10010000)"), "") << Message();
  WindowRecord* w = WIN_At(0);
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  v->compress = 1;
  EXPECT_TRUE(OnePass(*w));
  EXPECT_GT(v->resumeIndex, 1);
  EXPECT_GT(DrawAll(*w), 10);
  EXPECT_EQ(Line(*w, 0), "..5");
  EXPECT_EQ(Line(*w, 1), "..0");
  EXPECT_NE(Left(*w, 1).find("(1..3000)"), std::string::npos) << Left(*w, 1);
  EXPECT_EQ(w->contentHeight, 2);
}

TEST_F(VarTableTest, CompressedTableShowsTheLastRunsWhileTheScanCatchesUp) {
  // 3000 elements in equal pairs: 1500 runs, one line each.
  ASSERT_EQ(Run("Data.Set 0x10010000--0x10012EDF %Long 1 1 2 2"), "") << Message();
  ASSERT_EQ(Run("Var.TABle (*(int(*)[3000])0x10010000)"), "") << Message();
  WindowRecord* w = WIN_At(0);
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  v->compress = 1;
  w->geometry.scrollLine = 1000;
  EXPECT_GT(DrawAll(*w), 1);
  EXPECT_EQ(v->firstIndex, 2000);
  EXPECT_NE(Left(*w, 0).find("(2000..2001)"), std::string::npos) << Left(*w, 0);
  // Scrolled up by five: the scan starts again at the top; while it runs,
  // the runs drawn before stay where they were, after "..." rows.
  w->geometry.scrollLine = 995;
  EXPECT_TRUE(OnePass(*w));
  for (int l = 0; l < 5; ++l) EXPECT_EQ(Line(*w, l), "...") << l;
  EXPECT_NE(Left(*w, 5).find("(2000..2001)"), std::string::npos) << Left(*w, 5);
  DrawAll(*w);
  EXPECT_EQ(v->firstIndex, 1990);
  EXPECT_NE(Left(*w, 0).find("(1990..1991)"), std::string::npos) << Left(*w, 0);
  EXPECT_EQ(Line(*w, 0), "..2");
  EXPECT_EQ(Line(*w, 1), "..1");
}

// ---- Hand-made array types on the global c_array (int[5]) ------------------------------------------

class VarTableTypeTest : public VarTableTest {
 protected:
  void SetUp() override {
    VarTableTest::SetUp();
    global_ = const_cast<GlobalRecord*>(static_cast<const GlobalRecord*>(SYM_ResolveSymbolPath("c_array")));
    ASSERT_NE(global_, nullptr);
    original_ = global_->type;
    ASSERT_NE(original_, nullptr);
    ASSERT_EQ(original_->kind, 4);
    element_ = static_cast<TypeDimension*>(original_->first)->element;
    address_ = global_->start;
  }
  void TearDown() override {
    if (global_) global_->type = original_;
    VarTableTest::TearDown();
  }
  std::vector<std::string> Lines(WindowRecord& w, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(Line(w, i));
    return out;
  }

  GlobalRecord* global_ = nullptr;
  TypeRecord* original_ = nullptr;
  TypeRecord* element_ = nullptr;
  std::uint32_t address_ = 0;
};

TEST_F(VarTableTypeTest, PackedElementsAreTakenFromTheirBits) {
  BitArrayDimension dim;
  dim.lower = 0;
  dim.upper = 7;
  dim.element = element_;
  dim.bitWidth = 4;
  TypeRecord packed;
  packed.kind = 27;
  packed.first = &dim;
  packed.size = 4;
  global_->type = &packed;
  WriteWord(address_, 0x87654321u);
  ASSERT_EQ(Run("Var.TABle c_array"), "") << Message();
  WindowRecord* w = WIN_At(0);
  DrawAll(*w);
  EXPECT_EQ(Lines(*w, 8), (std::vector<std::string>{"..1", "..2", "..3", "..4", "..5", "..6", "..7", "..8"}));
  EXPECT_EQ(w->contentHeight, 8);
  // Compressed, equal bit groups are one run.
  WriteWord(address_, 0x22211111u);
  VAR_WindowOf(w)->compress = 1;
  DrawAll(*w);
  EXPECT_EQ(Lines(*w, 3), (std::vector<std::string>{"..1", "..2", ""}));
  EXPECT_NE(Left(*w, 0).find("(0..4)"), std::string::npos) << Left(*w, 0);
}

TEST_F(VarTableTypeTest, TheIndexIsPrintedThroughTheIndexType) {
  const auto* state = static_cast<const GlobalRecord*>(SYM_ResolveSymbolPath("c_state"));
  ASSERT_NE(state, nullptr);
  HllSliceInfo info;
  info.lower = 0;
  info.upper = 4;
  info.element = element_;
  info.indexType = state->type;
  info.first = 0;
  info.last = 4;
  TypeRecord slice;
  slice.kind = 21;
  slice.first = &info;
  slice.size = 20;
  global_->type = &slice;
  ASSERT_EQ(Run("Var.TABle %Index c_array"), "") << Message();
  WindowRecord* w = WIN_At(0);
  DrawAll(*w);
  // IDLE = 0, RUNNING = 4; 1 to 3 have no name.
  EXPECT_EQ(Lines(*w, 5), (std::vector<std::string>{"..[IDLE] 1", "..[1] 2", "..[2] 3", "..[3] 4", "..[RUNNING] 5"}));
  // Without an index type: the number.
  info.indexType = nullptr;
  DrawAll(*w);
  EXPECT_EQ(Line(*w, 4), "..[4] 5");
}

TEST_F(VarTableTypeTest, ACountWordOfAllOnesIsBounded) {
  // A count word at byte 0 (bits 16-23: its position + 1), the elements
  // after it (bits 8-15: 4 bytes + 1).
  TypeDimension dim;
  dim.lower = 0;
  dim.upper = 3;
  dim.element = element_;
  TypeRecord counted;
  counted.kind = 4;
  counted.first = &dim;
  counted.count = (1u << 16) | (5u << 8);
  counted.size = 20;
  global_->type = &counted;
  WriteWord(address_, 0xFFFFFFFFu);
  ASSERT_EQ(Run("Var.TABle c_array"), "") << Message();
  WindowRecord* w = WIN_At(0);
  DrawAll(*w);
  EXPECT_EQ(w->contentHeight, kVarDynamicCountMax);
  EXPECT_EQ(Line(*w, 0), "..2");
  // Scrolled to the last element the count allows.
  VAR_ScrollTableToIndex(*w, 0x7FFFFFFF);
  DrawAll(*w);
  EXPECT_EQ(VAR_WindowOf(w)->firstIndex, kVarDynamicCountMax - 1);
  // The value on one line: its elements after the count word, cut at the
  // window's edge.
  ASSERT_EQ(Run("Var.View c_array"), "") << Message();
  WindowRecord* view = WIN_At(0);
  view->redraw |= kRedrawFull;
  WIN_DrawAll(1);
  EXPECT_EQ(Line(*view, 0).rfind("..c_array = (2, 3, 4, 5, ", 0), 0u) << Line(*view, 0);
  // A count of 2: two elements.
  WriteWord(address_, 2);
  w->geometry.scrollLine = 0;
  DrawAll(*w);
  EXPECT_EQ(w->contentHeight, 2);
}

}  // namespace
namespace {

// A value longer than the window: its line count, not the lines drawn, is
// the content height, so the window scrolls to its end.
TEST_F(VarTableTest, AnOpenArrayLongerThanTheWindowScrollsToItsEnd) {
  WriteWord(kNodes + 4 * 999, 77);
  for (const char* format : {"%TREE %Open", "%Open"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(Run(std::string("Var.View ") + format + " (*(int(*)[1000])0x10010000)"), "") << Message();
    WindowRecord* w = WIN_At(0);
    DrawAll(*w);
    EXPECT_EQ(w->contentHeight, 1001);
    w->geometry.scrollLine = 1000;
    DrawAll(*w);
    EXPECT_NE(Line(*w, 0).find("77)"), std::string::npos) << Line(*w, 0);
    EXPECT_EQ(w->contentHeight, 1001);
    WIN_Close(*w);
  }
}

}  // namespace
// ---- Target reads ------------------------------------------------------------------------------------

namespace {

struct Recorder {
  static inline EmuMessageExecutor next = nullptr;
  static inline int messages = 0;
  static int Execute(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter) {
    ++messages;
    return next(message, lengthWord, headerParameter);
  }
};

// A 100,000-element array open, scrolled to its middle: one pass reads the
// elements on screen only (25 words: one or two windows of 128 bytes).
TEST_F(VarTableTest, AHugeOpenArrayScrolledToItsMiddleReadsOnlyTheVisibleElements) {
  ASSERT_EQ(Run("Data.Set 0x10100000--0x10161A7F %Long 0x0 0x1 0x2 0x3"), "") << Message();
  for (const char* format : {"%TREE %Open", "%Open"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(Run(std::string("Var.View ") + format + " (*(int(*)[100000])0x10100000)"), "") << Message();
    WindowRecord* w = WIN_At(0);
    DrawAll(*w);
    w->geometry.scrollLine = 50000;
    DrawAll(*w);
    Recorder::next = EMU_RegisteredBackEnd(EmuBackEnd::InstructionSimulator);
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, Recorder::Execute);
    Recorder::messages = 0;
    OnePass(*w);
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, Recorder::next);
    EXPECT_GE(Recorder::messages, 1);
    EXPECT_LE(Recorder::messages, 2);
    // Line 50000 holds element 49999 (line 0 is the expression's).
    EXPECT_EQ(Line(*w, 0), "  ..3,");
    EXPECT_EQ(Line(*w, 1), "  ..0,");
    EXPECT_EQ(w->contentHeight, 100001);
    WIN_Close(*w);
  }
}

}  // namespace

namespace {

// ---- The header element bands -------------------------------------------------------------------

// The element of the band with the label (the empty label: the index field).
const ElementEntry* Band(WindowRecord& w, const std::string& label) {
  for (const ElementEntry* e = w.geometry.elements; e && e->enable; ++e) {
    const std::string l = e->entry && e->entry->label ? e->entry->label : "";
    if (label.empty() ? e->kind == 5 : l == label) return e;
  }
  return nullptr;
}
int Use(WindowRecord& w, const std::string& label, const char* text = "") {
  const ElementEntry* e = Band(w, label);
  EXPECT_NE(e, nullptr) << label;
  if (!e) return -1;
  ElementValueArgs args;
  args.call = ElementCall::Command;
  args.text = text;
  return e->value(*e, args);
}
std::string Shown(WindowRecord& w, const std::string& label) {
  const ElementEntry* e = Band(w, label);
  if (!e) return "<none>";
  char buffer[256] = {};
  ElementValueArgs args;
  args.call = ElementCall::Text;
  args.buffer = buffer;
  args.capacity = sizeof buffer;
  e->value(*e, args);
  return buffer;
}
int StateOf(WindowRecord& w, const std::string& label) {
  const ElementEntry* e = Band(w, label);
  if (!e) return -1;
  ElementValueArgs args;
  args.call = ElementCall::State;
  return e->value(*e, args);
}

TEST_F(VarTableTest, TheTableIndexFieldShowsTheIndexAsTyped) {
  ASSERT_EQ(Run("Var.TABle (*(int(*)[100])0x10010000)"), "") << Message();
  WindowRecord* w = WIN_At(0);
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  DrawAll(*w);
  // The band as the Part lists it, left to right.
  std::vector<std::string> labels;
  for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e) labels.push_back(e->entry->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"", "[:FULLUP3D]", "[:FULLDOWN3D]", "[:FIND]Find...", "", "Compress",
                                              ""}));
  EXPECT_EQ(Band(*w, "")->endColumn - Band(*w, "")->column, 10);
  struct Case {
    const char* typed;
    std::int32_t index;  // -1: the text is no index, nothing moves
    const char* shown;
  };
  const Case cases[] = {
      {"0x10", 16, "0x10"}, {"16", 16, "16"}, {" 0x1f ", 31, "0x1F"}, {"7", 7, "7"},
      // Not a number: nothing moves, but the radix typed is kept.
      {"0x", -1, "0x7"},    {"12abc", -1, "7"}, {"", -1, "7"},
  };
  std::int32_t line = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Use(*w, "", c.typed);
    DrawAll(*w);
    if (c.index >= 0) line = c.index;
    EXPECT_EQ(w->geometry.scrollLine, line);
    EXPECT_EQ(v->firstIndex, line);
    EXPECT_EQ(Shown(*w, ""), c.shown);
    EXPECT_NE(Left(*w, 0).find("(" + std::to_string(line) + ")"), std::string::npos) << Left(*w, 0);
  }
  // To the last element and back to the first.
  Use(*w, "[:FULLDOWN3D]");
  DrawAll(*w);
  EXPECT_EQ(w->geometry.scrollLine, 99);
  EXPECT_EQ(Shown(*w, ""), "99");
  Use(*w, "[:FULLUP3D]");
  EXPECT_EQ(v->firstIndex, -1);
  EXPECT_EQ(Shown(*w, ""), "");
  DrawAll(*w);
  EXPECT_EQ(w->geometry.scrollLine, 0);
  // The Compress box toggles compress; Find... does nothing yet.
  EXPECT_EQ(StateOf(*w, "Compress"), 0);
  Use(*w, "Compress");
  EXPECT_EQ(v->compress, 1);
  EXPECT_EQ(StateOf(*w, "Compress"), 1);
  Use(*w, "Compress");
  EXPECT_EQ(v->compress, 0);
  Use(*w, "[:FIND]Find...");
  EXPECT_EQ(w->geometry.scrollLine, 0);
}

TEST_F(VarTableTest, TheChainIndexFieldAndToEndWalkTheList) {
  MakeList(50);
  ASSERT_EQ(Run(ChainCommand()), "") << Message();
  WindowRecord* w = WIN_At(0);
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  DrawAll(*w);
  std::vector<std::string> labels;
  for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e) labels.push_back(e->entry->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"", "[:FULLUP3D]", "[:FULLDOWN3D]", "[:FIND]Find...", "", "Scan:",
                                              "Full", "Partial", "Auto", ""}));
  struct Case {
    const char* typed;
    std::int32_t index;
    const char* shown;
  };
  const Case cases[] = {{"0x10", 16, "0x10"}, {"20", 20, "20"}, {"nothing", 20, "20"}, {"0x2A", 42, "0x2A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Use(*w, "", c.typed);
    EXPECT_EQ(w->geometry.scrollLine, c.index);
    DrawAll(*w);
    EXPECT_EQ(v->firstIndex, c.index);
    EXPECT_EQ(Shown(*w, ""), c.shown);
    EXPECT_TRUE(ShowsNode(*w, 0, c.index)) << Line(*w, 0);
  }
  Use(*w, "[:FULLDOWN3D]");
  EXPECT_EQ(w->geometry.scrollLine, 49);
  DrawAll(*w);
  EXPECT_TRUE(ShowsNode(*w, 0, 49)) << Line(*w, 0);
  EXPECT_EQ(Shown(*w, ""), "0x31");  // the radix last typed
  Use(*w, "[:FULLUP3D]");
  EXPECT_EQ(w->geometry.scrollLine, 0);
  // The Scan choice: Auto at start; Full and Partial take the long budget.
  EXPECT_EQ(StateOf(*w, "Auto"), 1);
  Use(*w, "Full");
  EXPECT_EQ(v->fullChain, kVarScanFull);
  EXPECT_EQ(StateOf(*w, "Full"), 1);
  EXPECT_EQ(StateOf(*w, "Partial"), 0);
  Use(*w, "Partial");
  EXPECT_EQ(v->fullChain, kVarScanPartial);
  EXPECT_EQ(StateOf(*w, "Partial"), 1);
  Use(*w, "Auto");
  EXPECT_EQ(v->fullChain, kVarScanAuto);
  EXPECT_EQ(StateOf(*w, "Auto"), 1);
}

TEST_F(VarTableTest, TheScanChoicesMoveTheStartOfTheChain) {
  MakeList(50);
  // Open elements: several lines each.
  char text[160];
  std::snprintf(text, sizeof text, "Var.CHAIN %%Open *(struct node*)0x%X (*(struct node*)0x%X).next", kNodes, kNodes);
  ASSERT_EQ(Run(text), "") << Message();
  WindowRecord* w = WIN_At(0);
  VarWindow* v = VAR_WindowOf(w);
  ASSERT_NE(v, nullptr);
  DrawAll(*w);
  const int lines = v->exprs[0]->shownLines;
  ASSERT_GE(lines, 3);
  // Scrolled into the third element, two lines down.
  w->geometry.scrollLine = 2 * lines + 1;
  DrawAll(*w);
  ASSERT_EQ(v->firstIndex, 2);
  const std::uint32_t third = v->firstDrawnAddress;
  // Partial: the chain starts at the first element shown, the view keeps
  // its place inside that element.
  Use(*w, "Partial");
  EXPECT_EQ(v->fullChain, kVarScanPartial);
  EXPECT_EQ(v->chainStartIndex, 2);
  EXPECT_EQ(v->chainStartAddress, third);
  EXPECT_EQ(w->geometry.scrollLine, 1);
  EXPECT_TRUE(v->userScrolled);
  DrawAll(*w);
  EXPECT_EQ(v->firstIndex, 2);
  EXPECT_TRUE(ShowsNode(*w, 0, 2) || Line(*w, 0).find("value = 2") != std::string::npos ||
              Line(*w, 1).find("value = 2") != std::string::npos)
      << Line(*w, 0) << " / " << Line(*w, 1);
  // Auto: back to the whole chain, the same element in view.
  Use(*w, "Auto");
  EXPECT_EQ(v->fullChain, kVarScanAuto);
  EXPECT_EQ(v->chainStartIndex, 0);
  EXPECT_EQ(v->chainStartAddress, v->chainFirstAddress);
  EXPECT_EQ(w->geometry.scrollLine, 2 * lines + 1);
  EXPECT_EQ(v->firstIndex, -1);
  EXPECT_TRUE(v->userScrolled);
  DrawAll(*w);
  EXPECT_EQ(v->firstIndex, 2);
  // Partial again, then Full: the scroll line advances by the start index.
  Use(*w, "Partial");
  EXPECT_EQ(w->geometry.scrollLine, 1);
  Use(*w, "Full");
  EXPECT_EQ(v->fullChain, kVarScanFull);
  EXPECT_EQ(v->chainStartIndex, 0);
  EXPECT_EQ(w->geometry.scrollLine, 2 * lines + 1);
  EXPECT_FALSE(v->userScrolled);
  // [:FULLUP3D]: to the first element.
  Use(*w, "[:FULLUP3D]");
  EXPECT_EQ(w->geometry.scrollLine, 0);
  EXPECT_EQ(v->firstIndex, -1);
  EXPECT_EQ(v->chainStartIndex, 0);
  DrawAll(*w);
  EXPECT_EQ(v->firstIndex, 0);
}

TEST_F(VarTableTest, FindSearchesTheTableOrTheChain) {
  MakeList(5);
  ASSERT_EQ(Run(ChainCommand()), "") << Message();
  WindowRecord* chain = WIN_At(0);
  DrawAll(*chain);
  VarWindow* v = VAR_WindowOf(chain);
  ASSERT_NE(v, nullptr);
  char expected[64];
  std::snprintf(expected, sizeof expected, "D.CHAINFIND SD:0x%X 0x0 ", kNodes);
  EXPECT_EQ(VAR_ChainFindCommand(*v), expected);
  v->linkOffset = 0x1C;
  std::snprintf(expected, sizeof expected, "D.CHAINFIND SD:0x%X 0x1C ", kNodes);
  EXPECT_EQ(VAR_ChainFindCommand(*v), expected);
  // The table's Find... opens the find dialog over the array.
  ASSERT_EQ(Run("Var.TABle (*(int(*)[100])0x10010000)"), "") << Message();
  WindowRecord* table = WIN_At(0);
  ASSERT_NE(table, chain);
  DrawAll(*table);
  Use(*table, "[:FIND]Find...");
  EXPECT_EQ(DATA_FindRangeText(), "D:0x10010000--0x1001018F");
}

}  // namespace
