// The status line of the trace windows, the record-number field, the texts
// of trace positions, the window state field and the method dispatch.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/fmt.h"
#include "tests/support/core_fixture.h"
#include "tests/trace_display/test_trace.h"
#include "trace/core/tracemethod.h"
#include "trace/display/listwin.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

using listtest::TestTrace;

// What fn writes through the output vector.
std::string Written(const std::function<void()>& fn) {
  // The buffer starts zero-filled and the text is taken up to its first zero byte, so what fn
  // writes must stay shorter than 512 characters.
  std::vector<char> buffer(512, 0);
  WIN_OutputToBuffer(buffer.data(), static_cast<int>(buffer.size()));
  WIN_GoTo(0, 0);
  fn();
  // Must run before the return: the output goes to the local buffer, which dies with this call.
  WIN_ResetOutput();
  return std::string(buffer.data());
}

// Builds the expected text of a time. Positive values alone get a plus sign; zero and negative
// times stay as FMT_TimeTrim writes them. Where the status line shows a time without its sign, the
// cases cut it off with substr(1), which works for 30 * 128 = 3840 because that is positive.
std::string Time(std::int64_t t) {
  char b[64] = {};
  FMT_TimeTrim(b, t);
  return (t > 0 ? "+" : "") + std::string(b);
}

// A window of the given width as the window the status line is for.
class StatusWindow {
 public:
  // The status line takes its width from the current window, so an object of this class must live
  // around the Written call.
  explicit StatusWindow(int width) {
    window_.geometry.width = static_cast<std::int16_t>(width);
    WIN_SetCurrent(&window_);
  }
  // The body runs before window_ is destroyed, so the current window does not point to a dead
  // record. A copy would clear the pointer too early.
  ~StatusWindow() { WIN_SetCurrent(nullptr); }
  StatusWindow(const StatusWindow&) = delete;
  StatusWindow& operator=(const StatusWindow&) = delete;

 private:
  WindowRecord window_;
};

// The field is one sign character and then the low width - 1 digits, padded with zeros; record 0
// has T in place of the sign. So 7 in width 9 is a plus and eight digits. INT_MIN is a case of its
// own because its magnitude 2147483648 does not fit in 32 signed bits.
TEST(RecordNumberField, HasExactlyTheWidthWithSignOrTrigger) {
  struct Case {
    std::int32_t record;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {0, 5, "T0000"},
      {-17, 5, "-0017"},
      {123456, 5, "+3456"},        // the last width - 1 digits
      {7, 9, "+00000007"},
      {0, 9, "T00000000"},
      {0, 10, "T000000000"},       // the long zero text from width 10
      {0, 16, "T000000000000000"},
      {-1, 16, "-000000000000001"},
      {INT_MIN, 11, "-2147483648"},
      {INT_MAX, 11, "+2147483647"},
      {5, 2, "+5"},
      {5, 1, "+5"},                // widths below 2 write two characters
      {123, 40, "+000000000000123"},  // and above 16 sixteen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    SCOPED_TRACE(c.width);
    EXPECT_EQ(TRACE_FormatRecordNumber(c.record, c.width), c.text);
  }
}

// A position holds the record from bit 16 up and an index in the low 16 bits. Bit 15 of the index
// is not printed: 0x8010 gives 16, and 0x8003 gives 3 just as a plain 3 does. A low half of zero
// drops the second number.
TEST(PositionText, RecordAndInstructionIndex) {
  struct Case {
    TracePosition position;
    const char* text;
    const char* shortText;
  };
  const Case cases[] = {
      {(TracePosition{5} << 16) | 0x8003, "5. 3.", "5.3."},
      {TracePosition{5} << 16, "5.", "5."},
      {(TracePosition{5} << 16) | 3, "5. 3.", "5.3."},         // a byte slot of a bus record
      {TracePosition{-12} << 16, "-12.", "-12."},
      {(TracePosition{-12} << 16) | 0x8010, "-12. 16.", "-12.16."},
      {0, "0.", "0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TRACE_FormatPosition(c.position), c.text);
    EXPECT_EQ(TRACE_FormatPositionShort(c.position), c.shortText);
    EXPECT_EQ(Written([&] { TRACE_PrintPosition(c.position); }), c.shortText);
  }
}

// One field holds two kinds of value: negative codes for the role of the trace, and a progress
// from 0 to 200. Progress is clamped at both ends, 250 to 200 and -5 to 0, so it cannot be taken
// for the codes -1 or -2.
TEST(WindowState, LiveFileLoadAndProgress) {
  WindowRecord w;
  TestTrace trace;
  struct StateCase {
    std::int32_t role;
    int state;
    const char* text;
  };
  for (const StateCase& c : {StateCase{kTraceRoleSource, -1, ""}, StateCase{kTraceRoleFile, -2, "FILE"},
                             StateCase{kTraceRoleLoad, -2, "LOAD"}}) {
    trace.object.role = c.role;
    TRACE_SetWindowState(w, &trace.object);
    EXPECT_EQ(w.screen.progress, c.state);
    EXPECT_EQ(w.screen.progressText, c.text);
  }
  struct ProgressCase {
    int value;
    int stored;
  };
  for (const ProgressCase& c : {ProgressCase{250, 200}, ProgressCase{-5, 0}, ProgressCase{0, 0},
                                ProgressCase{100, 100}, ProgressCase{200, 200}}) {
    TRACE_SetWindowProgress(w, "Working...", c.value);
    EXPECT_EQ(w.screen.progress, c.stored) << c.value;
    EXPECT_EQ(w.screen.progressText, "Working...");
  }
  TRACE_SetWindowProgress(w, "a text of more than sixteen characters", 7);
  EXPECT_EQ(w.screen.progressText, "a text of more t");
}

// The zero times are global, so each test starts with both at 0 and gives the former values back
// at its end.
class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedZero_ = TRACE_ZeroTime;
    savedFileZero_ = TRACE_FileZeroTime;
    TRACE_ZeroTime = 0;
    TRACE_FileZeroTime = 0;
  }
  void TearDown() override {
    TRACE_ZeroTime = savedZero_;
    TRACE_FileZeroTime = savedFileZero_;
  }
  std::int64_t savedZero_ = 0;
  std::int64_t savedFileZero_ = 0;
};

TEST_F(StatusLineTest, PartsByReferenceWidthTimeAndRole) {
  struct Case {
    const char* what;
    std::int32_t role;
    std::int32_t ref;
    int width;
    std::int32_t record;
    bool withTime;
    std::int64_t zero;   // the live or file zero time by the role
    std::string text;
  };
  // Record n was recorded at n * 128; the trigger (record 0) at 0.
  const std::int64_t t = 30 * 128;
  // C-T gives the record and its time, C-R the distance to the REF record, C-Z the time since the
  // zero point. With REF 10, record 30 shows +20. and 3840 - 1280 = 2560 as the time between them.
  // C-R goes when REF is unset or the window is 30 wide; C-Z goes when there is no time.
  const Case cases[] = {
      {"live with REF", kTraceRoleSource, 10, 160, 30, true, 0,
       "C-T: +0030  " + Time(t).substr(1) + "  |  C-R: +20.  " + Time(t - 10 * 128) + "  |  C-Z: " + Time(t)},
      {"behind REF", kTraceRoleSource, 40, 160, 30, true, 0,
       "C-T: +0030  " + Time(t).substr(1) + "  |  C-R: -10.  " + Time(t - 40 * 128) + "  |  C-Z: " + Time(t)},
      {"at REF", kTraceRoleSource, 30, 160, 30, true, 0,
       "C-T: +0030  " + Time(t).substr(1) + "  |  C-R: 0.  " + Time(0) + "  |  C-Z: " + Time(t)},
      {"no REF", kTraceRoleSource, TRACE_UNSET, 160, 30, true, 0,
       "C-T: +0030  " + Time(t).substr(1) + "  |  C-Z: " + Time(t)},
      {"narrow window", kTraceRoleSource, 10, 30, 30, true, 0,
       "C-T: +0030  " + Time(t).substr(1) + "  |  C-Z: " + Time(t)},
      {"zero point after the record", kTraceRoleSource, TRACE_UNSET, 160, 30, true, t + 128,
       "C-T: +0030  " + Time(t).substr(1) + "  |  C-Z: " + Time(-128)},
      {"no time", kTraceRoleSource, 10, 160, 30, false, 0, "C-T: +0030    |  C-R: +20.  "},
      // A zero point from a file can be anything: the difference wraps.
      {"zero point far away", kTraceRoleSource, TRACE_UNSET, 160, 30, true, -0x7FFFFFFFFFFFFF00,
       "C-T: +0030  " + Time(t).substr(1) + "  |  C-Z: " +
           Time(static_cast<std::int64_t>(static_cast<std::uint64_t>(t) + 0x7FFFFFFFFFFFFF00u))},
      {"trigger record", kTraceRoleSource, TRACE_UNSET, 160, 0, true, 0,
       "C-T: T0000  " + Time(0) + "  |  C-Z: " + Time(0)},
      {"no record", kTraceRoleSource, TRACE_UNSET, 160, TRACE_UNSET, true, 0,
       "C-T: " + Time(t).substr(1) + "  |  C-Z: " + Time(t)},
      {"loaded without a file", kTraceRoleLoad, TRACE_UNSET, 160, 30, false, 0, "C-T: +0030    |  file: "},
      {"file object", kTraceRoleFile, TRACE_UNSET, 160, 30, true, 256,
       "C-T: +0030  " + Time(t).substr(1) + "  |  C-Z: " + Time(t - 256) + "  |  file: "},
  };
  // For the far zero point, 3840 + 0x7FFFFFFFFFFFFF00 is 0x8000000000000E00, which reads as a
  // negative time. The table adds in unsigned numbers because a signed overflow would be
  // undefined.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace;
    trace.object.role = c.role;
    trace.object.own.ref = c.ref;
    (c.role == kTraceRoleFile ? TRACE_FileZeroTime : TRACE_ZeroTime) = c.zero;
    StatusWindow window(c.width);
    const std::int64_t time = c.record == TRACE_UNSET ? t : c.record * 128;
    EXPECT_EQ(Written([&] { TRACE_StatusLineText(c.record, &trace.object, c.withTime ? &time : nullptr, 0); }),
              c.text);
    // A case sets one of the two by its role; without the reset that value would leak into later
    // cases.
    TRACE_ZeroTime = TRACE_FileZeroTime = 0;
  }
}

class StatusFileTest : public CoreTest {};

TEST_F(StatusFileTest, ALoadedTraceNamesItsFileWithoutDirectories) {
  const std::string path = dir_ / "recording.ad";
  WriteFile(path, "trace");
  BufferedFile* file = FILE_Open(path.c_str(), kFileRead);
  ASSERT_NE(file, nullptr);
  TestTrace trace;
  trace.object.role = kTraceRoleLoad;
  // fileCell takes the address of the local pointer, so file must stay open and in scope while the
  // line is written.
  trace.object.fileCell = &file;
  StatusWindow window(160);
  EXPECT_EQ(Written([&] { TRACE_StatusLineText(3, &trace.object, nullptr, 0); }),
            "C-T: +0003    |  file: recording.ad");
  FILE_Close(file);
}

// The state is asked once per line, and the record is read if it lies in the trace. A given time
// replaces the record's own but does not save the read. A read error is returned with an empty
// line, while a trace with nothing readable gives an empty line and result 0. Record 500 is not
// read and shows its number without times.
TEST_F(StatusLineTest, ReadsTheRecordForItsTimeOnlyWhenReadable) {
  struct Case {
    const char* what;
    int stateAnswer;
    int readError;
    std::int32_t record;
    bool withTime;
    int result;
    std::string text;
    int reads;  // of the record itself (the time references read more)
  };
  const std::int64_t given = 7 * 128;
  const Case cases[] = {
      {"record time taken", 0, 0, 30, false, 0, "C-T: +0030  " + Time(30 * 128).substr(1) + "  |  C-Z: " + Time(30 * 128), 1},
      {"given time wins", 0, 0, 30, true, 0, "C-T: +0030  " + Time(given).substr(1) + "  |  C-Z: " + Time(given), 1},
      {"nothing readable", -1, 0, 30, false, 0, "", 0},
      {"read error", 0, 0x33, 30, false, 0x33, "", 1},
      {"outside the trace", 0, 0, 500, false, 0, "C-T: +0500  ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace;
    trace.stateAnswer = c.stateAnswer;
    trace.readError = c.readError;
    StatusWindow window(160);
    trace.watched = c.record;
    int result = -99;
    const std::string text =
        Written([&] { result = TRACE_StatusLine(&trace.object, c.record, c.withTime ? &given : nullptr, 0); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(trace.watchedReads, c.reads);
    EXPECT_EQ(trace.states, 1);
  }
}

// The pointed time is used if it is set and belongs to the cursor record: 30 * 128 + 40 = 3880
// describes an instruction inside record 30. A row of record 12, or one without a time, falls back
// to the record's own 3840.
TEST_F(StatusLineTest, ListWindowsDescribeTheCursorRecordAtThePointedTime) {
  TestTrace trace;
  TraceObject* object = &trace.object;
  WindowRecord w;
  w.geometry.width = 160;
  TraceWindowState& s = TRACE_CreateListState(w);
  // slot points to the pointer, not to the trace object, so the local object must outlive the
  // drawing.
  s.slot = &object;
  s.cursorRecord = 30;
  TracePointedRow& pointed = TRACE_PointedRow();
  const TracePointedRow saved = pointed;
  struct Case {
    const char* what;
    std::int32_t pointedRecord;
    std::int64_t pointedTime;
    std::int64_t shown;  // the time the line describes
  };
  const Case cases[] = {
      {"an instruction of the record", 30, 30 * 128 + 40, 30 * 128 + 40},
      {"a line of another record", 12, 12 * 128, 30 * 128},
      {"a line without time", 30, kTraceTimeUnset, 30 * 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pointed.record = c.pointedRecord;
    pointed.time = c.pointedTime;
    // Set for each case and cleared after it, so that the local w is not left behind as the
    // current window.
    WIN_SetCurrent(&w);
    EXPECT_EQ(Written([&] { TRACE_ListStatusLine(w); }),
              "C-T: +0030  " + Time(c.shown).substr(1) + "  |  C-Z: " + Time(c.shown));
    WIN_SetCurrent(nullptr);
  }
  pointed = saved;
  WindowRecord other;
  EXPECT_EQ(Written([&] { TRACE_ListStatusLine(other); }), "");  // not a list
  TRACE_ReleaseListState(w);
}

TEST(MethodDispatch, CallsTheRoutinesOfTheObjectsMethodOnly) {
  static int refreshes = 0;
  static int polls = 0;
  // A method row at the Integrator's place (no other method of this build
  // takes it).
  TraceMethodHooks hooks;
  hooks.name = "listtest";
  hooks.index = kTraceMethodIntegrator;
  hooks.refresh = [] { ++refreshes; };
  hooks.periodic = [] { ++polls; };
  // Must come before the cases: the dispatch finds the routines through this registration, by the
  // kind of the object.
  ASSERT_EQ(TRACE_RegisterMethod(hooks), kTraceMethodIntegrator);
  struct Case {
    TraceKind kind;
    int calls;
  };
  for (const Case& c : {Case{TraceKind::Integrator, 1}, Case{TraceKind::Onchip, 0}, Case{TraceKind::Pattern, 0},
                        Case{TraceKind::Wexlantor, 0}, Case{TraceKind::Port, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    TestTrace trace;
    trace.object.kind = c.kind;
    // Both counters are checked after each call, so a refresh that also polled, or a poll that
    // also refreshed, would fail.
    refreshes = polls = 0;
    TRACE_RequestMethodRefresh(&trace.object);
    EXPECT_EQ(refreshes, c.calls);
    EXPECT_EQ(polls, 0);
    TRACE_PollMethod(&trace.object);
    EXPECT_EQ(polls, c.calls);
    EXPECT_EQ(refreshes, c.calls);
  }
  TRACE_RequestMethodRefresh(nullptr);
  TRACE_PollMethod(nullptr);
}

}  // namespace
