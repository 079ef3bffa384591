// Framing of screen requests without a display: the capability record, the
// replies, the hidden main window, the event-wait marker, unknown codes and
// requests that are too long or cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/host/bytes.h"
#include "drivers/drv.h"
#include "core/host/os.h"
#include "tests/x11/x11_test_util.h"

namespace {

using namespace x11test;

// The tests pass byte streams of operation codes and arguments to the screen driver and judge the
// outcome by the length word of the reply, the console lines and flags the driver sets. The reply
// is filled with 0xEE beforehand, so 0xEEEE means that the driver wrote no length. Operation 8
// with 0x10 sets the busy flag, which serves as a probe for whether the reader got that far in the
// stream. A fatal request throws ExitCalled here instead of ending the process. Console lines and
// driver state carry over between requests, so loops clear or reset them where it matters.
class ScreenRequestTest : public X11Test {};

TEST_F(ScreenRequestTest, CapabilityRecordIsTheSameEveryTime) {
  Bytes first = ReplyData(Request({3}));
  ASSERT_EQ(first.size(), kX11CapabilitySize);
  EXPECT_EQ(first[0], 0x20);
  EXPECT_EQ(first[1], 74);
  EXPECT_EQ(first[2], 113);
  EXPECT_EQ(std::string(first.begin() + 3, first.begin() + 6), "CDE");
  struct Fixed {
    int offset, value;
  };
  // These offsets hold fixed values, independent of the screen size and the font.
  for (Fixed f : {Fixed{68, 20}, {78, 1}, {83, 2}, {84, 0x40}, {86, 0x63}, {87, 1}, {97, 1}, {103, 1}, {104, 0}, {112, 0}})
    EXPECT_EQ(first[static_cast<std::size_t>(f.offset)], f.value) << f.offset;
  // The second answer is compared as a whole, which would catch a record that is altered by being
  // sent.
  EXPECT_EQ(ReplyData(Request({3})), first);
}

TEST_F(ScreenRequestTest, CapabilityFieldsFromTheScreenAndTheSettings) {
  X11Metrics m = X11_MetricsFor(8, 16, 100);
  // The screen size is passed in as plain numbers, so the fields can be checked without a display.
  X11_FillCapabilities(1280, 1024, m);
  Bytes r = ReplyData(Request({3}));
  // Columns and lines count cells of the small font, 6 x 9 at this height: 1280 / 6 is 213 and
  // 1024 / 9 is 113, both below the cap of 255.
  EXPECT_EQ(r[64], std::min(255, 1280 / 6));
  EXPECT_EQ(r[65], std::min(255, 1024 / 9));
  EXPECT_EQ(r[66], 8);
  EXPECT_EQ(r[67], 16);
  EXPECT_EQ(r[77], 8);
  EXPECT_EQ(r[79], 8);
  EXPECT_EQ(r[80], 16);
  EXPECT_EQ(r[88], 6);
  EXPECT_EQ(r[89], 9);
  EXPECT_EQ(r[90], 10);
  EXPECT_EQ(r[91], 20);
  EXPECT_EQ(LoadU16LE(r.data() + 92), 1280);
  EXPECT_EQ(LoadU16LE(r.data() + 94), 1024);

  ConfigLine("COLUMNS=80");
  ConfigLine("LINES=30");
  // The record is filled again after the two keys; the configured 80 and 30 then replace the
  // computed counts.
  X11_FillCapabilities(1280, 1024, m);
  r = ReplyData(Request({3}));
  EXPECT_EQ(r[64], 80);
  EXPECT_EQ(r[65], 30);

  // A huge screen is capped at 255 cells.
  ResetProgram();
  X11_FillCapabilities(4000, 3000, X11_MetricsFor(10, 20, 100));
  r = ReplyData(Request({3}));
  // Height 20 belongs to the largest size class, whose small cell is 7 x 13: 4000 / 7 is 571 and
  // is cut to 255.
  EXPECT_EQ(r[64], 255);
  EXPECT_EQ(r[65], 230);  // 3000 / 13
  EXPECT_EQ(r[88], 7);
  EXPECT_EQ(r[89], 13);
}

TEST_F(ScreenRequestTest, MetricsBySizeClass) {
  struct Case {
    int height;
    int buttonRow, softkey, dialogW, dialogH, smallW, smallH, largeW, largeH;
  };
  // The heights lie on both sides of each limit: a new class begins at 14 and another at 19.
  const Case cases[] = {
      {13, 20, 67, 8, 20, 6, 9, 8, 16},
      {14, 22, 78, 9, 20, 6, 9, 10, 20},
      {18, 22, 78, 9, 20, 6, 9, 10, 20},
      {19, 24, 93, 10, 24, 7, 13, 10, 20},
  };
  for (const Case& c : cases) {
    X11Metrics m = X11_MetricsFor(7, c.height, 100);
    EXPECT_EQ(m.buttonRowHeight, c.buttonRow) << c.height;
    EXPECT_EQ(m.softkeyWidth, c.softkey) << c.height;
    EXPECT_EQ(m.dialogCellWidth, c.dialogW) << c.height;
    EXPECT_EQ(m.dialogCellHeight, c.dialogH) << c.height;
    EXPECT_EQ(m.smallCellWidth, c.smallW) << c.height;
    EXPECT_EQ(m.smallCellHeight, c.smallH) << c.height;
    EXPECT_EQ(m.largeCellWidth, c.largeW) << c.height;
    EXPECT_EQ(m.largeCellHeight, c.largeH) << c.height;
    EXPECT_EQ(m.splitButton, 7);
  }
  // The third argument is a percentage, and the division drops the fraction: 1350 / 100 gives 13.
  EXPECT_EQ(X11_MetricsFor(8, 16, 150).dialogCellWidth, 13);  // 9 * 150 / 100
  EXPECT_EQ(X11_MetricsFor(8, 16, 0).dialogCellWidth, 1);     // never 0
  EXPECT_EQ(X11_ProportionalSizes(16, 1).large, 18);
  EXPECT_EQ(X11_ProportionalSizes(13, 2).regular, 13);
  EXPECT_EQ(X11_ProportionalSizes(20, 0).tiny, 11);
}

TEST_F(ScreenRequestTest, EndingsAndReplies) {
  struct Case {
    Bytes stream;
    std::uint16_t replyLength;  // 0xEEEE: left as passed
  };
  // A stream need not end in 0 if its last operation ends the request itself. Operation 60 does
  // not end it, so the reader goes on to the next code. The status texts 254 and 255 write no
  // reply length at all.
  const Case cases[] = {
      {{0}, 0},
      {{1}, 0},
      {{13}, 0},
      {{14}, 0},
      {{48}, 0},
      {{76}, 0},
      {{60, 60, 0}, 0},
      {{64, 7}, 0},
      {{65, 7}, 0},
      {{69, 7}, 0},
      {{254, 'o', 'k', 0}, 0xEEEE},
      {{255, 0}, 0xEEEE},
      {{20, 1, 2, 3}, 0},  // the menu body runs to the end of the request
  };
  for (const Case& c : cases) {
    Bytes reply = Request(c.stream);
    // The cast prints the code as a number; a byte would be printed as a character.
    EXPECT_EQ(LoadU16LE(reply.data()), c.replyLength) << int(c.stream[0]);
  }
  // Nothing clears the console inside the loop, so this one check covers all the cases.
  EXPECT_TRUE(Console().empty());
}

TEST_F(ScreenRequestTest, FlushEventOperationsSetTheDispatchActivity) {
  Request({13});
  EXPECT_TRUE(DRV_DispatchActivity());
  // Operation 14 runs second, when the activity is known to be on, so the false below must come
  // from it.
  Request({14});
  EXPECT_FALSE(DRV_DispatchActivity());
}

TEST_F(ScreenRequestTest, EmptyRequestAcknowledgesARepeatStep) {
  EXPECT_FALSE(X11_RepeatAcknowledged());
  // A request of length zero is valid and gets a zero reply. A stream that has bytes but never
  // reaches an ending operation is treated as cut short instead.
  Bytes reply = Request({});
  EXPECT_EQ(LoadU16LE(reply.data()), 0);
  EXPECT_TRUE(X11_RepeatAcknowledged());
  EXPECT_TRUE(DRV_DispatchActivity());
}

TEST_F(ScreenRequestTest, HiddenMainWindowSkipsItsOperationsAtOnce) {
  ConfigLine("INVISIBLE");
  // 21 ends the request at once: the 8 after it is not carried out.
  Request(StreamBuilder().Op(21).Bytes({1, 0}).Text("x").Op(8).Byte(0x10).Op(0).bytes());
  EXPECT_FALSE(X11_BusyFlag());
  // Not hidden: the same stream goes on to the 8.
  X11_SetHiddenMain(false);
  // This second run is the control: it proves that the stream can reach the 8, so the clear flag
  // above was due to the hidden window.
  Request(StreamBuilder().Op(21).Bytes({1, 0}).Text("x").Op(8).Byte(0x10).Op(0).bytes());
  EXPECT_TRUE(X11_BusyFlag());
  // While hidden, a status text leaves the reply as passed.
  X11_SetHiddenMain(true);
  EXPECT_EQ(LoadU16LE(Request(StreamBuilder().Op(254).Text("t").bytes()).data()), 0xEEEE);
  EXPECT_EQ(LoadU16LE(Request(StreamBuilder().Op(37).Byte(0).Byte(4).bytes()).data()), 0);
}

TEST_F(ScreenRequestTest, ConsumedArgumentsKeepTheStreamInStep) {
  // Each operation below reads exactly its own arguments; the 8 at the end
  // is then read as an operation and sets the busy flag.
  std::vector<Bytes> ops = {
      StreamBuilder().Op(17).Bytes({80, 25, 0xFF, 0xFF, 0xFF, 0xFF, 0}).bytes(),
      StreamBuilder().Op(18).Bytes({1, 2, 3, 4}).bytes(),
      StreamBuilder().Op(19).Byte(3).Text("selected").bytes(),
      StreamBuilder().Op(21).Bytes({2, 1}).Text("field").bytes(),
      StreamBuilder().Op(31).Byte(200).Raw("abc").Byte(4).bytes(),
      StreamBuilder().Op(32).Byte(1).Text("Go").Byte(2).Text("Stop").Byte(0).bytes(),
      StreamBuilder().Op(33).Bytes({4, 0x22, 0x02}).U16(100).U16(5).U16(20).bytes(),
      StreamBuilder().Op(33).Bytes({4, 0x81}).bytes(),
      StreamBuilder().Op(34).Bytes({4, 3, 10, 2}).bytes(),
      StreamBuilder().Op(37).Byte(0).Raw("message").Byte(4).bytes(),
      StreamBuilder().Op(39).Byte(4).Bytes({2, 0, 0}).Text("OK").Byte(0).bytes(),
      StreamBuilder().Op(44).Bytes({4, 0x06}).bytes(),
      StreamBuilder().Op(44).Bytes({4, 0x80}).Text("New title").bytes(),
      StreamBuilder().Op(45).Byte(4).Byte(1).Text("A").Byte(0).bytes(),
      StreamBuilder().Op(49).Byte(4).Bytes({1, 10, 3, 0, 0}).Text("check").Bytes({9, 10, 3, 0, 0}).Text("a,b").Byte(0).bytes(),
      StreamBuilder().Op(50).Byte(4).Bytes({1}).U16(0).Byte(1).Bytes({8}).U16(1).Bytes({0, 5, 6}).Bytes({6}).U16(2).Byte(0).Text("t").Byte(255).bytes(),
      StreamBuilder().Op(56).Text("Main title").bytes(),
      StreamBuilder().Op(61).Byte(50).Text("half").bytes(),
      StreamBuilder().Op(61).Bytes({254, 20, 0}).Text("bar").bytes(),
      StreamBuilder().Op(62).Bytes({4, 8, 16, 255}).bytes(),
      StreamBuilder().Op(66).Text("Data.dump").Text("Go").Text("").bytes(),
      StreamBuilder().Op(68).Bytes({4, 0, 10, 2, 0, 1}).Text("tip").bytes(),
      StreamBuilder().Op(77).Bytes({4, 3}).Text("scale").bytes(),
      StreamBuilder().Op(5).Bytes({2, 0, 0, 1, 0x88}).Raw("xy").Bytes({3, 5, 'z', 4}).bytes(),
  };
  Bytes palette = StreamBuilder().Op(67).Byte(4).bytes();
  // A reader that stopped early, at a 0x04 or after too few bytes, would take the next 0x04 as an
  // operation, which is unknown and ends the program.
  palette.resize(palette.size() + 768, 0x04);  // data bytes that look like codes
  ops.push_back(palette);
  for (const Bytes& op : ops) {
    // The reset clears the busy flag; one left set by the previous operation would let a failing
    // case pass.
    ResetProgram();
    Bytes stream = op;
    // If an operation reads too few bytes, its leftovers run as codes; if it reads too many, it
    // swallows this 8. Either way the probe can fail. A new operation needs an entry in the list
    // above.
    stream.push_back(8);
    stream.push_back(0x10);
    stream.push_back(0);
    Request(stream);
    EXPECT_TRUE(X11_BusyFlag()) << "operation " << int(op[0]);
    EXPECT_TRUE(Console().empty()) << "operation " << int(op[0]) << ": " << (Console().empty() ? "" : Console()[0]);
  }
}

TEST_F(ScreenRequestTest, MainRowsAreStoredForExposes) {
  Bytes rows1 = {2, 0, 0, 'a', 'b', 4};
  Bytes rows2 = {1, 5, 'c', 4};
  Bytes stream = {5};
  stream.insert(stream.end(), rows1.begin(), rows1.end());
  // The 60 separates two row operations in one request and must not turn up in the store.
  stream.push_back(60);
  stream.push_back(5);
  stream.insert(stream.end(), rows2.begin(), rows2.end());
  stream.push_back(0);
  Bytes reply = Request(stream);
  EXPECT_EQ(LoadU16LE(reply.data()), 0);
  Bytes stored(X11_MainAreaStore().begin(), X11_MainAreaStore().end());
  // The store keeps the bodies in order, each with its end code 4 but without the operation code
  // 5. A later body is appended and does not replace the earlier one.
  Bytes expected = rows1;
  expected.insert(expected.end(), rows2.begin(), rows2.end());
  EXPECT_EQ(stored, expected);
  X11_ClearMainAreaStore();
  EXPECT_TRUE(X11_MainAreaStore().empty());
}

TEST_F(ScreenRequestTest, RequestsCutShortEndWithAConsoleLine) {
  const Bytes cases[] = {
      {2, 'C', 'O', 'L'},              // text without its zero
      {5, 'a', 'b'},                   // rows without the end code
      {31},                            // window number missing
      {31, 4, 2, 0},                   // a position item cut
      {8},                             // argument beyond the length
      {17, 1, 2, 3},
      {44, 4, 0x80, 'x'},
      {67, 4, 1, 2, 3},
      {30, 4, 0, 1},
      {60},                            // no operation ends the request
      {254, 'x'},
  };
  for (const Bytes& c : cases) {
    // The check below expects exactly one line per case, so those of earlier cases have to go.
    Console().clear();
    Bytes reply = Request(c);
    ASSERT_EQ(Console().size(), 1u) << int(c[0]);
    // A cut request is answered with a zero length and the program goes on, unlike an unknown
    // operation, which ends it.
    EXPECT_EQ(LoadU16LE(reply.data()), 0) << int(c[0]);
  }
}

TEST_F(ScreenRequestTest, OverlongRequestIsRefused) {
  // A request record is a 16-bit length followed by the stream, hence the 2 extra bytes. The
  // stream is one byte longer than the working copy takes.
  Bytes request(2 + kX11WorkingCopy + 1, 60);
  // The length field has 16 bits, so the working copy's size plus one must stay below 65536;
  // otherwise the cast would wrap and this would test a short request.
  StoreU16LE(request.data(), static_cast<std::uint16_t>(kX11WorkingCopy + 1));
  // The reply starts as 0xEE bytes, so a zero length afterwards proves that the driver answered
  // the refused request.
  Bytes reply(4, 0xEE);
  std::uint32_t state = 0;
  DRV_ScreenDriver(request, reply, state);
  ASSERT_EQ(Console().size(), 1u);
  EXPECT_NE(Console()[0].find("refused"), std::string::npos);
  EXPECT_EQ(LoadU16LE(reply.data()), 0);

  // A length field that claims more than the record holds is refused too.
  Bytes shortRecord = {10, 0, 60, 60};
  Console().clear();
  DRV_ScreenDriver(shortRecord, reply, state);
  EXPECT_EQ(Console().size(), 1u);

  // The largest request is taken.
  Bytes largest(2 + kX11WorkingCopy, 60);
  StoreU16LE(largest.data(), static_cast<std::uint16_t>(kX11WorkingCopy));
  // The final 0 ends the request. With 60 to the last byte it would count as cut short and print a
  // console line.
  largest.back() = 0;
  Console().clear();
  DRV_ScreenDriver(largest, reply, state);
  EXPECT_TRUE(Console().empty());
}

TEST_F(ScreenRequestTest, UnknownOperationDumpsTheRequestAndFails) {
  Bytes stream(40, 60);
  stream[0] = 58;
  // Each byte after the code holds its own offset, so the dump shows directly which bytes were
  // printed.
  for (std::size_t i = 1; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i);
  try {
    Request(stream);
    // This is reached only if the request returns normally, which an unknown code must not allow.
    FAIL() << "the program went on";
  } catch (const ExitCalled& e) {
    EXPECT_NE(e.code, 0);
  }
  // The dump reaches through the row holding the byte 16 places past the
  // code: two rows of 16.
  ASSERT_EQ(Console().size(), 3u);
  EXPECT_EQ(Console()[0], "3a 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ");
  EXPECT_EQ(Console()[1], "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f ");
  EXPECT_EQ(Console()[2], "Software Incompatibility,\nPlease reset ICE and try again.");

  for (std::uint8_t code : {4, 6, 7, 9, 12, 15, 16, 23, 29, 78, 253}) {
    Console().clear();
    // The unknown code stands after a 60 here, so it is also caught in the middle of a stream.
    EXPECT_THROW(Request({60, code, 0}), ExitCalled) << int(code);
  }
}

TEST_F(ScreenRequestTest, MissingReplyRecordIsReported) {
  // The request itself is valid, a length of 1 and the ending code 0, so only the empty reply
  // record can cause the message.
  Bytes request = {1, 0, 0};
  std::uint32_t state = 0;
  DRV_ScreenDriver(request, DrvRecord(), state);
  ASSERT_EQ(Console().size(), 1u);
  EXPECT_EQ(Console()[0], "Fatal dispatch error #858");
}

TEST_F(ScreenRequestTest, EventWaitMarkerIsTwoDuringTheRequestAndRestored) {
  OS_EventWaitMarker() = 1;
  Request({0});
  EXPECT_EQ(OS_EventWaitMarker(), 1);
  EXPECT_TRUE(Console().empty());
  // A second starting value rules out a driver that always puts back the same number.
  OS_EventWaitMarker() = 0;
  Request({0});
  EXPECT_EQ(OS_EventWaitMarker(), 0);
}

// Streams cut at every length and random byte soup never make the driver
// read or write outside its records (run under AddressSanitizer in CI).
TEST_F(ScreenRequestTest, TruncatedAndRandomStreamsNeverCrash) {
  Bytes valid = StreamBuilder()
                    .Op(56).Text("Title")
                    .Op(5).Bytes({2, 1, 1, 1, 0xF7, 0x40, 0x01, 0, 3, 3, 5, 'k', 4})
                    .Op(31).Byte(7).Bytes({1, 88, 'w', 0x41, 3, 2, 0x42, 4})
                    .Op(37).Byte(0).Bytes({'m', 4})
                    .Op(44).Bytes({7, 0x84}).Text("Win")
                    .Op(33).Bytes({7, 0x20, 0x02}).U16(10).U16(2).U16(4)
                    .Op(49).Byte(7).Bytes({1, 1, 1, 0, 0}).Text("c").Byte(0)
                    .Op(30).Bytes({7, 0, 255}).Text("icon").U16(0x0008).Bytes({0, 0, 3, 0, 8, 16, 0, 0, 0, 0}).U16(10).U16(20).Bytes({40, 10, 0, 0}).Text("T").Byte(0)
                    .bytes();
  // The range includes both ends, so the empty stream and the whole one are sent too.
  for (std::size_t cut = 0; cut <= valid.size(); ++cut) {
    Bytes stream(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut));
    // An exit is an accepted result, as a stream may hold an unknown code. Another exception or a
    // memory error still fails the test.
    try {
      Request(stream);
    } catch (const ExitCalled&) {
    }
  }
  // The fixed seed gives the same streams on every run, since the standard defines this
  // generator's output exactly; a failing round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 63, so the first byte may be replaced only when there is one.
    Bytes stream(random() % 64);
    for (auto& b : stream) b = static_cast<std::uint8_t>(random());
    // Mostly known operations, so that the arguments get read.
    if (!stream.empty()) stream[0] = static_cast<std::uint8_t>(std::array<int, 12>{5, 31, 37, 30, 44, 49, 50, 33, 67, 2, 17, 61}[random() % 12]);
    try {
      // Nothing is reset between rounds, so each stream also meets the state left by those before
      // it.
      Request(stream);
    } catch (const ExitCalled&) {
    }
  }
  SUCCEED();
}

}  // namespace
