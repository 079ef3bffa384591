// The analyzer on the built-in simulator takes a trace as deep as the host
// holds: Analyzer.SIZE at and around its limits, and a program of a million
// records (fixtures/deeprec: a loop over calls and a recursion) recorded
// from its entry to "done" with none lost, compared with what QEMU executes
// for the same program (deep_ref.txt).  The host memory of the recording
// follows the records written, not the depth, and the records are the same
// whether the simulator translates the program or interprets it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "emu/simxlate.h"
#include "simul/simrec.h"
#include "simul/simtime.h"
#include "tests/trace/simrec_array.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

const std::string kDeep = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/deeprec/";
constexpr std::uint32_t kDeepDone = 0x10000014;
// The most records Analyzer.SIZE takes on the simulator: 0x10000000 less
// one record block of 16.
constexpr std::int64_t kCeiling = 0x10000000 - 16;

// What QEMU executed: instruction and data-cycle counts, the first and the
// last 1000 PCs.
struct Reference {
  std::int64_t instructions = -1;
  std::int64_t data = -1;
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> last;
};

Reference ReadReference() {
  Reference r;
  std::ifstream in(kDeep + "deep_ref.txt");
  std::vector<std::uint32_t>* list = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("instructions ", 0) == 0) r.instructions = std::stoll(line.substr(13));
    else if (line.rfind("data ", 0) == 0) r.data = std::stoll(line.substr(5));
    else if (line == "first") list = &r.first;
    else if (line == "last") list = &r.last;
    else if (list && !line.empty()) list->push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  }
  return r;
}

class DeepRecordingTest : public simrec::SimRecTraceTest {
 protected:
  static std::uint64_t Eval(const std::string& expression) {
    std::uint64_t v = 0x5555;
    EXPECT_EQ(Run("EVAL " + expression), "") << expression;
    ZEV_GetEvalValue(&v);
    return v;
  }
  // The depth text of the analyzer state window.
  static std::string StateWindowDepth() {
    if (Run("Analyzer.STATE") != "") return "(no window)";
    WindowRecord* w = WIN_At(0);
    if (!w) return "(no window)";
    WIN_DrawAll(1);
    bool next = false;
    for (const ElementEntry* e = w->geometry.elements; e->enable; ++e) {
      if (!(e->enable & w->geometry.elementMask)) continue;
      if (e->text && std::string(WIN_ElementLabel(*e)) == "A.SIZE") next = true;
      if (next && e->value && (e->kind == 11 || e->kind == 5)) {
        char buffer[64] = {};
        ElementValueArgs args;
        args.call = ElementCall::Text;
        args.buffer = buffer;
        args.capacity = sizeof buffer;
        e->value(*e, args);
        return buffer;
      }
    }
    return "(no depth)";
  }
};

// ---- Analyzer.SIZE ------------------------------------------------------------------------

struct SizeCase {
  const char* value;
  std::int64_t asked;  // the records asked for once the limit was applied
  bool truncated;      // "#CBF_VALTRUNC": above the limit
};

TEST_F(DeepRecordingTest, SizeTakesDepthsUpToTheLimitThatTheHostHolds) {
  const std::uint64_t host = OS_HostMemoryLimit();
  const SizeCase cases[] = {
      {"65520.", 65520, false},        {"65536.", 65536, false},
      {"65537.", 65536, false},        {"100000.", 100000, false},
      {"1000000.", 1000000, false},    {"16777216.", 16777216, false},
      {"16777217.", 16777216, false},  {"0.", kCeiling, false},
      {"268435440.", kCeiling, false}, {"268435441.", kCeiling, true},
      {"0x7FFFFFFF", kCeiling, true},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(Run("Analyzer.SIZE 4096."), "") << Message();
    WIN_ClearMessageLine();
    const std::string result = Run(std::string("Analyzer.SIZE ") + c.value);
    const std::uint64_t needed = static_cast<std::uint64_t>(c.asked) * sizeof(BusCycleRecord);
    if (needed <= host) {
      // Whole blocks of 16 records.
      EXPECT_EQ(result, "") << Message();
      EXPECT_EQ(WIN_MessageHelpKey() == "#CBF_VALTRUNC", c.truncated) << WIN_MessageHelpKey();
      EXPECT_EQ(Eval("A.SIZE()"), static_cast<std::uint64_t>(c.asked / 16 * 16));
    } else {
      // Refused, with the memory it takes; the depth stays.
      EXPECT_EQ(result, "##ana_hostmem") << Message();
      EXPECT_EQ(std::string(WIN_MessageArg(0)).rfind(std::to_string(needed) + ". bytes", 0), 0u);
      EXPECT_EQ(Eval("A.SIZE()"), 4096u);
    }
    EXPECT_EQ(SIMUL_BusRingHeldBytes(), 0u);
  }
}

// The process's address space as /proc tells it, in bytes (0: unknown).
std::uint64_t AddressSpaceInUse() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// Holds the process's address space to its size now plus a margin: a host
// that cannot hold a deep trace.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(std::uint64_t margin) {
    getrlimit(RLIMIT_AS, &before_);
    rlimit r = before_;
    r.rlim_cur = static_cast<rlim_t>(AddressSpaceInUse() + margin);
    set_ = setrlimit(RLIMIT_AS, &r) == 0;
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &before_); }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
  bool Set() const { return set_; }

 private:
  rlimit before_{};
  bool set_ = false;
};

// A host that holds less than a deep trace refuses it, says what it needs
// and keeps the depth it had; a depth it holds is still taken.
TEST_F(DeepRecordingTest, ADepthTheHostCannotHoldIsRefusedWithTheMemoryItNeeds) {
  const std::uint64_t needed = static_cast<std::uint64_t>(kCeiling) * sizeof(BusCycleRecord);
  constexpr std::uint64_t kMargin = std::uint64_t{1} << 30;
  if (AddressSpaceInUse() == 0 || AddressSpaceInUse() + kMargin >= needed)
    GTEST_SKIP() << "the process's address space is already larger than the deepest trace (a sanitizer build)";
  ASSERT_EQ(Run("Analyzer.SIZE 1000."), "") << Message();
  std::string refused;
  std::string taken;
  std::string needs;
  std::string holds;
  std::uint64_t limit = 0;
  {
    AddressSpaceLimit small(kMargin);
    ASSERT_TRUE(small.Set());
    limit = OS_HostMemoryLimit();
    refused = Run("Analyzer.SIZE 268435440.");
    needs = std::string(WIN_MessageArg(0));
    holds = std::string(WIN_MessageArg(1));
    taken = Run("Analyzer.SIZE 100000.");
  }
  EXPECT_LT(limit, needed);
  EXPECT_EQ(refused, "##ana_hostmem");
  // The texts of the message's two places: what the depth needs, what the
  // host holds.
  EXPECT_EQ(needs, std::to_string(needed) + ". bytes (6144. MB)");
  EXPECT_EQ(holds.rfind(std::to_string(limit) + ". bytes (", 0), 0u) << holds;
  EXPECT_EQ(taken, "") << Message();
  EXPECT_EQ(Eval("A.SIZE()"), 100000u);
}

// ---- A million records ----------------------------------------------------------------------

TEST_F(DeepRecordingTest, AMillionRecordsFromTheEntryToDoneAreRecordedWhole) {
  const Reference ref = ReadReference();
  ASSERT_GT(ref.instructions, 0);
  ASSERT_EQ(ref.first.size(), 1000u);
  ASSERT_EQ(ref.last.size(), 1000u);
  ASSERT_EQ(Run("Data.LOAD.Elf " + kDeep + "deep.elf"), "") << Message();
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  ASSERT_EQ(Run("Break.Set 0x10000014"), "") << Message();
  ASSERT_EQ(Run("Analyzer.SIZE 16777216."), "") << Message();
  ASSERT_EQ(Run("Analyzer.Init"), "") << Message();
  ASSERT_EQ(Run("Analyzer.Arm"), "") << Message();
  ASSERT_EQ(Run("Go"), "") << Message();
  for (int i = 0; i < 1200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  ASSERT_EQ(EMU_RunState(), 0);
  ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], kDeepDone);
  if (ANA_StateValue() == 1) {
    ASSERT_EQ(Run("Analyzer.OFF"), "");
  }
  // Every instruction's fetch, the data cycle of each load and store, and
  // the fetch at "done" where the run stopped.
  const std::uint64_t expected = static_cast<std::uint64_t>(ref.instructions + ref.data + 1);
  EXPECT_GT(expected, 1000000u);
  EXPECT_EQ(Eval("A.RECORDS()"), expected);
  EXPECT_EQ(Eval("A.SIZE()"), 16777216u);
  EXPECT_EQ(StateWindowDepth(), "16777216.");
  // The host memory is that of the records written (whole chunks of 65536
  // records), far below the depth's.
  EXPECT_GE(SIMUL_BusRingHeldBytes(), expected * sizeof(BusCycleRecord));
  EXPECT_LT(SIMUL_BusRingHeldBytes(), (expected + 65536) * sizeof(BusCycleRecord));

  const std::vector<simrec::Cycle> cycles = Records();
  ASSERT_EQ(cycles.size(), expected);
  std::vector<std::uint32_t> fetches;
  std::int64_t data = 0;
  for (const simrec::Cycle& c : cycles) {
    if (c.flags == 2) fetches.push_back(c.address);
    else ++data;
  }
  EXPECT_EQ(data, ref.data);
  ASSERT_EQ(fetches.size(), static_cast<std::size_t>(ref.instructions + 1));
  EXPECT_EQ(fetches.back(), kDeepDone);
  fetches.pop_back();
  for (std::size_t k = 0; k < 1000; ++k) {
    ASSERT_EQ(fetches[k], ref.first[k]) << "fetch " << k;
    ASSERT_EQ(fetches[fetches.size() - 1000 + k], ref.last[k]) << "fetch " << fetches.size() - 1000 + k;
  }
}

// ---- Translated and interpreted ------------------------------------------------------------

// The bus ring takes its memory in chunks of this many records.
constexpr std::int32_t kChunk = 65536;

struct Recorded {
  std::vector<BusCycleRecord> records;  // oldest first, times from the start of the run
  std::uint64_t shown = 0;              // A.RECORDS()
  std::uint32_t pc = 0;                 // where the core stopped
  std::uint64_t entries = 0;            // entries into translated code during the run
};

std::string Text(const BusCycleRecord& r) {
  std::ostringstream os;
  os << std::hex << r.address << " " << r.data << " " << r.access << std::dec << " at " << r.time;
  return os.str();
}

struct TranslatedCase {
  std::int32_t depth;
  const char* mode;  // FIFO wraps, STACK stops recording when full, LEASH stops the core near the end
};

// The million-record program recorded with the translator allowed and with
// the interpreter alone, in rings below, at and above one chunk and of
// several chunks, that wrap or stop: the same records (times, addresses,
// data, cycles), the same count, the core stopped at the same place, and
// the records those of QEMU's run where they begin or end it.
TEST_F(DeepRecordingTest, DeepRecordingsAreTheSameTranslatedOrInterpreted) {
  const Reference ref = ReadReference();
  ASSERT_EQ(ref.first.size(), 1000u);
  ASSERT_EQ(ref.last.size(), 1000u);
  const std::uint64_t whole = static_cast<std::uint64_t>(ref.instructions + ref.data + 1);
  const TranslatedCase cases[] = {
      {kChunk - 16, "FIFO"},      {kChunk, "FIFO"},           {kChunk + 16, "FIFO"},
      {3 * kChunk + 16, "FIFO"},  {16777216, "FIFO"},         {kChunk - 16, "STACK"},
      {kChunk, "STACK"},          {kChunk + 16, "STACK"},     {3 * kChunk + 16, "STACK"},
      {kChunk - 16, "LEASH"},     {kChunk, "LEASH"},          {kChunk + 16, "LEASH"},
      {3 * kChunk + 16, "LEASH"},
  };
  ASSERT_EQ(Run("Data.LOAD.Elf " + kDeep + "deep.elf"), "") << Message();
  ASSERT_EQ(Run("Break.Set 0x10000014"), "") << Message();
  for (const TranslatedCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.depth));
    const bool leash = std::string(c.mode) == "LEASH";
    std::vector<Recorded> runs;
    for (const bool translated : {true, false}) {
      ASSERT_EQ(Run(translated ? "SYStem.Option SIMXLATE ON" : "SYStem.Option SIMXLATE OFF"), "");
      // The program from its entry, with its global as the load leaves it
      // and the same frame pointer and return address for main to save (a
      // run stopped early leaves its own).
      for (const char* line : {"Data.Set total %Long 0", "Register.Set R28 0", "Register.Set R31 0",
                               "Register.Set PC 0x10000000"}) {
        ASSERT_EQ(Run(line), "") << line << ": " << Message();
      }
      ASSERT_EQ(Run("Analyzer.Mode " + std::string(c.mode)), "") << Message();
      ASSERT_EQ(Run("Analyzer.SIZE " + std::to_string(c.depth) + "."), "") << Message();
      ASSERT_EQ(Run("Analyzer.Init"), "") << Message();
      ASSERT_EQ(Run("Analyzer.Arm"), "") << Message();
      const std::uint64_t entries = SIMXLATE_Stats().entries;
      const std::int64_t start = SIMUL_Now();
      ASSERT_EQ(Run("Go"), "") << Message();
      for (int i = 0; i < 1200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
      ASSERT_EQ(EMU_RunState(), 0);
      if (ANA_StateValue() == 1) {
        ASSERT_EQ(Run("Analyzer.OFF"), "");
      }
      Recorded r;
      r.pc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
      r.shown = Eval("A.RECORDS()");
      r.entries = SIMXLATE_Stats().entries - entries;
      std::int32_t count = 0;
      SIMUL_BusTraceState(&count, nullptr);
      r.records.resize(static_cast<std::size_t>(count));
      for (std::int32_t n = 0; n < count; ++n) {
        BusCycleRecord& e = r.records[static_cast<std::size_t>(count - 1 - n)];
        ASSERT_TRUE(SIMUL_BusRecordAt(n, &e));
        e.time -= start;
      }
      runs.push_back(std::move(r));
    }
    const Recorded& translated = runs[0];
    const Recorded& interpreted = runs[1];
    // Translated code ran, or none without it.
    if (SIMXLATE_Available()) {
      EXPECT_GT(translated.entries, 0u);
    }
    EXPECT_EQ(interpreted.entries, 0u);

    const std::uint64_t depth = static_cast<std::uint64_t>(c.depth);
    if (leash) {
      // The core stopped within the margin before the end.
      EXPECT_NE(interpreted.pc, kDeepDone);
      EXPECT_LE(interpreted.records.size(), depth);
      EXPECT_GE(interpreted.records.size(), depth - 32);
    } else {
      EXPECT_EQ(interpreted.pc, kDeepDone);
      EXPECT_EQ(interpreted.records.size(), std::min(depth, whole));
    }
    EXPECT_EQ(interpreted.shown, interpreted.records.size());
    EXPECT_EQ(translated.pc, interpreted.pc);
    EXPECT_EQ(translated.shown, interpreted.shown);
    ASSERT_EQ(translated.records.size(), interpreted.records.size());
    for (std::size_t n = 0; n < interpreted.records.size(); ++n) {
      const BusCycleRecord& a = translated.records[n];
      const BusCycleRecord& b = interpreted.records[n];
      ASSERT_TRUE(a.time == b.time && a.address == b.address && a.data == b.data && a.access == b.access)
          << "record " << n << " (chunk " << n / kChunk << "): " << Text(a) << " translated, " << Text(b) << " interpreted";
    }

    // The fetches against QEMU's: the first ones of a recording from the
    // entry, the last ones (up to the fetch at "done") of one to the end.
    std::vector<std::uint32_t> fetches;
    for (const BusCycleRecord& e : translated.records)
      if ((e.access >> 16) == kSimulCycleFetch) fetches.push_back(e.address);
    ASSERT_GT(fetches.size(), 1000u);
    const bool fromEntry = std::string(c.mode) != "FIFO" || depth >= whole;
    const bool toDone = std::string(c.mode) == "FIFO";
    for (std::size_t k = 0; k < 1000; ++k) {
      if (fromEntry) {
        ASSERT_EQ(fetches[k], ref.first[k]) << "fetch " << k;
      }
      if (toDone) {
        ASSERT_EQ(fetches[fetches.size() - 1001 + k], ref.last[k]) << "fetch " << k << " of the last 1000";
      }
    }
    if (toDone) {
      EXPECT_EQ(fetches.back(), kDeepDone);
    }
  }
}

}  // namespace
