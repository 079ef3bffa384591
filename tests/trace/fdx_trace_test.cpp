// The FDX trace method on the built-in simulator: packets of the trace
// channel become records (FIFO and STACK, compressed packets, timestamps),
// the states, SAVE, EXPORT, LOAD with packed files, and the STOre lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "drivers/fdx.h"
#include "simul/simul.h"
#include "tests/support/element_layout.h"
#include "tests/support/sim_debugger.h"
#include "trace/fdxtrace.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

// Start of the 0x400-byte trace channel area in simulated memory. SetUp repeats the address as
// text in the FDX.TRACECHANNEL command, so the two must change together.
constexpr std::uint32_t kBase = 0x10000;

// Brings up the simulator with an FDX trace channel for each test. Most tests then set a size,
// arm, put packets straight into the channel's FIFO with Feed, switch OFF and read the records
// back with Record. A failed ASSERT in SetUp keeps the test body from running, so tests may use
// the channel without checking it again.
class FdxTraceTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    std::vector<std::uint8_t> zero(0x400, 0);
    // Clears the whole area before it becomes a channel, so that no earlier bytes can be taken for
    // channel data.
    SIMUL_WriteBlock(zero.data(), 0, kBase, 0x400, 1);
    // RESET comes before the channel is set up, so each test starts from the default settings
    // whatever an earlier one changed.
    ASSERT_EQ(Run("FDX.RESET"), "");
    ASSERT_EQ(Run("FDX.TRACECHANNEL D:0x10000++0x3FF"), "");
    ASSERT_NE(FDX_TraceChannel(), nullptr);
  }
  // Undoes SetUp in reverse: the FDX channels close before the base fixture goes down.
  void TearDown() override {
    FDX_CloseAll();
    SimDebuggerTest::TearDown();
  }
  // A packet of the uncompressed form in the target's (little-endian) order.
  static std::vector<std::uint8_t> Plain(std::uint8_t format, std::uint16_t high, std::uint32_t low,
                                         std::uint32_t address, std::uint32_t data) {
    // 15 bytes without padding: format at 0, the upper 16 bits of the counter at 1, its lower 32
    // bits at 3, address at 7, data at 11. The odd offsets are why each field is stored bytewise
    // instead of through a struct.
    std::vector<std::uint8_t> p(15);
    p[0] = format;
    StoreU16LE(p.data() + 1, high);
    StoreU32LE(p.data() + 3, low);
    StoreU32LE(p.data() + 7, address);
    StoreU32LE(p.data() + 11, data);
    return p;
  }
  // Bypasses target memory: the packet goes into the channel's FIFO and is decoded at once, so its
  // record exists when Feed returns. A failed ASSERT leaves only this function, not the calling
  // test.
  static void Feed(const std::vector<std::uint8_t>& packet) {
    ASSERT_TRUE(FDX_FifoPut(FDX_TraceChannel()->fifo, packet.data(), static_cast<std::uint32_t>(packet.size())));
    FDX_DecodeTrace();
  }
  static TraceRecord Record(std::int32_t n) {
    TraceRecord r;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed read the caller still goes on with the record, and the message gives its
    // number.
    EXPECT_EQ(FDX_Source().readFn(&FDX_Source(), n, &r, kTraceReadAll), 0) << n;
    return r;
  }
  // Arms a trace of the size, feeds records with the addresses 1..n, goes OFF.
  static void Recorded(const std::string& mode, int size, int n) {
    ASSERT_EQ(Run("FDX.MODE " + mode), "");
    ASSERT_EQ(Run("FDX.SIZE " + std::to_string(size) + "."), "");
    ASSERT_EQ(Run("FDX.ARM"), "");
    for (int i = 1; i <= n; ++i) Feed(Plain(0x24, 0, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i), 0));
    ASSERT_EQ(Run("FDX.OFF"), "");
    // The query answers 1 once after records were taken and 0 when asked again, so a test that
    // calls Recorded must not expect another 1.
    ASSERT_EQ(FDX_TraceState(), 1);
  }
  static std::string Contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(FdxTraceTest, FifoKeepsTheLastRecordsAndStackTheFirst) {
  struct Case {
    const char* mode;
    std::int32_t first, last;
    std::uint32_t addressOfFirst, addressOfLast;
  };
  // Six records go into room for four. FIFO drops the oldest, leaving addresses 3 to 6 numbered
  // back from the end as -4 to -1; STACK stops when full, leaving 1 to 4 numbered from 0 to 3.
  const Case cases[] = {{"FIFO", -4, -1, 3, 6}, {"STACK", 0, 3, 1, 4}};
  for (const Case& k : cases) {
    Recorded(k.mode, 4, 6);
    EXPECT_EQ(FDX_Source().First(), k.first) << k.mode;
    EXPECT_EQ(FDX_Source().Last(), k.last) << k.mode;
    EXPECT_EQ(Record(k.first).address, k.addressOfFirst) << k.mode;
    EXPECT_EQ(Record(k.last).address, k.addressOfLast) << k.mode;
  }
}

// Records are not readable while armed; DISable answers none.
TEST_F(FdxTraceTest, StatesOfTheRecordNumbering) {
  ASSERT_EQ(Run("FDX.SIZE 8."), "");
  EXPECT_EQ(FDX_TraceState(), -1);  // DISable
  ASSERT_EQ(Run("FDX.ARM"), "");
  Feed(Plain(0x14, 0, 0, 0x100, 0));
  // A record has been decoded by now, yet the answer is still the one given under DISable.
  EXPECT_EQ(FDX_TraceState(), -1);
  EXPECT_EQ(FDX_Source().First(), -1);
  // The / binds tighter than the +, so the path is joined first and the command text is put in
  // front of it.
  EXPECT_EQ(Run("FDX.SAVE " + dir_ / "armed.ad"), "#ana_isarmed");
  ASSERT_EQ(Run("FDX.OFF"), "");
  EXPECT_EQ(FDX_TraceState(), 1);
  EXPECT_EQ(FDX_TraceState(), 0);  // nothing changed since
  // A target stop with AUTOARM switches an armed trace OFF, a start arms it.
  ASSERT_EQ(Run("FDX.ARM"), "");
  FDX_StopHook();
  // Method states seen in these tests: 0 is OFF, 1 armed, 4 DISable; bit 0x10 is added while a
  // file is loaded.
  EXPECT_EQ(FDX_MethodState(), 0);
  FDX_StartHook();
  EXPECT_EQ(FDX_MethodState(), 1);
  // The system coming up clears the trace: DISable.
  ASSERT_EQ(Run("SYStem.Down"), "");
  ASSERT_EQ(Run("SYStem.Up"), "");
  EXPECT_EQ(FDX_MethodState(), 4);
}

TEST_F(FdxTraceTest, RecordFieldsFromTheFormatByte) {
  struct Case {
    std::uint8_t format;
    std::uint8_t size, mask;
    std::uint32_t cycleKind, access;
  };
  // The low digit of the format gives the width and the high digit the kind of cycle. The lane
  // mask has one bit per byte: width 4 gives (1 << 4) - 1 = 15. A low digit of 3 is no width, so
  // size and mask are both 0.
  const Case cases[] = {
      {0x11, 1, 1, 2, 0x11100000u},  {0x22, 2, 3, 1, 0x21100000u}, {0x34, 4, 15, 65, 0x21100000u},
      {0x48, 8, 255, 0x40008, 0x3F100000u}, {0x03, 0, 0, 0x40008, 0x3F100000u},
  };
  ASSERT_EQ(Run("FDX.SIZE 8."), "");
  ASSERT_EQ(Run("FDX.ARM"), "");
  for (const Case& k : cases) Feed(Plain(k.format, 0, 0, 0x2000, 0x11223344));
  ASSERT_EQ(Run("FDX.OFF"), "");
  ASSERT_EQ(FDX_TraceState(), 1);
  for (int i = 0; i < 5; ++i) {
    const Case& k = cases[i];
    // Five records in a buffer of eight are numbered -5 to -1, so case i is record -5 + i.
    const TraceRecord r = Record(-5 + i);
    EXPECT_EQ(r.formatByte78, k.format);
    EXPECT_EQ(r.width, k.size) << std::hex << int{k.format};
    EXPECT_EQ(r.laneMask, k.mask) << std::hex << int{k.format};
    EXPECT_EQ(r.flags, k.cycleKind) << std::hex << int{k.format};
    EXPECT_EQ(r.addressValue.access, k.access) << std::hex << int{k.format};
    EXPECT_EQ(r.data[0], 0x44);  // the little-endian target's byte lanes
    EXPECT_EQ(r.control[1], 111);
  }
}

// The first byte of a compressed packet tells which fields follow. What is missing is taken from
// the record before, so the order of the packets matters.
TEST_F(FdxTraceTest, CompressedPacketsChangeOnlyTheFieldsTheyCarry) {
  ASSERT_EQ(Run("FDX.MODE COMPRESS ON"), "");
  ASSERT_EQ(Run("FDX.SIZE 8."), "");
  ASSERT_EQ(Run("FDX.ARM"), "");
  // All fields: format, counter low and high, address, data.
  Feed({0xFF, 0x24, 0x10, 0, 0, 0, 0, 0, 0x00, 0x30, 0, 0, 0x78, 0x56, 0x34, 0x12});
  Feed({0x04});               // address + 1
  Feed({0x18 | 0x01, 0x40, 0x00, 0x99});  // address low 16 bits, data low byte
  Feed({0x0C});               // address + 4
  ASSERT_EQ(Run("FDX.OFF"), "");
  ASSERT_EQ(FDX_TraceState(), 1);
  EXPECT_EQ(Record(-4).address, 0x3000u);
  EXPECT_EQ(Record(-3).address, 0x3001u);
  EXPECT_EQ(Record(-3).formatByte78, 0x24);
  // Its packet was the single byte 0x04, so the format and data here can only come from the first
  // packet.
  EXPECT_EQ(LoadU32LE(Record(-3).data), 0x12345678u);
  // The low half of 0x3001 is replaced by 0x0040. In the data only the low byte changes, from
  // 0x12345678 to 0x12345699.
  EXPECT_EQ(Record(-2).address, 0x0040u);
  EXPECT_EQ(LoadU32LE(Record(-2).data), 0x12345699u);
  EXPECT_EQ(Record(-1).address, 0x0044u);
}

TEST_F(FdxTraceTest, TargetTimestampsCountInTicksPerCount) {
  struct Case {
    const char* mode;
    std::uint16_t high;
    std::uint32_t low;
    std::int64_t time;
  };
  // At 1000000 counts per second one count is 1 us, or 12800 ticks. The counter has 48 bits, so a
  // high part of 1 adds 2^32 counts. Counting DOWN, a value of 1000 means 2^48 - 1000 counts have
  // passed. The largest product is about 3.6e18 and still fits a signed 64-bit value.
  const Case cases[] = {
      {"UP", 0, 1000, 1000LL * 12800},
      {"UP", 1, 5, ((1LL << 32) + 5) * 12800},
      {"DOWN", 0, 1000, ((1LL << 48) - 1000) * 12800},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(Run(std::string("FDX.TIMESTAMP ") + k.mode), "");
    ASSERT_EQ(Run("FDX.TIMESTAMP RATE 1000000."), "");
    ASSERT_EQ(Run("FDX.SIZE 4."), "");
    ASSERT_EQ(Run("FDX.ARM"), "");
    Feed(Plain(0x14, k.high, k.low, 0x100, 0));
    ASSERT_EQ(Run("FDX.OFF"), "");
    ASSERT_EQ(FDX_TraceState(), 1);
    EXPECT_EQ(Record(-1).timestamp, k.time) << k.mode << " " << k.low;
  }
  // A period: 1 us per count is the same rate.
  ASSERT_EQ(Run("FDX.TIMESTAMP RATE 1us"), "");
  // A period of zero has no rate, so the command must answer an error.
  EXPECT_EQ(Run("FDX.TIMESTAMP RATE 0s"), "##cbf_serror");
}

TEST_F(FdxTraceTest, APacketOfTheWrongLengthDisablesTheMethod) {
  ASSERT_EQ(Run("FDX.SIZE 4."), "");
  ASSERT_EQ(Run("FDX.ARM"), "");
  // Clears any older message, so that the key checked below comes from this packet.
  WIN_ClearMessageLine();
  // One byte short of the 15 that an uncompressed packet has.
  Feed(std::vector<std::uint8_t>(14, 1));
  EXPECT_EQ(FDX_MethodState(), 4);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#emu_fdxformf");
}

// The target's packets arrive through the trace channel's structure.
TEST_F(FdxTraceTest, PacketsOfTheTargetBecomeRecords) {
  ASSERT_EQ(Run("FDX.SIZE 16."), "");
  ASSERT_EQ(Run("FDX.ARM"), "");
  std::vector<std::uint8_t> area;
  for (std::uint32_t i = 0; i < 3; ++i) {
    // In target memory each packet follows its length byte, and a length of 0 ends the list. Three
    // packets take 3 * 16 + 1 = 49 bytes.
    area.push_back(15);
    const auto p = Plain(0x24, 0, i, 0x5000 + 4 * i, i);
    area.insert(area.end(), p.begin(), p.end());
  }
  area.push_back(0);
  // The packets start 32 bytes into the channel area, behind the channel's own structure.
  SIMUL_WriteBlock(area.data(), 0, kBase + 32, static_cast<std::uint32_t>(area.size()), 1);
  // Stands in for the idle loop, which here fetches the packets from target memory instead of
  // Feed.
  FDX_IdleHandler(1);
  ASSERT_EQ(Run("FDX.OFF"), "");
  ASSERT_EQ(FDX_TraceState(), 1);
  EXPECT_EQ(FDX_Source().First(), -3);
  EXPECT_EQ(Record(-1).address, 0x5008u);
}

TEST_F(FdxTraceTest, SavedRecordsLoadAgainPackedOrNot) {
  Recorded("FIFO", 8, 3);
  struct Case {
    const char* option;
  };
  for (const Case& k : {Case{""}, Case{" /PACK"}}) {
    const std::string path = dir_ / (std::string("t") + (k.option[0] ? "p" : "") + ".ad");
    ASSERT_EQ(Run("FDX.SAVE " + path + k.option), "") << k.option;
    const std::string bytes = Contents(path);
    if (!k.option[0]) {
      // A header of 64 bytes and three records of 32 make 160 bytes. The packed file stores that
      // same unpacked size after its four-byte mark.
      EXPECT_EQ(bytes.size(), 64u + 3 * 32);
      EXPECT_EQ(bytes.substr(0, 16), "korvane fdx data");
    } else {
      ASSERT_GE(bytes.size(), 8u);
      // The length is given because the mark contains a zero byte, at which a plain C string would
      // end.
      EXPECT_EQ(bytes.substr(0, 4), std::string("KVN\0", 4));
      EXPECT_EQ(LoadU32LE(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), 160u);
    }
    ASSERT_EQ(Run("FDX.LOAD " + path), "") << k.option;
    const TraceObject& o = FDX_LoadObject();
    EXPECT_EQ(o.Last(), -1) << k.option;
    EXPECT_EQ(o.First(), o.Last() - 2) << k.option;
    TraceObject copy = FDX_LoadObject();
    EXPECT_EQ(copy.firstCell, &copy.own.first);  // a copy keeps its own cells
    TraceRecord r;
    // Records 1 to 3 are numbered -3 to -1, so -2 is the one with address 2.
    ASSERT_EQ(FDX_LoadObject().readFn(&FDX_LoadObject(), -2, &r, kTraceReadAll), 0);
    EXPECT_EQ(r.address, 2u);
    EXPECT_EQ(r.formatByte78, 0x24);
    EXPECT_EQ(r.objectFlags, 135u);
    EXPECT_EQ(FDX_MethodState() & 0x10, 0x10);
    (void)copy;
    // The next pass saves again and expects the same 160 bytes, so the recorded trace has to
    // survive the load and unload of a file.
    ASSERT_EQ(Run("FDX.OFF"), "");  // unloads
    EXPECT_EQ(FDX_MethodState() & 0x10, 0);
  }
}

// Files that are not FDX data files, or whose header does not fit them,
// answer "#ana_invmagic" before their records are read.
TEST_F(FdxTraceTest, LoadRefusesOtherFilesAndForgedCounts) {
  Recorded("FIFO", 8, 3);
  const std::string exported = dir_ / "e.ad";
  ASSERT_EQ(Run("FDX.EXPORT " + exported), "");
  // An export shares its first 12 characters with a saved file, so the whole mark has to be
  // compared to tell them apart.
  EXPECT_EQ(Contents(exported).substr(0, 23), "korvane fdx export data");
  EXPECT_EQ(Run("FDX.LOAD " + exported), "#ana_invmagic");

  const std::string saved = dir_ / "s.ad";
  ASSERT_EQ(Run("FDX.SAVE " + saved), "");
  const std::string good = Contents(saved);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  };
  // Offset 40 holds the record size and 44 the count. Four records need 192 bytes, but the file
  // has 160. For 0x7FFFFFFF records a 32-bit sum would wrap to 32 and seem to fit. Three records
  // of 16 bytes do fit, so that size has to be refused for itself.
  const Case cases[] = {
      {"a record count beyond the file", 44, 4},
      {"a huge record count", 44, 0x7FFFFFFF},
      {"a record size of 16", 40, 16},
  };
  for (const Case& k : cases) {
    std::string bad = good;
    StoreU32LE(reinterpret_cast<std::uint8_t*>(bad.data()) + k.at, k.value);
    const std::string path = dir_ / "bad.ad";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // command opens it.
    std::ofstream(path, std::ios::binary) << bad;
    EXPECT_EQ(Run("FDX.FILE " + path), "#ana_invmagic") << k.what;
  }
  // The mark is intact, but the file ends inside the 64-byte header.
  std::ofstream(dir_ / "short.ad", std::ios::binary) << good.substr(0, 40);
  EXPECT_EQ(Run("FDX.FILE " + dir_ / "short.ad"), "#ana_invmagic");

  // A refused file leaves the file loaded, and the one opened, as they were.
  ASSERT_EQ(Run("FDX.LOAD " + saved), "");
  ASSERT_EQ(Run("FDX.FILE " + saved), "");
  for (const Case& k : cases) {
    std::string bad = good;
    StoreU32LE(reinterpret_cast<std::uint8_t*>(bad.data()) + k.at, k.value);
    std::ofstream(dir_ / "bad.ad", std::ios::binary) << bad;
    // LOAD and FILE fill separate objects; after each refused command both must still hold their
    // three records.
    for (const char* command : {"FDX.LOAD ", "FDX.FILE "}) {
      EXPECT_EQ(Run(command + dir_ / "bad.ad"), "#ana_invmagic") << command << k.what;
      EXPECT_EQ(FDX_MethodState() & 0x10, 0x10) << command << k.what;
      for (const TraceObject* o : {&FDX_LoadObject(), &FDX_FileObject()}) {
        EXPECT_NE(o->File(), nullptr) << command << k.what;
        EXPECT_EQ(o->Last() - o->First() + 1, 3) << command << k.what;
      }
    }
  }
}

TEST_F(FdxTraceTest, StoreWritesTheSettingsBack) {
  ASSERT_EQ(Run("FDX.SIZE 100."), "");
  ASSERT_EQ(Run("FDX.MODE STACK"), "");
  ASSERT_EQ(Run("FDX.AUTOINIT ON"), "");
  ASSERT_EQ(Run("FDX.TIMESTAMP DOWN"), "");
  ASSERT_EQ(Run("FDX.TIMESTAMP RATE 5000."), "");
  const std::string path = dir_ / "s.cmm";
  ASSERT_EQ(Run("STOre " + path + " ND FDX"), "");
  const std::string text = Contents(path);
  // AUTOARM ON and SELFARM OFF were not set above, so they show that defaults are written too.
  for (const char* line : {"FDX.RESET", "FDX.AUTOARM ON", "FDX.AUTOINIT ON", "FDX.SELFARM OFF", "FDX.MODE STACK",
                           "FDX.SIZE 100.", "FDX.TRACECHANNEL SD:0x10000", "FDX.TIMESTAMP DOWN",
                           "FDX.TIMESTAMP RATE 5000."})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The lines restore the settings.
  ASSERT_EQ(Run("FDX.RESET"), "");
  ASSERT_EQ(Run("DO " + path), "");
  // DO only starts the script; the steps run it, and the limit keeps a script that never ends from
  // hanging the test.
  for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) SYS_RunStep();
  const std::string again = dir_ / "t.cmm";
  ASSERT_EQ(Run("STOre " + again + " ND FDX"), "");
  // Comparing the whole text also covers stored settings that are not in the list above.
  EXPECT_EQ(Contents(again), text);
}

// "FDX" alone opens the state window of the method: it shows the settings
// and its elements run the method's commands.
TEST_F(FdxTraceTest, TheStateWindowShowsTheSettingsAndRunsTheCommands) {
  ASSERT_EQ(Run("FDX.SIZE 16."), "");
  ASSERT_EQ(Run("FDX.ARM"), "");
  ASSERT_EQ(Run("FDX"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  std::string text;
  // Rows are bufferWidth cells apart even where fewer are visible, and the low byte of a cell is
  // its character. The line break after each row keeps a label from matching across two rows.
  for (int y = 0; y < w->bufferHeight - w->bufferTop; ++y) {
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      text += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    text += '\n';
  }
  for (const char* shown : {"TimeStamp", "Fifo", "Stack", "Compress", "BUFFERE", "16.", "SD:0x10000", "AutoArm",
                            "DISable", "Arm"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  ExpectControlsApart(w->geometry.elements, 1, 80, "the state window");
  // The commands of the elements follow the settings.
  struct Case {
    const char* label;
    std::string command;
  };
  // Compress is off and AutoArm is on by default, so each element offers the opposite.
  const Case cases[] = {{"Compress", "FDX.M.C ON"}, {"AutoArm", "FDX.AA OFF"}, {"Stack", "FDX.M.S"},
                        {"OFF", "FDX.TS.OFF"}};
  for (const Case& k : cases) {
    const ElementEntry* found = nullptr;
    // An entry whose enable is 0 ends the table. The first element with the label is taken, so
    // "OFF" has to reach the timestamp's element first.
    for (const ElementEntry* e = w->geometry.elements; e->enable; ++e)
      if (e->entry && std::string(WIN_ElementLabel(*e)) == k.label) {
        found = e;
        break;
      }
    ASSERT_NE(found, nullptr) << k.label;
    bool run = false;
    EXPECT_EQ(WIN_BuildElementCommand(*found, "", &run), k.command) << k.label;
  }
}

}  // namespace
