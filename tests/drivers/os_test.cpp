// Host request path, clocks and sleeps, waits, slot 1 and 2 drivers, the
// printer spool and the console reports.
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "drivers/prtspool.h"
#include "tests/drivers/drv_helpers.h"

namespace {

using namespace drvtest;

class OsTest : public DrvTest {};

// ---- Host request path -----------------------------------------------------------------

TEST_F(OsTest, SendRequestDispatchesACopyAndKeepsTheReply) {
  // The recording driver keeps each request it gets and replies with the bytes set through Answer
  // for that slot and operation.
  DRV_SetSlot(9, &RecordingDriver, nullptr);
  Answer(9, 0x44) = {5, 6, 7};
  Bytes record = DispatcherForm(9, 0x44, {1});
  // Set beforehand so that the later expectation proves that sending clears it.
  DRV_SetLinkErrorFlag(true);
  std::uint32_t before = HOST_RequestCount();
  HOST_SendRequest(record.data());
  EXPECT_EQ(HOST_RequestCount(), before + 1);
  EXPECT_FALSE(DRV_LinkErrorFlag());
  EXPECT_EQ(record, DispatcherForm(9, 0x44, {1}));  // the caller's record is untouched
  ASSERT_EQ(Calls().size(), 1u);
  // The dispatcher has used up the slot byte: the driver sees only the operation 0x44 and the data
  // byte 1, with a length of 2.
  EXPECT_EQ(Calls()[0].request, (Bytes{2, 0, 0x44, 1}));
  DrvRecord reply = HOST_GetReplyRecord();
  EXPECT_EQ(DrvReplyLength(reply), 3u);
  EXPECT_EQ(DrvReplyData(reply)[2], 7);
}

TEST_F(OsTest, BuiltRequestsAndCallbacks) {
  DRV_SetSlot(9, &RecordingDriver, nullptr);
  Answer(9, 0x45) = {42};
  // The request is built directly in the host's buffer. Its length of 2 covers the slot and the
  // operation but not the length field itself.
  std::uint8_t* built = HOST_GetRequestBuffer();
  StoreU16LE(built, 2);
  built[2] = 9;
  built[3] = 0x45;
  // The callback receives the reply, and what it returns becomes the result of the call, here the
  // first data byte.
  int result = HOST_SendBuiltRequest([](DrvRecord reply) { return static_cast<int>(DrvReplyData(reply)[0]); });
  EXPECT_EQ(result, 42);
  Bytes record = DispatcherForm(9, 0x45);
  EXPECT_EQ(HOST_SendRequestCb(record.data(), [](DrvRecord reply) { return static_cast<int>(DrvReplyLength(reply)); }), 1);
  EXPECT_EQ(HOST_GetRequestRecord().size(), kHostRecordMax);
}

TEST_F(OsTest, OversizedRecordIsNotSent) {
  DRV_SetSlot(9, &RecordingDriver, nullptr);
  // The buffer is larger than the record it claims to hold, so the length check is what this test
  // exercises and no read could run past the end.
  Bytes record(kHostRecordMax + 10, 0);
  StoreU16LE(record.data(), static_cast<std::uint16_t>(kHostRecordMax));  // + 2 does not fit
  record[2] = 9;
  HOST_SendRequest(record.data());
  EXPECT_TRUE(Calls().empty());
  // The reply must be empty as well, so that a caller does not take an older answer for one to
  // this request.
  EXPECT_EQ(DrvReplyLength(HOST_GetReplyRecord()), 0u);
}

TEST_F(OsTest, GetReplyCopiesAtMostTheCapacity) {
  DRV_SetSlot(9, &RecordingDriver, nullptr);
  Answer(9, 0x46) = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Bytes record = DispatcherForm(9, 0x46);
  HOST_SendRequest(record.data());
  struct Case {
    std::uint16_t capacity;
    std::uint16_t field;
    std::size_t copied;
  };
  // The reply has 12 bytes. Capacity 10 copies 10 and sets the field to 0xFFFF to mark the cut; 12
  // and 100 copy everything and store 12; 0 copies nothing but still sets the mark.
  const Case cases[] = {{10, 0xFFFF, 10}, {12, 12, 12}, {100, 12, 12}, {0, 0xFFFF, 0}};
  for (const Case& c : cases) {
    Bytes destination(2 + 120, 0xEE);
    StoreU16LE(destination.data(), c.capacity);
    HOST_GetReply(destination.data());
    EXPECT_EQ(LoadU16LE(destination.data()), c.field) << c.capacity;
    for (std::size_t i = 0; i < c.copied; ++i) EXPECT_EQ(destination[2 + i], i + 1);
    // The byte after the last copied one must keep its filler, which shows that nothing is written
    // beyond the copied part.
    EXPECT_EQ(destination[2 + c.copied], 0xEE) << c.capacity;
  }
  // An empty reply fits into any capacity, so the field becomes 0 and not the mark for a cut.
  Answer(9, 0x46) = {};
  HOST_SendRequest(record.data());
  Bytes destination(4, 0xEE);
  StoreU16LE(destination.data(), 2);
  HOST_GetReply(destination.data());
  EXPECT_EQ(LoadU16LE(destination.data()), 0);
}

// ---- Clocks -------------------------------------------------------------------------------

TEST_F(OsTest, ClocksCountFromTheStartReference) {
  OS_StartTime();
  EXPECT_EQ(OS_GetTimeMs(), 0u);
  // 2500700 microseconds read as 2500 ms: the remaining 700 are dropped, not rounded.
  FakeClock::Advance(2'500'700);
  EXPECT_EQ(OS_GetTimeMs(), 2500u);
  EXPECT_EQ(OS_GetTimeUs(), 2'500'700u);
  OS_StartTimeBase();
  EXPECT_EQ(OS_GetTimeMs(), 0u);
}

TEST_F(OsTest, SleepsLastOneUnitLonger) {
  // The start is kept for all three sleeps, so the figures add up: 1000 for the first, 1 more for
  // the second and 10000 more for the delay of 9 ms, 11001 in total.
  std::uint64_t t0 = FakeClock::NowUs();
  OS_SleepMs(0);
  EXPECT_EQ(FakeClock::NowUs() - t0, 1000u);
  OS_SleepUs(0);
  EXPECT_EQ(FakeClock::NowUs() - t0, 1001u);
  OS_DelayMs(9);
  EXPECT_EQ(FakeClock::NowUs() - t0, 11001u);
}

TEST_F(OsTest, SetTimeMovesOnlyTheTickClock) {
  OS_StartTime();
  FakeClock::AdvanceMs(123);
  OS_SetTimeMs(5000);
  // A millisecond is 1000 * 12800 ticks, so 5000 ms give 64000000000. The ull suffix keeps the
  // product from overflowing a 32-bit int.
  EXPECT_EQ(OS_GetTimebaseTicks(), 5000ull * 1000 * 12800);
  EXPECT_EQ(OS_GetTimeMs(), 123u);
  FakeClock::AdvanceMs(10);
  EXPECT_EQ(OS_GetTimebaseTicks(), 5010ull * 1000 * 12800);
  OS_SetTimeMs(0);  // only makes sure the base exists
  EXPECT_EQ(OS_GetTimebaseTicks(), 5010ull * 1000 * 12800);
  OS_SetTimeMs(100);  // backwards too
  EXPECT_EQ(OS_GetTimebaseTicks(), 100ull * 1000 * 12800);
}

TEST_F(OsTest, TimeoutComparesByDifference) {
  OS_StartTime();
  FakeClock::AdvanceMs(100);
  // The time is 100 here. A deadline counts as reached only once it has passed, so 99 is reached
  // while 100 itself is not.
  EXPECT_EQ(OS_TimeoutReached(99), 1);
  EXPECT_EQ(OS_TimeoutReached(100), 0);
  EXPECT_EQ(OS_TimeoutReached(200), 0);
  // In 32-bit arithmetic 100 - 0xFFFFFFF0 is 116, so the deadline passed 116 ms ago. A plain
  // comparison of the two values would call it far in the future.
  EXPECT_EQ(OS_TimeoutReached(0xFFFFFFF0u), 1);  // a deadline "before" zero
}

TEST_F(OsTest, HeadlessWaitSleepsItsTime) {
  std::uint64_t t0 = FakeClock::NowUs();
  EXPECT_EQ(OS_WaitEvents(50), 0);
  EXPECT_EQ(FakeClock::NowUs() - t0, 50000u);
  EXPECT_EQ(OS_EventWaitMarker(), 0);
  t0 = FakeClock::NowUs();
  EXPECT_EQ(OS_WaitEvents(0), 0);  // only pending events, no wait
  EXPECT_EQ(FakeClock::NowUs(), t0);
  EXPECT_EQ(OS_PollEventsOnce(), 0);
  EXPECT_FALSE(OS_EventsPending());
  // The marker is returned by reference, so the test can set it and then see it cleared.
  OS_EventWaitMarker() = 2;
  EXPECT_EQ(OS_ClearWaitFlag(), 0);
  EXPECT_EQ(OS_EventWaitMarker(), 0);
}

TEST_F(OsTest, DateTextHasTheStandardForm) {
  // std::tm counts years from 1900 and months from 0, so 93 and 5 stand for June 1993. The weekday
  // is given here as 4, Thursday.
  std::tm t{};
  t.tm_year = 93;
  t.tm_mon = 5;
  t.tm_mday = 3;
  t.tm_wday = 4;
  t.tm_hour = 21;
  t.tm_min = 9;
  t.tm_sec = 8;
  // The text has 24 characters and its terminator is at index 24. The array is not initialised,
  // yet its last byte, index 26, must be zero too.
  char text[27];
  OS_FormatDateText(text, sizeof text, t);
  EXPECT_STREQ(text, "Thu Jun  3 21:09:08 1993");
  EXPECT_EQ(text[26], 0);
}

// ---- Slot 1 and 2 drivers --------------------------------------------------------------------

TEST_F(OsTest, BootAndTransportAnswerEmptyWithTheMarkByte) {
  for (DriverEntry driver : {&DRV_BootDriver, &DRV_Rs232Driver}) {
    Bytes reply = Invoke(driver, DriverForm(0));
    EXPECT_EQ(ReplyLength(reply), 0u);
    // The length is 0, yet the byte behind the length field is set: the mark is written without
    // being counted as data.
    EXPECT_EQ(reply[2], 2);
  }
  for (DriverEntry driver : {&DRV_ScsiDriver, &DRV_FoiDriver}) {
    // Even the length field keeps its filler, unlike the empty answers above, which store a length
    // of 0.
    Bytes reply = Invoke(driver, DriverForm(0), 8);
    EXPECT_EQ(reply, Bytes(8, 0xEE));  // nothing written
  }
}

// ---- Printer spool ------------------------------------------------------------------------------

TEST_F(OsTest, SpoolOpensClosesAndRunsItsCommand) {
  TempDir dir;
  // The command is started without a shell, the spool file as its last
  // argument: here cp copies it into the directory "out".
  std::filesystem::create_directory(dir / "out");
  std::uint32_t state = PRT_NewRecord(dir / "spool.txt", "cp -t " + (dir / "out"));
  ASSERT_NE(state, 0u);
  EXPECT_EQ(PRT_CloseSpool(), -1);  // no current printer yet
  EXPECT_EQ(PRT_OpenSpool(state), 0);
  std::fputs("page", PRT_CurrentSpool());
  // Closing runs the command and has to wait for it, because the copy is read immediately
  // afterwards.
  EXPECT_EQ(PRT_CloseSpool(), 0);
  std::ifstream printed(dir / "out/spool.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(printed), {}), "page");
  // Closed already: nothing runs again.
  std::filesystem::remove(dir / "out/spool.txt");
  // The copy was removed first, so if it is still absent after this second close, the command did
  // not run again.
  EXPECT_EQ(PRT_CloseSpool(), -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/spool.txt"));

  Bytes reply(16, 0xEE);
  PRT_SetReply(reply, "abc", 3, state);
  EXPECT_EQ(ReplyData(reply), (Bytes{'a', 'b', 'c'}));
  // The handle is passed by reference and becomes 0. A zero handle then yields an empty reply and
  // cannot be opened.
  PRT_FreeSpool(state);
  EXPECT_EQ(state, 0u);
  PRT_SetReply(reply, "abc", 3, state);
  EXPECT_EQ(ReplyLength(reply), 0u);
  EXPECT_EQ(PRT_OpenSpool(state), -1);
}

TEST_F(OsTest, SpoolThatCannotBeOpened) {
  std::uint32_t state = PRT_NewRecord("/nonexistent-kvn-dir/spool", "");
  // A failed open must not leave a current printer behind, so the close that follows returns -1 as
  // well.
  EXPECT_EQ(PRT_OpenSpool(state), -1);
  EXPECT_EQ(PRT_CloseSpool(), -1);
}

// ---- Console reports -----------------------------------------------------------------------------

TEST_F(OsTest, ConsoleReports) {
  CFG_SetProgramArguments({"kvnview"}, "");
  OS_ConsolePrint("plain");
  EXPECT_EQ(OS_ConsoleAsk("question?"), 0);
  OS_ReportAt("odd thing", "file.c", 42);
  OS_ConfigError("bad line");
  // Four calls make five entries, because OS_ConfigError adds a second line that begins with
  // "CONFIG: ".
  EXPECT_EQ(Console(), (std::vector<std::string>{"plain", "question?", "odd thing at file.c:42", "bad line",
                                                 "CONFIG: "}));
}

TEST_F(OsTest, ShutdownAndExitStopsTheDriversWithCodeZero) {
  // Every slot is set, the unused ones to null, so the exact number of calls depends only on the
  // drivers installed here.
  for (int s = 0; s < kDrvSlots; ++s) DRV_SetSlot(s, s < 2 ? &RecordingDriver : nullptr, nullptr);
  DRV_SetScreenOff(true);
  DRV_StartAll();
  // The calls made while starting are dropped, so the count below covers just the shutdown: one
  // call for each of the two drivers.
  Calls().clear();
  EXPECT_EQ(ExitCodeOf([] { OS_ShutdownAndExit(); }), 0);
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(OsTest, ExitProgramEndsWithZeroAfterStoppingTheDrivers) {
  for (int s = 0; s < kDrvSlots; ++s) DRV_SetSlot(s, s < 3 ? &RecordingDriver : nullptr, nullptr);
  DRV_SetScreenOff(true);
  DRV_StartAll();
  Calls().clear();
  EXPECT_EQ(ExitCodeOf([] { SYS_ExitProgram(5); }), 0);  // the value is not the exit code
  EXPECT_EQ(Calls().size(), 3u);
}

TEST_F(OsTest, MemoryLoadIsAShareInThousandths) {
  // The value depends on the machine, so only its range can be checked.
  int load = OS_PhysMemoryLoad();
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 1000);
}

}  // namespace
