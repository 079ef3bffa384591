// The record tables and chains of the Data group: Data.CHAIN over the
// linked list and the ring of tests/views/fixtures/memlist.elf, compared
// with nios2-elf-gdb's walk of the same file (memlist.gdb.txt), and
// Data.TABle over its three records; then on the memory image: the column
// arguments, the default column, BDTAB's descriptors, chains that loop
// back to an inner node, bytes the target did not give, the float formats,
// the double click's D.S template, the band's buttons and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "simul/simul.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/views/views_fixture.h"
#include "trace/stat/coverage.h"
#include "views/datatab.h"
#include "views/dataview.h"
#include "window/scrint.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// The characters of a visible body line of a window, trailing blanks removed.
std::string Line(WindowRecord& w, int line) {
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
  std::string s;
  for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
    const auto c = static_cast<unsigned char>(row[i] & 0xFF);
    s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

// The fields of an element line: address, hex cells and value, split at blanks.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// The label line of a record or node.
std::string Label(std::size_t k) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%zX (%zu.)", k, k);
  return text;
}

// Draw passes until the window no longer asks to be called again.
void DrawFully(WindowRecord& w) {
  for (int pass = 0; pass < 100; ++pass) {
    w.redraw |= kRedrawFull;
    WIN_DrawAll(1);
    if (w.continuation == 0) return;
  }
  ADD_FAILURE() << "the window kept asking to be drawn again";
}

// ---- The list program ---------------------------------------------------------------------------

struct GdbWalk {
  std::vector<std::pair<std::uint32_t, int>> list, ring;  // node address, value
  struct Record {
    std::uint32_t address;
    long id, count, flags;
  };
  std::vector<Record> records;
  std::uint32_t recordsAddress = 0, recordsSize = 0;
};

GdbWalk ReadGdbWalk() {
  GdbWalk g;
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/memlist.gdb.txt");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream s(line);
    for (std::string part; std::getline(s, part, '|');) f.push_back(part);
    const auto num = [](const std::string& t) { return static_cast<std::uint32_t>(std::stoul(t, nullptr, 0)); };
    if ((f[0] == "list" || f[0] == "ring") && f.size() == 3)
      (f[0] == "list" ? g.list : g.ring).emplace_back(num(f[1]), std::stoi(f[2]));
    if (f[0] == "record" && f.size() == 6)
      g.records.push_back({num(f[2]), std::stol(f[3]), std::stol(f[4]), static_cast<long>(num(f[5]))});
    if (f[0] == "symbol" && f.size() == 4 && f[1] == "records") {
      g.recordsAddress = num(f[2]);
      g.recordsSize = num(f[3]);
    }
  }
  return g;
}

class DataTabProgramTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("memlist.elf")), "") << Message();
    gdb_ = ReadGdbWalk();
    ASSERT_EQ(gdb_.list.size(), 7u);
    ASSERT_EQ(gdb_.records.size(), 3u);
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    SYM_Init();
    LoadTest::TearDown();
  }
  static std::string Fixture(const std::string& name) {
    return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name;
  }
  // Opens a window 30 lines high.
  WindowRecord* Open(const std::string& command) {
    EXPECT_EQ(Run("WinPOS 0. 0. 120. 30."), "");
    EXPECT_EQ(Run(command), "") << command << ": " << Message();
    WindowRecord* w = WIN_At(0);
    EXPECT_NE(w, nullptr);
    if (w) DrawFully(*w);
    return w;
  }
  GdbWalk gdb_;
};

TEST_F(DataTabProgramTest, ChainFollowsTheListAndTheRingAsGdbWalksThem) {
  struct Case {
    const char* command;
    const std::vector<std::pair<std::uint32_t, int>>* walk;
    std::size_t nodes;  // gdb walks the ring five steps: once round
  };
  const Case cases[] = {
      {"Data.CHAIN list 0 %Decimal.Long 4", &gdb_.list, 7},
      {"Data.CHAIN ring 0 %Decimal.Long 4", &gdb_.ring, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WindowRecord* w = Open(c.command);
    ASSERT_NE(w, nullptr);
    bool ended = false;
    EXPECT_EQ(DATA_ChainCount(*w, &ended), c.nodes);
    EXPECT_TRUE(ended);
    EXPECT_EQ(w->contentHeight, static_cast<int>(2 * c.nodes));
    // Each node: its index label, then the value at node + 4.
    for (std::size_t k = 0; k < c.nodes; ++k) {
      const auto [node, value] = (*c.walk)[k];
      EXPECT_EQ(Line(*w, static_cast<int>(2 * k)), Label(k));
      const std::vector<std::string> f = Words(Line(*w, static_cast<int>(2 * k + 1)));
      ASSERT_GE(f.size(), 6u) << Line(*w, static_cast<int>(2 * k + 1));
      EXPECT_EQ(f[0].substr(f[0].size() - 8), Hex(node + 4));
      EXPECT_EQ(f[5], std::to_string(value));
    }
    EXPECT_EQ(Line(*w, static_cast<int>(2 * c.nodes)), "");
    WIN_Close(*w);
  }
}

TEST_F(DataTabProgramTest, TableOfTheRecordsShowsTheProgramsValues) {
  char command[128];
  std::snprintf(command, sizeof command, "Data.TABle D:0x%X--0x%X 12. %%Long 0 4 8", gdb_.recordsAddress,
                gdb_.recordsAddress + gdb_.recordsSize - 1);
  WindowRecord* w = Open(command);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->contentHeight, 12);
  for (std::size_t k = 0; k < 3; ++k) {
    const GdbWalk::Record& r = gdb_.records[k];
    const int top = static_cast<int>(4 * k);
    EXPECT_EQ(Line(*w, top), Label(k));
    const long values[3] = {r.id, r.count, r.flags};
    for (int field = 0; field < 3; ++field) {
      SCOPED_TRACE(Line(*w, top + 1 + field));
      const std::vector<std::string> f = Words(Line(*w, top + 1 + field));
      ASSERT_GE(f.size(), 6u);
      EXPECT_EQ(f[0].substr(f[0].size() - 8), Hex(r.address + 4 * static_cast<std::uint32_t>(field)));
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%lX", values[field]);
      EXPECT_EQ(f[5], hex);
      // The first field of the table stands at the symbol "records".
      if (k == 0 && field == 0) {
        EXPECT_EQ(f.size() > 6 ? f[6] : "", "\\memlist\\records");
      }
    }
  }
  EXPECT_EQ(Line(*w, 12), "");
}

// A bus device of the simulator that fails every access.
struct FailingDevice : SimulBusDevice {
  int Read(std::uint32_t, int, std::uint32_t*) override { return -1; }
  int Write(std::uint32_t, int, std::uint32_t) override { return -1; }
};

TEST_F(DataTabProgramTest, BytesTheTargetDidNotGiveShowTheirErrorText) {
  FailingDevice device;
  SIMUL_AttachDevice(0x20000000, 0x2000FFFF, &device);
  WindowRecord* w = Open("Data.Print %Long D:0x1000107C D:0x20000000--0x20000007");
  SIMUL_DetachDevice(&device);
  ASSERT_NE(w, nullptr);
  // The readable column shows its value; the failing one "??" cells and
  // the error text of its bytes, one element per line.
  EXPECT_EQ(Words(Line(*w, 0))[5], "0x3");
  for (int line : {1, 2}) {
    const std::vector<std::string> f = Words(Line(*w, line));
    ASSERT_GE(f.size(), 6u) << Line(*w, line);
    EXPECT_EQ(f[0], line == 1 ? "D:20000000" : "D:20000004");
    EXPECT_EQ(f[1], "??");
    EXPECT_EQ(f[5], "BUSERR") << Line(*w, line);
  }
}

// ---- On the memory image ---------------------------------------------------------------------

class DataTabTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    std::vector<std::uint8_t> bytes(0x40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    Poke(AddressValue{0x100, kVm}, bytes);
  }
  WindowRecord* Open(const std::string& command) {
    EXPECT_TRUE(Run(command)) << command << ": " << Key();
    WindowRecord* w = Top();
    if (w) DrawFully(*w);
    return w;
  }
  static void Word(std::uint32_t at, std::uint32_t v) { Poke(AddressValue{at, kVm}, Le(v)); }
};

TEST_F(DataTabTest, ColumnsHoldWholeElementsAndTheDefaultColumnIsOneDumpLine) {
  struct Case {
    const char* command;
    int height;  // lines: records x (element lines + label)
  };
  const Case cases[] = {
      // Offsets 0 to 4 as Long: one element (bytes 0 to 3); 0 to 5: two.
      {"Data.TABle VM:0x100--0x10F 8 %Long 0--4", 2 * 2},
      {"Data.TABle VM:0x100--0x10F 8 %Long 0--5", 2 * 3},
      // The format stays for the following columns.
      {"Data.TABle VM:0x100--0x10F 8 %Word 0 2 %Byte 4--7", 2 * 7},
      // A range that ends inside a record still shows that record.
      {"Data.TABle VM:0x100--0x110 8 %Long 0", 3 * 2},
  };
  for (const Case& c : cases) {
    WindowRecord* w = Open(c.command);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->contentHeight, c.height) << c.command;
  }
  // Without columns: each record's first 16 bytes as one line of hex cells.
  WindowRecord* w = Open("Data.TABle VM:0x100--0x13F 0x20");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->contentHeight, 4);
  EXPECT_EQ(Line(*w, 1).substr(12), "VM:00000100  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  EXPECT_EQ(Words(Line(*w, 3))[0], "VM:00000120");
  // Over a single address the table has no end.
  w = Open("Data.TABle VM:0x100 4 %Long 0");
  ASSERT_NE(w, nullptr);
  EXPECT_GT(w->contentHeight, 1000000);
  EXPECT_EQ(Words(Line(*w, 3))[0], "VM:00000104");
}

TEST_F(DataTabTest, BdtabEndsAtTheDescriptorMarkedLast) {
  // 8-byte descriptors in the target's byte order: status, length (16
  // bits) and buffer address; the second has the last bit (13) set
  // although the range goes on.
  const bool little = EMU_IsLittleEndian() != 0;
  const auto half = [&](std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(little ? v : v >> 8));
    out.push_back(static_cast<std::uint8_t>(little ? v >> 8 : v));
  };
  const auto word = [&](std::vector<std::uint8_t>& out, std::uint32_t v) {
    half(out, little ? v & 0xFFFF : v >> 16);
    half(out, little ? v >> 16 : v & 0xFFFF);
  };
  std::vector<std::uint8_t> table;
  const std::uint32_t descriptors[3][3] = {{0, 4, 0x130}, {0x2000, 8, 0x134}, {0, 2, 0x138}};
  for (const auto& d : descriptors) {
    half(table, d[0]);
    half(table, d[1]);
    word(table, d[2]);
  }
  Poke(AddressValue{0x200, kVm}, table);
  WindowRecord* w = Open("Data.BDTAB VM:0x200--0x2FF 8 %Byte 0");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Line(*w, 0), "00000200  0000 0004 00000130");
  EXPECT_EQ(Words(Line(*w, 1))[0], "VM:00000130");
  EXPECT_EQ(Line(*w, 2), "00000208  2000 0008 00000134");
  EXPECT_EQ(Words(Line(*w, 3))[0], "VM:00000134");
  EXPECT_EQ(Line(*w, 4), "");
  EXPECT_EQ(w->contentHeight, 4);
}

TEST_F(DataTabTest, ChainEndsAtANodeSeenBeforeAndAtALinkOfAllOnes) {
  // 0x300 -> 0x310 -> 0x320 -> 0x310: the link goes back to an inner node.
  Word(0x300, 0x310);
  Word(0x310, 0x320);
  Word(0x320, 0x310);
  // 0x340 -> 0x350 -> all ones.
  Word(0x340, 0x350);
  Word(0x350, 0xFFFFFFFF);
  struct Case {
    const char* command;
    std::size_t nodes;
  };
  const Case cases[] = {{"Data.CHAIN VM:0x300 0 %Long 0", 3}, {"Data.CHAIN VM:0x340 0 %Long 0", 2}};
  for (const Case& c : cases) {
    WindowRecord* w = Open(c.command);
    ASSERT_NE(w, nullptr);
    bool ended = false;
    EXPECT_EQ(DATA_ChainCount(*w, &ended), c.nodes) << c.command;
    EXPECT_TRUE(ended);
  }
  // The walk on its own: the end it met.
  ChainWalk walk(AddressValue{0x300, kVm}, 0, 4);
  EXPECT_TRUE(walk.Advance(100, 50));
  EXPECT_EQ(walk.End(), ChainEnd::Loop);
  EXPECT_EQ(walk.Nodes(), (std::vector<std::uint32_t>{0x300, 0x310, 0x320}));
  ChainWalk none(AddressValue{0, kVm}, 0, 4);
  EXPECT_TRUE(none.Ended());
  EXPECT_TRUE(none.Nodes().empty());
}

TEST_F(DataTabTest, DoubleClickOffersTheSetCommandOfTheLine) {
  struct Case {
    const char* command;
    int line;
    const char* typed;
  };
  const Case cases[] = {
      {"Data.TABle VM:0x100--0x10F 8 %Long.LE 0 4", 2, "VM:0x104 %LE %L "},
      {"Data.TABle VM:0x100--0x10F 8 %Word.BE 2", 3, "VM:0x10A %BE %W "},
      {"Data.Print %Float.IEEE VM:0x120 %Float.IEEEDBL VM:0x128", 1, "VM:0x128 %F.ID "},
      {"Data.Print %Ascii VM:0x100--0x101", 1, "VM:0x101 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WindowRecord* w = Open(c.command);
    ASSERT_NE(w, nullptr);
    WIN_Pointer().contentLine = w->geometry.scrollLine + c.line;
    ASSERT_EQ(w->elementCommand(*w, 4), 1);
    EXPECT_EQ(CBF_PromptText(), "B::D.S ");
    EXPECT_EQ(CBF_TypedText(), c.typed);
  }
}

TEST_F(DataTabTest, ThePointersTextIsTheValueAtTheByteUnderThePointer) {
  WindowRecord* w = Open("Data.Print %Long.LE VM:0x100--0x107");
  ASSERT_NE(w, nullptr);
  struct Case {
    int column;  // in the window's content
    const char* text;
  };
  // The bytes of a line start at column 24, three cells each; elsewhere
  // the element's own value.
  const Case cases[] = {{5, "0x3020100 (50462976.)"}, {24, "0x3020100 (50462976.)"}, {31, "0x5040302 (84148994.)"}};
  for (const Case& c : cases) {
    WIN_Pointer().contentLine = w->geometry.scrollLine;
    WIN_Pointer().contentColumn = c.column;
    ASSERT_EQ(w->elementCommand(*w, 3), 1);
    EXPECT_EQ(SCR_ClientState().tooltip.text, c.text) << c.column;
  }
}

TEST_F(DataTabTest, FloatValues) {
  // 1.5 as IEEE single and -2.25 as IEEE double in the target's order.
  std::vector<std::uint8_t> single{0x00, 0x00, 0xC0, 0x3F}, dbl{0, 0, 0, 0, 0, 0, 0x02, 0xC0};
  if (!EMU_IsLittleEndian()) {
    std::reverse(single.begin(), single.end());
    std::reverse(dbl.begin(), dbl.end());
  }
  Poke(AddressValue{0x120, kVm}, single);
  Poke(AddressValue{0x128, kVm}, dbl);
  WindowRecord* w = Open("Data.Print %Float.IEEE VM:0x120 %Float.IEEEDBL VM:0x128");
  ASSERT_NE(w, nullptr);
  EXPECT_NE(Line(*w, 0).find("1.5"), std::string::npos) << Line(*w, 0);
  EXPECT_NE(Line(*w, 1).find("-2.25"), std::string::npos) << Line(*w, 1);
}

TEST_F(DataTabTest, BandButtonsMoveTheChainAndScanModes) {
  // Ten nodes at 0x400, 0x410 ... linked in order.
  for (std::uint32_t k = 0; k < 10; ++k) {
    Word(0x400 + 0x10 * k, k + 1 < 10 ? 0x410 + 0x10 * k : 0);
    Word(0x404 + 0x10 * k, k);
  }
  WindowRecord* w = Open("Data.CHAIN VM:0x400 0 %Long 4");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(DATA_ChainCount(*w), 10u);
  DATA_RecordGoToIndex(*w, 7);
  DrawFully(*w);
  EXPECT_EQ(DATA_RecordIndexText(*w), "7");
  EXPECT_EQ(Line(*w, 0), "0x7 (7.)");
  EXPECT_EQ(Words(Line(*w, 1))[0], "VM:00000474");
  EXPECT_EQ(DATA_ChainFindText(*w), "VM:0x470 0x0 ");
  // Partial: the node at the top starts the walk; its index goes on.
  DATA_ChainScanMode(*w, 1);
  DrawFully(*w);
  EXPECT_EQ(DATA_ChainCount(*w), 3u);
  EXPECT_EQ(Line(*w, 0), "0x7 (7.)");
  EXPECT_EQ(DATA_RecordIndexText(*w), "7");
  // Full: from the first node again.
  DATA_ChainScanMode(*w, 2);
  DrawFully(*w);
  EXPECT_EQ(DATA_ChainCount(*w), 10u);
  DATA_RecordToEnd(*w);
  DrawFully(*w);
  EXPECT_EQ(DATA_RecordIndexText(*w), "9");
  DATA_RecordToFirst(*w);
  DrawFully(*w);
  EXPECT_EQ(Line(*w, 0), "0x0 (0.)");
  // The band: the index field, the buttons, the Scan choices and the count.
  ASSERT_NE(w->geometry.elements, nullptr);
  std::vector<std::string> labels;
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e)
    if (e->text && *e->text) labels.push_back(e->text);
  EXPECT_EQ(labels, (std::vector<std::string>{"[:FULLUP3D]", "[:FULLDOWN3D]", "[:FIND]Find...", "Scan:", "Full",
                                              "Partial", "Auto"}));
}

// The record views share Data.View's options: COVerage and CTS put the
// coverage flags and the access column before each element line.
TEST_F(DataTabTest, TheRecordViewsTakeTheCoverageAndCtsColumns) {
  COV_GetPage(0x104, kVm)->flags[4] = kCovExecuted | kCovFirstByte;
  for (std::uint32_t a = 0x105; a < 0x108; ++a) COV_GetPage(a, kVm)->flags[a % kCovPageBytes] = kCovExecuted;
  struct Case {
    const char* command;
    int line;  // of the element at 0x104
    const char* title;
    const char* mark;
  };
  const Case cases[] = {
      {"Data.TABle VM:0x100--0x107 4 %Long 0 /COVerage", 3, "  coverage", "        ok"},
      {"Data.Print %Long VM:0x100 VM:0x104 /COV", 1, "  coverage", "        ok"},
      {"Data.Print %Long VM:0x100 VM:0x104 /CTS", 1, "    access", "     never"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WindowRecord* w = Open(c.command);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(HeaderLine(*w).substr(0, 18), std::string(c.title) + " address");
    EXPECT_EQ(Line(*w, c.line).substr(0, 23), std::string(c.mark) + "  VM:00000104");
  }
  COV_Release();
}

TEST_F(DataTabTest, CommandErrors) {
  struct Case {
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"Data.TABle VM:0x100--0x10F 0", "##cbf_valtoosmall"},
      {"Data.BDTAB VM:0x100--0x10F 0", "##cbf_valtoosmall"},
      {"Data.View VM:0x100--0x10F /Track", "#cbf_optconf"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Run(c.command)) << c.command;
    EXPECT_EQ(Key(), c.key) << c.command;
  }
  // No window was opened by them.
  EXPECT_EQ(WIN_Count(), 0);
}

}  // namespace
