// ExtractCODE, ComPareCODE and COVerage.CHECK over the bus trace of a real
// run: the program counters QEMU executed for tests/trace_core/fixtures/
// flow2.elf (-O2, libgcc; flow2.pcs), written by the test-side writer as a
// trace file of one fetch per instruction that carries the instruction's
// word from flow2.bin (nios2-elf-objcopy -O binary of the program's code),
// and loaded by the trace file loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "cpu/dis.h"
#include "emu/emumem.h"
#include "tests/support/emu_fixture.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_flow/flow_reference.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/tracefile.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anagroup.h"
#include "trace/stat/codeextract.h"
#include "trace/tracecore.h"
#include "window/wininput.h"

namespace {

constexpr std::uint32_t kBase = 0x10000000;
constexpr std::uint32_t kUndefined = 0x0000003F;  // an opcode NIOS II does not define

std::vector<std::uint32_t> Pcs() {
  std::ifstream in(flowref::Fixtures() + "flow2.pcs");
  std::vector<std::uint32_t> pcs;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}
std::vector<std::uint8_t> Objcopy() {
  std::ifstream in(flowref::Fixtures() + "flow2.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The diagnostic lines printed since a mark.
struct DiagLines {
  std::size_t mark = DIAG_OutputLines().size();
  std::vector<std::string> Since() const {
    const auto& lines = DIAG_OutputLines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())), lines.end()};
  }
};

// The trace file of the run; the fetched word of instruction i is
// code(i, word of flow2.bin).
template <class Code>
void WriteTrace(const std::string& path, const std::vector<std::uint32_t>& pcs, const std::vector<std::uint8_t>& bin,
                Code code) {
  tracewriter::Spec spec = statrecording::ProgramRecords(pcs);
  const std::size_t size = spec.recordSize;
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    const std::uint32_t at = pcs[i] - kBase;
    ASSERT_LE(at + 4, bin.size());
    StoreU32LE(&spec.records[i * size + 12], code(i, LoadU32LE(&bin[at])));
  }
  tracewriter::WriteFile(path, tracewriter::Build(spec));
}

// A loaded trace file.
struct LoadedTrace {
  TraceSource source;
  TraceObject file;
  explicit LoadedTrace(const std::string& path) {
    ANA_InitObject(&source);
    ANA_InitFromDescriptor(&file, &source, 0);
    EXPECT_EQ(ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic), 1);
    EXPECT_EQ(file.stateFn(&file, nullptr), 1);
  }
};

}  // namespace

class CodeExtractTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    flowref::CacheTest::SetUp();
    pcs_ = Pcs();
    bin_ = Objcopy();
    ASSERT_GT(pcs_.size(), 10000u);
    ASSERT_EQ(bin_.size() % 4, 0u);
    // The simulator's memory cleared where the program lives.
    const std::vector<std::uint8_t> zeros(0x40000, 0);
    const AddressValue memory{kBase, 0};
    ASSERT_EQ(EMU_WriteMemory(&memory, static_cast<std::uint32_t>(zeros.size()), 0, zeros.data(), 0), 1);
  }
  std::string Trace(std::uint32_t (*code)(std::size_t, std::uint32_t) = [](std::size_t, std::uint32_t w) { return w; }) {
    const std::string path = Path("flow2.ad");
    WriteTrace(path, pcs_, bin_, code);
    return path;
  }
  static std::uint32_t Word(std::uint32_t address) {
    std::uint8_t bytes[4] = {};
    const AddressValue at{address, 0};
    EXPECT_EQ(EMU_ReadMemory(&at, bytes, 4), 1);
    return LoadU32LE(bytes);
  }
  std::uint32_t ObjcopyWord(std::uint32_t address) const { return LoadU32LE(&bin_[address - kBase]); }

  std::vector<std::uint32_t> pcs_;
  std::vector<std::uint8_t> bin_;
};

// ExtractCODE into cleared memory: every executed instruction's word is
// then the one objcopy gives at its address, the words never executed stay
// cleared, and nothing is printed.
TEST_F(CodeExtractTest, ExtractCodeWritesTheExecutedInstructionsAsObjcopyHasThem) {
  LoadedTrace t(Trace());
  const DiagLines lines;
  ASSERT_EQ(COV_WalkCode(&t.file, CodeWalk::Extract), 1);
  EXPECT_TRUE(lines.Since().empty());
  const std::set<std::uint32_t> executed(pcs_.begin(), pcs_.end());
  for (std::uint32_t pc : executed) ASSERT_EQ(Word(pc), ObjcopyWord(pc)) << std::hex << pc;
  int untouched = 0;
  for (std::uint32_t a = kBase; a < kBase + bin_.size(); a += 4) {
    if (executed.count(a) || ObjcopyWord(a) == 0) continue;
    EXPECT_EQ(Word(a), 0u) << std::hex << a;
    ++untouched;
  }
  EXPECT_GT(untouched, 0) << "the program has code the run never executed";
}

// ComPareCODE over the extracted code prints nothing; after one executed
// instruction is patched it names exactly the records that executed it,
// once per execution.
TEST_F(CodeExtractTest, ComPareCodeNamesOnlyTheExecutionsOfThePatchedInstruction) {
  LoadedTrace t(Trace());
  ASSERT_EQ(COV_WalkCode(&t.file, CodeWalk::Extract), 1);
  const DiagLines equal;
  ASSERT_EQ(COV_WalkCode(&t.file, CodeWalk::Compare), 1);
  EXPECT_TRUE(equal.Since().empty());

  // An instruction executed more than once, in the middle of the run.
  std::map<std::uint32_t, int> runs;
  for (std::uint32_t pc : pcs_) ++runs[pc];
  const std::uint32_t patched = pcs_[pcs_.size() / 2];
  ASSERT_GT(runs[patched], 1);
  const std::uint8_t nop[4] = {0x3a, 0x88, 0x01, 0x00};  // nop (add zero,zero,zero)
  ASSERT_NE(ObjcopyWord(patched), LoadU32LE(nop));
  const AddressValue at{patched, 0};
  ASSERT_EQ(EMU_WriteMemory(&at, 4, 0, nop, 0), 1);

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < pcs_.size(); ++i)
    if (pcs_[i] == patched) expected.push_back("at " + std::to_string(i));
  const DiagLines lines;
  ASSERT_EQ(COV_WalkCode(&t.file, CodeWalk::Compare), 1);
  EXPECT_EQ(lines.Since(), expected);
}

// A user break ends ExtractCODE with "interrupted" after the first chunk
// of records: what was written stays, the code executed only later is not
// written.
TEST_F(CodeExtractTest, AUserBreakEndsTheWalkAfterAChunk) {
  LoadedTrace t(Trace());
  std::map<std::uint32_t, std::size_t> firstRun;
  for (std::size_t i = 0; i < pcs_.size(); ++i) firstRun.emplace(pcs_[i], i);
  const auto late = std::find_if(firstRun.begin(), firstRun.end(), [&](const auto& f) { return f.second > 2000; });
  ASSERT_NE(late, firstRun.end());
  WIN_ClearMessageLine();
  WIN_SetBreakFlag(true);
  const int result = COV_WalkCode(&t.file, CodeWalk::Extract);
  WIN_SetBreakFlag(false);
  EXPECT_EQ(result, 0);
  char text[kMessageCells + 1];
  WIN_CopyMessageText(text, sizeof text);
  EXPECT_STREQ(text, "interrupted");
  EXPECT_EQ(Word(pcs_[0]), ObjcopyWord(pcs_[0]));
  EXPECT_EQ(Word(late->first), 0u) << std::hex << late->first;
}

// COVerage.CHECK names the records where the flow met undefined code and
// nothing else.
TEST_F(CodeExtractTest, CheckNamesTheRecordsOfUndefinedCode) {
  const std::uint8_t undefined[4] = {0x3f, 0, 0, 0};
  DecodedInstruction d;
  DIS_DecodeOpcode(AddressValue{kBase, kAccessProgram}, undefined, 2, d);
  ASSERT_TRUE(d.flags & kDisFlagUndefined);
  {
    LoadedTrace t(Trace());
    const DiagLines lines;
    ASSERT_EQ(COV_WalkCode(&t.file, CodeWalk::Check), 1);
    EXPECT_TRUE(lines.Since().empty()) << "the recorded program has no undefined code";
  }
  static std::size_t s_at[2];
  s_at[0] = pcs_.size() / 3;
  s_at[1] = pcs_.size() / 3 * 2;
  const std::string path =
      Trace([](std::size_t i, std::uint32_t w) { return i == s_at[0] || i == s_at[1] ? kUndefined : w; });
  const std::vector<std::string> expected{"at " + std::to_string(s_at[0]) + " undef",
                                          "at " + std::to_string(s_at[1]) + " undef"};
  LoadedTrace t(path);
  const DiagLines lines;
  ASSERT_EQ(COV_WalkCode(&t.file, CodeWalk::Check), 1);
  EXPECT_EQ(lines.Since(), expected);
  // The command of the COVerage group on the file loaded by the trace method.
  ASSERT_EQ(Run("Trace.LOAD " + path), "") << Message();
  const DiagLines command;
  ASSERT_EQ(Run("Trace.COVerage.CHECK"), "") << Message();
  EXPECT_EQ(command.Since(), expected);
}

// The commands as a user gives them, on the trace file loaded into the
// trace method: ExtractCODE, then ComPareCODE with options; an argument
// more is refused.
TEST_F(CodeExtractTest, TheCommandsRunOnTheLoadedTraceFile) {
  const std::string path = Trace();
  ASSERT_EQ(Run("Trace.LOAD " + path), "") << Message();
  ASSERT_EQ(Run("Trace.ExtractCODE"), "") << Message();
  for (std::uint32_t pc : std::set<std::uint32_t>(pcs_.begin(), pcs_.end())) ASSERT_EQ(Word(pc), ObjcopyWord(pc));
  const DiagLines lines;
  ASSERT_EQ(Run("Trace.ComPareCODE /DIAG"), "") << Message();
  EXPECT_TRUE(lines.Since().empty());
  EXPECT_EQ(Run("Trace.ComPareCODE 1."), "##cbf_nomorearg");
}

// Every trace method offers ExtractCODE and ComPareCODE: the Analyzer in
// its own table, the other methods through the rows they share.  Without a
// recording they refuse before anything is walked (the on-chip trace's
// group is locked on the simulator).
TEST_F(CodeExtractTest, EveryTraceMethodOffersTheCodeRows) {
  for (CommandEntry* table : {TRACE_GenericCommands, ANA_CommandTable}) {
    for (const auto& [name, value] : {std::pair{"EXTRACTCODE", 0u}, std::pair{"COMPARECODE", 1u}}) {
      SCOPED_TRACE(name);
      const CommandEntry* row = CBF_FindByName(table, name);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->flags & kCmdLocked, 0u);
      EXPECT_EQ(row->handler, &COV_CmdExtractCode);
      EXPECT_EQ(row->value, value);
    }
  }
  for (const char* method : {"LA", "LOGGER"}) {
    SCOPED_TRACE(method);
    const std::string key = Run(std::string(method) + ".ExtractCODE");
    EXPECT_TRUE(key == "#ana_notload" || key == "#ana_isarmed") << key << " " << Message();
  }
  // The ART method's recording is always there, empty here: nothing to do.
  const DiagLines lines;
  EXPECT_EQ(Run("ART.ComPareCODE"), "") << Message();
  EXPECT_TRUE(lines.Since().empty());
}

// A target that refuses every access: ExtractCODE ends after the first
// instruction's write, ComPareCODE after the first instruction's read,
// which it names; both with the target's error.
class CodeExtractRefusedTest : public EmuTest {};

TEST_F(CodeExtractRefusedTest, ATargetRefusingTheFirstAccessEndsTheWalk) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kvn_codeextract_" + std::to_string(::getpid()) + ".ad")).string();
  const std::vector<std::uint32_t> pcs = Pcs();
  WriteTrace(path, pcs, Objcopy(), [](std::size_t, std::uint32_t w) { return w; });
  LoadedTrace t(path);
  std::filesystem::remove(path);
  struct Case {
    CodeWalk kind;
    std::uint8_t code;  // of the refused message
    std::vector<std::string> lines;
  } const cases[] = {{CodeWalk::Extract, 11, {}}, {CodeWalk::Compare, 10, {"at 0"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    target_.sent.clear();
    target_.status = 16;
    const DiagLines lines;
    const std::string raised = Raised([&] { COV_WalkCode(&t.file, c.kind); });
    target_.status = 0;
    EXPECT_NE(raised, "");
    EXPECT_EQ(lines.Since(), c.lines);
    const std::vector<SentMessage> sent = Sent(c.code);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].offset, pcs[0]);
    EXPECT_EQ(sent[0].count, 4u);
  }
}
