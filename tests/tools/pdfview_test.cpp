// The PDF viewer of the help documents: the datagram, the plug-in's port in
// its configuration file, sending over UDP and starting the viewer program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/host/file.h"
#include "tests/support/core_fixture.h"
#include "tools/pdfview.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The iterator pair copies embedded zero bytes too. Callers whose text holds a zero pass a
// string_view with an explicit length, since one built from a bare literal would end at the first
// zero.
Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The 17 bytes around the data are 8 fixed bytes, 1 command byte, a 4-byte length and a 4-byte
// checksum, so the first case, with 15 data bytes, gives a 32-byte message.
TEST(PdfMessageTest, LayoutAndChecksum) {
  struct Case {
    const char* name;
    int command;
    Bytes data;
    std::uint32_t crc;  // zlib.crc32 of the data
  };
  const Case cases[] = {
      {"a document at a named place", 10, Of(std::string_view("/h/a.pdf\0intro\0", 15)), 0xFEFFE2A2},
      {"a path and a text without its zero", 12, Of(std::string_view("/doc/m.pdf\0topic", 16)), 0x632B6B45},
      {"no data", 13, {}, 0},
  };
  for (const Case& c : cases) {
    const Bytes m = PDF_BuildMessage(c.command, c.data);
    ASSERT_EQ(m.size(), c.data.size() + 17) << c.name;
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 8), (Bytes{0xAA, 0xBB, 0xCC, 0x11, 0x23, 0x45, 0x89, 0x95})) << c.name;
    EXPECT_EQ(m[8], c.command) << c.name;
    // The length is little-endian: 15 arrives as 0F 00 00 00. The top byte is widened to unsigned
    // before the shift, because shifting it as an int could reach the sign bit.
    EXPECT_EQ(m[9] | m[10] << 8 | m[11] << 16 | static_cast<std::uint32_t>(m[12]) << 24, c.data.size()) << c.name;
    EXPECT_EQ(Bytes(m.begin() + 13, m.end() - 4), c.data) << c.name;
    const std::size_t e = m.size();
    // The checksum sits in the last four bytes, low byte first, and covers the data alone, which
    // is why a message without data ends in four zeros whatever its command.
    EXPECT_EQ(m[e - 4] | m[e - 3] << 8 | m[e - 2] << 16 | static_cast<std::uint32_t>(m[e - 1]) << 24, c.crc) << c.name;
  }
}

// The number in the text is the port with its two bytes swapped: 34835 is 0x8813, which becomes
// 0x1388, or 5000. Leading digits are enough and whatever follows them is ignored, but a sign,
// zero or a value above 65535 yields no port.
TEST(PdfMessageTest, PortOfTheConfigurationText) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"34835", 5000},           // the bytes 13 88 of the port field
      {"34835\n", 5000},         {"34835garbage", 5000},
      {"", std::nullopt},        {"port", std::nullopt},
      {"-34835", std::nullopt},  {"0", std::nullopt},
      {"65536", std::nullopt},   {"99999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PDF_ReadPort(c.text), c.port) << c.text;
}

class PdfViewerTest : public CoreTest {
 protected:
  // The environment belongs to the whole process, so the variables these tests change are recorded
  // before TEMP is pointed at the test's own directory.
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    for (const char* name : {"TEMP", "TMP", "HOME", "PATH"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("TEMP", tempDir_.c_str(), 1);
  }
  // Puts the environment back as SetUp found it, so that a changed PATH or HOME does not reach
  // later tests in the same process.
  void TearDown() override {
    unsetenv("ACROBAT_PATH");
    unsetenv("ACRO_INSTALL_DIR");
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    CoreTest::TearDown();
  }
  // Removing the old file first matters: writing in place would follow a symbolic link and keep
  // the old owner and mode. The explicit chmod makes the mode independent of the umask, as a
  // group-writable file would be refused by PDF_ReadConfiguredPort.
  void WriteConfig(const std::string& text) {
    std::remove(PDF_ConfigPath().c_str());
    std::ofstream(PDF_ConfigPath(), std::ios::binary) << text;
    chmod(PDF_ConfigPath().c_str(), 0644);
  }
  // An empty optional means the variable was not set, which is different from being set to an
  // empty string; TearDown unsets the former and restores the latter.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  // A viewer script under dir/bin/acroread that logs its arguments.
  std::string MakeViewer() {
    // The directory above bin is returned, not the script itself, because ACROBAT_PATH takes the
    // installation directory.
    const std::string dir = tempDir_ + "/acrobat";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/bin").c_str(), 0755);
    const std::string script = dir + "/bin/acroread";
    // "$*" joins the arguments with spaces, so a start without a document logs the name and one
    // trailing space.
    std::ofstream(script) << "#!/bin/sh\necho \"acroread $*\" >> " << tempDir_ << "/viewer.log\n";
    chmod(script.c_str(), 0755);
    return dir;
  }
  // The viewer runs as a process of its own and may write its log after PDF_StartViewer has
  // returned. The log is polled every 50 ms, up to 100 times, so about 5 seconds pass before the
  // result is an empty string.
  std::string WaitForLog() {
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(tempDir_ + "/viewer.log");
      std::stringstream text;
      text << in.rdbuf();
      if (!text.str().empty()) return text.str();
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
};

// TEMP goes before TMP and TMP before HOME, with /tmp as the last resort. A directory that already
// ends in a slash gets no second one.
TEST_F(PdfViewerTest, TheConfigurationFileLiesInTempTmpOrHome) {
  struct Case {
    const char* temp;
    const char* tmp;
    const char* home;
    const char* path;
  };
  const Case cases[] = {
      {"/t", "/u", "/h", "/t/IPC_UDP_Config.txt"},
      {nullptr, "/u/", "/h", "/u/IPC_UDP_Config.txt"},
      {nullptr, nullptr, "/h", "/h/IPC_UDP_Config.txt"},
      {nullptr, nullptr, nullptr, "/tmp/IPC_UDP_Config.txt"},
  };
  for (const Case& c : cases) {
    const std::pair<const char*, const char*> vars[] = {{"TEMP", c.temp}, {"TMP", c.tmp}, {"HOME", c.home}};
    for (const auto& [name, value] : vars) {
      // A null entry has to unset the variable, or the value left by the previous case would still
      // win.
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    EXPECT_EQ(PDF_ConfigPath(), c.path);
  }
}

TEST_F(PdfViewerTest, CommandsGoToThePortOfTheConfigurationFileOnThisHost) {
  const int listener = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is zero, so the system picks a free one and getsockname has to be
  // asked which it was.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t length = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
  const std::uint16_t port = ntohs(at.sin_port);
  // The port field in network byte order, read as a little-endian number.
  WriteConfig(std::to_string((port >> 8) | (port & 0xFF) << 8));
  const Bytes data = Of(std::string_view("/h/a.pdf\0intro", 14));
  // The result is the size of the datagram: 14 data bytes plus the 17 around them.
  EXPECT_EQ(PDF_SendCommand(10, data.data(), data.size()), 31);
  pollfd p{listener, POLLIN, 0};
  // Waiting at most 2 seconds makes a lost datagram fail the test here instead of blocking forever
  // in recv.
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  Bytes got(100);
  got.resize(static_cast<std::size_t>(recv(listener, got.data(), got.size(), 0)));
  EXPECT_EQ(got, PDF_BuildMessage(10, data));
  close(listener);

  struct Case {
    const char* name;
    const char* config;  // null: no file
    std::size_t length;
  };
  const struct {
    const char* name;
    const char* config;  // null: no file
    std::size_t length;
    int result;
  } refused[] = {
      {"no configuration file", nullptr, 5, -5},
      {"a configuration that holds no number", "plug-in", 5, -5},
      {"more data than a message carries", "34835", 4096, -1},
  };
  for (const auto& c : refused) {
    // The file of the previous case has to go, otherwise the case with a null config would still
    // find a port.
    std::remove(PDF_ConfigPath().c_str());
    if (c.config) WriteConfig(c.config);
    const Bytes big(c.length, 'x');
    EXPECT_EQ(PDF_SendCommand(10, big.data(), big.size()), c.result) << c.name;
  }
}

// The configuration file lies where other users may write: a file planted
// there is not taken.
TEST_F(PdfViewerTest, AConfigurationFileThatAnotherUserCouldHavePlantedIsRefused) {
  std::uint16_t port = 0;
  WriteConfig("34835");
  ASSERT_EQ(PDF_ReadConfiguredPort(&port), 0);
  EXPECT_EQ(port, 5000);
  // The text stays valid throughout this test, so each refusal comes from the mode, the link or
  // the owner and not from the number.
  chmod(PDF_ConfigPath().c_str(), 0666);
  EXPECT_EQ(PDF_ReadConfiguredPort(&port), -6) << "writable by others";
  chmod(PDF_ConfigPath().c_str(), 0664);
  EXPECT_EQ(PDF_ReadConfiguredPort(&port), -6) << "writable by the group";
  // This makes the file acceptable again before it is moved, so that the link is the only reason
  // left to refuse it.
  WriteConfig("34835");
  const std::string real = tempDir_ + "/real.txt";
  std::rename(PDF_ConfigPath().c_str(), real.c_str());
  ASSERT_EQ(symlink(real.c_str(), PDF_ConfigPath().c_str()), 0);
  EXPECT_EQ(PDF_ReadConfiguredPort(&port), -6) << "a symbolic link";
  std::remove(PDF_ConfigPath().c_str());
  // Only root can give a file to another user, so this check is left out in ordinary runs.
  if (geteuid() == 0) {
    WriteConfig("34835");
    ASSERT_EQ(chown(PDF_ConfigPath().c_str(), 65534, 65534), 0);
    EXPECT_EQ(PDF_ReadConfiguredPort(&port), -6) << "owned by another user";
  }
}

// Of each block only the path reaches the command line; the byte before it and the text after it
// do not. An empty block still starts the viewer.
TEST_F(PdfViewerTest, TheViewerIsStartedWithTheDocumentAsItsArgument) {
  setenv("ACROBAT_PATH", MakeViewer().c_str(), 1);
  struct Case {
    Bytes block;
    std::string logged;
  };
  const Case cases[] = {
      {Of(std::string_view("\x0e/h/a.pdf\0intro\0", 16)), "acroread /h/a.pdf\n"},
      // A path that begins with "-" is not taken for an option.
      {Of(std::string_view("\x08-x.pdf\0\0", 9)), "acroread ./-x.pdf\n"},
      {{}, "acroread \n"},
  };
  for (const Case& c : cases) {
    // The script appends to its log, so without this WaitForLog could return the line of the
    // previous case.
    std::remove((tempDir_ + "/viewer.log").c_str());
    EXPECT_TRUE(PDF_StartViewer(c.block));
    EXPECT_EQ(WaitForLog(), c.logged);
  }
}

TEST_F(PdfViewerTest, WithoutAViewerProgramTheStartFails) {
  // No reader on the PATH: only the Acrobat Reader places are left.
  const std::string empty = tempDir_ + "/empty";
  mkdir(empty.c_str(), 0755);
  setenv("PATH", empty.c_str(), 1);
  bool installed = false;
  // The candidates are places to look and need not exist, so each is tested for an executable
  // file. A machine with a real reader skips the test rather than starting that program.
  for (const std::string& path : PDF_ViewerCandidates()) installed = installed || access(path.c_str(), X_OK) == 0;
  if (installed) GTEST_SKIP() << "an Acrobat Reader is installed";
  EXPECT_EQ(PDF_ViewerProgram(), "");
  EXPECT_FALSE(PDF_StartViewer({}));
}

// The distribution's reader ("mupdf") is found on the PATH without any
// setting, after the Acrobat Reader places; the first directory of the PATH
// that holds it wins, and a relative directory of the PATH is never
// searched.  Only an Acrobat Reader takes the plug-in's commands.
TEST_F(PdfViewerTest, TheDistributionsReaderIsFoundOnThePath) {
  const std::string first = tempDir_ + "/first", second = tempDir_ + "/second";
  for (const std::string& dir : {first, second}) {
    mkdir(dir.c_str(), 0755);
    const std::string script = dir + "/mupdf";
    // The script needs only /bin/sh and the shell's own echo, so it still runs when PATH holds
    // nothing but the two test directories.
    std::ofstream(script) << "#!/bin/sh\necho \"mupdf $*\" >> " << tempDir_ << "/viewer.log\n";
    chmod(script.c_str(), 0755);
  }
  struct Case {
    std::string path;
    std::string reader;  // empty: none on the PATH
  };
  const Case cases[] = {
      {first + ":" + second, first + "/mupdf"},
      {tempDir_ + "/none:" + second, second + "/mupdf"},
      {"first:" + tempDir_ + "/none", ""},
  };
  // An empty PATH leaves just the Acrobat Reader places, which form the start of each expected
  // list. In the first case both directories hold a mupdf, yet only first/mupdf is added.
  const std::vector<std::string> acrobat = [] {
    setenv("PATH", "", 1);
    return PDF_ViewerCandidates();
  }();
  for (const Case& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    std::vector<std::string> expected = acrobat;
    if (!c.reader.empty()) expected.push_back(c.reader);
    EXPECT_EQ(PDF_ViewerCandidates(), expected) << c.path;
  }
  bool acrobatInstalled = false;
  for (const std::string& path : acrobat) acrobatInstalled = acrobatInstalled || access(path.c_str(), X_OK) == 0;
  // An installed Acrobat Reader would be chosen ahead of mupdf, so the checks below hold only
  // without one. The candidate lists above are compared either way.
  if (acrobatInstalled) GTEST_SKIP() << "an Acrobat Reader is installed";
  setenv("PATH", (first + ":" + second).c_str(), 1);
  EXPECT_EQ(PDF_ViewerProgram(), first + "/mupdf");
  EXPECT_FALSE(PDF_ViewerTakesCommands(PDF_ViewerProgram()));
  EXPECT_TRUE(PDF_ViewerTakesCommands("/opt/Acrobat5/bin/acroread"));
  EXPECT_TRUE(PDF_StartViewer(Of(std::string_view("\x09/h/a.pdf\0\0", 11))));
  EXPECT_EQ(WaitForLog(), "mupdf /h/a.pdf\n");
}

}  // namespace
