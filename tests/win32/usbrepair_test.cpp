// The repair, the start questions and the speed answer of the USB link in
// kvnview-win through its Windows calls.  A scripted box answers each frame
// as told (echoed, lost, or with a transfer whose cancel does not take) and
// hands out empty reads when it has nothing to say, as an idle box does.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/drvslot.h"
#include "drivers/drvtorvix.h"
#include "drivers/linkint.h"
#include "emu/emusys.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/transports/winusb.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kBoxPath = "\\\\?\\usb#box-r";

// One read of the read pipe: bytes, or a result without bytes.
struct Read {
  Bytes data;
  long result = 0;  // 0: the bytes; else kUsbTimedOut, kUsbFailed or kUsbNotEnded
};

enum class Answer { Echo, Lose, Stuck };

class RepairBox final : public Win32UsbApi {
 public:
  std::deque<Read> reads;
  std::deque<Answer> answers;           // for the frames after the claim, in order
  std::deque<std::uint8_t> claims{1};   // the first byte of each claim reply
  std::vector<Bytes> writes;            // everything written to the box
  std::vector<Read> afterLoss;          // what the box says after a lost reply
  int pipesOpened = 0;
  Bytes identification;  // the driver's texts; empty: it gives none
  bool win2000 = true, xp = true;      // the system's version
  bool writeSticks = false;            // a write left running whose cancel does not take
  std::vector<bool> waited;            // each frame: written with a wait for its end
  std::vector<std::uint32_t> pauses;   // waits on a running write that do not cancel it

  bool Interfaces(const GUID& interfaceClass, std::vector<std::string>& paths) override {
    if (std::memcmp(&interfaceClass, &kUsbBoxClass, sizeof(GUID)) == 0) paths.push_back(kBoxPath);
    return true;
  }
  HANDLE Open(const std::string& path, bool) override {
    paths_.push_back(path);
    if (path.find("\\PIPE") != std::string::npos) ++pipesOpened;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(paths_.size() + 0x100));
  }
  void Close(HANDLE) override {}
  long Transfer(HANDLE handle, bool write, std::uint8_t* data, std::size_t length, std::uint32_t) override {
    if (write) {
      Write(Bytes(data, data + length), true);
      return static_cast<long>(length);
    }
    if (PathOf(handle).find("\\PIPE00") == std::string::npos) return kUsbFailed;
    if (reads.empty()) return 0;
    Read r = reads.front();
    reads.pop_front();
    if (r.result != 0) return r.result;
    // A read shorter than what the box has leaves the rest for the next.
    const std::size_t n = std::min(r.data.size(), length);
    std::copy(r.data.begin(), r.data.begin() + static_cast<std::ptrdiff_t>(n), data);
    if (n < r.data.size()) reads.push_front({Bytes(r.data.begin() + static_cast<std::ptrdiff_t>(n), r.data.end())});
    return static_cast<long>(n);
  }
  bool BeginWrite(HANDLE, const std::uint8_t* data, std::size_t length) override {
    Write(Bytes(data, data + length), false);
    running_ = static_cast<long>(length);
    return true;
  }
  // The box takes a frame at once, but a pause ends before the write is
  // reported done.
  long EndWrite(HANDLE, std::uint32_t timeoutMs, bool cancel) override {
    if (!cancel) {
      pauses.push_back(timeoutMs);
      return kUsbTimedOut;
    }
    if (writeSticks) {
      writeSticks = false;
      return kUsbNotEnded;
    }
    return running_;
  }
  bool Win2000OrLater() override { return win2000; }
  bool XpOrLater() override { return xp; }
  long Control(HANDLE, DWORD code, const void*, std::size_t, void* out, std::size_t outLength) override {
    if (code == kUsbIdentificationCode && !identification.empty() && outLength >= identification.size()) {
      std::memcpy(out, identification.data(), identification.size());
      return static_cast<long>(identification.size());
    }
    if (code != kUsbSetupPacketCode || outLength < 10) return -1;
    const std::uint8_t name[] = {10, 3, 'r', 0, 'b', 0, 'o', 0, 'x', 0};
    std::memcpy(out, name, sizeof name);
    return sizeof name;
  }
  // The frames written (not the single handshake bytes).
  std::vector<Bytes> Frames() const {
    std::vector<Bytes> f;
    for (const Bytes& w : writes)
      if (w.size() >= 8) f.push_back(w);
    return f;
  }

 private:
  void Write(const Bytes& t, bool waitedFor) {
    writes.push_back(t);
    if (t.size() >= 8 && (t[0] == 5 || t[0] == 6)) {
      waited.push_back(waitedFor);
      Respond(t);
    }
    if (t == Bytes{0xBB, 0xBB}) reads.push_back({{1, 4, 0, 0}});  // reset: ready again
  }
  void Respond(const Bytes& t) {
    const bool claim = t[3] == 1 && t[6] == 0;
    Answer a = Answer::Echo;
    if (!claim && !answers.empty()) {
      a = answers.front();
      answers.pop_front();
    }
    if (a == Answer::Lose) {
      reads.push_back({{}, kUsbTimedOut});
      reads.insert(reads.end(), afterLoss.begin(), afterLoss.end());
      return;
    }
    if (a == Answer::Stuck) {
      reads.push_back({{}, kUsbNotEnded});
      return;
    }
    const std::size_t total = LoadU16LE(&t[1]);
    Bytes payload;
    if (claim) {
      payload = {claims.empty() ? std::uint8_t{1} : claims.front()};
      if (claims.size() > 1) claims.pop_front();
    } else {
      payload.assign(t.begin() + 8, t.begin() + static_cast<std::ptrdiff_t>(total) - (t[0] == 6 ? 1 : 0));
    }
    Bytes r(8 + payload.size(), 0);
    r[0] = 3;
    StoreU16LE(&r[1], static_cast<std::uint16_t>(r.size()));
    std::copy(payload.begin(), payload.end(), r.begin() + 8);
    reads.push_back({r});
  }
  const std::string& PathOf(HANDLE h) const { return paths_[reinterpret_cast<std::uintptr_t>(h) - 0x101]; }
  std::vector<std::string> paths_;
  long running_ = 0;
};

struct Box {
  Win32BoxKind kind;
  std::string text;
};
std::vector<Box> g_boxes;
int g_answer = 1;  // what a question box answers
int RecordBox(Win32BoxKind kind, const std::string& text) {
  g_boxes.push_back({kind, text});
  std::fprintf(stderr, "box: %s\n", text.c_str());  // what a death test's child showed
  return kind == Win32BoxKind::Question ? g_answer : 1;
}

std::string Setting(const std::string& line) {
  Bytes request(line.size() + 4, 0);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(line.size() + 2));
  request[2] = 2;
  std::memcpy(request.data() + 3, line.c_str(), line.size() + 1);
  Bytes reply(256, 0);
  std::uint32_t state = 0;
  DRV_TorvixDriver(request, reply, state);
  return LoadU16LE(reply.data()) == 0 ? "" : reinterpret_cast<const char*>(reply.data() + 4);
}

const Read kProbeReady{{1, 4, 0, 0}};

class UsbRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    g_answer = 1;
    api_ = RepairBox();
    WIN32_SetBoxHook(&RecordBox);
    LINK_State() = LinkState{};
    WIN32_SetUsbApi(&api_);
    api_.reads = {kProbeReady};
    ASSERT_EQ(Setting("USB"), "");
    LINK_State().claimRetries = 300;
  }
  void TearDown() override {
    Bytes reply(64);
    USB_Stop(reply);
    WIN32_SetUsbApi(nullptr);
    WIN32_SetBoxHook(nullptr);
    LINK_State() = LinkState{};
    DRV_SetLinkErrorFlag(false);  // a repair's link error
  }
  std::string Start() {
    Bytes reply(256, 0);
    if (USB_Start(reply) == 0) return "";
    return reinterpret_cast<const char*>(reply.data() + 2);
  }
  int Send(Bytes& buffer, std::size_t length = 20) {
    return LINK_Transport(LinkMode::Plain, 0x0042, 2, buffer, length, 0);
  }
  bool Shown(const std::string& part) const {
    for (const Box& b : g_boxes)
      if (b.text.find(part) != std::string::npos) return true;
    return false;
  }
  RepairBox api_;
};

TEST_F(UsbRepair, AFaultIsRepairedByDrainingTheOpenPipes) {
  struct Case {
    const char* what;
    std::vector<Read> drain;  // what the box says while it is drained
    std::uint32_t repairs;
  };
  const Read empty{{}};
  const Read busy{{1, 3, 0}};
  const Read garbage{{7, 1, 2, 3}};
  for (const Case& c : {Case{"idle", {}, 1}, Case{"busy then idle", {busy, empty}, 1},
                        Case{"garbage first", {garbage}, 2}, Case{"slow", {{{}, kUsbTimedOut}}, 1}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_EQ(Start(), "");
    const int opened = api_.pipesOpened;
    const std::uint32_t before = LINK_State().resyncCount;
    api_.answers = {Answer::Lose};
    Bytes buffer(64, 0);
    for (int i = 0; i < 20; ++i) buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    api_.writes.clear();
    // The reply is lost; the drain reads follow the time-out of the reply.
    api_.afterLoss = c.drain;
    ASSERT_EQ(Send(buffer), 20);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(buffer[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(api_.pipesOpened, opened);  // not reopened
    EXPECT_EQ(LINK_State().resyncCount - before, c.repairs);
    // The frame, the end of the repair, the frame again with the repeat flag.
    ASSERT_EQ(api_.writes.size(), 3u);
    EXPECT_EQ(api_.writes[1], Bytes{0x0D});
    EXPECT_EQ(api_.writes[0][7] & 0x08, 0);
    EXPECT_EQ(api_.writes[2][7] & 0x08, 0x08);
    EXPECT_FALSE(Shown("retrying"));
    TearDown();
  }
}

TEST_F(UsbRepair, ATransferWhoseCancelDidNotTakeReopensThePipes) {
  ASSERT_EQ(Start(), "");
  const int opened = api_.pipesOpened;
  api_.answers = {Answer::Stuck};
  Bytes buffer(64, 0);
  buffer[0] = 0x5A;
  ASSERT_EQ(Send(buffer), 20);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_GT(api_.pipesOpened, opened);
  EXPECT_TRUE(Shown("Communication with KORVANE failed, retrying..."));
}

TEST_F(UsbRepair, ABoxSilentThroughTheDrainEndsTheProgramUnderAutoAbort) {
  ASSERT_EQ(Setting("CONNECTIONMODE=AUTOABORT"), "");
  api_.answers = {Answer::Lose};
  api_.afterLoss.assign(40, Read{{}, kUsbTimedOut});
  Bytes buffer(64, 0);
  // The start too in the child: the box's device mutex is the child's.
  EXPECT_EXIT(
      {
        if (Start().empty()) Send(buffer);
      },
      ::testing::ExitedWithCode(2), "failed\\(2\\), aborting\\.");
}

TEST_F(UsbRepair, ABoxInUseByAnotherHostIsResetWhenTheUserAgrees) {
  struct Case {
    const char* mode;
    bool asked;
  };
  for (const Case& c : {Case{"NORMAL", true}, Case{"AUTORETRY", false}}) {
    SCOPED_TRACE(c.mode);
    SetUp();
    ASSERT_EQ(Setting(std::string("CONNECTIONMODE=") + c.mode), "");
    api_.claims = {2, 1};
    ASSERT_EQ(Start(), "");
    EXPECT_EQ(Shown("KORVANE device already in use."), c.asked);
    const std::vector<Bytes> handshake = {{0x0A}, {0xBB, 0xBB}, {0x0A}};
    std::vector<Bytes> single;
    for (const Bytes& w : api_.writes)
      if (w.size() < 8) single.push_back(w);
    EXPECT_EQ(single, handshake);
    EXPECT_EQ(api_.Frames().size(), 2u);  // the claim, twice
    TearDown();
  }
  SetUp();
  api_.claims = {2};
  g_answer = 0;
  EXPECT_EXIT(Start(), ::testing::ExitedWithCode(2), "box: KORVANE device already in use\\.");
}

TEST_F(UsbRepair, TheDriversTextsOpenTheVersionList) {
  struct Case {
    std::string driver;  // what the driver answers, texts with their zeros
    std::string list;    // the link's version list after the start
  };
  using namespace std::string_literals;
  for (const Case& c : {Case{"", "kvnusb.sys\0USB\0"s}, Case{"kvnusb.sys\0" "2.40 test\0"s, "kvnusb.sys\0" "2.40 test\0"s},
                        Case{"half\0"s, "kvnusb.sys\0USB\0"s}}) {
    SCOPED_TRACE(c.list);
    SetUp();
    api_.identification.assign(c.driver.begin(), c.driver.end());
    ASSERT_EQ(Start(), "");
    const auto list = DRV_TorvixInfoBlock();
    EXPECT_EQ(std::string(list.begin(), list.end()), c.list);
    TearDown();
  }
}

TEST_F(UsbRepair, TheSpeedAnswerOfAHighSpeedBoxGivesBackTheMulticoreLock) {
  ASSERT_EQ(Setting("USE=1"), "");
  ASSERT_EQ(Start(), "");
  // The other instance's handle keeps the mutex while the link lets go.
  HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "korvane-icd-kez-usb-rbox-00000001-0-mutex");
  ASSERT_NE(m, nullptr);
  auto takenByAnother = [m] {
    bool taken = false;
    std::thread other([&] {
      const DWORD r = WaitForSingleObject(m, 0);
      taken = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
      if (taken) ReleaseMutex(m);
    });
    other.join();
    return taken;
  };
  EXPECT_FALSE(takenByAnother());
  api_.claims = {0x21};  // granted, high speed
  USB_Claim();
  EXPECT_EQ(LINK_State().usbKind, 2);
  EXPECT_EQ(LINK_State().packing, 0);
  EXPECT_TRUE(takenByAnother());
  CloseHandle(m);
}

TEST_F(UsbRepair, AFrameIsWaitedForOnlyWhenTheBoxOrTheSystemNeedsIt) {
  struct Case {
    const char* what;
    int speed;  // the first byte of the speed answer; -1: none asked yet
    bool noPipe;
    bool xp;
    std::size_t payload;
    bool waited;
    std::vector<std::uint32_t> pauses;  // ms, on the write left running
  };
  for (const Case& c : {Case{"before the speed answer", -1, false, true, 20, true, {}},
                        Case{"full speed", 0x01, false, true, 20, false, {}},
                        Case{"full speed with NOPIPE", 0x01, true, true, 20, true, {}},
                        Case{"high speed", 0x21, false, true, 20, true, {}},
                        Case{"no valid speed answer", 0x00, false, true, 20, true, {}},
                        Case{"63 bytes before XP", 0x01, false, false, 55, false, {}},
                        Case{"65 bytes before XP", 0x01, false, false, 56, true, {}},
                        Case{"2000 bytes", 0x01, false, true, 1992, false, {}},
                        Case{"3108 bytes", 0x01, false, true, 3100, false, {1}},
                        Case{"5008 bytes", 0x01, false, true, 5000, false, {2}}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.noPipe) {
      ASSERT_EQ(Setting("NOPIPE"), "");
    }
    api_.xp = c.xp;
    ASSERT_EQ(Start(), "");
    if (c.speed >= 0) {
      api_.claims = {static_cast<std::uint8_t>(c.speed)};
      USB_Claim();
    }
    api_.waited.clear();
    api_.pauses.clear();
    Bytes buffer(c.payload + 16, 0);
    for (std::size_t i = 0; i < c.payload; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(Send(buffer, c.payload), static_cast<int>(c.payload));
    for (std::size_t i = 0; i < c.payload; ++i) {
      ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i * 7)) << i;
    }
    EXPECT_EQ(api_.waited, std::vector<bool>{c.waited});
    EXPECT_EQ(api_.pauses, c.pauses);
    TearDown();
  }
}

TEST_F(UsbRepair, ARepairReopensThePipesBeforeWindows2000OrForAWriteThatWillNotStop) {
  struct Case {
    const char* what;
    bool win2000;
    bool writeSticks;
  };
  for (const Case& c : {Case{"before Windows 2000", false, false}, Case{"a write whose cancel did not take", true, true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    api_.win2000 = c.win2000;
    ASSERT_EQ(Start(), "");
    api_.claims = {1};
    USB_Claim();  // frames are left running from now on
    const int opened = api_.pipesOpened;
    api_.answers = {Answer::Lose};
    api_.writeSticks = c.writeSticks;
    Bytes buffer(64, 0);
    buffer[0] = 0x5A;
    ASSERT_EQ(Send(buffer), 20);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_GT(api_.pipesOpened, opened);
    EXPECT_TRUE(Shown("Communication with KORVANE failed, retrying..."));
    TearDown();
  }
}

TEST_F(UsbRepair, RepliesArePipelinedOnlyFromWindows2000On) {
  for (const bool win2000 : {true, false}) {
    SCOPED_TRACE(win2000);
    SetUp();
    api_.win2000 = win2000;
    ASSERT_EQ(Start(), "");
    api_.claims = {0x21};
    USB_Claim();
    EMU_System().controllerBooted = true;
    EXPECT_EQ(LINK_PipelineDepth(16), win2000 ? 16 : 0);
    EMU_System().controllerBooted = false;
    TearDown();
  }
}

}  // namespace
