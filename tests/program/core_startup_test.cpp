// The real program, started headless: its start-up texts reach the console
// and its main loop keeps running until it is ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs the built program as a child process in a temporary directory of its own and checks what it
// prints and that it stays alive. Start puts the child's standard output on a pipe, WaitFor
// gathers that pipe into output_, and the test then searches the gathered text. A pid_ above 0
// means a child that still has to be reaped, which TearDown does if the test has not.
class HeadlessProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnprogXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/sys");
    // An installed system directory holds the help database.
    std::filesystem::copy_file(KVN_BINARY_DIR "/sys/help.kvn", dir_ + "/sys/help.kvn");
    std::ofstream(dir_ + "/config.kvn") << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n";
  }
  void TearDown() override {
    // A child is still there when an assertion ended the test early. SIGKILL cannot be caught, so
    // the wait that follows does not depend on the program's cooperation.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void Start() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      // _exit leaves without the exit handlers and stdio buffers that the child inherited from the
      // test process.
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("KVNSYS", (dir_ + "/sys").c_str(), 1);
      setenv("KVNTMP", dir_.c_str(), 1);
      unsetenv("KVNCONFIG");
      std::string program = KVN_BINARY_DIR "/kvnview";
      std::string config = dir_ + "/config.kvn";
      execl(program.c_str(), "kvnview", "-c", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // While the parent held this write end, read would not report end of file after the child's
    // end.
    close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }

  // Reads the program's output until it holds the text (or 20 s passed, a
  // guard against a hanging program, not a speed goal).
  bool WaitFor(const std::string& text) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{out_, POLLIN, 0};
      // The 100 ms limit brings a silent program back to the deadline check.
      if (poll(&p, 1, 100) > 0) {
        char buf[512];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
        if (n == 0) return output_.find(text) != std::string::npos;
      }
    }
    return true;
  }

  std::string dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

TEST_F(HeadlessProgram, ShowsStartupTextsAndKeepsRunningUntilEnded) {
  Start();
  ASSERT_TRUE(WaitFor("Executing startup script...\n")) << output_;
  std::size_t system = output_.find("Starting up system...\n");
  std::size_t menu = output_.find("Loading default menu...\n");
  std::size_t script = output_.find("Executing startup script...\n");
  ASSERT_NE(system, std::string::npos) << output_;
  ASSERT_NE(menu, std::string::npos) << output_;
  EXPECT_LT(system, menu);
  EXPECT_LT(menu, script);
  EXPECT_EQ(output_.find("KVNTMP directory not accessible"), std::string::npos);
  // Still running its loop a while later.
  usleep(300 * 1000);
  int status = 0;
  // With WNOHANG, 0 means the child has not ended; its pid would mean that it has.
  EXPECT_EQ(waitpid(pid_, &status, WNOHANG), 0);
  kill(pid_, SIGTERM);
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  // The child is reaped, so TearDown must not signal this number, which the system may give to
  // another process.
  pid_ = -1;
  EXPECT_TRUE(WIFSIGNALED(status));
}

}  // namespace
