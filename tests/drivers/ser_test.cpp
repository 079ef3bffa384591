// Serial ports of the host (host operation 17): open, transfer and close on
// pseudo-terminals, the rate table and the handle table.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "drivers/drvser.h"

namespace {

// A pseudo-terminal pair: the test talks on the master, the service opens
// the slave by its path.
struct Pty {
  int master = -1;
  std::string path;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    path = ptsname(master);
    // The master side raw, so that bytes pass unchanged.
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
};

class SerTest : public ::testing::Test {
 protected:
  void SetUp() override { KVN_ResetAll(); }
  void TearDown() override { KVN_ResetAll(); }

  // The reply data of a request; nullopt-like empty vector with ok=false
  // when the reply length is 0.
  static std::vector<std::uint8_t> Call(const std::vector<std::uint8_t>& request, bool* ok = nullptr) {
    std::vector<std::uint8_t> record(2 + 4200);
    StoreU16LE(record.data(), 4200);
    SER_Access(request, record);
    const std::size_t n = LoadU16LE(record.data());
    if (ok) *ok = n != 0;
    return std::vector<std::uint8_t>(record.begin() + 2, record.begin() + 2 + static_cast<std::ptrdiff_t>(n));
  }
  static std::vector<std::uint8_t> Open(const std::string& path, std::uint32_t baud, std::uint8_t bits = 8,
                                        std::uint8_t stop = 1, std::uint8_t parity = 0, std::uint8_t flags = 0) {
    std::vector<std::uint8_t> r{1, 0, 0, 0, 0, 0, bits, stop, parity, flags};
    StoreU32LE(r.data() + 2, baud);
    r.insert(r.end(), path.begin(), path.end());
    r.push_back(0);
    return r;
  }
  static std::vector<std::uint8_t> Transfer(std::uint8_t handle, const std::string& data, std::uint16_t want) {
    std::vector<std::uint8_t> r{0, handle, 0, 0, 0, 0, 0, 0, 0, 0};
    StoreU16LE(r.data() + 6, static_cast<std::uint16_t>(data.size()));
    StoreU16LE(r.data() + 8, want);
    r.insert(r.end(), data.begin(), data.end());
    return r;
  }
};

speed_t SpeedOfLine(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  termios t{};
  tcgetattr(fd, &t);
  close(fd);
  return cfgetospeed(&t);
}

TEST_F(SerTest, RatesRoundUpToTheStandardOnes) {
  struct Case {
    std::uint32_t asked, opened;
  };
  const Case cases[] = {{1, 50}, {50, 50}, {9600, 9600}, {9601, 19200}, {100000, 115200}, {460800, 460800},
                        {460801, 0}};
  for (const Case& c : cases) EXPECT_EQ(SER_StandardRate(c.asked), c.opened) << c.asked;
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  const std::vector<std::uint8_t> r = Call(Open(pty.path, 100000));
  ASSERT_EQ(r, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(SpeedOfLine(pty.path), B115200);
  // Above the highest rate the open fails instead of hanging the line up.
  bool ok = true;
  Call(Open(pty.path, 460801), &ok);
  EXPECT_FALSE(ok);
}

TEST_F(SerTest, TransferWritesAndReadsWithoutWaiting) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  ASSERT_EQ(Call(Open(pty.path, 9600)), (std::vector<std::uint8_t>{1, 0}));
  // Nothing to write or read: the four header bytes.
  EXPECT_EQ(Call(Transfer(1, "", 0)), (std::vector<std::uint8_t>{1, 0, 0x00, 0x10}));
  // Nothing arrived: no bytes, at once.
  EXPECT_EQ(Call(Transfer(1, "", 16)), (std::vector<std::uint8_t>{1, 0, 0x00, 0x10}));
  ASSERT_EQ(write(pty.master, "from far", 8), 8);
  usleep(20000);
  const std::vector<std::uint8_t> r = Call(Transfer(1, "to far", 64));
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(std::string(r.begin() + 4, r.end()), "from far");
  char buffer[16] = {};
  usleep(20000);
  EXPECT_EQ(read(pty.master, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "to far");
  EXPECT_EQ(Call({2, 1}), (std::vector<std::uint8_t>{1, 0}));
  bool ok = true;
  Call(Transfer(1, "x", 0), &ok);  // closed handle
  EXPECT_FALSE(ok);
}

TEST_F(SerTest, NineHandlesAtMost) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  for (int i = 1; i <= 9; ++i)
    EXPECT_EQ(Call(Open(pty.path, 9600)), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i), 0}));
  bool ok = true;
  Call(Open(pty.path, 9600), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Call({2, 4}), (std::vector<std::uint8_t>{4, 0}));
  EXPECT_EQ(Call(Open(pty.path, 9600)), (std::vector<std::uint8_t>{4, 0}));
  // Unknown sub-operations, handles 0 and 10, a missing device.
  for (const std::vector<std::uint8_t>& req :
       std::vector<std::vector<std::uint8_t>>{{7}, {2, 0}, {2, 10}, Open("/nonexistent/tty", 9600)}) {
    Call(req, &ok);
    EXPECT_FALSE(ok);
  }
}

}  // namespace
