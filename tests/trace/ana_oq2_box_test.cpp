// The OQ2 trace unit end to end against the emulated unit of the loopback
// box (no OQ2 hardware exists here: every check is against the emulator,
// written from the unit's message and block formats alone): the packer of
// the emulator and the host's unpacking agree; the unit holds the bus
// cycles of the array program of tests/trace/fixtures/simrec/ as QEMU
// executed it, and the host reads them back record by record over the
// real link, by message or in WARP clusters on the stream channel, packed
// or unpacked, also when stream packets are lost on the way; the printed
// trace list shows the instructions QEMU executed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/area.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/list_rows.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"
#include "trace/display/listwin.h"
#include "trace/stat/coverage.h"
#include "trace/stat/statstatus.h"
#include "tests/support/message_line.h"
#include "window/winout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kSimrec = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/simrec/";
constexpr std::uint32_t kStwOpcode = 0x15;  // the I-type opcode of "stw"
constexpr std::uint32_t kValues = 0x10001000;  // where the writes of the stores go
constexpr std::uint32_t kCodeBase = 0x10000000;

// The bus cycles of the array program, run `runs` times one after the
// other: the fetch of each instruction QEMU executed with its opcode word
// (200 ns apart) and after each store the write of its number; times in
// units of 1/12.8 ns.
std::vector<AnalyzerCycle> ArrayCycles(int runs) {
  const std::vector<AnalyzerCycle> fetches =
      ANAEMU_FetchCycles(kSimrec + "array.elf", kSimrec + "array_pcs.txt", 0, 2560);
  std::vector<AnalyzerCycle> cycles;
  std::int64_t time = 1280 * 1000;
  std::uint32_t stores = 0;
  for (int run = 0; run < runs; ++run) {
    for (AnalyzerCycle f : fetches) {
      f.time = time;
      time += 2560;
      cycles.push_back(f);
      if ((f.data & 0x3F) != kStwOpcode) continue;
      AnalyzerCycle w;
      w.kind = AnalyzerCycle::Kind::Write;
      w.address = kValues + 4 * (stores % 64);
      w.data = stores++;
      w.time = time;
      time += 1280;
      cycles.push_back(w);
    }
  }
  return cycles;
}

Bytes SampleBytes(const std::vector<Oq2Sample>& samples) {
  Bytes out;
  for (const Oq2Sample& s : samples) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// The packer of the emulated unit and the host's unpacking agree on
// blocks of every kind of step: table hits and misses, the three D forms,
// time words that change within a block, and blocks of one sample again
// and again or of zero samples (the tail of a recording).
TEST(Oq2Packing, EmulatedBlocksUnpackToTheirSamples) {
  std::vector<std::pair<const char*, std::vector<Oq2Sample>>> cases;
  const std::vector<AnalyzerCycle> program = ArrayCycles(1);
  ASSERT_GT(program.size(), 512u);
  cases.push_back({"the array program", ANAEMU_Oq2Samples({program.begin(), program.begin() + 512}, 1)});
  cases.push_back({"at 5 ns resolution", ANAEMU_Oq2Samples({program.end() - 512, program.end()}, 2)});
  {
    std::vector<Oq2Sample> noisy(512);
    std::uint32_t x = 12345;
    const auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (std::size_t k = 0; k < noisy.size(); ++k) {
      Oq2Sample& s = noisy[k];
      for (int i = 0; i < 12; ++i) s[static_cast<std::size_t>(i)] = (next() >> 16) % 3 == 0 ? static_cast<std::uint8_t>(next() >> 20) : 0;
      // Each third sample jumps in time (all of D or T), the others step.
      StoreU32LE(&s[13], k % 3 == 0 ? next() : static_cast<std::uint32_t>(k * 0x100));
      s[17] = static_cast<std::uint8_t>(k / 50);
      s[19] = k % 97 == 0 ? 0x80 : 0;
    }
    cases.push_back({"random words, D forms and time words", noisy});
  }
  cases.push_back({"one sample again and again", std::vector<Oq2Sample>(512, ANAEMU_Oq2Sample(program[3], 1))});
  cases.push_back({"zero samples", std::vector<Oq2Sample>(512, Oq2Sample{})});
  for (const auto& [what, samples] : cases) {
    const Bytes packed = ANAEMU_PackOq2Block(samples.data(), samples.size());
    Bytes out(kOq2BlockBytes, 0xEE);
    ASSERT_EQ(ANA_UnpackOq2Block(packed.data(), packed.size(), out.data(), kOq2BlockRecords), kOq2BlockRecords) << what;
    EXPECT_EQ(out, SampleBytes(samples)) << what;
  }
}

class Oq2BoxTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    datagramMs_ = DRV_LinkTimeouts().datagramMs;
    cycles_ = ArrayCycles(100);
    {
      auto lock = box_.Lock();
      AnalyzerEmulator::TraceUnit& t = box_.analyzer.trace;
      t.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
      t.samples = ANAEMU_Oq2Samples(cycles_, 1);
      t.depth = 0x40000;
      t.count = static_cast<std::uint32_t>(cycles_.size());
    }
    // The host as the detection leaves it for an Ombrelquin unit at 10 ns.
    EMU_SelectMessageEntry(0x20 | kAnaFlagOmbrelquin);
    ANA_DetectModules();
    ASSERT_TRUE(ANA_Hardware().ombrelquin);
    ANA_StartAnalyzer();
    ANA_Oq2().depth = 0x40000;
    ANA_Oq2().resolution = Oq2Resolution::Ns10;
    ANA_Control().recordsPerSample = 1;
    ANA_Source().readFn = &ANA_Oq2RawRead;
    const auto n = static_cast<std::int32_t>(cycles_.size());
    ANA_Analyzer().first = -n;
    ANA_Analyzer().last = -1;
  }
  void TearDown() override {
    ANA_ResetOq2Cache();
    DRV_LinkTimeouts().datagramMs = datagramMs_;
    EMU_SelectMessageEntry(0);
    BoxEmulatorTest::TearDown();
  }
  // Streaming with clusters of that many blocks (0: blocks by message) and
  // the compression mode, the cache empty.
  static void Mode(int warpBlocks, int compression) {
    ANA_ResetOq2Cache();
    ANA_Control().warpBlocks = warpBlocks;
    ANA_Control().compressionMode = compression;
    ANA_AllocOq2Buffers();
  }
  // Every record in order against the cycles; the first difference.
  std::string Compare() const {
    const auto n = static_cast<std::int32_t>(cycles_.size());
    for (std::int32_t i = 0; i < n; ++i) {
      const AnalyzerCycle& c = cycles_[static_cast<std::size_t>(i)];
      TraceRecord r{};
      ANA_Source().readFn(&ANA_Source(), i - n, &r, kTraceReadAll);
      const bool fetch = c.kind == AnalyzerCycle::Kind::Fetch;
      if (r.address != c.address || LoadU32LE(r.data) != c.data || (r.flags == 2) != fetch || r.timestamp != c.time)
        return "record " + std::to_string(i - n) + ": address " + std::to_string(r.address) + " data " +
               std::to_string(LoadU32LE(r.data)) + " flags " + std::to_string(r.flags) + " time " +
               std::to_string(r.timestamp) + ", cycle " + std::to_string(c.address) + " " + std::to_string(c.data) +
               " " + std::to_string(c.time);
    }
    return "";
  }
  int StreamPackets() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.streamPackets;
  }
  std::size_t BlockReads() {
    auto lock = box_.Lock();
    return box_.analyzer.Count(80, AnalyzerEmulator::kTraceUnit);
  }
  // Tests that lose packets wait less for each: a lost packet ends its
  // poll after 100 ms (the others keep the link's own timeout, so that a
  // slow machine makes no poll fail).
  static void ShortPolls() { DRV_LinkTimeouts().datagramMs = 100; }
  std::vector<AnalyzerCycle> cycles_;
  int datagramMs_ = 0;
};

// Blocks by message and in WARP clusters, packed and unpacked: the same
// records, the instructions and writes of the log with their times.
TEST_F(Oq2BoxTest, TheArrayProgramReadsBackInEveryReadMode) {
  const std::size_t blocks = (cycles_.size() + 511) / 512;
  ASSERT_GT(blocks, 100u);  // more than a few clusters, fewer than the ring's slots
  struct Case {
    const char* what;
    int warpBlocks, compression;
    bool streamed;
  };
  const Case cases[] = {
      {"packed blocks by message", 0, 2, false},
      {"unpacked blocks by message", 0, 0, false},
      {"packed WARP clusters of 16", 16, 2, true},
      {"unpacked WARP clusters of 4", 4, 0, true},
  };
  for (const Case& c : cases) {
    Mode(c.warpBlocks, c.compression);
    const int packetsBefore = StreamPackets();
    const std::size_t readsBefore = BlockReads();
    EXPECT_EQ(Compare(), "") << c.what;
    const std::size_t reads = BlockReads() - readsBefore;
    const int packets = StreamPackets() - packetsBefore;
    if (c.streamed) {
      // Each block once on the stream, one request per cluster.
      EXPECT_EQ(static_cast<std::size_t>(packets), (blocks + c.warpBlocks - 1) / c.warpBlocks * c.warpBlocks) << c.what;
      EXPECT_EQ(reads, (blocks + c.warpBlocks - 1) / c.warpBlocks) << c.what;
    } else {
      EXPECT_EQ(packets, 0) << c.what;
      EXPECT_EQ(reads, blocks) << c.what;
    }
    EXPECT_EQ(ANA_Control().warpBlocks, c.warpBlocks) << c.what;
    // Read again, the blocks come from the cache.
    EXPECT_EQ(Compare(), "") << c.what;
    EXPECT_EQ(BlockReads() - readsBefore, reads) << c.what;
  }
}

// Lost stream packets: the blocks are requested again and the records
// stay the same.  The failed polls add up over the reads: ten keep the
// WARP block count, the eleventh (with fewer than 1100 successful waits)
// halves it, 16 to 8 with the cluster size; losses that never stop halve
// it down to 0, and the blocks come by message then.
TEST_F(Oq2BoxTest, LostStreamPacketsLeaveTheRecordsUnchanged) {
  ShortPolls();
  struct Step {
    const char* what;
    int answersLosingTheirFirst, dropEvery;
    int warpAfter;
  };
  const Step steps[] = {
      {"ten answers lose a packet", 10, 0, 16},
      {"one more", 1, 0, 8},
      {"every third packet lost", 0, 3, 0},
  };
  ANA_Control().warpBlocks = 16;
  for (const Step& c : steps) {
    const int warp = ANA_Control().warpBlocks;
    ANA_ResetOq2Cache();
    ANA_Control().warpBlocks = warp;
    ANA_AllocOq2Buffers();
    std::size_t requests = 0;
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.dropFirstPackets = c.answersLosingTheirFirst;
      box_.analyzer.trace.dropEveryStreamPacket = c.dropEvery;
      box_.analyzer.trace.lostPackets = 0;
      requests = box_.analyzer.Count(80);
    }
    EXPECT_EQ(Compare(), "") << c.what;
    EXPECT_EQ(ANA_Control().warpBlocks, c.warpAfter) << c.what;
    if (c.warpAfter) {
      EXPECT_EQ(ANA_Hardware().clusterSize, c.warpAfter) << c.what;
    }
    auto lock = box_.Lock();
    EXPECT_EQ(box_.analyzer.trace.dropFirstPackets, 0) << c.what;
    EXPECT_GE(box_.analyzer.trace.lostPackets, c.answersLosingTheirFirst + (c.dropEvery ? 11 : 0)) << c.what;
    // Each loss asked for its cluster again (of the halved size when it
    // halved the count).
    if (!c.dropEvery) {
      const std::size_t span = std::size_t{512} * static_cast<std::size_t>(c.warpAfter);
      EXPECT_EQ(box_.analyzer.Count(80) - requests,
                (cycles_.size() + span - 1) / span + static_cast<std::size_t>(c.answersLosingTheirFirst))
          << c.what;
    }
    box_.analyzer.trace.dropEveryStreamPacket = 0;
  }
}

// The trace list as the user prints it after the system came up with the
// program in the target's memory: every record of the recording once, in
// order, and under each fetch the instruction QEMU executed there, as the
// reference disassembler reads it.  Blocks by message, WARP clusters with
// lost packets and blocks of compression mode 0 ("DIAG 0x1120 0") give
// the same list.
TEST_F(Oq2BoxTest, TheTraceListShowsTheInstructionsOfTheLog) {
  {
    std::ifstream file(kSimrec + "array.elf", std::ios::binary);
    const Bytes elf((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto lock = box_.Lock();
    box_.controller.running = 0;
    box_.controller.targetBase = kCodeBase;
    box_.controller.target.assign(0x10000, 0);
    for (std::uint32_t a = 0; a < 0x10000; a += 4) {
      std::uint32_t word = 0;
      if (ANAEMU_ElfWord(elf, kCodeBase + a, &word)) StoreU32LE(&box_.controller.target[a], word);
    }
  }
  TRACE_RegisterListCommands();
  ASSERT_EQ(simtest::Run("SYStem.Up"), "");
  ASSERT_TRUE(ANA_Hardware().ombrelquin);
  ANA_Oq2().depth = 0x40000;
  ANA_Oq2().resolution = Oq2Resolution::Ns10;
  // The recording as the stop finds it: the unit's count in Fifo mode.
  ANA_Analyzer().mode = 0;
  ANA_Control().stale = true;
  Mode(0, 2);
  ASSERT_EQ(ANA_Source().stateFn(&ANA_Source(), nullptr), 1);
  const auto n = static_cast<std::int32_t>(cycles_.size());
  ASSERT_EQ(ANA_Source().First(), -n);
  ASSERT_EQ(ANA_Source().Last(), -1);

  std::vector<std::uint32_t> pcs;
  for (const AnalyzerCycle& c : cycles_)
    if (c.kind == AnalyzerCycle::Kind::Fetch) pcs.push_back(c.address);
  std::map<std::uint32_t, nioslst::RefLine> code;
  for (const nioslst::RefLine& l : nioslst::ReadListing(kSimrec + "array_dis.txt")) code[l.address] = l;

  struct Case {
    const char* what;
    int warpBlocks;
    const char* command;  // run before the list ("": none)
    int dropEvery;
  };
  const Case cases[] = {
      {"packed blocks by message", 0, "", 0},
      {"WARP clusters of 16, every seventh packet lost", 16, "", 7},
      {"unpacked blocks by message", 0, "DIAG 0x1120 0", 0},
  };
  std::vector<std::string> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mode(c.warpBlocks, 2);
    if (*c.command) {
      ASSERT_EQ(simtest::Run(c.command), "");
    }
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.dropEveryStreamPacket = c.dropEvery;
    }
    if (c.dropEvery) ShortPolls();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    FILE_UpdateCurrentDir();
    const std::string error = simtest::Run("WinPrint.Trace.List List.Asm DEFault");
    EXPECT_EQ(chdir(here), 0);
    FILE_UpdateCurrentDir();
    ASSERT_EQ(error, "");
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.dropEveryStreamPacket = 0;
    }
    std::ifstream in(std::string(dir_.path()) + "/kvn.lst");
    std::vector<std::string> list;
    for (std::string line; std::getline(in, line);) list.push_back(line);
    for (std::size_t i = 1; i < list.size(); ++i)
      if (list[i].find("record*") != std::string::npos) {
        list.resize(i);  // the columns beyond the print width follow in a second pass
        break;
      }
    std::vector<std::int32_t> records;
    std::size_t instructions = 0;
    for (const listrows::Row& row : listrows::ParseAll(list)) {
      if (row.kind == listrows::Kind::Record) records.push_back(row.number);
      if (row.kind != listrows::Kind::Instruction) continue;
      ASSERT_LT(instructions, pcs.size()) << "more instructions than QEMU executed";
      const std::uint32_t pc = pcs[instructions++];
      ASSERT_EQ(code.count(pc), 1u) << std::hex << pc;
      ASSERT_EQ(listrows::CompareInstruction(code[pc], row.text), "")
          << "instruction " << instructions - 1 << " at " << std::hex << pc << ": " << row.text;
    }
    EXPECT_EQ(instructions, pcs.size());
    ASSERT_EQ(records.size(), cycles_.size());
    for (std::int32_t k = 0; k < n; ++k) ASSERT_EQ(records[static_cast<std::size_t>(k)], k - n);
    if (c.dropEvery) {
      EXPECT_LT(ANA_Control().warpBlocks, 16);  // the losses halved it
    }
    if (first.empty())
      first = list;
    else
      EXPECT_EQ(list, first);
  }
  EXPECT_EQ(ANA_Control().compressionMode, 0);
}

// The stream read while the unit records: the data comes in WARP passes;
// a lost packet, or one that names a block beyond the 32 buffers or
// carries more than a buffer holds, asks for the blocks of the pass still
// missing again, with fewer blocks per pass (three quarters), and the
// diagnostic area says so.
TEST_F(Oq2BoxTest, AWarpStreamReadAsksForLostBlocksAgain) {
  ShortPolls();
  struct Case {
    const char* what;
    int lostAnswers, badIndex, overlong;
    int warpAfter;
    // The masks asked for again: every block of the pass (the last one,
    // which tells the burst's end, never came).
    std::vector<std::uint32_t> repeats;
  };
  const Case cases[] = {
      {"every packet comes", 0, 0, 0, 8, {}},
      {"the first packet of the burst is lost", 1, 0, 0, 6, {0xFF}},
      {"the first packet names block 40", 0, 1, 0, 6, {0xFF}},
      {"the first packet is longer than a buffer", 0, 0, 1, 6, {0xFF}},
  };
  const std::string line = "OQ2: WARP block receive error! retrying with max warp blocks = 6";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data(100000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.streamData = data;
      box_.analyzer.trace.burstRepeats.clear();
      box_.analyzer.trace.dropFirstPackets = c.lostAnswers;
      box_.analyzer.trace.badIndexPackets = c.badIndex;
      box_.analyzer.trace.overlongPackets = c.overlong;
    }
    ANA_Control().warpBlocks = 16;
    ANA_Oq2().streamWarpBlocks = 8;
    // The lines of the diagnostic output area that say so.
    const auto shown = [&line] {
      std::size_t k = 0;
      for (std::size_t i = 0; i < AREA_LineCount(DIAG_OutputArea()); ++i)
        if (AREA_LineText(DIAG_OutputArea(), i).find(line) != std::string::npos) ++k;
      return k;
    };
    const std::size_t before = shown();
    EXPECT_TRUE(ANA_ReadStream());
    EXPECT_EQ(ANA_Oq2().streamWarpBlocks, c.warpAfter);
    EXPECT_EQ(shown() - before, c.repeats.size());
    auto lock = box_.Lock();
    EXPECT_TRUE(box_.analyzer.trace.streamData.empty());  // all of it taken in one read
    EXPECT_EQ(box_.analyzer.trace.burstRepeats, c.repeats);
    EXPECT_EQ(box_.analyzer.trace.dropFirstPackets + box_.analyzer.trace.badIndexPackets +
                  box_.analyzer.trace.overlongPackets,
              0);
  }
}

// A stream read whose reply tells that the unit's stream FIFO overflowed:
// the analyzer's trace object counts the overflows, the statistic state
// field shows "  FIFOFULL  ", and a collection over the records ends with
// the warning "!!Fifofulls" (there are no flow errors).  A new recording
// (Analyzer.Init) forgets them.
TEST_F(Oq2BoxTest, StreamOverflowsCountAsFifoFulls) {
  Mode(0, 2);
  ANA_RecordsChanged(&ANA_Source());
  EXPECT_EQ(TRACE_ErrorFigures(&ANA_Source()).fifoFullCount, 0u);
  for (std::uint32_t overflows : {2u, 0u, 1u}) {
    auto lock = box_.Lock();
    box_.analyzer.trace.streamData = Bytes(64, 0x5A);
    box_.analyzer.trace.streamOverflows = overflows;
    lock.unlock();
    EXPECT_TRUE(ANA_ReadStream());
  }
  EXPECT_EQ(TRACE_ErrorFigures(&ANA_Source()).fifoFullCount, 3u);
  // New records of the same recording keep them.
  ANA_RecordsChanged(&ANA_Source());
  EXPECT_EQ(TRACE_ErrorFigures(&ANA_Source()).fifoFullCount, 3u);
  char field[13] = {};
  WIN_OutputToBuffer(field, 12);
  STAT_DrawObjectState(&ANA_Source(), false, 0);
  EXPECT_STREQ(field, "  FIFOFULL  ");
  WIN_ClearMessageLine();
  COV_AddFromTrace(&ANA_Source(), CoverageOptions{});
  EXPECT_NE(msgline::Text().find("Fifofulls"), std::string::npos) << msgline::Text();
  EXPECT_EQ(msgline::Text().find("Flowerrors"), std::string::npos) << msgline::Text();
  ANA_Init();
  EXPECT_EQ(TRACE_ErrorFigures(&ANA_Source()).fifoFullCount, 0u);
}

}  // namespace
