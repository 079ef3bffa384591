// Context tracking against the reference debugger, from scripts as a user
// runs them: the real program headless on the built-in simulator ("KEZ=SIM")
// loads the -O2 test program (tests/trace/fixtures/cts/run.elf, not run),
// captures it (CTS.CAPTURE, CTS.UseVM ON), loads the trace of its run in
// QEMU as the trace file (Trace.FILE; one fetch record per executed
// instruction, record i the i-th instruction, written by the test from
// run.pcs) and processes it (CTS.PROCESS /FILE).  At 20 instruction counts N spread over the run,
// CTS.GOTO N must show the registers and the memory of .sdata, .data,
// .sbss, .bss and the top of the stack that nios2-elf-gdb showed after
// "stepi N" from reset (run.states); Step.Back k times must equal GOTO
// p - k; two UNDOs return to the positions before them.  From points of the
// run, Step.Over, Go.Return (and one step more) and Go to an address must
// stop where gdb's "nexti", "finish" and a temporary breakpoint with
// "continue" stopped (run.moves).  A second program
// (readfirst.elf) reads a global before anything writes it: Go.TillViolation
// stops after that read.  The fixtures are made by
// tests/trace/fixtures/cts/make_run_states.sh.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_display/list_reference.h"

namespace {

// The analysis of run.elf starts from the captured state: the target
// stands at the start of the run, so its registers (all known) and the VM:
// are the state before the first instruction, and the VM: is the only
// source of memory.  With UseRegister or UseMemory on, the target would
// stand for the state at the end of the trace: the start registers would be
// found by preparation passes, and those the program changes (with the
// memory it stores them into) would be unknown before their first write.
// With UseConst on, only the constant ranges would be taken from the VM:.
const std::string kFromCapture = "CTS.UseRegister OFF\nCTS.UseMemory OFF\nCTS.UseConst OFF\n";

// The top of the stack of the programs (crt0.S).
constexpr std::uint32_t kStackTop = 0x10040000;

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/cts/";

// The names of r0 .. r31 as nios2-elf-gdb prints them.
const char* const kGdbNames[32] = {"zero", "at",  "r2",  "r3",  "r4",  "r5",  "r6",  "r7",  "r8",  "r9",   "r10",
                                   "r11",  "r12", "r13", "r14", "r15", "r16", "r17", "r18", "r19", "r20",  "r21",
                                   "r22",  "r23", "et",  "bt",  "gp",  "sp",  "fp",  "ea",  "sstatus", "ra"};

struct State {
  std::map<std::string, std::uint32_t> registers;  // by gdb name
  std::map<std::uint32_t, std::uint32_t> memory;   // word by address
};

// run.states: "state N", then "reg NAME VALUE" and "mem ADDRESS VALUE";
// run.moves the same under "move KIND P [ADDRESS]".  Each state with the
// words of its header line.
std::vector<std::pair<std::vector<std::string>, State>> ReadHeadedStates(const std::string& path) {
  std::vector<std::pair<std::vector<std::string>, State>> states;
  for (const std::string& line : progtest::Lines(listref::ReadFile(path))) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) continue;
    if (words[0] == "state" || words[0] == "move") {
      states.emplace_back(words, State{});
      continue;
    }
    if (states.empty() || words.size() < 3) continue;
    const auto value = static_cast<std::uint32_t>(std::stoul(words[2], nullptr, 16));
    if (words[0] == "reg") states.back().second.registers[words[1]] = value;
    if (words[0] == "mem")
      states.back().second.memory[static_cast<std::uint32_t>(std::stoul(words[1], nullptr, 16))] = value;
  }
  return states;
}

std::vector<std::pair<std::int32_t, State>> ReadStates(const std::string& path) {
  std::vector<std::pair<std::int32_t, State>> states;
  for (auto& [header, s] : ReadHeadedStates(path))
    if (header.size() == 2 && header[0] == "state") states.emplace_back(std::stoi(header[1]), std::move(s));
  return states;
}

std::vector<std::uint32_t> ReadPcs(const std::string& path) {
  std::vector<std::uint32_t> pcs;
  std::istringstream in(listref::ReadFile(path));
  for (std::string w; in >> w;) pcs.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
  return pcs;
}

std::vector<std::uint8_t> ReadCode(const std::string& path) {
  const std::string text = listref::ReadFile(path);
  return {text.begin(), text.end()};
}

// The ranges of consecutive words of a state's memory: first and last address.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Ranges(const State& s) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  for (const auto& [address, value] : s.memory) {
    if (!ranges.empty() && ranges.back().second + 4 == address)
      ranges.back().second = address;
    else
      ranges.emplace_back(address, address);
  }
  return ranges;
}

std::string Hex(std::uint32_t value) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += kDigits[(value >> shift) & 15];
  return s;
}

// The words of a Data.dump /Long printout: a line "  D:ADDRESS*" and four
// columns of nine characters, each a blank (or a mark) and eight digits;
// a column outside the dumped range is blank.
std::map<std::uint32_t, std::uint32_t> DumpedWords(const std::string& listing) {
  std::map<std::uint32_t, std::uint32_t> words;
  for (const std::string& line : progtest::Lines(listing)) {
    const std::size_t at = line.find("D:");
    if (at == std::string::npos || line.size() < at + 11 || line[at + 10] != '*') continue;
    const auto base = static_cast<std::uint32_t>(std::stoul(line.substr(at + 2, 8), nullptr, 16));
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t column = at + 11 + 9 * k + 1;
      if (line.size() < column + 8) break;
      const std::string digits = line.substr(column, 8);
      if (digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) continue;
      words[base + 4 * static_cast<std::uint32_t>(k)] = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    }
  }
  return words;
}

class CtsRunProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  // Writes NAME.elf and NAME.ad (the trace of QEMU's run, record i the i-th
  // instruction) into the test directory; the program counters of the run.
  std::vector<std::uint32_t> Prepare(const std::string& name) {
    Write(name + ".elf", listref::ReadFile(kFixtures + name + ".elf"));
    const std::vector<std::uint32_t> pcs = ReadPcs(kFixtures + name + ".pcs");
    tracewriter::Spec spec = listref::FetchTrace(pcs, ReadCode(kFixtures + name + ".bin"), pcs.size());
    spec.header.last = static_cast<std::int32_t>(pcs.size()) - 1;
    listref::WriteFile(dir_ + "/" + name + ".ad", tracewriter::Build(spec));
    return pcs;
  }
  // The script lines up to the processed trace: the start registers are
  // those QEMU starts the program with; the options lines come before the
  // processing.  The stack is no section of the program: its page of the
  // VM: is made first, so that CTS.CAPTURE takes the stack of the start
  // (QEMU's, all zeros) with the program.  Without it the words that the
  // program writes later are unknown before they are written, since the
  // trace does not tell what they held.
  static std::string Start(const std::string& name, const State& reset, const std::string& options = "") {
    std::string s = "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf " + name + ".elf\nMode.Asm\n";
    for (int r = 1; r < 32; ++r) s += "Register.Set R" + std::to_string(r) + " " + Hex(reset.registers.at(kGdbNames[r])) + "\n";
    s += "Register.Set PC " + Hex(reset.registers.at("pc")) + "\n";
    s += "Data.Set VM:" + Hex(kStackTop - 4) + " %Long 0\n";
    return s + "CTS.CAPTURE\nCTS.UseVM ON\n" + options + "Trace.FILE " + name +
         ".ad\nCTS.PROCESS /FILE\nOPEN #1 out.txt /Create\n";
  }
  // The Data.dump of each range of a state's memory into NAME_<first>.lst.
  static std::string DumpMemory(const State& s, const std::string& name) {
    std::string script;
    for (const auto& [first, last] : Ranges(s))
      script += "WinPrint.Data.dump D:" + Hex(first) + "--" + Hex(last + 3) + " /Long\nCOPY kvn.lst " + name + "_" +
                Hex(first) + ".lst\n";
    return script;
  }
  // The words the dumps of DumpMemory showed.
  std::map<std::uint32_t, std::uint32_t> DumpedMemory(const State& s, const std::string& name) const {
    std::map<std::uint32_t, std::uint32_t> dumped;
    for (const auto& [first, last] : Ranges(s))
      for (const auto& word : DumpedWords(Read(name + "_" + Hex(first) + ".lst"))) dumped.insert(word);
    return dumped;
  }
  static std::string End() { return "CLOSE #1\nQUIT 0\nfailed:\nQUIT 4\n"; }
  // Writes "= TAG", then PC and r0 .. r31, one line each.
  static std::string WriteRegisters(const std::string& tag) {
    std::string s = "WRITE #1 \"= " + tag + "\"\nWRITE #1 Register(PC)\n";
    for (int r = 0; r < 32; ++r) s += "WRITE #1 Register(R" + std::to_string(r) + ")\n";
    return s;
  }
  // The values written under each tag (PC, r0 .. r31 after WriteRegisters).
  std::map<std::string, std::vector<std::uint32_t>> WrittenRegisters() const {
    std::map<std::string, std::vector<std::uint32_t>> out;
    std::vector<std::uint32_t>* current = nullptr;
    for (const std::string& line : progtest::Lines(Read("out.txt"))) {
      if (line.empty()) continue;
      if (line.rfind("= ", 0) == 0) {
        current = &out[line.substr(2)];
        continue;
      }
      if (current) current->push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
    }
    return out;
  }
};

std::vector<std::uint32_t> Expected(const State& s) {
  std::vector<std::uint32_t> v = {s.registers.at("pc")};
  for (const char* name : kGdbNames) v.push_back(s.registers.at(name));
  return v;
}

// CTS.GOTO to the N-th instruction shows gdb's registers and memory after
// "stepi N".
TEST_F(CtsRunProgram, GotoShowsTheRegistersAndMemoryOfGdbAfterAsManySteps) {
  const std::vector<std::pair<std::int32_t, State>> states = ReadStates(kFixtures + "run.states");
  ASSERT_EQ(states.size(), 20u);
  const std::vector<std::uint32_t> pcs = Prepare("run");
  ASSERT_EQ(states.back().first + 1, static_cast<std::int32_t>(pcs.size()));
  std::string script = Start("run", states.front().second, kFromCapture);
  for (const auto& [n, s] : states) {
    const std::string tag = "state " + std::to_string(n);
    script += "CTS.GOTO " + std::to_string(n) + ". /FILE\n" + WriteRegisters(tag) +
              DumpMemory(s, "dump" + std::to_string(n));
  }
  Write("kvn.cmm", script + End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto written = WrittenRegisters();
  for (const auto& [n, s] : states) {
    SCOPED_TRACE("instruction " + std::to_string(n));
    const auto found = written.find("state " + std::to_string(n));
    ASSERT_NE(found, written.end()) << Read("out.txt");
    EXPECT_EQ(found->second, Expected(s));
    EXPECT_EQ(DumpedMemory(s, "dump" + std::to_string(n)), s.memory);
  }
}

// Step.Back k times from p reaches what GOTO p - k reaches (and gdb's state
// there); UNDO returns to the position before the latest command, and a
// second UNDO to the one before the first UNDO.
TEST_F(CtsRunProgram, BackStepsEqualTheGotoAndUndoReturnsTwice) {
  const std::vector<std::pair<std::int32_t, State>> states = ReadStates(kFixtures + "run.states");
  ASSERT_EQ(states.size(), 20u);
  const std::vector<std::uint32_t> pcs = Prepare("run");
  const std::int32_t p = states[12].first;
  const auto& [q, atQ] = states[11];
  const std::int32_t k = p - q;
  std::string script = Start("run", states.front().second, kFromCapture);
  script += "CTS.GOTO " + std::to_string(p) + ". /FILE\n&i=0.\nWHILE &i<" + std::to_string(k) + ".\n(\n  Step.Back\n  &i=&i+1.\n)\n" +
            WriteRegisters("back") + "CTS.GOTO " + std::to_string(q) + ". /FILE\n" + WriteRegisters("goto");
  // One step back from p, against GOTO p - 1.
  script += "CTS.GOTO " + std::to_string(p) + ". /FILE\nStep.Back\n" + WriteRegisters("one back") + "CTS.GOTO " +
            std::to_string(p - 1) + ". /FILE\n" + WriteRegisters("one before");
  // GOTO a, GOTO b, UNDO (at a), UNDO (at b again).
  const std::int32_t a = states[5].first, b = states[8].first;
  script += "CTS.GOTO " + std::to_string(a) + ". /FILE\nCTS.GOTO " + std::to_string(b) + ". /FILE\nCTS.UNDO\n" +
            WriteRegisters("undo") + "CTS.UNDO\n" + WriteRegisters("undo again");
  Write("kvn.cmm", script + End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto written = WrittenRegisters();
  for (const char* tag : {"back", "goto", "one back", "one before", "undo", "undo again"})
    ASSERT_EQ(written.count(tag), 1u) << tag << "\n" << Read("out.txt");
  EXPECT_EQ(written.at("back"), written.at("goto"));
  EXPECT_EQ(written.at("goto"), Expected(atQ));
  EXPECT_EQ(written.at("one back"), written.at("one before"));
  EXPECT_EQ(written.at("one back").front(), pcs[static_cast<std::size_t>(p - 1)]);
  EXPECT_EQ(written.at("undo"), Expected(states[5].second));
  EXPECT_EQ(written.at("undo again"), Expected(states[8].second));
}

// From points of the run, as gdb moves from there (run.moves): Step.Over
// at a call stops after the call like "nexti"; Go.Return stops at the
// return instruction, so that one step more stands where "finish" stops;
// Go to an address stops at its next execution like a temporary breakpoint
// and "continue".
TEST_F(CtsRunProgram, StepOverGoReturnAndGoStopWhereGdbStops) {
  const std::vector<std::pair<std::int32_t, State>> states = ReadStates(kFixtures + "run.states");
  ASSERT_FALSE(states.empty());
  std::map<std::string, std::pair<std::vector<std::string>, State>> moves;
  for (auto& [header, s] : ReadHeadedStates(kFixtures + "run.moves"))
    if (header.size() >= 3 && header[0] == "move") moves[header[1]] = {header, std::move(s)};
  ASSERT_EQ(moves.size(), 3u);
  const std::vector<std::uint32_t> pcs = Prepare("run");
  const auto at = [&](const std::string& kind) { return moves.at(kind).first[2] + ". /FILE\n"; };
  std::string script = Start("run", states.front().second, kFromCapture);
  script += "CTS.GOTO " + at("over") + "Step.Over\n" + WriteRegisters("over") + DumpMemory(moves.at("over").second, "over");
  script += "CTS.GOTO " + at("return") + "Go.Return\n" + WriteRegisters("return") + "Step\n" + WriteRegisters("finish") +
            DumpMemory(moves.at("return").second, "finish");
  script += "CTS.GOTO " + at("go") + "Go 0x" + moves.at("go").first[3] + "\n" + WriteRegisters("go") +
            DumpMemory(moves.at("go").second, "go");
  Write("kvn.cmm", script + End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto written = WrittenRegisters();
  for (const char* tag : {"over", "return", "finish", "go"})
    ASSERT_EQ(written.count(tag), 1u) << tag << "\n" << Read("out.txt");
  EXPECT_EQ(written.at("over"), Expected(moves.at("over").second));
  EXPECT_EQ(DumpedMemory(moves.at("over").second, "over"), moves.at("over").second.memory);
  EXPECT_EQ(written.at("finish"), Expected(moves.at("return").second));
  EXPECT_EQ(DumpedMemory(moves.at("return").second, "finish"), moves.at("return").second.memory);
  // The return instruction: the one executed before the first arrival
  // where "finish" stops.
  std::size_t back = static_cast<std::size_t>(std::stoi(moves.at("return").first[2]));
  while (back < pcs.size() && pcs[back] != moves.at("return").second.registers.at("pc")) ++back;
  ASSERT_LT(back, pcs.size());
  EXPECT_EQ(written.at("return").front(), pcs[back - 1]);
  EXPECT_EQ(written.at("go"), Expected(moves.at("go").second));
  EXPECT_EQ(DumpedMemory(moves.at("go").second, "go"), moves.at("go").second.memory);
}

// readfirst.elf reads "pending" with the first instruction of main, before
// anything writes it: Go.TillViolation from the start stops at the
// instruction after that read and names it on the message line.
TEST_F(CtsRunProgram, GoTillViolationStopsAfterAReadBeforeAnyWrite) {
  const std::vector<std::uint32_t> pcs = Prepare("readfirst");
  State reset;
  for (const char* name : kGdbNames) reset.registers[name] = 0;
  reset.registers["pc"] = pcs.front();
  // QEMU's board starts the program with these.
  reset.registers["r4"] = 0x534F494E;
  reset.registers["r6"] = reset.registers["r7"] = 0x10100000;
  // Memory comes only from the captured program: "pending" (.sbss) is not
  // in it.
  std::string script = Start("readfirst", reset, "CTS.UseMemory OFF\n");
  script += "CTS.GOTO 0. /FILE\nGo.TillViolation\nWRITE #1 \"= main\"\nWRITE #1 ADDRESS.OFFSET(main)\n" +
            WriteRegisters("stop");
  Write("kvn.cmm", script + End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto written = WrittenRegisters();
  ASSERT_EQ(written.count("main"), 1u) << Read("out.txt");
  ASSERT_EQ(written.count("stop"), 1u) << Read("out.txt");
  const std::uint32_t main = written.at("main").front();
  std::size_t read = 0;
  while (read + 1 < pcs.size() && pcs[read] != main) ++read;
  ASSERT_LT(read + 1, pcs.size());
  EXPECT_EQ(written.at("stop").front(), pcs[read + 1]);
  // The message line names the violation, its address and the variable.
  EXPECT_NE(r.output.find("memory read before write at "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("pending"), std::string::npos) << r.output;
}

// CTS.TAKEOVER at the N-th instruction hands the reconstructed state to the
// simulator: its registers are then gdb's after "stepi N", and the program
// run on from there ends with the result it ends with in QEMU.
TEST_F(CtsRunProgram, TakeoverLetsTheSimulatorFinishTheRunAsQemuDid) {
  const std::vector<std::pair<std::int32_t, State>> states = ReadStates(kFixtures + "run.states");
  ASSERT_EQ(states.size(), 20u);
  Prepare("run");
  const auto& [n, atN] = states[9];
  const State& end = states.back().second;
  std::string script = Start("run", states.front().second, kFromCapture);
  script += "CTS.GOTO " + std::to_string(n) + ". /FILE\nCTS.TAKEOVER\n" + WriteRegisters("takeover") +
            "Go done\nWAIT !STATE.RUN() 10.s\nWRITE #1 \"= result\"\nWRITE #1 ADDRESS.OFFSET(result)\n" +
            "WRITE #1 Data.Long(D:ADDRESS.OFFSET(result))\n" + WriteRegisters("done");
  Write("kvn.cmm", script + End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto written = WrittenRegisters();
  for (const char* tag : {"takeover", "result", "done"}) ASSERT_EQ(written.count(tag), 1u) << tag << "\n" << Read("out.txt");
  EXPECT_EQ(written.at("takeover"), Expected(atN));
  ASSERT_EQ(written.at("result").size(), 2u);
  const std::uint32_t resultAddress = written.at("result")[0];
  ASSERT_EQ(end.memory.count(resultAddress), 1u) << "gdb's last state shows result";
  EXPECT_EQ(written.at("result")[1], end.memory.at(resultAddress));
  EXPECT_EQ(written.at("done").front(), end.registers.at("pc"));
}

// Without the VM: as a source of memory, "seed" is unknown, and every value
// the run derives from it is stored with an unknown value: "table" answers
// "memory not valid" after the run, though the simulator's memory holds the
// program: the dump shows "?" for it.  A dump is read page by page, so that
// the known words around the unknown ones are shown.
TEST_F(CtsRunProgram, AStoreOfAnUnknownValueIsNotValidInTheDump) {
  const std::vector<std::pair<std::int32_t, State>> states = ReadStates(kFixtures + "run.states");
  ASSERT_EQ(states.size(), 20u);
  Prepare("run");
  const State& end = states.back().second;
  std::string script = Start("run", states.front().second, kFromCapture + "CTS.UseVM OFF\n");
  script += "CTS.GOTO " + std::to_string(states.back().first) + ". /FILE\n";
  script += "WRITE #1 \"= table\"\nWRITE #1 ADDRESS.OFFSET(table)\n";
  script += DumpMemory(end, "end");
  Write("kvn.cmm", script + End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const auto written = WrittenRegisters();
  ASSERT_EQ(written.count("table"), 1u) << Read("out.txt");
  const std::uint32_t table = written.at("table").front();
  ASSERT_EQ(end.memory.count(table), 1u) << "gdb's state shows table";

  // The words of table (8 ints) are unknown: the dump shows no value for
  // them ("?" in every digit).
  const auto dumped = DumpedMemory(end, "end");
  std::string listings;
  for (const auto& [first, last] : Ranges(end)) listings += Read("end_" + Hex(first) + ".lst");
  for (std::uint32_t w = table; w < table + 32; w += 4) EXPECT_EQ(dumped.count(w), 0u) << Hex(w) << "\n" << listings;
  EXPECT_NE(listings.find("????????"), std::string::npos) << listings;
  // Every word shown is gdb's.  The dump of the top of the stack crosses a
  // page boundary: both pages show their known words, between unknown ones.
  for (const auto& [address, value] : dumped) EXPECT_EQ(value, end.memory.at(address)) << Hex(address);
  bool boundary = false;
  for (const auto& [first, last] : Ranges(end)) {
    std::set<std::uint32_t> shownPages;
    bool unknown = false;
    for (std::uint32_t w = first; w <= last; w += 4) {
      if (dumped.count(w)) shownPages.insert(w >> 5);
      else unknown = true;
    }
    if (unknown && shownPages.size() >= 2) boundary = true;
  }
  EXPECT_TRUE(boundary) << listings;
}

}  // namespace
