// The call-stack tracker over short NIOS II sequences (fixtures/tracker.S,
// assembled by fixtures/make_tracker.sh into tracker.bin and tracker.syms):
// each case feeds a path of labelled places one instruction at a time, as
// the nesting driver does, with the class bits and targets of the
// instructions' decodes, and checks the nesting event bits of every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "cpu/discache.h"
#include "rtos/tasktrace.h"
#include "symbols/symedit.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/stat/stattracker.h"

namespace {

// Drives a NestTracker through paths of labelled instructions and compares the answer of each
// step, the nesting depth and the stored levels with expected values. Code and labels are read
// once per process; SetUp turns the functions into symbols and resets the tracker, and Walk passes
// the steps to Feed, which decodes the bytes at a label and hands them on. Marker cases commit
// their markers before they walk, so that the symbols are there when the path reaches them. The
// last test walks no path: it asks which tasks count, through a query hook that records the
// questions.
constexpr std::uint32_t kBase = 0x10000000;
// A step's answer in the tables: the event bits, plus this bit when the
// pending return check of the step proved the previous instruction a return.
constexpr std::uint32_t kProven = 0x10000;

std::string FixturePath(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/trace_stat/fixtures/" + name;
}

struct Function {
  std::uint32_t start, size;
  std::string name;
};

// The code and the labels of the fixture.
struct Code {
  std::vector<std::uint8_t> bytes;
  std::map<std::string, std::uint32_t> labels;
  // std::vector<Function> functions;  the subset of the labels that has a size
  std::vector<Function> functions;
};

// Parsed on first use and then shared by the tests, which only read it. A file that cannot be
// opened leaves the vectors empty, and SetUp stops on that.
const Code& Fixture() {
  static const Code code = [] {
    Code c;
    std::ifstream bin(FixturePath("tracker.bin"), std::ios::binary);
    c.bytes.assign(std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>());
    std::ifstream syms(FixturePath("tracker.syms"));
    std::string line;
    while (std::getline(syms, line)) {
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
      // A line has three words (address, one more, name) or four, with the size in second place.
      // Shorter lines are skipped; the last word is the name in both forms.
      if (w.size() < 3) continue;
      const auto start = static_cast<std::uint32_t>(std::stoul(w[0], nullptr, 16));
      c.labels[w.back()] = start;
      // Only a line with a size becomes a function. Its name is a label too, so a path can name
      // the function start as well as places inside it.
      if (w.size() == 4) c.functions.push_back({start, static_cast<std::uint32_t>(std::stoul(w[1], nullptr, 16)), w[3]});
    }
    return c;
  }();
  return code;
}

// What a step of a path does: "name" executes the instruction at the label
// (optionally "name+4"), "!name" hands it over as not executed, "<int1>"
// and "<int2>" signal an interrupt entry of the first or second kind.
struct Step {
  std::string place;
  // Feed returns 0 for the two interrupt steps, so their entry here is 0.
  std::uint32_t bits;  // expected answer (with kProven)
};

class TrackerTest : public ::testing::Test {
 protected:
  // Runs before each test and each table case, so no nesting state passes from one to the next. A
  // failed ASSERT here keeps the test body from running.
  void SetUp() override {
    const Code& code = Fixture();
    ASSERT_FALSE(code.bytes.empty());
    ASSERT_FALSE(code.functions.empty());
    // The decodes and symbols are process-wide, unlike the tracker, so they are cleared here and
    // the fixture's functions are entered anew.
    DIS_ResetCache();
    SYM_Init();
    for (const Function& f : code.functions)
      ASSERT_NE(SYM_NewFunction(AddressValue{f.start, 0}, f.start + f.size - 1, f.name.c_str()), nullptr) << f.name;
    // One commit after the whole batch. The last address of a function is inclusive: start
    // 0x10000040 with size 8 ends at 0x10000047.
    ASSERT_NE(SYMLOAD_CommitChanges(), nullptr);
    STAT_TrackerReset(tracker);
    ANA_Control().diagNesting = false;
  }
  void TearDown() override {
    // The switch is global and TearDown also runs after a failed assertion, so a test that stopped
    // half way does not leave the diagnostics on for the next one.
    ANA_Control().diagNesting = false;
    SYM_Init();
  }

  // Markers at labels, as sYmbol.NEW.MARKER puts them.
  void Mark(const std::vector<std::pair<std::string, std::uint32_t>>& markers) {
    for (const auto& [place, kind] : markers) {
      MarkerEntry e;
      e.address = At(place);
      e.flagWord = kind;
      ASSERT_NE(SYM_NewMarker(e), nullptr);
    }
    ASSERT_NE(SYMLOAD_CommitChanges(), nullptr);
  }

  // Resolves "label" or "label+n", with n in decimal. An unknown label is reported and gives 0,
  // which lies below kBase, so Feed turns the step down instead of reading outside the bytes.
  static std::uint32_t At(const std::string& place) {
    const std::size_t plus = place.find('+');
    const auto it = Fixture().labels.find(place.substr(0, plus));
    EXPECT_NE(it, Fixture().labels.end()) << place;
    if (it == Fixture().labels.end()) return 0;
    return it->second + (plus == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(place.substr(plus + 1))));
  }

  // One instruction as the driver hands it over: the pending return check
  // first, then the tracker with the decode of the instruction.
  std::uint32_t Feed(const std::string& place, std::uint32_t extraFlags = 0) {
    // An interrupt entry is a signal between two instructions: it takes no step number, so the
    // positions and times of the following instructions do not shift.
    if (place == "<int1>" || place == "<int2>") {
      STAT_TrackerInterruptEntry(tracker, place == "<int2>");
      return 0;
    }
    const bool executed = place[0] != '!';
    const AddressValue address{At(executed ? place : place.substr(1)), 0};
    const std::uint32_t offset = address.offset - kBase;
    // The lower bound needs its own comparison because the subtraction is unsigned: kBase - 1
    // would give offset 0xFFFFFFFF, and adding 4 wraps to 3, which passes the size check.
    if (address.offset < kBase || offset + 4 > Fixture().bytes.size()) {
      ADD_FAILURE() << place << " lies outside the code";
      return 0;
    }
    const DecodedInstruction* d = DIS_CacheLookup(address, Fixture().bytes.data() + offset, kDisRequestNoText);
    const std::uint32_t flags = (executed ? 0 : kNestNotExecuted) | extraFlags;
    // Position and time both derive from the step number, so a test can name the step a saved
    // value came from: step 1 has position 0x10000 and time 128.
    const TracePosition position = static_cast<TracePosition>(steps) << 16;
    const std::int64_t time = steps * 128;
    ++steps;
    std::uint32_t answer = 0;
    // The check judges the jump of the step before by the address reached now, so it has to run
    // before the tracker takes in this instruction. Both can answer in one step, as kProven | 0x20
    // at asm_oback shows.
    if (NEST_CheckPendingReturn(tracker, address, flags)) answer = kProven;
    return answer | NEST_TrackInstruction(tracker, position, time, address, d->length, flags, d->flags, d->target);
  }

  // A mismatch does not stop the walk, so one run shows all differing steps. Tracker and step
  // count carry on between calls, so a test can walk in several parts; the index in the message
  // starts again at 0.
  void Walk(const std::vector<Step>& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
      const std::uint32_t got = Feed(path[i].place);
      EXPECT_EQ(got, path[i].bits) << "step " << i << " " << path[i].place << ": 0x" << std::hex << got;
    }
  }

  NestTracker tracker;
  // Counts instructions handed over, including adjustment calls and those not executed. Resetting
  // the tracker within a test does not set it back.
  std::int64_t steps = 0;
};

struct Case {
  const char* name;
  std::vector<Step> path;
  int depth;  // after the path
};

// googletest finds this overload through the namespace of Case, so it has to stay beside the type;
// failure messages then show the case name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// In these cases 0x10 comes with an entry, 0x110 with an entry by jump and 0x20 with an exit; one
// step can combine them. At ft_b, 0x130 is an entry by jump and an exit at once: ft_a opened level
// 1, ft_b opens level 2, and its return closes both, so the depth ends at 0. One exit answer can
// thus close several levels, which is why the depth is checked besides the bits.
const std::vector<Case>& PlainCases() {
  static const std::vector<Case> cases = {
      {"a call enters at the function start and the return leaves",
       {{"ca_main", 0x10}, {"ca_f", 0x10}, {"ca_ret", 0x20}, {"ca_back", 0}},
       1},
      {"a register call enters like a call",
       {{"ca_main", 0x10}, {"ca_f", 0x10}, {"ca_ret", 0x20}, {"ca_back", 0}, {"ca_f", 0x10}, {"ca_ret", 0x20},
        {"ca_back2", 0x20}},
       0},
      {"a tail jump enters by jump and its return closes the caller too",
       {{"tj_main", 0x10}, {"tj_f", 0x10}, {"tj_jmpi", 0}, {"tj_g", 0x110}, {"tj_gret", 0x20}, {"tj_back", 0x20}},
       0},
      {"a tail jump through a register enters by jump",
       {{"tj_main", 0x10}, {"tj_f", 0x10}, {"!tj_jmpi", 0}, {"tj_jmp", 0}, {"tj_g", 0x110}, {"tj_gret", 0x20}},
       1},
      {"a loop back to the first instruction is no entry, a call of itself is",
       {{"lh_f", 0x10}, {"lh_br", 0}, {"lh_f", 0}, {"lh_br", 0}, {"lh_f", 0}, {"!lh_br", 0}, {"lh_call", 0},
        {"lh_f", 0x10}, {"!lh_br", 0}, {"!lh_call", 0}, {"lh_ret", 0x20}, {"lh_ret", 0x20}},
       0},
      {"instructions not executed are no transfers: they run on into the next function",
       {{"!ca_main", 0x10}, {"!ca_back", 0}, {"!ca_back2", 0}, {"!ca_f", 0x110}, {"!ca_ret", 0}},
       2},
      {"a jump into the middle of the caller is proven a return at the next instruction",
       {{"jc_main", 0x10}, {"jc_f", 0x10}, {"jc_mid", kProven}, {"jc_mid+4", 0x20}},
       0},
      {"a jump into the middle of a function that did not call is no return",
       {{"jc_main", 0x10}, {"!jc_f", 0x10}, {"jc_far", 0}, {"fx_mid", 0x20}},
       1},
      {"running on into the next function enters it by jump",
       {{"ft_a", 0x10}, {"ft_last", 0}, {"ft_b", 0x130}},
       0},
      {"an interrupt entry marks the handler, which leaves by eret",
       {{"ex_main", 0x10}, {"ex_trap", 0}, {"<int1>", 0}, {"ex_handler", 0x50}, {"ca_f", 0x10}, {"ca_ret", 0x20},
        {"ex_hback", 0}, {"ex_eret", 0xA0}, {"ex_after", 0x20}},
       0},
      {"an interrupt entry of the second kind",
       {{"ex_main", 0x10}, {"ex_trap", 0}, {"<int2>", 0}, {"ex_handler", 0x810}, {"!ca_f", 0x10}, {"ca_ret", 0x20},
        {"ex_eret", 0xA0}},
       1},
      {"a trap without interrupt entry jumps into the handler, and eret closes both",
       {{"ex_main", 0x10}, {"ex_trap", 0}, {"ex_handler", 0x110}, {"!ex_hback", 0}, {"ex_eret", 0xA0}},
       0},
      {"a return from code jumped to outside the functions is proven at the caller's return address",
       {{"asm_outer", 0x10}, {"asm_main", 0x10}, {"asm_back", 0}, {"asm_code", 0}, {"asm_ret", 0},
        {"asm_oback", kProven | 0x20}},
       0},
      {"a branch from that code back into its function goes on in the function",
       {{"asm_outer", 0x10}, {"asm_main", 0x10}, {"asm_back", 0}, {"asm_code", 0}, {"asm_br", 0}, {"asm_body", 0x20},
        {"asm_oback", 0x20}},
       0},
      {"a return to a place that no call left is no return",
       {{"asm_outer", 0x10}, {"asm_main", 0x10}, {"asm_back", 0}, {"asm_code", 0}, {"asm_ret", 0}, {"ca_back", 0}},
       2},
      {"a call to code outside the functions opens nothing and its return closes nothing",
       {{"asm_outer", 0x10}, {"asm_main", 0x10}, {"asm_code", 0}, {"asm_ret", 0}, {"asm_back", 0}},
       2},
      {"calls inside assembler code return one by one without events",
       {{"ic_f", 0x10}, {"ic_inner", 0}, {"ic_inner2", 0}, {"ic_back2", 0}, {"ic_back", 0x20}},
       0},
      {"a return with no open level pops nothing but leaves its function",
       {{"ca_ret", 0x20}, {"ca_back2", 0x20}, {"jc_mid", 0}},
       0},
  };
  return cases;
}

class TrackerPathTest : public TrackerTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TrackerPathTest, GivesTheEventBitsOfEveryStep) {
  Walk(GetParam().path);
  EXPECT_EQ(tracker.depth, GetParam().depth);
  // Level 0 is the base and belongs to no entered function, so the first entry fills levels[1].
  // The pointer and the count have to move together.
  EXPECT_EQ(tracker.top, tracker.levels + tracker.depth);
}

// The cases hold label names, not addresses. These are looked up when a step is fed, so a mistyped
// label fails its own case.
INSTANTIATE_TEST_SUITE_P(Sequences, TrackerPathTest, ::testing::ValuesIn(PlainCases()));

TEST_F(TrackerTest, ACallSetsTheReturnAddressOfItsLevelAndTheCalleeStartsWithout) {
  Walk({{"ca_main", 0x10}, {"ca_f", 0x10}});
  // The return address is kept in the level of the caller, not in that of the callee: the call in
  // ca_main fills level 1, while level 2 keeps 0xFFFFFFFF until ca_f makes a call itself.
  EXPECT_EQ(tracker.levels[1].expectedReturn, At("ca_back"));
  EXPECT_EQ(tracker.levels[2].expectedReturn, 0xFFFFFFFFu);
  EXPECT_EQ(tracker.levels[2].enteredByJump, 0);
  EXPECT_EQ(tracker.levels[2].function->start, At("ca_f"));
  // A level entered by a jump inherits the return address of the level below.
  STAT_TrackerReset(tracker);
  Walk({{"tj_main", 0x10}, {"tj_f", 0x10}, {"tj_jmpi", 0}, {"tj_g", 0x110}});
  // This shared address lets one return close both levels: in the tail jump case the return of
  // tj_g takes the depth from 3 to 1.
  EXPECT_EQ(tracker.levels[3].expectedReturn, tracker.levels[2].expectedReturn);
  EXPECT_EQ(tracker.levels[3].enteredByJump, 1);
}

TEST_F(TrackerTest, AProvenReturnKeepsThePlaceOfTheJump) {
  Walk({{"jc_main", 0x10}, {"jc_f", 0x10}});
  EXPECT_EQ(tracker.pendingCheck, 1);
  // An adjustment call neither decides nor drops the check.
  EXPECT_EQ(Feed("jc_mid", kNestAdjustment), 0u);
  EXPECT_EQ(tracker.pendingCheck, 1);
  EXPECT_EQ(Feed("jc_mid"), kProven);
  // The saved values belong to jc_f, which was step 1. The proof came at step 3, after the
  // adjustment call had used step 2, so neither later step has overwritten them.
  EXPECT_EQ(tracker.savedPosition, TracePosition{1} << 16);
  EXPECT_EQ(tracker.savedTime, 128);
  EXPECT_EQ(tracker.savedAddress.offset, At("jc_f"));
  EXPECT_EQ(tracker.pendingCheck, 0);
}

TEST_F(TrackerTest, AnAdjustmentMovesTheExpectedReturnOnlyAtIt) {
  Walk({{"asm_outer", 0x10}});
  ASSERT_EQ(tracker.levels[1].expectedReturn, At("asm_oback"));
  EXPECT_EQ(Feed("asm_main", kNestAdjustment), 0u);  // not the return address: nothing
  EXPECT_EQ(tracker.levels[1].expectedReturn, At("asm_oback"));
  EXPECT_EQ(tracker.depth, 1);
  EXPECT_EQ(Feed("asm_oback", kNestAdjustment), 0u);
  // The expected return moves on by one instruction, four bytes, while the level stays open.
  EXPECT_EQ(tracker.levels[1].expectedReturn, At("asm_oback") + 4);
}

TEST_F(TrackerTest, EntriesBeyondTheLastLevelAreReportedButPushNothing) {
  std::vector<Step> path = {{"lh_f", 0x10}};
  // Each round passes the branch, calls and enters lh_f again. With the first entry that makes
  // 251, which has to exceed kNestLevels - 1 for the limit to be reached; a larger kNestLevels
  // needs more rounds here and more returns below.
  for (int i = 0; i < 250; ++i) {
    path.push_back({"!lh_br", 0});
    path.push_back({"lh_call", 0});
    path.push_back({"lh_f", 0x10});
  }
  Walk(path);
  // One less than kNestLevels, because level 0 is the base. The entries past the limit still
  // answered 0x10 in the walk.
  EXPECT_EQ(tracker.depth, kNestLevels - 1);
  path.clear();
  // Returns beyond the open levels pop nothing but still leave the function.
  for (int i = 0; i < 260; ++i) path.push_back({"lh_ret", 0x20u});
  Walk(path);
  EXPECT_EQ(tracker.depth, 0);
  EXPECT_EQ(tracker.top, tracker.levels);
}

// ---- Markers -------------------------------------------------------------------------------

struct MarkerCase {
  const char* name;
  // Label and marker kind; the markers are set before the first step of the path.
  std::vector<std::pair<std::string, std::uint32_t>> markers;
  std::vector<Step> path;
  int depth;
  // Kernel levels still open after the path. They are counted apart from depth, which includes
  // them too: the KBACKDOOR case ends with depth 2 but only one kernel level.
  int markerDepth;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

// The last steps of a path often carry the proof. After the second KBEGIN, ca_f answers 0x10 and
// not the 0x50 of an interrupt handler, so the pending interrupt is gone. With FEXITINT, ex_main,
// ex_handler and ca_f make depth 3; ca_ret drops it to 1 in one step, and ex_after leaves ex_main
// at 0.
const std::vector<MarkerCase>& MarkerCases() {
  static const std::vector<MarkerCase> cases = {
      {"code between KBEGIN and KEND opens no levels",
       {{"mk_kernel", kMarkerKBegin}, {"mk_end", kMarkerKEnd}},
       {{"mk_kernel", 0x10}, {"ca_f", 0}, {"ca_ret", 0}, {"mk_second", 0}, {"mk_end", 0x20}, {"ca_f", 0x10}},
       1,
       0},
      {"a second KBEGIN inside only clears a pending interrupt",
       {{"mk_kernel", kMarkerKBegin}, {"mk_second", kMarkerKBegin}, {"mk_end", kMarkerKEnd}},
       {{"mk_kernel", 0x10}, {"<int1>", 0}, {"mk_second", 0}, {"mk_end", 0x20}, {"ca_f", 0x10}},
       1,
       0},
      {"KEND outside a kernel region does nothing",
       {{"mk_end", kMarkerKEnd}},
       {{"mk_kernel", 0x10}, {"mk_end", 0}},
       1,
       0},
      {"KENTRY and KEXIT count kernel levels",
       {{"ca_f", kMarkerKEntry}, {"ca_ret", kMarkerKExit}},
       {{"ca_f", 0x10}, {"ca_f", 0x10}, {"ca_ret", 0x20}, {"ca_main", 0}, {"ca_ret", 0x20}, {"ca_ret", 0x20}},
       0,
       0},
      {"KBACKDOOR enters only after a transfer with known target",
       {{"ca_f", kMarkerKBackdoor}},
       {{"ca_ret", 0x20}, {"ca_f", 0}, {"ca_main", 0x10}, {"ca_f", 0x10}},
       2,
       1},
      {"FEXITINT unwinds to the interrupt level and closes it",
       {{"ca_ret", kMarkerFExitInt}},
       {{"ex_main", 0x10}, {"ex_trap", 0}, {"<int1>", 0}, {"ex_handler", 0x50}, {"ca_f", 0x10}, {"ca_ret", 0x4020},
        {"ex_after", 0x20}},
       0,
       0},
      {"FEXITINT without an interrupt level is a plain exit",
       {{"ca_ret", kMarkerFExitInt}},
       {{"ca_main", 0x10}, {"ca_f", 0x10}, {"ca_ret", 0x20}},
       1,
       0},
      {"CLEANUP unwinds to the function of the place",
       {{"ca_back", kMarkerCleanup}},
       {{"ca_main", 0x10}, {"ca_f", 0x10}, {"ca_back", 0x1000}},
       1,
       0},
      {"CLEANUP at a function start enters it again",
       {{"ca_main", kMarkerCleanup}},
       {{"ca_main", 0x3010}, {"ca_f", 0x10}, {"ca_main", 0x3010}},
       1,
       0},
      {"FENTRY and FEXIT outside a kernel region",
       {{"ex_hback", kMarkerFEntry}, {"ex_eret", kMarkerFExit}},
       {{"ex_hback", 0x10}, {"ex_eret", 0xA0}, {"ex_eret", 0xA0}},
       0,
       0},
      {"FENTRY inside a kernel region does nothing",
       {{"mk_kernel", kMarkerKBegin}, {"mk_second", kMarkerFEntry}},
       {{"mk_kernel", 0x10}, {"mk_second", 0}},
       1,
       1},
  };
  return cases;
}

class TrackerMarkerTest : public TrackerTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(TrackerMarkerTest, GivesTheEventBitsOfEveryStep) {
  // Has to precede the walk: a marker acts when the path reaches its address, and earlier steps
  // are not revisited.
  Mark(GetParam().markers);
  Walk(GetParam().path);
  EXPECT_EQ(tracker.depth, GetParam().depth);
  EXPECT_EQ(tracker.markerDepth, GetParam().markerDepth);
}

INSTANTIATE_TEST_SUITE_P(Markers, TrackerMarkerTest, ::testing::ValuesIn(MarkerCases()));

TEST_F(TrackerTest, KernelLevelsCarryTheMarkerFunctionAndStayWithinTheirCount) {
  Mark({{"ca_f", kMarkerKEntry}, {"ca_ret", kMarkerKExit}});
  Feed("ca_f");
  ASSERT_EQ(tracker.depth, 1);
  // A kernel level carries the common marker function in place of ca_f, although ca_f is where the
  // marker sits.
  EXPECT_EQ(tracker.levels[1].function, NEST_MarkerFunction());
  // Makes 151 entries with the first one, so the count has to stop at its limit of 100 rather than
  // follow the entries.
  for (int i = 0; i < 150; ++i) Feed("ca_f");
  EXPECT_EQ(tracker.markerDepth, 100);
  // More exits than entries, so both counts have to stay at 0 once they get there instead of going
  // negative.
  for (int i = 0; i < 250; ++i) Feed("ca_ret");
  EXPECT_EQ(tracker.markerDepth, 0);
  EXPECT_EQ(tracker.depth, 0);
}

// ---- Diagnostics ---------------------------------------------------------------------------

TEST_F(TrackerTest, TheNestingDiagnosticsPrintEveryDecision) {
  ANA_Control().diagNesting = true;
  // The output lines pile up over the whole process, so the test remembers where its own begin and
  // compares only the rest.
  const std::size_t before = DIAG_OutputLines().size();
  Walk({{"jc_main", 0x10}, {"jc_f", 0x10}, {"jc_mid", kProven}, {"jc_mid+4", 0x20}, {"asm_outer", 0x10},
        {"asm_main", 0x10}, {"asm_back", 0}, {"asm_code", 0}, {"asm_br", 0}, {"asm_body", 0x20}});
  std::vector<std::string> lines(DIAG_OutputLines().begin() + static_cast<long>(before), DIAG_OutputLines().end());
  // The leading number is the step. The indented lines belong to step 2, where the return is
  // proven; the exit there names 1000004c, the place of the jump, and not 10000044, where the
  // proof came. Addresses are spelled out here, so a changed layout of the fixture changes this
  // list, while the label-based tests follow by themselves.
  const std::vector<std::string> want = {
      "         0 - entry 1 at 10000040, jump: 0",
      "         1 - entry 2 at 1000004c, jump: 0",
      "             return check hllcalls 10000044, 1000004c -> 1",
      "              exit  2 asmcall at 1000004c",
      "         3 - exit  1 hllcall at 10000048",
      "         4 - entry 1 at 10000080, jump: 0",
      "         5 - entry 2 at 10000088, jump: 0",
      "         7 - entering asmcode from jump at 10000094",
      "         9 - back in function body at 10000090",
      "         9 - exit  2 hllcall at 10000090",
  };
  EXPECT_EQ(lines, want);
  ANA_Control().diagNesting = false;
  const std::size_t quiet = DIAG_OutputLines().size();
  // ca_main would print an entry line if the switch were still on, so an unchanged line count
  // shows that it is off.
  Feed("ca_main");
  EXPECT_EQ(DIAG_OutputLines().size(), quiet);
}

// ---- Counted tasks -------------------------------------------------------------------------

std::vector<std::uint32_t> gAsked;
// The hook is a plain function pointer and cannot carry state, so the questions go to the global
// gAsked. A nonzero result means the task counts.
int OddTasksCount(std::uint32_t task) {
  gAsked.push_back(task);
  return task & 1;
}

TEST(TrackerTasks, TheAwarenessIsAskedOnceATaskUntilItsAnswersAreFull) {
  gAsked.clear();
  TaskTraceHooks hooks;
  hooks.queryTask = &OddTasksCount;
  TASK_RegisterTraceHooks(hooks);
  auto tracker = std::make_unique<NestTracker>();
  NestTracker& t = *tracker;
  STAT_TrackerReset(t);
  const std::uint32_t root = TASK_RootId();
  EXPECT_TRUE(NEST_IsTaskCounted(t, root));
  EXPECT_TRUE(gAsked.empty());
  // The names hold as long as the root id is even, since OddTasksCount looks at the lowest bit of
  // the whole id.
  const std::uint32_t even = root + 2, odd = root + 3;
  EXPECT_FALSE(NEST_IsTaskCounted(t, even));
  EXPECT_TRUE(NEST_IsTaskCounted(t, odd));
  // The second question for the same task gets the kept answer; the list below shows that the hook
  // was not called again.
  EXPECT_FALSE(NEST_IsTaskCounted(t, even));
  EXPECT_EQ(gAsked, (std::vector<std::uint32_t>{even, odd}));
  // Starts at 2 because even and odd already hold two answers, so the loop adds kNestTaskAnswers -
  // 2 and fills the store exactly. The ids differ from each other, as a repeated one would take no
  // new place.
  for (std::uint32_t k = 2; k < kNestTaskAnswers; ++k) NEST_IsTaskCounted(t, root + 0x1000 + 2 * k);
  EXPECT_EQ(gAsked.size(), static_cast<std::size_t>(kNestTaskAnswers));
  // Full: a task not asked before counts without a question; the kept
  // answers still hold.
  EXPECT_TRUE(NEST_IsTaskCounted(t, root + 0x100000));
  EXPECT_FALSE(NEST_IsTaskCounted(t, even));
  EXPECT_EQ(gAsked.size(), static_cast<std::size_t>(kNestTaskAnswers));
  // A new analysis asks again.
  STAT_TrackerReset(t);
  // The same even id counted a moment ago because the store was full. With room again the hook is
  // asked and says no, which accounts for the one extra question.
  EXPECT_FALSE(NEST_IsTaskCounted(t, root + 0x100000));
  EXPECT_EQ(gAsked.size(), static_cast<std::size_t>(kNestTaskAnswers) + 1);
  // Without a query every task counts.
  TASK_RegisterTraceHooks(TaskTraceHooks{});
  STAT_TrackerReset(t);
  // The hook had answered no for this task, so a yes shows that it is no longer consulted.
  EXPECT_TRUE(NEST_IsTaskCounted(t, even));
}

}  // namespace
