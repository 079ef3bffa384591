// ComPare on trace files the test writes: a trace against a loaded trace
// file (/FILE) and a trace against another stretch of itself, the report
// text, FOUND(), the tolerance, the reference record, the refusals and the
// continuation of a bare ComPare from the second trace's current record.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/art.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/items/columns.h"
#include "window/win.h"
#include "window/wininput.h"

namespace {

// One stored record: its address and its first control byte (bit 1 is what
// the record exclusion mask holds while the SLAVE switch is on).
struct Stored {
  std::uint32_t address = 0;
  std::uint8_t control0 = 0;
};
using Records = std::vector<Stored>;

// count records whose addresses step by 4 from base.
Records Ramp(int count, std::uint32_t base = 0x1000) {
  Records r(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) r[static_cast<std::size_t>(i)].address = base + 4u * static_cast<std::uint32_t>(i);
  return r;
}

// The records with other addresses at the given indices.
Records Changed(Records r, std::initializer_list<int> at) {
  for (int i : at) r[static_cast<std::size_t>(i)].address ^= 0x00F00000u;
  return r;
}

CommandEntry kTable[] = {
    {kCmdCommand, "CP", "COMPARE", " ComPare ", 0, &TRACE_CmdCompare, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class CompareTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ANA_InstallColumnOperations();
    root_ = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = kTable;
    DEV_InitAll();
    ANA_InitObject(&source_);
    source_.name = "Analyzer";
    ANA_InitFromDescriptor(&liveFile_, &source_, 0);
    ANA_InitFromDescriptor(&file_, &source_, 0);
    // The live trace reads the records of a file of its own through a
    // reader of its own: the same unpacked records as a loaded file.
    ANA_InitObject(&live_);
    live_.name = "Analyzer";
    live_.backEndPointers[0] = &liveFile_;
    live_.stateFn = [](TraceObject* o, const void* a) {
      auto* f = static_cast<TraceObject*>(o->backEndPointers[0]);
      const int rc = f->stateFn(f, a);
      o->own.first = f->First();
      o->own.last = f->Last();
      return rc;
    };
    live_.readFn = [](TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
      auto* f = static_cast<TraceObject*>(o->backEndPointers[0]);
      return f->readFn(f, n, out, mask);
    };
  }
  void TearDown() override {
    ANA_FreeObjectBuffers(&liveFile_);
    ANA_FreeObjectBuffers(&file_);
    DEV_Debugger()->rootTable = root_;
    CoreTest::TearDown();
  }

  // Writes the records as a trace file whose first record is `first` and
  // loads it into the object.
  void Load(TraceObject& object, const Records& records, const std::string& name, std::int32_t first = 0) {
    tracewriter::Spec spec;
    spec.recordSize = 20;
    spec.header.last = first + static_cast<std::int32_t>(records.size()) - 1;
    spec.header.timestamps = 1;
    spec.header.recordFormat = 0;
    spec.records.assign(records.size() * 20, 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::uint8_t* r = &spec.records[i * 20];
      StoreU64LE(r, 1280u * i);
      StoreU32LE(r + 8, records[i].address);
      r[16] = records[i].control0;
      r[18] = 2;  // a program fetch
    }
    const tracewriter::Bytes content = tracewriter::Build(spec);
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    ANA_FreeObjectBuffers(&object);
    ASSERT_EQ(ANA_LoadTraceFileInto(&object, path.c_str(), kTraceAnalyzerMagic), 1);
    ASSERT_GE(object.stateFn(&object, nullptr), 0);
  }
  // The live trace and the loaded file.
  void Traces(const Records& live, const Records& file, std::int32_t liveFirst = 0, std::int32_t fileFirst = 0) {
    Load(liveFile_, live, "live.ad", liveFirst);
    Load(file_, file, "file.ad", fileFirst);
    ASSERT_GE(live_.stateFn(&live_, nullptr), 0);
  }

  // Runs a ComPare line on the live trace (the loaded file behind /FILE), as
  // the method's group does: every command starts on the live trace.  ""
  // or the error key.
  std::string Run(const std::string& line) {
    liveCell_ = current_;
    fileCell_ = &file_;
    TRACE_CurrentSlot = &liveCell_;
    TRACE_CtsSlot = &fileCell_;
    WIN_ClearMessageLine();
    ZEV_FoundFlag() = 7;
    const bool ok = CBF_Execute(line.c_str()) != 0;
    return ok ? std::string() : std::string(WIN_MessageHelpKey());
  }
  static std::string Message() { return listtest::MessageText(); }
  std::int32_t FileCurrent() const { return *file_.wantedCell; }
  std::int32_t LiveCurrent() const { return *live_.wantedCell; }

  TraceSource source_;
  TraceObject liveFile_;
  TraceObject live_;
  TraceObject file_;
  TraceObject* liveCell_ = nullptr;
  TraceObject* current_ = &live_;  // the trace every command starts on
  TraceObject* fileCell_ = nullptr;
  CommandEntry* root_ = nullptr;
};

// The report of one compare and where it leaves the second trace.
TEST_F(CompareTest, ReportsTheFirstDifferenceInTheDirectionOrNone) {
  struct Case {
    const char* what;
    Records live;
    Records file;
    const char* line;
    std::string report;
    std::int32_t found;
    std::int32_t current;  // the file's current record afterwards
  };
  Records excluded12 = Ramp(40);
  excluded12[12].control0 = 2;
  Records bothExcluded = Changed(excluded12, {12});
  Records fileExcluded12 = Ramp(40);
  fileExcluded12[12].control0 = 2;
  const Case cases[] = {
      {"equal traces", Ramp(40), Ramp(40), "CP Address /FILE",
       "no difference found in (0.)--(39.)/0. with file", 0, TRACE_UNSET},
      {"the first difference", Changed(Ramp(40), {17, 30}), Ramp(40), "CP Address /FILE",
       "difference address found in (0.)--(39.)/0. with file at 17./17.", 1, 17},
      {"backwards: the last difference", Changed(Ramp(40), {17, 30}), Ramp(40), "CP Address /FILE /Back",
       "difference address found in (39.)--(0.)/39. with file at 30./30.", 1, 30},
      {"a range with its reference: the stretch only", Changed(Ramp(40), {5, 25}), Ramp(40),
       "CP 10.--20. 10. Address /FILE", "no difference found in (10.)--(20.)/10. with file", 0, TRACE_UNSET},
      {"a range: the reference is the file's first record", Ramp(40), Ramp(30, 0x1000 + 4 * 10),
       "CP 10.--39. Address /FILE", "no difference found in (10.)--(39.)/0. with file", 0, TRACE_UNSET},
      {"backwards the reference is the file's last record", Ramp(40), Ramp(30, 0x1000 + 4 * 10),
       "CP 10.--39. Address /FILE /B", "no difference found in (39.)--(10.)/29. with file", 0, TRACE_UNSET},
      {"a record left out in one trace only is a run difference", excluded12, Ramp(40), "CP Address /FILE",
       "difference run found in (0.)--(39.)/0. with file at 12./12.", 1, 12},
      {"in the file only as well", Ramp(40), fileExcluded12, "CP Address /FILE",
       "difference run found in (0.)--(39.)/0. with file at 12./12.", 1, 12},
      {"left out in both: not compared", bothExcluded, fileExcluded12, "CP Address /FILE",
       "no difference found in (0.)--(39.)/0. with file", 0, TRACE_UNSET},
      {"the default items", Changed(Ramp(40), {17}), Ramp(40), "CP 0.--39. /FILE",
       "difference address found in (0.)--(39.)/0. with file at 17./17.", 1, 17},
      {"the file's records beyond the range end the compare at its end", Ramp(40), Ramp(50, 0x1000 - 4 * 10),
       "CP 0.--39. 10. Address /FILE", "no difference found in (0.)--(39.)/10. with file", 0, TRACE_UNSET},
      {"a reference near the file's end: out of border", Ramp(40), Ramp(40, 0x1000 - 4 * 30),
       "CP 0.--39. 30. Address /FILE", "difference out of border found in (0.)--(39.)/30. with file at 10./40.", 1,
       40},
      {"backwards past the file's start: out of border", Ramp(40), Ramp(40, 0x1000 + 4 * 30),
       "CP 0.--39. 9. Address /FILE /Back",
       "difference out of border found in (39.)--(0.)/9. with file at 29./-1.", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Traces(c.live, c.file);
    ASSERT_EQ(Run(c.line), "");
    EXPECT_EQ(Message(), c.report);
    EXPECT_EQ(ZEV_FoundFlag(), c.found);
    EXPECT_EQ(FileCurrent(), c.current);
  }
}

// Traces whose record numbers do not start at 0: the report counts in the
// numbers of each trace.
TEST_F(CompareTest, RecordNumbersOfEachTraceInTheReport) {
  Traces(Changed(Ramp(40), {25}), Ramp(40), -40, 100);
  ASSERT_EQ(Run("CP (-40.)--(-1.) 100. Address /FILE"), "");
  EXPECT_EQ(Message(), "difference address found in (-40.)--(-1.)/100. with file at -15./125.");
  EXPECT_EQ(FileCurrent(), 125);
}

// The same trace at two stretches: the reference record is the start of the
// second stretch; without one the trace is compared with itself.
TEST_F(CompareTest, AStretchOfATraceAgainstAnotherStretch) {
  // Records 20..39 repeat records 0..19, but for 25 and 28.
  Records r = Ramp(40);
  for (int i = 20; i < 40; ++i) r[static_cast<std::size_t>(i)].address = r[static_cast<std::size_t>(i - 20)].address;
  r = Changed(r, {25, 28});
  Traces(r, Ramp(40));
  ASSERT_EQ(Run("CP 0.--19. 20. Address"), "");
  EXPECT_EQ(Message(), "difference address found in (0.)--(19.)/20. at 5./25.");
  EXPECT_EQ(LiveCurrent(), 25);
  // Continued: from the record paired with the current record on.
  ASSERT_EQ(Run("CP"), "");
  EXPECT_EQ(Message(), "difference address found in (6.)--(19.)/26. at 8./28.");
  ASSERT_EQ(Run("CP"), "");
  EXPECT_EQ(Message(), "no difference found in (9.)--(19.)/29.");
  EXPECT_EQ(ZEV_FoundFlag(), 0);
}

// Refusals set FOUND() to 1 and change nothing.
TEST_F(CompareTest, RefusalsAndErrors) {
  struct Case {
    const char* what;
    int liveRecords;
    int fileRecords;
    std::vector<const char*> lines;  // the last one is checked
    std::string error;
    std::string message;
  };
  const Case cases[] = {
      {"nothing set up", 40, 40, {"CP"}, "", "not setup"},
      {"a bare ComPare of a file of another length", 40, 41, {"CP /FILE"}, "", "sizes not equal"},
      {"the same with items", 40, 39, {"CP Address /FILE"}, "", "sizes not equal"},
      {"a range makes lengths not matter", 40, 39, {"CP 0.--38. Address /FILE"}, "",
       "no difference found in (0.)--(38.)/0. with file"},
      {"a trace with itself", 40, 40, {"CP Address"}, "", "comparing trace with itself"},
      {"a range without reference is still the trace itself", 40, 40, {"CP 0.--10. Address"}, "",
       "comparing trace with itself"},
      {"a range outside the trace", 40, 40, {"CP 50.--60. Address /FILE"}, "", "analyzer empty"},
      {"tolerance 0", 40, 40, {"CP Address /FILE /Tolerance 0."}, "##cbf_valtoosmall", ""},
      {"tolerance below 0", 40, 40, {"CP Address /FILE /T -3."}, "##cbf_valtoosmall", ""},
      {"tolerance above 1000", 40, 40, {"CP Address /FILE /T 1001."}, "##cbf_valtoolarge", ""},
      {"tolerance 1000", 40, 40, {"CP Address /FILE /T 1000."}, "",
       "no difference found in (0.)--(39.)/0. with file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Traces(Ramp(c.liveRecords), Ramp(c.fileRecords));
    for (const char* line : c.lines) EXPECT_EQ(Run(line), c.error) << line;
    if (c.error.empty()) {
      EXPECT_EQ(Message(), c.message);
      EXPECT_EQ(ZEV_FoundFlag(), c.message.rfind("no difference", 0) == 0 ? 0 : 1);
    }
  }
}

TEST_F(CompareTest, AFileThatIsNotLoadedIsRefused) {
  Traces(Ramp(40), Ramp(40));
  ANA_FreeObjectBuffers(&file_);
  EXPECT_EQ(Run("CP Address /FILE"), "#ana_notload");
}

// A user break ends the compare with "interrupted": no report, and the
// current record stays where it was.
TEST_F(CompareTest, AUserBreakEndsTheCompare) {
  Traces(Changed(Ramp(3000), {2500}), Ramp(3000));
  *file_.wantedCell = 77;
  WIN_SetBreakFlag(true);
  Run("CP Address /FILE");
  WIN_SetBreakFlag(false);
  EXPECT_EQ(Message(), "interrupted");
  EXPECT_EQ(ZEV_FoundFlag(), 0);
  EXPECT_EQ(FileCurrent(), 77);
  // Without the break the same compare finds the difference.
  ASSERT_EQ(Run("CP Address /FILE"), "");
  EXPECT_EQ(Message(), "difference address found in (0.)--(2999.)/0. with file at 2500./2500.");
}

// Mismatches count up with every differing record and down with every equal
// one; a difference is reported when they exceed the tolerance.
TEST_F(CompareTest, ToleranceLetsShortRunsOfMismatchesPass) {
  struct Case {
    const char* what;
    std::initializer_list<int> changed;
    const char* options;
    std::string end;  // the end of the report
  };
  const Case cases[] = {
      {"single mismatches between matching records", {5, 7, 9, 11}, "/Tolerance 2.", "with file"},
      {"three in a row: reported at the third", {5, 7, 20, 21, 22}, "/Tolerance 2.", "with file at 22./22."},
      {"the count goes down by one per match, not to 0", {5, 6, 8, 9}, "/Tolerance 2.", "with file at 9./9."},
      {"no value tolerates one", {3, 10, 11}, "/T", "with file at 11./11."},
      {"without the option the first one counts", {3, 10, 11}, "", "with file at 3./3."},
      {"backwards", {30, 20, 21, 22}, "/T 2. /Back", "with file at 20./20."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records live = Ramp(40);
    for (int i : c.changed) live = Changed(live, {i});
    Traces(live, Ramp(40));
    ASSERT_EQ(Run(std::string("CP Address /FILE ") + c.options), "");
    const std::string m = Message();
    ASSERT_GE(m.size(), c.end.size()) << m;
    EXPECT_EQ(m.substr(m.size() - c.end.size()), c.end) << m;
  }
  // A tolerance stays with the compare that a bare ComPare continues.
  Traces(Changed(Ramp(40), {3, 10, 11, 20, 25, 26}), Ramp(40));
  ASSERT_EQ(Run("CP Address /FILE /T"), "");
  EXPECT_EQ(Message(), "difference address found in (0.)--(39.)/0. with file at 11./11.");
  ASSERT_EQ(Run("CP"), "");
  EXPECT_EQ(Message(), "difference address found in (12.)--(39.)/12. with file at 26./26.");
}

// A bare ComPare goes on from the second trace's current record, wherever
// it was moved, and in the direction it gives.
TEST_F(CompareTest, ABareComPareContinuesFromTheCurrentRecord) {
  Traces(Changed(Ramp(40), {5, 17, 30}), Ramp(40));
  ASSERT_EQ(Run("CP Address /FILE"), "");
  EXPECT_EQ(FileCurrent(), 5);
  ASSERT_EQ(Run("CP"), "");
  EXPECT_EQ(Message(), "difference address found in (6.)--(39.)/6. with file at 17./17.");
  EXPECT_EQ(FileCurrent(), 17);
  // Moved on by hand (GOTO), then continued.
  *file_.wantedCell = 20;
  ASSERT_EQ(Run("CP"), "");
  EXPECT_EQ(Message(), "difference address found in (21.)--(39.)/21. with file at 30./30.");
  ASSERT_EQ(Run("CP"), "");
  EXPECT_EQ(Message(), "no difference found in (31.)--(39.)/31. with file");
  EXPECT_EQ(ZEV_FoundFlag(), 0);
  EXPECT_EQ(FileCurrent(), TRACE_UNSET);
  // With the current record unset the compare starts again; /Back turns it.
  ASSERT_EQ(Run("CP /B"), "");
  EXPECT_EQ(Message(), "difference address found in (39.)--(0.)/39. with file at 30./30.");
  ASSERT_EQ(Run("CP /B"), "");
  EXPECT_EQ(Message(), "difference address found in (29.)--(0.)/29. with file at 17./17.");
}

// Two traces read by the same reader are still two traces: only a trace
// and a view of the same trace compare with themselves.
TEST_F(CompareTest, OnlyTheSameTraceComparesWithItself) {
  Traces(Changed(Ramp(40), {7}), Ramp(40));
  current_ = &liveFile_;  // a loaded file against another loaded file
  ASSERT_EQ(liveFile_.readFn, file_.readFn);
  ASSERT_EQ(Run("CP Address /FILE"), "");
  EXPECT_EQ(Message(), "difference address found in (0.)--(39.)/0. with file at 7./7.");
  EXPECT_EQ(ZEV_FoundFlag(), 1);

  TraceObject view;
  const TraceReadFn readParent = [](TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
    return o->parent->readFn(o->parent, n, out, mask);
  };
  ANA_InitView(&view, &file_, &ANA_ParentState, readParent);
  current_ = &view;
  ASSERT_EQ(Run("CP Address /FILE"), "");
  EXPECT_EQ(Message(), "comparing trace with itself");
  // Another stretch of the same trace is compared.
  ASSERT_EQ(Run("CP 0.--9. 1. Address /FILE"), "");
  EXPECT_EQ(Message(), "difference address found in (0.)--(9.)/1. with file at 0./1.");
}

// A bare ComPare reads on in the traces of the compare it continues: they
// are checked again, whatever trace the command starts on.
TEST_F(CompareTest, ABareComPareRefusesAStoredTraceThatWasUnloaded) {
  Traces(Changed(Ramp(40), {5, 17}), Ramp(40));
  ASSERT_EQ(Run("CP Address /FILE"), "");
  EXPECT_EQ(FileCurrent(), 5);
  ANA_FreeObjectBuffers(&file_);
  EXPECT_EQ(Run("CP"), "#ana_notload");
  EXPECT_EQ(ZEV_FoundFlag(), 0);
}

// A current record that pairs with no record of the range starts the
// compare again from the range's start.
TEST_F(CompareTest, ABareComPareFromFarOutsideTheRangeStartsAfresh) {
  struct Case {
    const char* what;
    std::int32_t current;
    std::string report;
  };
  const Case cases[] = {
      {"far before the range", -1000, "difference address found in (0.)--(39.)/0. with file at 5./5."},
      {"far after it", 1000, "difference address found in (0.)--(39.)/0. with file at 5./5."},
      {"inside it", 10, "difference address found in (11.)--(39.)/11. with file at 17./17."},
      {"just after its end: nothing left", 40, "no difference found in (41.)--(39.)/41. with file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Traces(Changed(Ramp(40), {5, 17}), Ramp(40));
    ASSERT_EQ(Run("CP Address /FILE"), "");
    *file_.wantedCell = c.current;
    ASSERT_EQ(Run("CP"), "");
    EXPECT_EQ(Message(), c.report);
  }
}

// The reference record numbers a record of the second trace: it is kept
// within that trace's records, whatever the first trace holds.
TEST_F(CompareTest, TheReferenceRecordIsKeptWithinTheSecondTrace) {
  struct Case {
    const char* what;
    const char* line;
    std::string report;
  };
  // The file holds 80 records; its records 50..79 repeat the live 0..29.
  Records file = Ramp(80, 0x1000 - 4 * 50);
  const Case cases[] = {
      {"a reference beyond the first trace's records", "CP 0.--29. 50. Address /FILE",
       "no difference found in (0.)--(29.)/50. with file"},
      {"a reference beyond the second trace's records", "CP 0.--29. 200. Address /FILE",
       "difference out of border found in (0.)--(29.)/80. with file at 0./80."},
      {"a reference before them", "CP 0.--29. -5. Address /FILE",
       "difference address found in (0.)--(29.)/0. with file at 0./0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Traces(Ramp(40), file);
    ASSERT_EQ(Run(c.line), "");
    EXPECT_EQ(Message(), c.report);
  }
}

// The ART trace of the simulator against a file saved from it and loaded
// for reference, through the commands of the method's group.
class CompareArtTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    TRACE_RegisterSearchCommands();
  }
  static std::string Message() { return listtest::MessageText(); }
};

TEST_F(CompareArtTest, TheTraceAgainstTheFileSavedFromIt) {
  const auto pc = [](std::uint32_t i) { return 0x1000 + 4 * i; };
  listtest::StartArtTrace(20, pc);
  const std::string path = dir_ / "art.ad";
  ASSERT_EQ(Run("ART.SAVE " + path), "");
  ASSERT_EQ(Run("ART.FILE " + path), "");
  ASSERT_EQ(Run("ART.ComPare Address /FILE"), "");
  EXPECT_EQ(Message(), "no difference found in (-20.)--(-1.)/-20. with file");
  EXPECT_EQ(ZEV_FoundFlag(), 0);
  ASSERT_EQ(Run("ART.ComPare Address"), "");
  EXPECT_EQ(Message(), "comparing trace with itself");
  EXPECT_EQ(ZEV_FoundFlag(), 1);

  // A new recording whose eighth step ran elsewhere.
  listtest::StartArtTrace(20, [&](std::uint32_t i) { return i == 8 ? 0x2000u : pc(i); });
  ASSERT_EQ(Run("ART.FILE " + path), "");
  ASSERT_EQ(Run("ART.ComPare Address /FILE"), "");
  EXPECT_EQ(Message(), "difference address found in (-20.)--(-1.)/-20. with file at -13./-13.");
  EXPECT_EQ(ZEV_FoundFlag(), 1);
  ASSERT_NE(ART_FileObject().wantedCell, nullptr);
  EXPECT_EQ(*ART_FileObject().wantedCell, -13);
  ASSERT_EQ(Run("ART.ComPare"), "");
  EXPECT_EQ(Message(), "no difference found in (-12.)--(-1.)/-12. with file");
}

}  // namespace
