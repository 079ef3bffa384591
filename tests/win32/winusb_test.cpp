// The USB link in kvnview-win through its Windows calls: a scripted box
// stands behind the SetupAPI search, the string-17 requests and the pipes;
// the link's frames are answered by the loopback box emulator's message
// handling (tests/support/box_emulator.h), the handshake by the script.
// Two running programs meet on a box that is a named pipe of the test,
// listed by a SetupAPI stand-in.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drvtorvix.h"
#include "drivers/linkint.h"
#include "emu/emumsg.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/transports/winusb.h"
#include "tests/support/box_emulator.h"
#include "tests/win32/win_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FakeBox {
  std::string path;
  std::string name;  // string 17
  bool obsolete = false;
};

class ScriptedWinUsb final : public Win32UsbApi {
 public:
  std::vector<FakeBox> boxes;
  std::deque<Bytes> reads;     // what the read pipe hands out next
  std::vector<Bytes> frames;   // frames written to the box
  std::vector<std::string> opened;  // pipe paths opened
  // What answers the frames: a box whose firmware runs already.
  LinkBoxEmulator box;
  ScriptedWinUsb() { box.firmwareRunning = true; }

  bool Interfaces(const GUID& interfaceClass, std::vector<std::string>& paths) override {
    const bool obsolete = std::memcmp(&interfaceClass, &kUsbBoxObsoleteClass, sizeof(GUID)) == 0;
    for (const FakeBox& b : boxes)
      if (b.obsolete == obsolete) paths.push_back(b.path);
    return true;
  }
  HANDLE Open(const std::string& path, bool) override {
    handles_.push_back(path);
    if (path.find("\\PIPE") != std::string::npos) opened.push_back(path);
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handles_.size() + 0x100));
  }
  void Close(HANDLE) override {}
  long Transfer(HANDLE handle, bool write, std::uint8_t* data, std::size_t length, std::uint32_t) override {
    const std::string& path = PathOf(handle);
    if (write) {
      if (path.find("\\PIPE01") == std::string::npos) return kUsbFailed;
      const Bytes t(data, data + length);
      if (length >= 8 && (t[0] == 5 || t[0] == 6)) {
        frames.push_back(t);
        reads.push_back(Answer(t));
      }
      return static_cast<long>(length);
    }
    if (path.find("\\PIPE00") == std::string::npos || reads.empty()) return kUsbTimedOut;
    const Bytes r = reads.front();
    reads.pop_front();
    const std::size_t n = std::min(r.size(), length);
    std::copy(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n), data);
    return static_cast<long>(n);
  }
  bool BeginWrite(HANDLE handle, const std::uint8_t* data, std::size_t length) override {
    written_ = Transfer(handle, true, const_cast<std::uint8_t*>(data), length, 0);
    return written_ >= 0;
  }
  long EndWrite(HANDLE, std::uint32_t, bool) override { return written_; }
  bool Win2000OrLater() override { return true; }
  bool XpOrLater() override { return true; }
  long Control(HANDLE handle, DWORD code, const void*, std::size_t, void* out, std::size_t outLength) override {
    if (code != kUsbSetupPacketCode) return -1;
    for (const FakeBox& b : boxes) {
      if (b.path != PathOf(handle)) continue;
      Bytes d{0, 3};
      for (char c : b.name) d.insert(d.end(), {static_cast<std::uint8_t>(c), 0});
      d[0] = static_cast<std::uint8_t>(d.size());
      const std::size_t n = std::min(d.size(), outLength);
      std::memcpy(out, d.data(), n);
      return static_cast<long>(n);
    }
    return -1;
  }

 private:
  // A request frame (kind 5, or 6 with one byte of padding at its end) to
  // the box; its reply frame carries the box's reply data.
  Bytes Answer(const Bytes& t) {
    std::size_t end = std::min<std::size_t>(LoadU16LE(&t[1]), t.size());
    if (t[0] == 6 && end > 8) --end;
    end = std::max<std::size_t>(end, 8);
    const Bytes payload =
        box.Exchange(t[3], LoadU16LE(&t[4]), t[6], Bytes(t.begin() + 8, t.begin() + static_cast<std::ptrdiff_t>(end)));
    Bytes r(8 + payload.size(), 0);
    r[0] = 3;
    StoreU16LE(&r[1], static_cast<std::uint16_t>(r.size()));
    std::copy(t.begin() + 3, t.begin() + 7, r.begin() + 3);
    std::copy(payload.begin(), payload.end(), r.begin() + 8);
    return r;
  }
  const std::string& PathOf(HANDLE h) const {
    return handles_[reinterpret_cast<std::uintptr_t>(h) - 0x101];
  }
  std::vector<std::string> handles_;
  long written_ = 0;
};

std::vector<std::string> g_boxes;
int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  std::fprintf(stderr, "box: %s\n", text.c_str());  // what a death test's child showed
  return 1;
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

class WinUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    WIN32_SetBoxHook(&RecordBox);
    LINK_State() = LinkState{};
    WIN32_SetUsbApi(&api_);
    api_.boxes = {{"\\\\?\\usb#box-a", "alpha"}, {"\\\\?\\usb#box-b", "beta"}};
    api_.reads = {{1, 4, 0, 0}};  // the probe: ready
    ASSERT_EQ(Setting("USB"), "");
    LINK_State().claimRetries = 300;  // the lock time-out
  }
  void TearDown() override {
    Bytes reply(64);
    USB_Stop(reply);
    WIN32_SetUsbApi(nullptr);
    WIN32_SetBoxHook(nullptr);
    LINK_State() = LinkState{};
  }
  std::string Start() {
    Bytes reply(256, 0);
    if (USB_Start(reply) == 0) return "";
    return reinterpret_cast<const char*>(reply.data() + 2);
  }
  ScriptedWinUsb api_;
};

TEST_F(WinUsb, FramesGoThroughThePipesOfTheBoxAtTheUnitsPosition) {
  ASSERT_EQ(Setting("NUMBER=2"), "");
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(api_.opened, (std::vector<std::string>{"\\\\?\\usb#box-b\\PIPE00", "\\\\?\\usb#box-b\\PIPE01"}));
  // A memory read of 56 bytes, 64 with the frame's header: kind 6, length
  // 65.  The reply is the box's: the bytes of the target memory it holds.
  constexpr std::uint32_t kAddress = 0x2468, kCount = 24;
  Bytes buffer(256, 0);
  buffer[kEmuCode] = 10;
  StoreU32LE(&buffer[kEmuParam0], kAddress);
  StoreU32LE(&buffer[kEmuParam2], kCount);
  for (std::size_t i = 32; i < 56; ++i) buffer[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(LINK_Transport(LinkMode::Plain, 0x1234, 2, buffer, 56, 0), static_cast<int>(kEmuHeaderSize + kCount));
  const Bytes& f = api_.frames.back();
  ASSERT_EQ(f.size(), 65u);
  EXPECT_EQ(f[0], 6);
  EXPECT_EQ(LoadU16LE(&f[1]), 65);
  EXPECT_EQ(LoadU16LE(&f[4]), 0x1234);
  EXPECT_EQ(f[6], 2);
  for (std::size_t i = 32; i < 56; ++i) ASSERT_EQ(f[8 + i], i) << i;
  EXPECT_EQ(buffer[kEmuCode], 10);
  for (std::uint32_t i = 0; i < kCount; ++i)
    ASSERT_EQ(buffer[kEmuPayload + i], FakeController::TargetPattern(kAddress + i)) << i;
  auto lock = api_.box.Lock();
  ASSERT_FALSE(api_.box.controller.codes.empty());
  EXPECT_EQ(api_.box.controller.codes.back(), 10);
}

TEST_F(WinUsb, ANodeNameTakesOnlyTheBoxWithThatString17) {
  struct Case {
    std::string node;
    std::string error;
    std::string pipe;
  };
  for (const Case& c : {Case{"beta", "", "\\\\?\\usb#box-b\\PIPE00"}, Case{"Beta", "KORVANE not connected", ""}}) {
    SCOPED_TRACE(c.node);
    SetUp();
    ASSERT_EQ(Setting("NUMBER=1"), "");
    ASSERT_EQ(Setting("NODE=" + c.node), "");
    EXPECT_EQ(Start(), c.error);
    if (!c.pipe.empty()) {
      ASSERT_FALSE(api_.opened.empty());
      EXPECT_EQ(api_.opened.front(), c.pipe);
    }
    TearDown();
  }
}

TEST_F(WinUsb, ADevicePathThatDidNotFitSkipsItsDevice) {
  // SetupAPI's path of the first box was too long: its position counts,
  // the box is not taken.
  api_.boxes[0].path = "";
  EXPECT_EQ(Start(), "KORVANE not connected");
  TearDown();
  SetUp();
  api_.boxes[0].path = "";
  ASSERT_EQ(Setting("NUMBER=2"), "");
  EXPECT_EQ(Start(), "");
  EXPECT_EQ(api_.opened.front(), "\\\\?\\usb#box-b\\PIPE00");
}

TEST_F(WinUsb, TheObsoleteDriverIsWarnedAboutOnceAndStillConnects) {
  api_.boxes = {{"\\\\?\\usb#old", "", true}};
  ASSERT_EQ(Start(), "");
  Bytes reply(64);
  USB_Stop(reply);
  api_.reads = {{1, 4, 0, 0}};
  ASSERT_EQ(Start(), "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], WIN32_UsbObsoleteDriverWarning(0));
  EXPECT_NE(g_boxes[0].find("FALLBACK: connecting TORVIX USB device NUMBER=1 via obsolete driver"), std::string::npos);
}

TEST_F(WinUsb, ABoxThatCannotServeTheHostIsRefused) {
  api_.reads = {{8, 4, 0, 1, 0, 0, 0, 0}};
  EXPECT_EQ(Start(), "this KORVANE unit cannot work with host resident software");
}

TEST_F(WinUsb, ABoxHeldByAnotherProgramEndsTheStartAfterTheLockTimeOut) {
  // This process holds the box's device mutex; the start in the child
  // waits the lock time-out and ends.
  HANDLE held = CreateMutexA(nullptr, TRUE, WIN32_UsbMutexName("alpha", 0).c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_EXIT(Start(), ::testing::ExitedWithCode(2), "box: TORVIX not released\\.");
  ReleaseMutex(held);
  CloseHandle(held);
}

// A box for running programs: the program's SetupAPI is the test's stand-in
// (tests/win32/fakes/fake_setupapi.cpp), whose one device path is a named
// pipe of this process, with the two pipes of the box below it.  The box
// answers the handshake and grants the claim, and then no more frames, so
// that the program that got it keeps it (and its device mutex) while it
// waits for the box.  The device's name cannot be read through a pipe: the
// box is known by its position, "0".
class PipeBox {
 public:
  explicit PipeBox(const std::string& name) : path_("\\\\.\\pipe\\" + name) {
    for (int i = 0; i < 4; ++i) names_.push_back(Pipe(path_));
    fromBox_ = Pipe(path_ + "\\PIPE00");
    toBox_ = Pipe(path_ + "\\PIPE01");
    thread_ = std::thread([this] { Serve(); });
  }
  // After the programs have ended: a box still waiting for a program to
  // open its pipes is given a client that goes at once.
  ~PipeBox() {
    stop_ = true;
    for (const char* pipe : {"\\PIPE00", "\\PIPE01"}) {
      HANDLE h = CreateFileA((path_ + pipe).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    thread_.join();
    for (HANDLE h : names_) CloseHandle(h);
    CloseHandle(fromBox_);
    CloseHandle(toBox_);
  }
  const std::string& path() const { return path_; }
  bool claimed() const { return claimed_; }

 private:
  static HANDLE Pipe(const std::string& path) {
    return CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 65536, 65536,
                            0, nullptr);
  }
  void Send(const Bytes& b) {
    DWORD n = 0;
    WriteFile(fromBox_, b.data(), static_cast<DWORD>(b.size()), &n, nullptr);
  }
  void Serve() {
    if (!ConnectNamedPipe(fromBox_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    if (!ConnectNamedPipe(toBox_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    if (stop_) return;
    Send({1, 4, 0, 0});  // the probe: ready
    Bytes in;
    std::uint8_t piece[4096];
    DWORD n = 0;
    while (!stop_ && ReadFile(toBox_, piece, sizeof piece, &n, nullptr)) {
      in.insert(in.end(), piece, piece + n);
      // Single handshake bytes, and frames of kind 5 or 6 with their length.
      while (!in.empty()) {
        if (in[0] != 5 && in[0] != 6) {
          in.erase(in.begin());
          continue;
        }
        if (in.size() < 3 || in.size() < LoadU16LE(&in[1])) break;
        const Bytes frame(in.begin(), in.begin() + LoadU16LE(&in[1]));
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(frame.size()));
        if (claimed_ || frame[3] != 1 || frame[6] != 0) continue;  // no answer
        Bytes reply{3, 9, 0, frame[3], frame[4], frame[5], frame[6], frame[7], 1};
        Send(reply);
        claimed_ = true;
      }
    }
  }
  std::string path_;
  std::vector<HANDLE> names_;
  HANDLE fromBox_ = INVALID_HANDLE_VALUE;
  HANDLE toBox_ = INVALID_HANDLE_VALUE;
  std::atomic<bool> stop_{false};
  std::atomic<bool> claimed_{false};
  std::thread thread_;
};

TEST(WinUsbPrograms, ASecondProgramOnTheBoxEndsAfterTheLockTimeOut) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string id = std::to_string(GetCurrentProcessId());
  const std::string dir = std::string(temp) + "kvn_usbprograms_" + id;
  CreateDirectoryA(dir.c_str(), nullptr);
  // A copy of the program with the SetupAPI stand-in beside it, which wine
  // is told to take for this copy instead of its own.
  constexpr const char* kCopy = "kvnview-win-usbtest.exe";
  const std::string overrides = std::string("Software\\Wine\\AppDefaults\\") + kCopy + "\\DllOverrides";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, overrides.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "setupapi", 0, REG_SZ, reinterpret_cast<const BYTE*>("native"), 7);
  RegCloseKey(key);
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string here(self);
  here.resize(here.find_last_of('\\') + 1);
  char program[MAX_PATH] = {};
  GetFullPathNameA("kvnview-win.exe", MAX_PATH, program, nullptr);
  const std::string copy = dir + "\\" + kCopy;
  ASSERT_TRUE(CopyFileA(program, copy.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((here + "fake_setupapi.dll").c_str(), (dir + "\\setupapi.dll").c_str(), FALSE));
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nUSB\n";
  PipeBox box("kvnusb-" + id);
  std::ofstream(dir + "\\usbbox.txt") << box.path() << "\n";
  {
    wintest::WinProgram first("-c cfg.kvn", dir, copy);
    ASSERT_TRUE(first.Started());
    // The first program takes the box; its boxes are left as they come, so
    // that it keeps running.
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (!box.claimed() && first.Running() && GetTickCount64() < deadline) Sleep(20);
    ASSERT_TRUE(box.claimed()) << first.Output();
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, WIN32_UsbMutexName("0", 0).c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // held by the first
    CloseHandle(m);
    // The second waits for the device mutex the lock time-out (40 s) and
    // ends.
    wintest::WinProgram second("-c cfg.kvn", dir, copy);
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(90000), 2) << second.Output();
    bool shown = false;
    for (const wintest::Box& b : second.Boxes())
      shown = shown || b.text.find("TORVIX not released.") != std::string::npos;
    EXPECT_TRUE(shown) << second.Output();
    EXPECT_TRUE(first.Running());
  }
  RegDeleteTreeA(HKEY_CURRENT_USER, (std::string("Software\\Wine\\AppDefaults\\") + kCopy).c_str());
  for (const std::string name : {"cfg.kvn", "usbbox.txt", "setupapi.dll", kCopy}) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
