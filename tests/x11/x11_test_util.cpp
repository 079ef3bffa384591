/*
 * Frames operation streams as requests, passes them straight to the screen driver and hands back
 * its reply, while hooks set by ResetProgram gather console lines in one shared list and turn
 * program exit into an exception.
 */
#include "tests/x11/x11_test_util.h"

#include "core/host/bytes.h"
#include "core/host/os.h"

namespace x11test {

namespace {
// The display tests run with the X back end as the program's display, as
// the program entry registers it.
[[maybe_unused]] const bool g_displayRegistered = (OS_RegisterDisplay(), true);

std::vector<std::string> g_console;
void CaptureLine(std::string_view line) { g_console.emplace_back(line); }
// Leaving by exception keeps the noreturn promise and unwinds to the test.
[[noreturn]] void ThrowExit(int code) { throw ExitCalled{code}; }
}  // namespace

std::vector<std::string>& X11Test::Console() { return g_console; }

void X11Test::SetUp() {
  KvnTest::SetUp();
  ResetProgram();
}

void X11Test::ResetProgram() {
  KVN_ResetAll();
  FakeClock::Install();
  g_console.clear();
  OS_SetConsoleHook(&CaptureLine);
  OS_SetExitHook(&ThrowExit);
}

void X11Test::TearDown() {
  // A sink set by one test must not outlive it.
  X11_SetPaintSink(nullptr);
  KvnTest::TearDown();
}

Bytes X11Test::Request(const Bytes& stream, std::uint16_t replyFill) {
  Bytes request(2 + stream.size());
  StoreU16LE(request.data(), static_cast<std::uint16_t>(stream.size()));
  std::copy(stream.begin(), stream.end(), request.begin() + 2);
  Bytes reply(2 + 256, 0);
  // A driver that writes no length leaves this fill visible.
  StoreU16LE(reply.data(), replyFill);
  std::uint32_t state = 0;
  DRV_ScreenDriver(request, reply, state);
  return reply;
}

Bytes X11Test::ReplyData(const Bytes& reply) {
  // Capped at the bytes present: an untouched 0xEEEE yields 256, not 61166.
  std::size_t n = std::min<std::size_t>(LoadU16LE(reply.data()), reply.size() - 2);
  return Bytes(reply.begin() + 2, reply.begin() + 2 + static_cast<std::ptrdiff_t>(n));
}

Bytes X11Test::ConfigLine(std::string_view line) { return Request(StreamBuilder().Op(2).Text(line).bytes()); }

}  // namespace x11test
