// The analyzer hardware end to end, with the real program headless against
// the loopback box emulator (tests/support/box_emulator.h) whose module bus
// carries an emulated Glandover trace module (no analyzer hardware exists
// here: every check is against the emulator, written from the message
// tables alone).  The emulated trace RAM holds the bus cycles of the array
// program of tests/trace/fixtures/simrec/ as QEMU executed it: a fetch with
// its opcode word for every PC of array_pcs.txt, and after each store the
// write of the index into "values".  The start-up detects the module and
// shows the preprocessor's line in the hardware list; Analyzer.Arm, Go and
// Break record, and the trace list prints the executed instructions with
// the emulator's times.  On the built-in simulator Arm, Go and Break drive
// its recording; without an analyzer nothing reaches one.  The counter
// diagnostic (DIAG 0x1100) shows the counter of every read: the one the
// emulated module served, or the simulator's write index.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/link.h"
#include "tests/cpu/nios_listing.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/support/text_lines.h"
#include "tests/trace_display/list_reference.h"
#include "tests/trace_display/list_rows.h"

namespace {

const std::string kSimrec = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/simrec/";
constexpr std::uint32_t kCodeBase = 0x10000000;

// The value of a symbol of a little-endian ELF32 file, 0 when it has none.
std::uint32_t ElfSymbol(const std::string& elf, const std::string& name) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(elf.data());
  const std::size_t size = elf.size();
  if (size < 52 || std::memcmp(b, "\x7f" "ELF", 4) != 0) return 0;
  const std::uint32_t shoff = LoadU32LE(b + 32);
  const std::uint16_t shentsize = LoadU16LE(b + 46), shnum = LoadU16LE(b + 48);
  const auto section = [&](std::uint32_t i) -> const std::uint8_t* {
    const std::uint64_t at = shoff + std::uint64_t{i} * shentsize;
    return shentsize >= 40 && i < shnum && at + 40 <= size ? b + at : nullptr;
  };
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::uint8_t* s = section(i);
    if (!s || LoadU32LE(s + 4) != 2) continue;  // the symbol table
    const std::uint8_t* strtab = section(LoadU32LE(s + 24));
    if (!strtab) return 0;
    const std::uint32_t strings = LoadU32LE(strtab + 16), stringsSize = LoadU32LE(strtab + 20);
    const std::uint32_t offset = LoadU32LE(s + 16), bytes = LoadU32LE(s + 20);
    for (std::uint64_t at = offset; at + 16 <= std::uint64_t{offset} + bytes && at + 16 <= size; at += 16) {
      const std::uint32_t n = LoadU32LE(b + at);
      if (n >= stringsSize || std::uint64_t{strings} + n >= size) continue;
      const char* text = reinterpret_cast<const char*>(b + strings + n);
      if (name == std::string(text, strnlen(text, size - strings - n))) return LoadU32LE(b + at + 4);
    }
  }
  return 0;
}

constexpr std::uint32_t kStwOpcode = 0x15;  // the I-type opcode of "stw" (bits 0-5)

// The bus cycles of the array program as the Glandover module records them
// (times in units of 1/12.8 ns, multiples of the module's sample period):
// the fetch of each instruction QEMU executed, two periods apart, with its
// opcode word from the ELF file, and one period after the fetch of the n-th
// store its write of n to values[n] ("values" from the symbol table).
std::vector<AnalyzerCycle> ArrayCycles(std::int64_t period) {
  const std::vector<AnalyzerCycle> fetches =
      ANAEMU_FetchCycles(kSimrec + "array.elf", kSimrec + "array_pcs.txt", 1000 * period, 2 * period);
  const std::uint32_t values = ElfSymbol(listref::ReadFile(kSimrec + "array.elf"), "values");
  std::vector<AnalyzerCycle> cycles;
  std::uint32_t stores = 0;
  for (const AnalyzerCycle& f : fetches) {
    cycles.push_back(f);
    if ((f.data & 0x3F) != kStwOpcode) continue;
    AnalyzerCycle w;
    w.kind = AnalyzerCycle::Kind::Write;
    w.address = values + 4 * stores;
    w.data = stores++;
    w.time = f.time + period;
    cycles.push_back(w);
  }
  return cycles;
}

class AnalyzerHwProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    runEnv_ = {{"KVNSYSFCC", dir_}};  // the box's firmware file
    ASSERT_TRUE(box_.Start());
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100})));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    auto lock = box_.Lock();
    box_.controller.running = 0;
    // The program's memory, where Data.LOAD puts it and the list reads it.
    box_.controller.targetBase = kCodeBase;
    box_.controller.target.assign(0x10000, 0);
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  progtest::RunResult RunScript(const std::string& script) {
    Write("t.cmm", "ON ERROR GOTO failed\n" + script + "QUIT 0\nfailed:\nQUIT 4\n");
    return Run("t.cmm");
  }
  LinkBoxEmulator box_;
};

// The script lines that write the records of the range first..last to
// #1, one a line: number, address, data and time.
std::string RecordLines(const std::string& first, const std::string& last) {
  return "&n=" + first + "\n"
         "WHILE &n<=" + last + "\n"
         "(\n"
         "  WRITE #1 FORMAT.DECIMAL(0.,&n) \" \" A.RECORD.OFFSET(&n) \" \" FORMAT.HEX(8.,A.RECORD.DATA(&n)) \" \" A.RECORD.TIME(&n)\n"
         "  &n=&n+1.\n"
         ")\n";
}

// A record line as RecordLines writes it for a cycle (its time, a whole
// number of nanoseconds, in seconds).
std::string RecordLine(std::int32_t record, const AnalyzerCycle& c) {
  const long long ns = c.time * 10 / 128;
  char line[96];
  std::snprintf(line, sizeof line, "%d %08X %08X %lld.%09llds", record, c.address, c.data, ns / 1000000000,
                ns % 1000000000);
  return line;
}

// The array program recorded by a Glandover module 21: Analyzer.Arm, Go
// and Break in Fifo mode number the records -n .. -1; their addresses,
// data and times are the emulator's cycles, and the trace list shows the
// instructions QEMU executed, in order, as the reference disassembler
// reads them.  Stack mode numbers the same recording 1 .. n; a recording
// that the trigger ends numbers its records so that the last one is the
// trigger delay.
TEST_F(AnalyzerHwProgram, TheRecordedArrayProgramListsAsQemuExecutedIt) {
  constexpr std::int32_t kDelay = 100;
  std::vector<AnalyzerCycle> cycles;
  {
    auto lock = box_.Lock();
    box_.boxInfo = box_.analyzer.Fit({21});
    AnalyzerEmulator::Unit& u = box_.analyzer.units.at(0);
    cycles = ArrayCycles(u.Period());
    u.samples = ANAEMU_MakeSamples(cycles, u.Period());
    u.replay = true;  // each recording records the run again
  }
  const std::vector<std::uint32_t> pcs = [] {
    std::vector<std::uint32_t> list;
    for (const std::string& line : testtext::Lines(listref::ReadFile(kSimrec + "array_pcs.txt")))
      if (!line.empty()) list.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
    return list;
  }();
  ASSERT_GT(pcs.size(), 500u);
  ASSERT_EQ(cycles.size(), pcs.size() + 100);
  const auto n = static_cast<std::int32_t>(cycles.size());
  const std::string count = std::to_string(n) + ".";

  // The hardware's trigger ends the third recording, armed with the delay
  // (its samples, with 0x20000000 for a depth above 64K); the script goes on
  // once it did (the stop sees it).
  std::atomic<bool> ended{false};
  std::thread trigger([this, &ended] {
    while (!ended) {
      {
        auto lock = box_.Lock();
        AnalyzerEmulator& a = box_.analyzer;
        bool delaySent = false;
        for (const AnalyzerEmulator::Entry& e : a.log) delaySent = delaySent || (e.code == 21 && (e.p0 & 0xFFFFFF) == kDelay);
        if (delaySent && a.units.at(0).recording) {
          a.Trigger(0);
          Write("triggered", "");
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "Data.LOAD.Elf " + kSimrec + "array.elf\n"
      "Analyzer.Arm\n"
      "Go\n"
      "Break\n"
      "OPEN #1 fifo.txt /Create\n"
      "WRITE #1 A.STATE() \" \" FORMAT.DECIMAL(0.,A.RECORDS())\n" +
      RecordLines("-" + count, "-1.") +
      "CLOSE #1\n"
      "WinPrint.Trace.List List.Asm DEFault\n"
      "Analyzer.Mode Stack\n"
      "Analyzer.Arm\n"
      "Go\n"
      "Break\n"
      "OPEN #1 stack.txt /Create\n"
      "WRITE #1 A.STATE() \" \" FORMAT.DECIMAL(0.,A.RECORDS())\n" +
      RecordLines("0.", "1.") + RecordLines(count, count) +
      "CLOSE #1\n"
      "Analyzer.Mode Fifo\n"
      "Analyzer.TDelay " + std::to_string(kDelay) + ".\n"
      "Analyzer.Arm\n"
      "Go\n"
      "WAIT OS.FILE(triggered) 10.s\n"
      "Break\n"
      "OPEN #1 break.txt /Create\n"
      "WRITE #1 A.STATE() \" \" FORMAT.DECIMAL(0.,A.RECORDS())\n" +
      RecordLines(std::to_string(kDelay + 1 - n) + ".", std::to_string(kDelay + 1 - n) + ".") +
      RecordLines("0.", std::to_string(kDelay + 1) + ".") +
      "CLOSE #1\n");
  ended = true;
  trigger.join();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  {
    // Each Go and Break reached the box.
    auto lock = box_.Lock();
    EXPECT_EQ(box_.controller.starts, 3);
    EXPECT_EQ(box_.controller.breaks, 3);
  }

  // Fifo: -n .. -1, the cycles in order.
  std::vector<std::string> lines = testtext::Lines(Read("fifo.txt"));
  ASSERT_EQ(lines.size(), cycles.size() + 1) << Read("fifo.txt").substr(0, 2000);
  EXPECT_EQ(lines[0], "0 " + std::to_string(n));
  for (std::int32_t k = 0; k < n; ++k)
    ASSERT_EQ(lines[static_cast<std::size_t>(k) + 1], RecordLine(k - n, cycles[static_cast<std::size_t>(k)]));

  // The list: a record row for every record, and below each fetch the
  // instruction QEMU executed there.
  std::map<std::uint32_t, nioslst::RefLine> code;
  for (const nioslst::RefLine& l : nioslst::ReadListing(kSimrec + "array_dis.txt")) code[l.address] = l;
  std::vector<std::int32_t> records;
  std::size_t instructions = 0;
  std::vector<std::string> list = testtext::Lines(Read("kvn.lst"));
  for (std::size_t i = 1; i < list.size(); ++i)
    if (list[i].find("record*") != std::string::npos) {
      list.resize(i);  // the columns beyond the print width follow in a second pass
      break;
    }
  for (const listrows::Row& row : listrows::ParseAll(list)) {
    if (row.kind == listrows::Kind::Record) records.push_back(row.number);
    if (row.kind != listrows::Kind::Instruction) continue;
    ASSERT_LT(instructions, pcs.size()) << "more instructions than QEMU executed";
    const std::uint32_t pc = pcs[instructions++];
    ASSERT_EQ(code.count(pc), 1u) << std::hex << pc;
    const std::string d = listrows::CompareInstruction(code[pc], row.text);
    ASSERT_EQ(d, "") << "instruction " << instructions - 1 << " at " << std::hex << pc << ": " << row.text;
  }
  EXPECT_EQ(instructions, pcs.size()) << Read("kvn.lst").substr(0, 3000);
  ASSERT_EQ(records.size(), cycles.size());
  for (std::int32_t k = 0; k < n; ++k) ASSERT_EQ(records[static_cast<std::size_t>(k)], k - n);

  // Stack: 1 .. n; record 0 is outside the range (an empty record).
  lines = testtext::Lines(Read("stack.txt"));
  ASSERT_EQ(lines.size(), 4u) << Read("stack.txt");
  EXPECT_EQ(lines[0], "0 " + std::to_string(n));
  EXPECT_EQ(lines[1], "0 0 00000000 0.000000000s");
  EXPECT_EQ(lines[2], RecordLine(1, cycles.front()));
  EXPECT_EQ(lines[3], RecordLine(n, cycles.back()));

  // Break: state 2; the newest record is the trigger delay, the oldest
  // delay + 1 - n; record 0 is the cycle the trigger delay before the last.
  lines = testtext::Lines(Read("break.txt"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kDelay) + 4) << Read("break.txt").substr(0, 2000);
  EXPECT_EQ(lines[0], "2 " + std::to_string(n));
  EXPECT_EQ(lines[1], RecordLine(kDelay + 1 - n, cycles.front()));
  for (std::int32_t k = 0; k <= kDelay; ++k)
    EXPECT_EQ(lines[static_cast<std::size_t>(k) + 2], RecordLine(k, cycles[static_cast<std::size_t>(n - 1 - kDelay + k)]));
  EXPECT_EQ(lines.back(), std::to_string(kDelay + 1) + " 0 00000000 0.000000000s");  // beyond the delay
}

// The start-up against the emulator's message log: two modules 21 are a
// pair (the self test and the control bits reach both units, a recording
// is read from both) and the hardware list shows the preprocessor's line
// with the id it reported; a self test failing one trace RAM bank warns,
// and the analyzer is used all the same: the state window shows its
// records.
TEST_F(AnalyzerHwProgram, StartUpDetectsThePairAndWarnsOfAFailingSelfTest) {
  struct Case {
    std::vector<std::uint8_t> modules;
    int failBank;
  };
  const Case cases[] = {{{21, 21}, 0}, {{21}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modules.size());
    std::size_t n = 0;
    {
      auto lock = box_.Lock();
      box_.analyzer = AnalyzerEmulator{};
      box_.boxInfo = box_.analyzer.Fit(c.modules);
      for (AnalyzerEmulator::Unit& u : box_.analyzer.units) {
        const std::vector<AnalyzerCycle> cycles = ArrayCycles(u.Period());
        n = cycles.size();
        u.samples = ANAEMU_MakeSamples(cycles, u.Period());
      }
      box_.analyzer.units.at(0).failBank = c.failBank;
    }
    const progtest::RunResult r = RunScript(
        "SYStem.Up\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 A.CONFIG() \" \" A.CONFIG.GLANDOVER()\n"
        "Analyzer.Arm\n"
        "Go\n"
        "Break\n"
        "WRITE #1 A.STATE() \" \" FORMAT.DECIMAL(0.,A.RECORDS()) \" \" A.RECORD.OFFSET(-1.)\n"
        "CLOSE #1\n"
        "Analyzer.STATE\n"
        "WINPRT\n"
        "COPY kvn.lst state.lst\n"
        "VERSION.HARDWARE\n"
        "WINPRT\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> lines = testtext::Lines(Read("out.txt"));
    ASSERT_EQ(lines.size(), 2u) << Read("out.txt");
    EXPECT_EQ(lines[0], "TRUE  TRUE ");
    char last[32];
    std::snprintf(last, sizeof last, "%08X", 0x10000034u);  // the last instruction QEMU executed, "ret"
    EXPECT_EQ(lines[1], "0 " + std::to_string(n) + " " + last);
    EXPECT_NE(Read("kvn.lst").find("   OCDTRACE (25)"), std::string::npos) << Read("kvn.lst");
    // The state window: off (its radio button marked), with the records.
    const std::string state = Read("state.lst");
    EXPECT_NE(state.find("   state  [ DISable] *   OFF  ] [   Arm  ]"), std::string::npos) << state;
    EXPECT_NE(state.find(" " + std::to_string(n) + ".\n"), std::string::npos) << state;
    EXPECT_EQ(r.output.find("trace hardware self test failed") != std::string::npos, c.failBank != 0) << r.output;
    EXPECT_EQ(r.output.find("counters of the two units differ"), std::string::npos) << r.output;
    auto lock = box_.Lock();
    const AnalyzerEmulator& a = box_.analyzer;
    const bool pair = c.modules.size() == 2;
    for (int unit = 0; unit < 2; ++unit) {
      SCOPED_TRACE(unit);
      const bool used = unit == 0 || pair;
      EXPECT_EQ(a.Count(9, unit) > 0, used);   // control bits
      EXPECT_EQ(a.Count(13, unit) > 0, used);  // the self test's trace RAM writes
      EXPECT_EQ(a.Count(11, unit) > 0, used);  // block reads of the recording
    }
    if (pair) {
      EXPECT_EQ(a.Count(11, 0), a.Count(11, 1));
    }
  }
}

// "A.PC()" while the target runs: the analyzer is stopped and read, and
// the address of its last program-flow record is the PC (the last records
// of this recording are a store's fetch and its write: the fetch is the
// last flow record); the analyzer is armed again (so the state window
// shows it).  With ten records or fewer there is none (all ones), and it is
// armed again all the same.
TEST_F(AnalyzerHwProgram, TheTracePcIsTheLastFlowRecordWhileTheTargetRuns) {
  struct Case {
    std::size_t cycles;  // recorded, from the start of the run
    const char* pc;
  };
  std::vector<AnalyzerCycle> all;
  std::size_t lastWrite = 0;
  {
    auto lock = box_.Lock();
    box_.boxInfo = box_.analyzer.Fit({21});
    all = ArrayCycles(box_.analyzer.units.at(0).Period());
  }
  for (std::size_t k = 0; k < all.size(); ++k)
    if (all[k].kind == AnalyzerCycle::Kind::Write) lastWrite = k;
  ASSERT_EQ(all.at(lastWrite - 1).address, 0x1000001Cu);  // the store
  const Case cases[] = {{lastWrite + 1, "1000001C"}, {10, "0FFFFFFFFFFFFFFFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    {
      auto lock = box_.Lock();
      box_.analyzer.log.clear();
      AnalyzerEmulator::Unit& u = box_.analyzer.units.at(0);
      u.samples = ANAEMU_MakeSamples(std::vector<AnalyzerCycle>(all.begin(), all.begin() + static_cast<long>(c.cycles)),
                                     u.Period());
      u.replay = true;
    }
    const progtest::RunResult r = RunScript(
        "SYStem.Up\n"
        "Analyzer.Arm\n"
        "Go\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 STATE.RUN() \" \" A.PC() \" \" A.STATE()\n"
        "CLOSE #1\n"
        "Analyzer.STATE\n"
        "WINPRT\n"
        "Break\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Read("out.txt"), std::string("TRUE  ") + c.pc + " 1\n");
    EXPECT_NE(Read("kvn.lst").find("   state  [ DISable] [   OFF  ] *   Arm  ]"), std::string::npos) << Read("kvn.lst");
  }
}

// Without analyzer hardware (a box with its debug module alone) nothing
// reaches an analyzer: a run and A.PC() (not found: all ones) leave the
// state as it was, and the commands of the Analyzer group are refused.
TEST_F(AnalyzerHwProgram, WithoutAnAnalyzerNothingReachesOne) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 255};
  }
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "OPEN #1 out.txt /Create\n"
      "WRITE #1 A.CONFIG() \" \" A.CONFIG.GLANDOVER() \" \" A.STATE()\n"
      "Go\n"
      "WRITE #1 STATE.RUN() \" \" A.PC()\n"
      "Break\n"
      "WRITE #1 STATE.RUN() \" \" A.STATE() \" \" FORMAT.DECIMAL(0.,A.RECORDS())\n"
      "CLOSE #1\n"
      "Analyzer.Arm\n");
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_NE(r.output.find("command locked"), std::string::npos) << r.output;
  const std::vector<std::string> lines = testtext::Lines(Read("out.txt"));
  ASSERT_EQ(lines.size(), 3u) << Read("out.txt");
  EXPECT_EQ(lines[0].substr(0, 12), "FALSE FALSE ");
  EXPECT_EQ(lines[1], "TRUE  0FFFFFFFFFFFFFFFF");
  EXPECT_EQ(lines[2], "FALSE " + lines[0].substr(12) + " 0");
}

// On the built-in simulator the analyzer records the simulated bus: armed,
// a run records its cycles; Break ends the recording, whose newest record
// is the loop at "done"; a run arms an analyzer that is off, not a
// disabled one.
TEST_F(AnalyzerHwProgram, OnTheSimulatorArmGoAndBreakDriveTheRecording) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "Data.LOAD.Elf " + kSimrec + "array.elf\n"
      "Register.Set PC 0x10000000\n"
      "OPEN #1 out.txt /Create\n"
      "Analyzer.Init\n"
      "WRITE #1 A.STATE() \" \" FORMAT.DECIMAL(0.,A.RECORDS())\n"
      "Analyzer.Arm\n"
      "WRITE #1 A.STATE()\n"
      "Go\n"
      "WAIT A.RECORDS()>=1000. 10.s\n"
      "WRITE #1 A.STATE() \" \" STATE.RUN()\n"
      "Break\n"
      "WRITE #1 A.STATE() \" \" STATE.RUN() \" \" A.RECORD.OFFSET(-1.)\n"
      "WRITE #1 FORMAT.DECIMAL(0.,A.RECORDS())\n"
      // A run arms the analyzer that is off (AutoArm); a disabled one
      // stays disabled.
      "Analyzer.Init\n"
      "Go\n"
      "WRITE #1 A.STATE() \" \" STATE.RUN()\n"
      "Break\n"
      "Analyzer.DISable\n"
      "Go\n"
      "WRITE #1 A.STATE() \" \" STATE.RUN()\n"
      "Break\n"
      "WRITE #1 A.STATE()\n"
      "CLOSE #1\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = testtext::Lines(Read("out.txt"));
  ASSERT_EQ(lines.size(), 8u) << Read("out.txt");
  EXPECT_EQ(lines[0], "0 0");
  EXPECT_EQ(lines[1], "1");
  EXPECT_EQ(lines[2], "1 TRUE ");
  EXPECT_EQ(lines[3], "0 FALSE 1000000C");
  EXPECT_GE(std::atoi(lines[4].c_str()), 1000);
  EXPECT_EQ(lines[5], "1 TRUE ");
  EXPECT_EQ(lines[6], "4 TRUE ");
  EXPECT_EQ(lines[7], "4");
}

// The counter lines of a message-area log ("cnt ..."), in order.
std::vector<std::string> CounterLines(const std::string& log) {
  std::vector<std::string> lines;
  for (const std::string& line : testtext::Lines(log))
    if (line.rfind("cnt", 0) == 0) lines.push_back(line);
  return lines;
}

// The counter diagnostic against a pair of modules 21: after "DIAG 0x1100"
// every counter read shows the counter its unit served (the u16 at 146 and
// bit 16 from byte 148 of the reply in the emulator's log), unit 0 as
// "cnt 1" and unit 1 as "cnt 2", and the count is taken uncorrected.  After
// "DIAG 0" the reads go on and show nothing, and the count is the
// recording's again.
TEST_F(AnalyzerHwProgram, CounterDiagnosticShowsTheCounterEachUnitServed) {
  std::size_t n = 0;
  {
    auto lock = box_.Lock();
    box_.boxInfo = box_.analyzer.Fit({21, 21});
    for (AnalyzerEmulator::Unit& u : box_.analyzer.units) {
      const std::vector<AnalyzerCycle> cycles = ArrayCycles(u.Period());
      n = cycles.size();
      u.samples = ANAEMU_MakeSamples(cycles, u.Period());
      u.replay = true;
    }
  }
  // Where the log stood when each switch was given: the script says it
  // gave it and waits until the test took the place.
  std::size_t on = 0, off = 0;
  std::atomic<bool> ended{false};
  std::thread marks([&] {
    const struct {
      const char* file;
      std::size_t* place;
      const char* seen;
    } steps[] = {{"on", &on, "on.seen"}, {"off", &off, "off.seen"}};
    for (const auto& step : steps) {
      while (!ended && !Exists(step.file)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (ended) return;
      {
        auto lock = box_.Lock();
        *step.place = box_.analyzer.log.size();
      }
      Write(step.seen, "");
    }
  });
  // Each recording starts from an empty trace RAM.
  const std::string recording =
      "Analyzer.Init\n"
      "Analyzer.Arm\n"
      "Go\n"
      "Break\n"
      "WRITE #1 FORMAT.DECIMAL(0.,A.RECORDS())\n";
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "OPEN #1 out.txt /Create\n"
      "DIAG 0x1100\n"
      "AREA.OPEN A000 on.log\n"
      "OPEN #2 on /Create\nCLOSE #2\nWAIT OS.FILE(on.seen) 10.s\n" +
      recording +
      "AREA.CLOSE A000\n"
      "DIAG 0\n"
      "OPEN #2 off /Create\nCLOSE #2\nWAIT OS.FILE(off.seen) 10.s\n"
      "AREA.OPEN A000 off.log\n" +
      recording +
      "AREA.CLOSE A000\n"
      "CLOSE #1\n");
  ended = true;
  marks.join();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_GT(off, on);

  // The counters the units served while the switch was on, one line each.
  std::vector<AnalyzerEmulator::Entry> log;
  {
    auto lock = box_.Lock();
    log = box_.analyzer.log;
  }
  std::vector<std::string> served;
  std::uint32_t last = 0;
  for (std::size_t i = on; i < off; ++i) {
    const AnalyzerEmulator::Entry& e = log[i];
    if (e.code != 3) continue;
    ASSERT_GE(e.reply.size(), 5u);
    const std::uint32_t counter = LoadU16LE(e.reply.data() + 2) | std::uint32_t{e.reply[4] & 1u} << 16;
    char line[48];
    std::snprintf(line, sizeof line, "cnt %d: %08x, ovf: %02x", e.unit + 1, counter, (e.reply[4] & 0x80) ? 1 : 0);
    served.emplace_back(line);
    if (e.unit == 0) last = counter;
  }
  ASSERT_FALSE(served.empty());
  EXPECT_EQ(CounterLines(Read("on.log")), served) << Read("on.log");
  EXPECT_TRUE(std::any_of(served.begin(), served.end(), [](const std::string& l) { return l.rfind("cnt 2:", 0) == 0; }));

  // After switch 0 the units are read and nothing is shown.
  const auto reads = std::count_if(log.begin() + static_cast<std::ptrdiff_t>(off), log.end(),
                                   [](const AnalyzerEmulator::Entry& e) { return e.code == 3; });
  EXPECT_GT(reads, 0);
  EXPECT_EQ(CounterLines(Read("off.log")), std::vector<std::string>{}) << Read("off.log");

  // Uncorrected, the count is the counter itself (one above the last
  // sample written, or five above it); corrected, the samples recorded.
  const std::vector<std::string> counts = testtext::Lines(Read("out.txt"));
  ASSERT_EQ(counts.size(), 2u) << Read("out.txt");
  EXPECT_EQ(counts[0], std::to_string(last));
  EXPECT_NE(last, n);
  EXPECT_EQ(counts[1], std::to_string(n));
}

// On the simulator the counter of the analyzer is the write index of its
// ring of bus records: with the counter diagnostic a recording of the
// array program up to "done" shows it while it records and last the number
// of records written, without overflow; in a ring smaller than that the
// write index after the wrap, the number written modulo the ring's size,
// with the overflow.  After "DIAG 0" nothing is shown.
TEST_F(AnalyzerHwProgram, CounterDiagnosticOnTheSimulatorShowsTheRingsWriteIndex) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  const std::string recording =
      "Register.Set PC 0x10000000\n"
      "Analyzer.Init\n"
      "Analyzer.Arm\n"
      "Go done\n"
      "WAIT !STATE.RUN() 10.s\n"
      "WRITE #1 FORMAT.DECIMAL(0.,A.RECORDS())\n";
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "Data.LOAD.Elf " + kSimrec + "array.elf\n"
      "OPEN #1 out.txt /Create\n"
      "DIAG 0x1100\n"
      "AREA.OPEN A000 whole.log\n" + recording + "AREA.CLOSE A000\n"
      "Analyzer.SIZE 256.\n"
      "AREA.OPEN A000 wrapped.log\n" + recording + "AREA.CLOSE A000\n"
      "DIAG 0\n"
      "AREA.OPEN A000 off.log\n" + recording + "AREA.CLOSE A000\n"
      "CLOSE #1\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> counts = testtext::Lines(Read("out.txt"));
  ASSERT_EQ(counts.size(), 3u) << Read("out.txt");
  const long whole = std::stol(counts[0]), ring = std::stol(counts[1]);
  ASSERT_GT(whole, ring);
  EXPECT_EQ(counts[2], counts[1]);

  // Each line a counter and a flag; while it records the write index only
  // grows, and the last read is the one that took the records.
  const auto parse = [](const std::vector<std::string>& lines) {
    std::vector<std::pair<long, int>> values;
    for (const std::string& line : lines) {
      unsigned counter = 0, overflow = 0;
      char end = 0;
      EXPECT_EQ(std::sscanf(line.c_str(), "cnt 1: %8x, ovf: %2x%c", &counter, &overflow, &end), 2) << line;
      values.emplace_back(static_cast<long>(counter), static_cast<int>(overflow));
    }
    return values;
  };
  const auto first = parse(CounterLines(Read("whole.log")));
  ASSERT_FALSE(first.empty()) << Read("whole.log");
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].second, 0);
    if (i > 0) {
      EXPECT_GE(first[i].first, first[i - 1].first);
    }
  }
  EXPECT_EQ(first.back().first, whole);
  const auto wrapped = parse(CounterLines(Read("wrapped.log")));
  ASSERT_FALSE(wrapped.empty()) << Read("wrapped.log");
  EXPECT_EQ(wrapped.back(), std::make_pair(whole % ring, 1));
  EXPECT_EQ(CounterLines(Read("off.log")), std::vector<std::string>{}) << Read("off.log");
}

}  // namespace
