// The heap list window: the chain walk from a given head node and from
// KVN_FirstNode, guard checks, the orders with their sums, the status text,
// the guard option's range, and chains that loop or cannot be read.
#include <cstdio>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "emu/emucore.h"
#include "emu/map.h"
#include "core/host/os.h"
#include "tests/support/element_layout.h"
#include "tests/support/sym_program.h"
#include "tests/views/views_fixture.h"
#include "views/alloclist.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

struct Block {
  std::uint32_t caller;
  std::uint32_t size;
  bool badHead = false;
  bool badTail = false;
};

class AllocListTest : public ViewsTest {
 protected:
  static constexpr std::uint32_t kHead = 0x4000;

  // Writes a chain in data memory: the head node at kHead, then one node per
  // block, then the end node (next 0); the blocks follow each other with
  // gap bytes between them.  Returns the header addresses of the blocks.
  std::vector<std::uint32_t> WriteChain(const std::vector<Block>& blocks, int guard = 16,
                                        std::uint32_t loopTo = 0) {
    std::vector<std::uint32_t> at;
    std::uint32_t a = kHead + 0x40;
    for (const Block& b : blocks) {
      at.push_back(a);
      a += 16 + 2 * static_cast<std::uint32_t>(guard) + b.size + 8;
      a = (a + 3) & ~3u;
    }
    const std::uint32_t end = a;
    WriteNode(kHead, blocks.empty() ? end : at[0], 0, 0, guard);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      std::uint32_t next = i + 1 < blocks.size() ? at[i + 1] : end;
      if (loopTo != 0 && i + 1 == blocks.size()) next = loopTo;
      WriteNode(at[i], next, blocks[i].caller, blocks[i].size, guard, blocks[i].badHead, blocks[i].badTail);
    }
    if (loopTo == 0) WriteNode(end, 0, 0, 0, guard);
    return at;
  }

  void WriteNode(std::uint32_t at, std::uint32_t next, std::uint32_t caller, std::uint32_t size, int guard,
                 bool badHead = false, bool badTail = false) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t w : {0xAAAAAAAAu, next, caller, size}) {
      const std::vector<std::uint8_t> le = Le(w);
      bytes.insert(bytes.end(), le.begin(), le.end());
    }
    std::vector<std::uint8_t> pattern;
    for (int i = 0; i < guard; ++i) pattern.push_back(static_cast<std::uint8_t>(i + 1));
    std::vector<std::uint8_t> head = pattern;
    std::vector<std::uint8_t> tail = pattern;
    if (badHead && guard > 0) head[static_cast<std::size_t>(guard) / 2] ^= 0xFF;
    if (badTail && guard > 0) tail[static_cast<std::size_t>(guard) - 1] = 0;
    bytes.insert(bytes.end(), head.begin(), head.end());
    bytes.insert(bytes.end(), size, 0x5A);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    Poke(AddressValue{at, kData}, bytes);
  }

  WindowRecord* Open(const std::string& command) {
    EXPECT_TRUE(Run(command)) << command << ": " << Key();
    WindowRecord* w = Top();
    EXPECT_NE(w, nullptr);
    if (w) DrawAll();
    return w;
  }

  // The characters of top line r of the window's buffer below its title
  // (line 0 holds the column headings).
  static std::string Row(WindowRecord& w, int r) {
    std::string s;
    const std::uint32_t* row = w.BufferStart() + static_cast<std::ptrdiff_t>(r + 1) * w.bufferWidth;
    for (int i = 0; i < w.bufferWidth; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // The tool row's element of the kind (0 the status text, 1 the track box,
  // 20 the order).
  static const ElementEntry* Tool(WindowRecord& w, std::uint32_t kind) {
    for (const ElementEntry* e = w.geometry.elements; e && e->enable; ++e)
      if (e->kind == kind) return e;
    return nullptr;
  }
  static std::string Status(WindowRecord& w) {
    const ElementEntry* e = Tool(w, 0);
    return e && e->text ? e->text : "";
  }
  static HeapListInfo Info(WindowRecord& w) {
    HeapListInfo info;
    EXPECT_TRUE(ALLOC_WindowInfo(w, &info));
    return info;
  }
};

TEST_F(AllocListTest, BlocksOfTheChainWithTheirRangesSizesAndCallers) {
  const std::vector<std::uint32_t> at = WriteChain({{0x1000, 24}, {0x2000, 100}, {0x1000, 8}});
  WindowRecord* w = Open("Data.AllocList D:0x4000");
  ASSERT_NE(w, nullptr);
  const HeapListInfo info = Info(*w);
  EXPECT_TRUE(info.complete);
  EXPECT_EQ(info.blocks, 3u);
  EXPECT_EQ(info.total, 132u);
  ASSERT_EQ(info.rows, 3);
  // Chain order: the data starts after the header and the head guard.
  const std::uint32_t sizes[] = {24, 100, 8};
  const std::uint32_t callers[] = {0x1000, 0x2000, 0x1000};
  for (int i = 0; i < 3; ++i) {
    const HeapBlockEntry* e = ALLOC_Row(*w, i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->dataStart, at[static_cast<std::size_t>(i)] + 32) << i;
    EXPECT_EQ(e->dataEnd, e->dataStart + sizes[i] - 1) << i;
    EXPECT_EQ(e->caller, callers[i]) << i;
    EXPECT_EQ(e->errors, 0u) << i;
  }
  // The drawn row: range in the fixed part, size, three empty fields, caller.
  char range[32];
  std::snprintf(range, sizeof range, "%08X--%08X", at[1] + 32, at[1] + 32 + 99);
  EXPECT_NE(LeftLine(*w, 1).find(range), std::string::npos) << LeftLine(*w, 1);
  EXPECT_EQ(BodyLine(*w, 1).substr(0, 11), "       100.");
  EXPECT_NE(BodyLine(*w, 1).find("D:0x2000"), std::string::npos) << BodyLine(*w, 1);
  EXPECT_NE(Status(*w).find("total: 132. blocks: 3."), std::string::npos) << Status(*w);
  EXPECT_EQ(Row(*w, 0).substr(0, 15), "   address   to") << Row(*w, 0);
  EXPECT_NE(Row(*w, 0).find("size       .min        .max        .blocks     .caller"), std::string::npos)
      << Row(*w, 0);
  EXPECT_EQ(ALLOC_ErrorCount(), 0);
  // A click selects the row under the pointer; below the last row nothing.
  WinPointer& p = WIN_Pointer();
  p.outside = false;
  p.line = 1;
  EXPECT_EQ(w->elementCommand(*w, 2), 1);
  EXPECT_EQ(Info(*w).selected, 1);
  p.line = 7;
  EXPECT_EQ(w->elementCommand(*w, 2), 0);
  EXPECT_EQ(Info(*w).selected, 1);
}

TEST_F(AllocListTest, DamagedGuardsAreFlaggedAndCounted) {
  struct Case {
    const char* name;
    Block block;
    std::uint32_t errors;
    const char* field;
  };
  const Case cases[] = {
      {"tail", {0x3000, 12, false, true}, kAllocTailError, "ERROR TAIL "},
      {"head", {0x3000, 12, true, false}, kAllocHeadError, "ERROR HEAD "},
      // Both guards damaged report the tail only.
      {"both", {0x3000, 12, true, true}, kAllocTailError, "ERROR TAIL "},
  };
  for (const Case& c : cases) {
    WriteChain({{0x1000, 4}, c.block, {0x1000, 4}});
    WindowRecord* w = Open("Data.AllocList D:0x4000");
    ASSERT_NE(w, nullptr) << c.name;
    const HeapBlockEntry* e = ALLOC_Row(*w, 1);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->errors, c.errors) << c.name;
    EXPECT_NE(BodyLine(*w, 1).find(c.field), std::string::npos) << c.name << ": " << BodyLine(*w, 1);
    EXPECT_EQ(BodyLine(*w, 0).find("ERROR"), std::string::npos) << c.name;
    EXPECT_NE(Status(*w).find("ALLOC ERRORS"), std::string::npos) << c.name << ": " << Status(*w);
    EXPECT_TRUE(Run("PRINT D.AL.ERRORS()"));
    EXPECT_EQ(MessageText(), "1") << c.name;
    WIN_Close(*w);
  }
}

TEST_F(AllocListTest, OrdersSortTheBlocksAndSumsGroupByCaller) {
  WriteChain({{0x3000, 40}, {0x1000, 10}, {0x2000, 5}, {0x1000, 30}, {0x1000, 20}});
  struct Case {
    const char* option;
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint32_t> callers;
  };
  const Case cases[] = {
      {"", {40, 10, 5, 30, 20}, {0x3000, 0x1000, 0x2000, 0x1000, 0x1000}},
      {"/Address", {40, 10, 5, 30, 20}, {0x3000, 0x1000, 0x2000, 0x1000, 0x1000}},
      {"/Caller", {10, 30, 20, 5, 40}, {0x1000, 0x1000, 0x1000, 0x2000, 0x3000}},
      {"/Size", {40, 30, 20, 10, 5}, {0x3000, 0x1000, 0x1000, 0x1000, 0x2000}},
      {"/SumCaller", {60, 5, 40}, {0x1000, 0x2000, 0x3000}},
      {"/SumSize", {60, 40, 5}, {0x1000, 0x3000, 0x2000}},
  };
  for (const Case& c : cases) {
    WindowRecord* w = Open(std::string("Data.AllocList D:0x4000 ") + c.option);
    ASSERT_NE(w, nullptr) << c.option;
    ASSERT_EQ(Info(*w).rows, static_cast<int>(c.sizes.size())) << c.option;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const HeapBlockEntry* e = ALLOC_Row(*w, static_cast<int>(i));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->size, c.sizes[i]) << c.option << " row " << i;
      EXPECT_EQ(e->caller, c.callers[i]) << c.option << " row " << i;
    }
    WIN_Close(*w);
  }
  // The group of three blocks shows its minimum, maximum and count; a
  // group of one block leaves the three fields empty.
  WindowRecord* w = Open("Data.AllocList D:0x4000 /SumCaller");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 48), "        60..10.        .30.        .3.         .") << BodyLine(*w, 0);
  EXPECT_EQ(BodyLine(*w, 1).substr(0, 48), "         5..           .           .           .") << BodyLine(*w, 1);
}

TEST_F(AllocListTest, TheToolRowChoosesTheOrderAndTracking) {
  WriteChain({{0x3000, 40}, {0x1000, 10}, {0x2000, 5}, {0x1000, 30}});
  WindowRecord* w = Open("Data.AllocList D:0x4000");
  ASSERT_NE(w, nullptr);
  const ElementEntry* order = Tool(*w, 20);
  const ElementEntry* track = Tool(*w, 1);
  ASSERT_NE(order, nullptr);
  ASSERT_NE(track, nullptr);
  ExpectControlsApart(w->geometry.elements, 0xFFFFFFFFu, 98, "heap list tool row");
  int state = 0;
  EXPECT_EQ(WIN_ElementValueText(*order, 32, &state, false), "TIme");
  // The entry's first letter (and the fourth of the sums) picks the order.
  struct Case {
    const char* entry;
    int order;
    std::uint32_t firstSize;
  };
  const Case cases[] = {{"Size", 3, 40}, {"SumCaller", 4, 40}, {"SumSize", 5, 40}, {"Caller", 2, 10},
                        {"Address", 1, 40}, {"TIme", 0, 40}};
  for (const Case& c : cases) {
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.text = c.entry;
    order->value(*order, args);
    EXPECT_EQ(Info(*w).order, c.order) << c.entry;
    EXPECT_EQ(WIN_ElementValueText(*order, 32, &state, false), c.entry);
    ASSERT_NE(ALLOC_Row(*w, 0), nullptr);
    EXPECT_EQ(ALLOC_Row(*w, 0)->size, c.firstSize) << c.entry;
  }
  EXPECT_EQ(WIN_ElementState(*track) & 1, 0);
  ElementValueArgs toggle;
  toggle.call = ElementCall::Command;
  track->value(*track, toggle);
  EXPECT_EQ(WIN_ElementState(*track) & 1, 1);
}

TEST_F(AllocListTest, AChainWithoutBlocksShowsZeroTotals) {
  WriteChain({});
  WindowRecord* w = Open("Data.AllocList D:0x4000");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Info(*w).rows, 0);
  EXPECT_TRUE(Info(*w).complete);
  EXPECT_NE(Status(*w).find("total: 0. blocks: 0."), std::string::npos) << Status(*w);
}

TEST_F(AllocListTest, GuardLengthOptionChangesTheLayoutAndItsRange) {
  // With Guard alone no guard bytes are read or checked.
  const std::vector<std::uint32_t> at = WriteChain({{0x1000, 16, false, false}}, 0);
  WindowRecord* w = Open("Data.AllocList D:0x4000 /Guard");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Info(*w).rows, 1);
  EXPECT_EQ(Info(*w).guard, 0);
  EXPECT_EQ(ALLOC_Row(*w, 0)->dataStart, at[0] + 16);
  WIN_Close(*w);
  WriteChain({{0x1000, 16}}, 100);
  w = Open("Data.AllocList D:0x4000 /Guard 100.");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Info(*w).rows, 1);
  EXPECT_EQ(ALLOC_Row(*w, 0)->errors, 0u);
  WIN_Close(*w);
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& c : {Case{"/Guard 0.", true}, Case{"/Guard 2048.", true}, Case{"/Guard 2049.", false},
                        Case{"/Guard -1", false}}) {
    EXPECT_EQ(Run(std::string("Data.AllocList D:0x4000 ") + c.text), c.ok) << c.text << " " << Key();
    if (Top()) WIN_Close(*Top());
  }
}

TEST_F(AllocListTest, TheHeadNodeComesFromKvnFirstNode) {
  WriteChain({{0x1234, 8}});
  // Without the symbol the pass ends with a message and no rows.
  WindowRecord* w = Open("Data.AllocList");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(Info(*w).complete);
  EXPECT_NE(Status(*w).find("KVN_FirstNode"), std::string::npos) << Status(*w);
  // The window itself says that the program keeps no such list.
  EXPECT_EQ(BodyLine(*w, 0), "no heap list: the program has no KVN_FirstNode (README: Heap list)");
  WIN_Close(*w);
  symtest::AddVariable({0x4000, 0x400F, "KVN_FirstNode", kData});
  symtest::AddFunction(0x1200, 0x12FF, "make_buffer");
  symtest::AddLine({0x1230, 0x123F, 7});
  w = Open("Data.AllocList");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Info(*w).rows, 1);
  EXPECT_EQ(ALLOC_Row(*w, 0)->caller, 0x1234u);
  // The caller's symbol follows its address.
  EXPECT_NE(BodyLine(*w, 0).find("make_buffer"), std::string::npos) << BodyLine(*w, 0);
  // A double click lists the code from the start of the caller's line.
  WinPointer& p = WIN_Pointer();
  p.outside = false;
  p.line = 0;
  EXPECT_EQ(w->elementCommand(*w, 4), 1);
  DrawAll();
  ASSERT_NE(Top(), nullptr);
  EXPECT_NE(Top(), w);
  EXPECT_NE(Top()->title.find("Data.List D:0x1230 /T"), std::string::npos) << Top()->title;
}

TEST_F(AllocListTest, ALoopedChainEndsTheScanIncompleteWithItsAddress) {
  struct Case {
    const char* name;
    int loopBlock;  // the block the last one points back to
  };
  for (const Case& c : {Case{"to the first block", 0}, Case{"to itself", 2}}) {
    std::vector<std::uint32_t> at = WriteChain({{0x1000, 8}, {0x1000, 8}, {0x1000, 8}});
    at = WriteChain({{0x1000, 8}, {0x1000, 8}, {0x1000, 8}}, 16, at[static_cast<std::size_t>(c.loopBlock)]);
    WindowRecord* w = Open("Data.AllocList D:0x4000");
    ASSERT_NE(w, nullptr) << c.name;
    const HeapListInfo info = Info(*w);
    EXPECT_FALSE(info.complete) << c.name;
    EXPECT_TRUE(info.stopped) << c.name;
    EXPECT_EQ(info.stopAddress, at[static_cast<std::size_t>(c.loopBlock)]) << c.name;
    EXPECT_EQ(info.rows, 3) << c.name;
    const std::string status = Status(*w);
    EXPECT_NE(status.find("Scan:"), std::string::npos) << c.name << ": " << status;
    EXPECT_NE(status.find("incomplete"), std::string::npos) << c.name << ": " << status;
    WIN_Close(*w);
  }
}

TEST_F(AllocListTest, AnUnreadableBlockEndsThePassIncomplete) {
  const std::vector<std::uint32_t> at = WriteChain({{0x1000, 8}, {0x1000, 8}});
  const AddressValue from{at[1], kData};
  const AddressValue to{at[1] + 0xFF, kData};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  WindowRecord* w = Open("Data.AllocList D:0x4000");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(Info(*w).complete);
  EXPECT_FALSE(Info(*w).stopped);
  EXPECT_EQ(Info(*w).rows, 0);
  EXPECT_EQ(BodyLine(*w, 0), "");
}

// A clock that moves on by 60 ms every time it is read: a scan pass ends
// after a block or two.
std::uint64_t g_steppingUs = 1'000'000'000;
std::uint64_t SteppingClock() { return g_steppingUs += 60'000; }
void SteppingSleep(std::uint64_t us) { g_steppingUs += us; }
const OsClockHooks kSteppingClock{&SteppingClock, &SteppingClock, &SteppingSleep};

TEST_F(AllocListTest, ASizeThatRunsPastTheAddressSpaceIsAReadError) {
  WriteNode(kHead, kHead + 0x40, 0, 0, 16);
  // Only the header and the head guard: the data would not fit anywhere.
  std::vector<std::uint8_t> header;
  for (const std::uint32_t word : {0u, kHead + 0x100, 0x1000u, 0xFFFFFF00u}) {
    const std::vector<std::uint8_t> le = Le(word);
    header.insert(header.end(), le.begin(), le.end());
  }
  for (int i = 0; i < 16; ++i) header.push_back(static_cast<std::uint8_t>(i + 1));
  Poke(AddressValue{kHead + 0x40, kData}, header);
  WindowRecord* w = Open("Data.AllocList D:0x4000");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(Info(*w).complete);
  EXPECT_EQ(Info(*w).rows, 0);
}

TEST_F(AllocListTest, ALongChainIsScannedInSlicesAndShownWhenComplete) {
  WriteChain(std::vector<Block>(40, Block{0x1000, 4}));
  OS_SetClockHooks(&kSteppingClock);
  const bool ran = Run("Data.AllocList D:0x4000");
  WindowRecord* w = Top();
  int passes = 0;
  bool sawScan = false;
  bool rowsHidden = true;
  while (w && !Info(*w).complete && passes < 200) {
    // The main loop's idle steps between the passes: the target did not
    // change, so the scan goes on where it stopped.
    EMU_CoreIdleStep();
    EMU_CoreIdleStep();
    DrawAll();
    ++passes;
    if (!Info(*w).complete) {
      sawScan = sawScan || Status(*w).find("Scan: D:") != std::string::npos;
      rowsHidden = rowsHidden && BodyLine(*w, 0).empty();
    }
  }
  OS_SetClockHooks(nullptr);
  ASSERT_TRUE(ran) << Key();
  ASSERT_NE(w, nullptr);
  EXPECT_GT(passes, 5) << Info(*w).blocks;
  EXPECT_TRUE(sawScan);
  EXPECT_TRUE(rowsHidden);
  EXPECT_TRUE(Info(*w).complete);
  EXPECT_EQ(Info(*w).rows, 40);
}

}  // namespace
