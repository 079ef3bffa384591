// The FIFOs of the user's runtime directory: the private directory that is
// made or refused, the writer that makes the FIFO, refuses what else is in
// its place, never waits for a reader and survives a reader that went away.
#include "core/host/fifo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class FifoTest : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/kvnfifo-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Write(const std::string& path, const char* text) { std::ofstream(path) << text; }
  std::string dir_;
};

TEST_F(FifoTest, PrivateDirectoryIsMadeOrRefused) {
  const std::string made = dir_ + "/made", other = dir_ + "/other", link = dir_ + "/link", file = dir_ + "/file";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
  Write(file, "x");
  struct Case {
    std::string path;
    bool ok;
  };
  // A directory that others may enter (mode 0755 here) is not private.
  for (const Case& c : {Case{made, true}, Case{made, true}, Case{link, false}, Case{file, false},
                        Case{other, false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FIFO_PrivateDir(c.path), c.ok);
  }
  struct stat st {};
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The runtime directory of the environment is taken as it is.
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string kept = old ? old : "";
  setenv("XDG_RUNTIME_DIR", made.c_str(), 1);
  EXPECT_EQ(FIFO_RuntimeDir(), made);
  if (old)
    setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(FifoTest, WriterMakesTheFifoAndRefusesWhatElseIsThere) {
  const std::string fifo = dir_ + "/fifo", target = dir_ + "/target", link = dir_ + "/link", file = dir_ + "/file";
  Write(target, "keep");
  Write(file, "keep");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  int error = 0;
  // No reader: the FIFO is made, the open fails with ENXIO.
  EXPECT_EQ(FIFO_OpenWriter(fifo, &error), -1);
  EXPECT_EQ(error, ENXIO);
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const std::string& path : {link, file}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FIFO_OpenWriter(path, &error), -1);
    EXPECT_NE(error, 0);
  }
  EXPECT_EQ(Slurp(target), "keep");
  EXPECT_EQ(Slurp(file), "keep");
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(FifoTest, WritesNeverWaitAndAReaderThatLeftEndsThemWithoutASignal) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = FIFO_OpenWriter(fifo);
  ASSERT_GE(writer, 0);
  // A full FIFO takes part of a write, then nothing.
  const int size = fcntl(writer, F_GETPIPE_SZ);
  const std::string big(static_cast<std::size_t>(size) + 100, 'a');
  EXPECT_EQ(FIFO_Write(writer, big.data(), big.size()), size);
  EXPECT_EQ(FIFO_Write(writer, "b", 1), 0);
  // The reader goes: the write fails with EPIPE and the program goes on
  // (SIGPIPE keeps its default action, which would end it).
  close(reader);
  signal(SIGPIPE, SIG_DFL);
  errno = 0;
  EXPECT_EQ(FIFO_Write(writer, "c", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  FIFO_Close(writer);
}

}  // namespace
