// Helpers of the driver tests: request builders, recording drivers, a
// captured console and an exit that throws.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drv.h"
#include "core/host/platform.h"
#include "tests/support/peers.h"
#include "tests/support/kvn_test.h"

namespace drvtest {

using Bytes = std::vector<std::uint8_t>;

// OS_Exit in a test throws this instead of ending the program.
struct ExitCalled {
  int code;
};

// One call of a recording driver.
struct Call {
  int slot;  // the current slot when it was called
  std::uint8_t op;
  Bytes request;  // the driver-form record as the driver saw it (counted bytes)
};

inline std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}
inline std::vector<std::string>& Console() {
  static std::vector<std::string> lines;
  return lines;
}

// What the recording driver answers, per slot and operation (empty: length 0).
inline Bytes& Answer(int slot, std::uint8_t op) {
  static std::vector<Bytes> answers(kDrvSlots * 256);
  return answers[static_cast<std::size_t>(slot) * 256 + op];
}
inline void ClearAnswers() {
  for (int s = 0; s < kDrvSlots; ++s)
    for (int op = 0; op < 256; ++op) Answer(s, static_cast<std::uint8_t>(op)).clear();
}

inline void RecordingDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  int slot = DRV_CurrentSlot();
  int n = DrvRequestLength(request);
  Call call{slot, n >= 1 ? request[2] : std::uint8_t{0xFF}, {}};
  if (n >= 0) call.request.assign(request.begin(), request.begin() + n + 2);
  Calls().push_back(call);
  ++state;
  const Bytes& answer = Answer(slot, call.op);
  if (!DrvReplySet(reply, answer.size())) {
    DrvReplyEmpty(reply);
    return;
  }
  std::copy(answer.begin(), answer.end(), DrvReplyData(reply));
}

// Stand-ins for the printer drivers, which belong to the host tools: they
// register them at start-up under the names that "PRINTER=" sections select
// (slot class 8: any slot from 8 on).  These record as RecordingDriver does.
inline void PrinterRaw(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  RecordingDriver(request, reply, state);
}
inline void PrinterPs(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  RecordingDriver(request, reply, state);
}
inline void RegisterPrinters() {
  static const DrvSelection kPrinters[] = {{8, "RAW", &PrinterRaw}, {8, "PS", &PrinterPs}};
  DRV_RegisterSelections(kPrinters);
}

// A driver-form request: length, operation, arguments.
inline Bytes DriverForm(std::uint8_t op, const Bytes& args = {}) {
  Bytes r = {0, 0, op};
  StoreU16LE(r.data(), static_cast<std::uint16_t>(1 + args.size()));
  r.insert(r.end(), args.begin(), args.end());
  return r;
}

// A dispatcher-form request: length, slot, operation, arguments.
inline Bytes DispatcherForm(int slot, std::uint8_t op, const Bytes& args = {}) {
  Bytes r = {0, 0, static_cast<std::uint8_t>(slot), op};
  StoreU16LE(r.data(), static_cast<std::uint16_t>(2 + args.size()));
  r.insert(r.end(), args.begin(), args.end());
  return r;
}

inline Bytes Text(std::string_view s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes U16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
inline Bytes U32(std::uint32_t v) {
  Bytes b(4);
  StoreU32LE(b.data(), v);
  return b;
}
inline Bytes U64(std::uint64_t v) {
  Bytes b(8);
  StoreU64LE(b.data(), v);
  return b;
}

// The data of a reply record.
inline Bytes ReplyData(const Bytes& reply) {
  std::size_t n = LoadU16LE(reply.data());
  return Bytes(reply.begin() + 2, reply.begin() + 2 + static_cast<std::ptrdiff_t>(n));
}
inline std::size_t ReplyLength(const Bytes& reply) { return LoadU16LE(reply.data()); }

inline void ThrowingExit(int code) { throw ExitCalled{code}; }
inline void CaptureConsole(std::string_view line) { Console().emplace_back(line); }

// Every driver test: clean state, fake clock, captured console, throwing exit.
class DrvTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    Calls().clear();
    Console().clear();
    ClearAnswers();
    OS_SetConsoleHook(&CaptureConsole);
    OS_SetExitHook(&ThrowingExit);
  }
  void TearDown() override {
    KvnTest::TearDown();  // the reset puts the console and exit back
  }
  // Calls a driver with a request and a fresh reply record of `room` bytes.
  static Bytes Invoke(DriverEntry driver, Bytes request, std::size_t room = 20000) {
    Bytes reply(room, 0xEE);
    std::uint32_t state = 0;
    driver(request, reply, state);
    return reply;
  }
  // Expects `f` to end the program with the exit code.
  template <typename F>
  static int ExitCodeOf(F&& f) {
    try {
      f();
    } catch (const ExitCalled& e) {
      return e.code;
    }
    return -1;
  }
};

using peers::TempDir;

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Changes the working directory for one scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// Output of a shell command (for reference tools such as stat and date).
std::string Shell(const std::string& command);

}  // namespace drvtest
