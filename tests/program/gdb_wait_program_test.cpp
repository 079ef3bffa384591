// The real program headless on the GDB back-end against a server that stops
// answering: a script's "WAIT <cond> <time>" ends at its time limit however
// long the back end would wait for each answer, and what fails while it
// waits is shown once.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/drivers/gdb_server.h"
#include "tests/program/run_kvnview.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the server does once the program lets the target run.
enum class AfterGo {
  kStopThenSilent,  // reports a stop, then answers nothing
  kSilent,          // answers nothing, not even the interrupt
};

// A server that behaves as QEMU does up to the first continue (the target
// stopped at 0x10000000), then as the case says; one silent after the
// connect answers nothing once it has sent the registers.
class FailingServer {
 public:
  // The stop after a continue is reported half a second after `stopWhen`
  // holds (at once without it), so that it comes while the script waits.
  FailingServer(AfterGo after, bool silentAfterConnect, std::function<bool()> stopWhen = {})
      : after_(after), silentAfterConnect_(silentAfterConnect), stopWhen_(std::move(stopWhen)),
        server_([this](const std::string& r) { return Reply(r); }) {}
  int port() const { return server_.port(); }

 private:
  std::string Reply(const std::string& r) {
    if (silent_) return "\x01";
    if (r == "?") return "T05thread:01;";
    if (r.rfind("qSupported", 0) == 0) return "PacketSize=1000;vContSupported+";
    if (r == "vCont?") return "vCont;c;C;s;S";
    if (r == "g") {
      // The registers the connect reads are the last answer.
      if (silentAfterConnect_) silent_ = true;
      return std::string(256, '0') + "00000010" + std::string(128, '0');
    }
    if (r == "c" || r.rfind("vCont;c", 0) == 0) {
      silent_ = true;
      if (after_ != AfterGo::kStopThenSilent) return "\x01";
      const Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
      while (stopWhen_ && !stopWhen_() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Half a second into the wait, well after the script has begun it.
      if (stopWhen_) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return "T05thread:01;";
    }
    if (!r.empty() && r[0] == 'm') return "00000000";
    return "";
  }

  AfterGo after_;
  bool silentAfterConnect_;
  std::function<bool()> stopWhen_;
  std::atomic<bool> silent_{false};
  gdbtest::GdbServer server_;
};

class GdbWaitProgram : public progtest::ProgramDirTest {
 protected:
  // The program closes the connection when it ends, maybe while the server
  // still answers: that write must not end the test.
  void SetUp() override {
    ProgramDirTest::SetUp();
    previousPipe_ = signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    signal(SIGPIPE, previousPipe_);
    ProgramDirTest::TearDown();
  }
  sighandler_t previousPipe_ = SIG_DFL;
  void Configure(int port) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=GDB tcp:127.0.0.1:" +
                         std::to_string(port) + "\n");
  }
  int Count(const std::string& file, const std::string& text) const {
    std::stringstream lines(Read(file));
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(text) != std::string::npos;
    return n;
  }
  // Runs the script; the time from the moment it wrote "before.txt" to the
  // moment it wrote "after.txt" (or the end of the program).
  std::chrono::milliseconds TimeTheWait(const std::string& script, progtest::RunResult& r) {
    Write("kvn.cmm", script);
    std::atomic<bool> done{false};
    std::thread program([&] {
      r = Run("kvn.cmm");
      done = true;
    });
    auto exists = [&](const char* name) { return std::filesystem::exists(dir_ + "/" + name); };
    while (!done && !exists("before.txt")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Clock::time_point start = Clock::now();
    while (!done && !exists("after.txt")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    program.join();
    return waited;
  }
};

struct WaitCase {
  const char* name;
  AfterGo after;
  bool silentAfterConnect;
  const char* before;  // commands before the WAIT
  const char* wait;
};

// The back end waits 2 s for each character and tries each packet up to
// three times; a single access of these cases takes longer than the limit.
const WaitCase kCases[] = {
    {"StopReportedThenNoAnswer", AfterGo::kStopThenSilent, false, "Go\n", "WAIT !STATE.RUN() 3.s\n"},
    {"RunningAndNoAnswer", AfterGo::kSilent, false, "Go\n", "WAIT !STATE.RUN() 3.s\n"},
    {"MemoryReadNoAnswer", AfterGo::kSilent, true, "", "WAIT Data.Long(D:0x10000000)==5 3.s\n"},
};

class GdbWaitLimit : public GdbWaitProgram, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(GdbWaitLimit, TheWaitEndsAtItsLimitAndAFailureIsShownOnce) {
  const WaitCase& c = GetParam();
  FailingServer server(c.after, c.silentAfterConnect,
                       [this] { return std::filesystem::exists(dir_ + "/before.txt"); });
  Configure(server.port());
  progtest::RunResult r;
  const auto waited = TimeTheWait(std::string("AREA.OPEN A000 log.txt\n"
                                              "ON ERROR GOTO failed\n"
                                              "SYStem.Up\n") +
                                      c.before +
                                      "OPEN #1 before.txt /Create\n"
                                      "CLOSE #1\n" +
                                      c.wait +
                                      "OPEN #1 after.txt /Create\n"
                                      "CLOSE #1\n"
                                      "QUIT 0\n"
                                      "failed:\n"
                                      "OPEN #1 after.txt /Create\n"
                                      "CLOSE #1\n"
                                      "QUIT 4\n",
                                  r);
  const std::string log = Read("log.txt");
  ASSERT_TRUE(Exists("after.txt")) << r.output << log;
  // The limit and a little: one more wait of the line and the script's pass.
  EXPECT_GE(waited.count(), 2900) << log;
  EXPECT_LT(waited.count(), 4500) << log;
  // Each failure once (the texts the back end's failures show).
  for (const char* text : {"timeout", "communication error", "bus error", "no answer"})
    EXPECT_LE(Count("log.txt", text), 1) << text << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Servers, GdbWaitLimit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// Without a time over, an access waits for its answer as long as the back
// end's time-outs let it: a WAIT that ended leaves no limit behind.
TEST_F(GdbWaitProgram, AnAccessAfterAnEndedWaitWaitsForItsAnswer) {
  FailingServer server(AfterGo::kSilent, true);
  Configure(server.port());
  progtest::RunResult r;
  const auto waited = TimeTheWait(
      "AREA.OPEN A000 log.txt\n"
      "ON ERROR GOTO failed\n"
      "SYStem.Up\n"
      "WAIT 1.s\n"
      "OPEN #1 before.txt /Create\n"
      "CLOSE #1\n"
      "PRINT Data.Long(D:0x10000000)\n"
      "QUIT 0\n"
      "failed:\n"
      "OPEN #1 after.txt /Create\n"
      "CLOSE #1\n"
      "QUIT 4\n",
      r);
  EXPECT_EQ(r.exitCode, 4) << r.output;
  // At least one full wait of the line (2 s) before the read fails.
  EXPECT_GE(waited.count(), 2000) << Read("log.txt");
}

// A server that answers the connect as QEMU does and, once the target was
// let run, sends the same packet every 10 ms, as a server in a bad state
// can: each comes to the back end's poll as a reply.
class RepeatingServer {
 public:
  explicit RepeatingServer(std::string body) : body_(std::move(body)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~RepeatingServer() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  int port() const { return port_; }

 private:
  void Send(int fd, const std::string& bytes) {
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) stop_ = true;
  }
  void Run() {
    pollfd p{listen_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 20) <= 0) {
    }
    if (stop_) return;
    const int fd = accept(listen_, nullptr, nullptr);
    std::string in;
    bool repeating = false;
    while (!stop_) {
      pollfd q{fd, POLLIN, 0};
      if (poll(&q, 1, 10) > 0) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        in.append(buffer, static_cast<std::size_t>(n));
      }
      for (;;) {
        const std::size_t start = in.find('$');
        const std::size_t hash = in.find('#', start == std::string::npos ? 0 : start);
        if (start == std::string::npos || hash == std::string::npos || in.size() < hash + 3) break;
        const std::string r = in.substr(start + 1, hash - start - 1);
        in.erase(0, hash + 3);
        Send(fd, "+");
        if (repeating) continue;
        if (r == "c" || r.rfind("vCont;c", 0) == 0) {
          repeating = true;
          continue;
        }
        std::string reply;
        if (r == "?") reply = "T05thread:01;";
        if (r.rfind("qSupported", 0) == 0) reply = "PacketSize=1000;vContSupported+";
        if (r == "vCont?") reply = "vCont;c;C;s;S";
        if (r == "g") reply = std::string(256, '0') + "00000010" + std::string(128, '0');
        if (!r.empty() && r[0] == 'm') reply = "00000000";
        Send(fd, gdbtest::Packet(reply));
      }
      if (repeating) Send(fd, gdbtest::Packet(body_));
    }
    close(fd);
  }

  std::string body_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A reply that the poll of a running target gets again and again is shown
// once; the WAIT ends at its limit.
TEST_F(GdbWaitProgram, ARepliedFailureThatRepeatsWhileTheTargetRunsIsShownOnce) {
  struct Case {
    const char* body;
    const char* shown;
  };
  const Case cases[] = {{"Qjunk", "Invalid remote reply Qjunk"}, {"E01", "Remote failure reply: E01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::filesystem::remove(dir_ + "/before.txt");
    std::filesystem::remove(dir_ + "/after.txt");
    RepeatingServer server(c.body);
    Configure(server.port());
    progtest::RunResult r;
    const auto waited = TimeTheWait(
        "AREA.OPEN A000 log.txt\n"
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Go\n"
        "OPEN #1 before.txt /Create\n"
        "CLOSE #1\n"
        "WAIT !STATE.RUN() 2.s\n"
        "OPEN #1 after.txt /Create\n"
        "CLOSE #1\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n",
        r);
    const std::string log = Read("log.txt");
    EXPECT_TRUE(Exists("after.txt")) << r.output << log;
    EXPECT_LT(waited.count(), 3500) << log;
    EXPECT_EQ(Count("log.txt", c.shown), 1) << log;
  }
}

}  // namespace
