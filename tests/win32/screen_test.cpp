// The screen driver: operations 0 to 3 with the capability record, the
// request table and the stream lengths, and the requests it acts on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/platform.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Exited {
  int code;
};

std::vector<std::string> g_boxes;

int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  return 1;
}
void ThrowExit(int code) { throw Exited{code}; }

class Win32Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    WIN32_SetBoxHook(&RecordBox);
    OS_SetExitHook(&ThrowExit);
    WIN32_Display().waitForInput = false;
    // An end of the program in an earlier test left the request's state.
    WIN32_Display().frontEnd = Win32FrontEnd::Running;
  }
  void TearDown() override {
    WIN32_SetBoxHook(nullptr);
    OS_SetExitHook(nullptr);
  }
  // The reply of one request (the bytes after the length field).
  Bytes Send(const Bytes& body, Bytes* reply = nullptr) {
    Bytes request(2);
    StoreU16LE(request.data(), static_cast<std::uint16_t>(body.size()));
    request.insert(request.end(), body.begin(), body.end());
    Bytes out(1024, 0xEE);
    StoreU16LE(out.data(), 0x1234);
    std::uint32_t state = 0;
    WIN32_ScreenDriver(DrvRecord(request), DrvRecord(out), state);
    if (reply) *reply = out;
    return Bytes(out.begin() + 2, out.begin() + 2 + std::min<std::size_t>(LoadU16LE(out.data()), out.size() - 2));
  }
  // Whether the stream ended the program as an incompatible one.
  bool EndsTheProgram(const Bytes& body) {
    try {
      Send(body);
    } catch (const Exited& e) {
      EXPECT_EQ(e.code, 0);
      EXPECT_EQ(g_boxes.back(), "Software Incompatibility,\nPlease reset unit and try again.");
      return true;
    }
    return false;
  }
};

TEST_F(Win32Screen, CapabilityRecordMatchesTheReference) {
  const Bytes caps = Send({3});
  ASSERT_EQ(caps.size(), 370u) << "369 bytes and the empty language text";
  const char* source = std::getenv("KVN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream file(std::string(source) + "/tests/win32/fixtures/screencaps.bin", std::ios::binary);
  const Bytes reference((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(caps, reference);
  EXPECT_TRUE(Send({0}).empty());
  EXPECT_TRUE(Send({1}).empty());
}

TEST_F(Win32Screen, EmptyRequestWaitsForInput) {
  Bytes reply;
  Send({}, &reply);
  EXPECT_EQ(LoadU16LE(reply.data()), 0u);
  EXPECT_TRUE(WIN32_Display().waitForInput);
  Send({14});
  EXPECT_FALSE(WIN32_Display().waitForInput);
  Send({13});
  EXPECT_TRUE(WIN32_Display().waitForInput);
}

TEST_F(Win32Screen, CodesOutsideTheTableEndTheProgram) {
  std::vector<int> codes = {4, 6, 7, 9, 10, 11, 12, 15, 16};
  for (int c = 23; c <= 29; ++c) codes.push_back(c);
  for (int c = 78; c <= 253; c += 25) codes.push_back(c);
  codes.push_back(253);
  for (int code : codes) EXPECT_TRUE(EndsTheProgram({static_cast<std::uint8_t>(code)})) << code;
  // A known request followed by an unknown one ends it too.
  EXPECT_TRUE(EndsTheProgram({8, 0, 4}));
}

TEST_F(Win32Screen, ContinuingRequestsAreReadPastByTheirLengths) {
  struct Case {
    const char* what;
    Bytes stream;
  };
  const Case cases[] = {
      {"19: byte and text", {19, 1, 'a', 'b', 0, 14}},
      {"21: field text", {21, 2, 7, 'x', 0, 14}},
      {"21: layout", {21, 255, 0, 3, 4, 0, 14}},
      {"31: row stream", {31, 5, 'h', 'i', 0, 4, 1, 247, 1, 2, 2, 3, 4, 3, 9, 'z', 4, 14}},
      {"32: softkeys", {32, 'a', 0, 'b', 0, 0, 14}},
      {"33: neutral bar", {33, 1, 0x41, 14}},
      {"33: values", {33, 1, 1, 0, 1, 0, 2, 0, 3, 14}},
      {"33: arrow state", {33, 1, 0x25, 0x80, 14}},
      {"33: arrow state and values", {33, 1, 0x22, 0x01, 1, 0, 1, 0, 2, 0, 14}},
      {"33: arrow state and a neutral bar", {33, 1, 0x23, 'A', 14}},
      {"34: columns and lines", {34, 1, 3, 80, 25, 14}},
      {"44: title", {44, 1, 0x80, 'T', 0, 14}},
      {"44: flags only", {44, 1, 0x04, 14}},
      {"56: frame title", {56, 'K', 0, 14}},
      {"61: progress", {61, 254, 1, 2, 't', 0, 14}},
      {"62: columns", {62, 1, 4, 8, 255, 14}},
      {"66: recent files", {66, 'a', 0, 0, 14}},
      {"77: scale", {77, 1, 50, 's', 0, 14}},
      {"60 then 8", {60, 8, 0x00, 14}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(EndsTheProgram(c.stream)) << c.what;
    EXPECT_FALSE(WIN32_Display().waitForInput) << c.what << ": the stream ends with request 14";
    WIN32_Display().waitForInput = true;
  }
  // Arguments that run past the stream never read past it.
  for (const Bytes& cut : {Bytes{19, 1, 'a'}, Bytes{31, 5, 'h'}, Bytes{67, 1, 2}, Bytes{17, 1}, Bytes{33, 1, 1, 0}})
    EXPECT_TRUE(EndsTheProgram(cut)) << int(cut[0]);
}

TEST_F(Win32Screen, SizeRequestReadsItsPlaceOnlyInALongStream) {
  // Length 4 or less: columns and lines only, then the next request.
  EXPECT_FALSE(EndsTheProgram({17, 255, 255, 14}));
  // Request 18 sets the value that request 17 tests.
  EXPECT_FALSE(EndsTheProgram({18, 0, 0, 4, 0, 17, 255, 255, 14}));
  EXPECT_FALSE(EndsTheProgram({17, 255, 255, 0xFF, 0xFF, 0xFF, 0xFF, 255, 14}));
}

TEST_F(Win32Screen, BusyModeOwnerAndStatusTexts) {
  Win32DisplayState& d = WIN32_Display();
  Send({8, 0x10, 13});
  EXPECT_TRUE(d.busy);
  EXPECT_TRUE(d.waitForInput);
  Send({8, 0x00, 14});
  EXPECT_FALSE(d.busy);
  d.frame = reinterpret_cast<HWND>(0x1000);
  Send({58, 0x34, 0x12, 0, 0});
  EXPECT_EQ(d.owner, reinterpret_cast<HWND>(0x1234));
  Send({58, 0, 0, 0, 0});
  EXPECT_EQ(d.owner, d.frame);
  d.frame = nullptr;
  // The status texts leave the reply as it was.
  Bytes reply;
  Send({254, 'o', 'k', 0}, &reply);
  EXPECT_EQ(LoadU16LE(reply.data()), 0x1234u);
  EXPECT_EQ(d.frontEnd, Win32FrontEnd::Running) << "the saved state is restored";
}

// Request 17 on a real frame: its client area takes the columns and lines
// in cells, x and y place it, 255 and 0xFFFF keep what is there; request 60
// flashes a minimised frame once until it is activated again.
TEST_F(Win32Screen, FrameSizePlaceAndFlash) {
  WNDCLASSA c{};
  c.lpfnWndProc = DefWindowProcA;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "KvnScreenTestFrame";
  RegisterClassA(&c);
  Win32DisplayState& d = WIN32_Display();
  d.frame = CreateWindowA("KvnScreenTestFrame", "frame", WS_OVERLAPPEDWINDOW, 50, 60, 300, 200, nullptr, nullptr,
                          c.hInstance, nullptr);
  ASSERT_NE(d.frame, nullptr);
  ShowWindow(d.frame, SW_SHOWNORMAL);
  const auto place = [&d] {
    RECT r{};
    GetWindowRect(d.frame, &r);
    RECT client{};
    GetClientRect(d.frame, &client);
    return std::vector<long>{r.left, r.top, client.right, client.bottom};
  };
  // 40 columns and 10 lines of 8 by 16 pixels, at (16, 32).
  EXPECT_FALSE(EndsTheProgram({17, 40, 10, 16, 0, 32, 0, 255, 14}));
  EXPECT_EQ(place(), (std::vector<long>{16, 32, 40 * d.cellWidth, 10 * d.cellHeight}));
  EXPECT_FALSE(EndsTheProgram({17, 255, 255, 0xFF, 0xFF, 0xFF, 0xFF, 255, 14}));
  EXPECT_EQ(place(), (std::vector<long>{16, 32, 40 * d.cellWidth, 10 * d.cellHeight})) << "everything kept";
  // In a short stream only the size is read; the place stays.
  EXPECT_FALSE(EndsTheProgram({17, 50, 255, 14}));
  EXPECT_EQ(place(), (std::vector<long>{16, 32, 50 * d.cellWidth, 10 * d.cellHeight}));

  d.frameFlashed = false;
  EXPECT_FALSE(EndsTheProgram({60, 14}));
  EXPECT_FALSE(d.frameFlashed) << "a frame that is not minimised is not flashed";
  ShowWindow(d.frame, SW_MINIMIZE);
  EXPECT_FALSE(EndsTheProgram({60, 60, 14}));
  EXPECT_TRUE(d.frameFlashed);
  DestroyWindow(d.frame);
  d.frame = nullptr;
}

TEST_F(Win32Screen, CreateRequestsNeedAWindowRecord) {
  EXPECT_FALSE(EndsTheProgram({30, 127, 0}));
  EXPECT_TRUE(g_boxes.empty());
  for (std::uint8_t number : {128, 200, 255}) {
    g_boxes.clear();
    EXPECT_FALSE(EndsTheProgram({30, number, 0})) << int(number);
    ASSERT_EQ(g_boxes.size(), 1u) << int(number);
    EXPECT_EQ(g_boxes[0], "FATAL window create error");
  }
}

// The records of the window numbers 0 to 127, found by number and by the
// window word 0 of their frame (the number + 256).
TEST(Win32Records, ByNumberAndByFrame) {
  WIN32_CreateRecordTable();
  EXPECT_NE(WIN32_Record(0), nullptr);
  EXPECT_NE(WIN32_Record(127), nullptr);
  EXPECT_EQ(WIN32_Record(128), nullptr);
  EXPECT_EQ(WIN32_Record(-1), nullptr);
  WNDCLASSA c{};
  c.lpfnWndProc = DefWindowProcA;
  c.cbWndExtra = 4;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "KvnRecordTestFrame";
  RegisterClassA(&c);
  HWND frame = CreateWindowA("KvnRecordTestFrame", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             c.hInstance, nullptr);
  ASSERT_NE(frame, nullptr);
  Win32DisplayState& d = WIN32_Display();
  d.creatingNumber = -1;
  EXPECT_EQ(WIN32_RecordOfFrame(frame), nullptr) << "word 0 of 0: a window of no record";
  d.creatingNumber = 5;
  EXPECT_EQ(WIN32_RecordOfFrame(frame), WIN32_Record(5)) << "the window being created";
  d.creatingNumber = -1;
  SetWindowLongA(frame, 0, 0 + kWin32WindowWordBase);
  EXPECT_EQ(WIN32_RecordOfFrame(frame), WIN32_Record(0)) << "window 0 is found like any other";
  SetWindowLongA(frame, 0, 77 + kWin32WindowWordBase);
  EXPECT_EQ(WIN32_RecordOfFrame(frame), WIN32_Record(77));
  DestroyWindow(frame);
  // A record is cleared whole when its window is made again.
  Win32WindowRecord& r = *WIN32_Record(5);
  r.frame = reinterpret_cast<HWND>(0x1234);
  r.localButtonCount = 3;
  r.iconText[0] = 'x';
  r.scaleValue = 50;
  WIN32_ClearRecord(5);
  EXPECT_EQ(r.frame, nullptr);
  EXPECT_EQ(r.localButtonCount, 0u);
  EXPECT_EQ(r.iconText[0], 0);
  EXPECT_EQ(r.scaleValue, -1) << "no scale bar";
}

}  // namespace
