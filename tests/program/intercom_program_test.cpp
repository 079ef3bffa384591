// Two real kvnview programs on the built-in simulator, talking over their
// InterCom channels on loopback: the sender pings the other instance, runs
// a memory command there, evaluates a 33-bit value and a text there, and
// meets the time-out of a port where nobody answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peers.h"

namespace {

class InterComProgram : public ::testing::Test {
 protected:
  // extra: further lines of the InterCom channel's block (BIND=, PEER=).
  std::unique_ptr<peers::Process> Start(const std::string& name, int port, const std::string& script,
                                        const std::string& extra = "") const {
    const std::string cfg = dir_ / (name + ".kvn");
    std::ofstream(cfg) << "OS=\nID=" << name << "\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nIC=NETASSIST\nPORT=" << port
                       << "\n" << extra << "\nKEZ=SIM\n";
    const std::string cmm = dir_ / (name + ".cmm");
    std::ofstream(cmm) << script;
    return std::make_unique<peers::Process>(
        std::vector<std::string>{"env", "KVNSYS=" KVN_BINARY_DIR "/sys", "KVNTMP=" + dir_.path(),
                                 KVN_BINARY_DIR "/kvnview", "-c", cfg + "," + cmm},
        dir_ / (name + ".log"), 90);
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  peers::TempDir dir_;
};

TEST_F(InterComProgram, PingExecuteAndEvaluateReachTheOtherInstance) {
  const int receiverPort = peers::FreePort(SOCK_DGRAM);
  const int senderPort = peers::FreePort(SOCK_DGRAM);
  const int silentPort = peers::FreePort(SOCK_DGRAM);
  const std::string ready = dir_ / "ready.txt";
  const std::string done = dir_ / "done.txt";
  const std::string memory = dir_ / "memory.txt";
  const std::string result = dir_ / "result.txt";
  const std::string log = dir_ / "log.txt";
  const std::string peer = "localhost:" + std::to_string(receiverPort);

  // The receiver stays up until the sender is done, then reports its memory.
  auto receiver = Start("receiver", receiverPort,
                        "SYStem.Up\nData.Set D:0x1000 %Long 0\nOPEN #1 " + ready + " /Create\nWRITE #1 \"up\"\n"
                        "CLOSE #1\nWAIT OS.FILE(" + done + ") 60.s\nOPEN #1 " + memory +
                            " /Create\nWRITE #1 Data.Long(D:0x1000)\nCLOSE #1\nQUIT 0\n");
  ASSERT_TRUE(peers::WaitForFile(ready, 20000)) << receiver->Output();

  auto sender = Start(
      "sender", senderPort,
      "AREA.OPEN A000 " + log +
          "\n"
          "ON ERROR GOTO failed\n"
          "INTERCOM.PING " + peer + "\n"
          "INTERCOM.EXECUTE " + peer + " Data.Set D:0x1000 %Long 0x12345678\n"
          "INTERCOM.EVALUATE " + peer + " 0x123456789+1\n"
          "&wide=EVAL()\n"
          "INTERCOM.EVALUATE " + peer + " -5.\n"
          "&negative=EVAL()\n"
          "INTERCOM.EVALUATE " + peer + " \"from\"+\"there\"\n"
          "&text=EVAL.STRING()\n"
          "OPEN #1 " + result + " /Create\n"
          "WRITE #1 INTERCOM.PING(" + peer + ") \" \" INTERCOM.PORT() \" \" &wide \" \" &negative \" \" \"&text\"\n"
          "CLOSE #1\n"
          "INTERCOM.EXECUTE localhost:" + std::to_string(silentPort) + " PRINT \"never\"\n"
          "ENDDO\n"
          "failed:\n"
          "OPEN #1 " + done + " /Create\nCLOSE #1\n"
          "AREA.CLOSE A000\n"
          "QUIT 0\n");
  ASSERT_TRUE(peers::WaitForFile(done, 30000)) << sender->Output();
  int status = -1;
  EXPECT_TRUE(sender->WaitExit(20000, &status)) << sender->Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sender->Output();
  EXPECT_TRUE(receiver->WaitExit(20000, &status)) << receiver->Output();

  EXPECT_EQ(ReadAll(memory), "12345678\n") << receiver->Output();
  EXPECT_EQ(ReadAll(result), "TRUE  " + std::to_string(senderPort) + " 12345678A 0FFFFFFFFFFFFFFFB fromthere\n")
      << ReadAll(log);
  const std::string messages = ReadAll(log);
  EXPECT_NE(messages.find("InterCom PING response received, round trip delay "), std::string::npos) << messages;
  // The silent port: no acknowledgement within the time, and the command
  // stops the script there.
  EXPECT_NE(messages.find("InterCom timeout"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("never"), std::string::npos) << messages;
}

// The first IPv4 address of this machine that is not a loopback address;
// empty when there is none.
std::string OtherLocalAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(a.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a, text, sizeof text)) found = text;
  }
  freeifaddrs(list);
  return found;
}

// A third instance sends from an address that is not loopback.  The
// receiver listens on every interface; it ignores the sender unless the
// sender's address is one of its configured peers.
TEST_F(InterComProgram, SendersOutsideLoopbackNeedToBeConfiguredPeers) {
  const std::string address = OtherLocalAddress();
  if (address.empty()) GTEST_SKIP() << "no interface besides loopback";
  struct Case {
    bool configured;
    const char* memory;  // the receiver's word after the attempt
    const char* outcome; // what the sender's script reached
  };
  const Case cases[] = {{false, "0\n", "timeout\n"}, {true, "0CAFE\n", "sent\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured ? "configured peer" : "stranger");
    const std::string tag = c.configured ? "peer" : "stranger";
    const int receiverPort = peers::FreePort(SOCK_DGRAM);
    const std::string ready = dir_ / (tag + "-ready.txt");
    const std::string done = dir_ / (tag + "-done.txt");
    const std::string memory = dir_ / (tag + "-memory.txt");
    const std::string outcome = dir_ / (tag + "-outcome.txt");
    auto receiver = Start(tag + "-receiver", receiverPort,
                          "SYStem.Up\nData.Set D:0x1000 %Long 0\nOPEN #1 " + ready + " /Create\nCLOSE #1\n"
                          "WAIT OS.FILE(" + done + ") 60.s\nOPEN #1 " + memory +
                              " /Create\nWRITE #1 Data.Long(D:0x1000)\nCLOSE #1\nQUIT 0\n",
                          "BIND=0.0.0.0\n" + (c.configured ? "PEER=" + address + "\n" : std::string()));
    ASSERT_TRUE(peers::WaitForFile(ready, 20000)) << receiver->Output();
    auto sender = Start(tag + "-sender", peers::FreePort(SOCK_DGRAM),
                        "ON ERROR GOTO failed\n"
                        "INTERCOM.EXECUTE " + address + ":" + std::to_string(receiverPort) +
                            " Data.Set D:0x1000 %Long 0xCAFE\n"
                            "OPEN #1 " + outcome + " /Create\nWRITE #1 \"sent\"\nCLOSE #1\n"
                            "QUIT 0\n"
                            "failed:\n"
                            "OPEN #1 " + outcome + " /Create\nWRITE #1 \"timeout\"\nCLOSE #1\n"
                            "QUIT 0\n",
                        "BIND=" + address + "\n");
    // The sender's script ends either way; then the receiver reports.
    int status = -1;
    ASSERT_TRUE(sender->WaitExit(30000, &status)) << sender->Output();
    std::ofstream(done) << "\n";
    EXPECT_TRUE(receiver->WaitExit(20000, &status)) << receiver->Output();
    EXPECT_EQ(ReadAll(memory), c.memory) << receiver->Output();
    EXPECT_EQ(ReadAll(outcome), c.outcome) << sender->Output();
    if (!c.configured) {
      EXPECT_NE(receiver->Output().find("WARNING: other system tried to connect"), std::string::npos)
          << receiver->Output();
    }
  }
}

// A script reads a named pipe that the test writes into and writes its
// answer into a second pipe that the test reads.
TEST_F(InterComProgram, ScriptsReadAndWriteNamedPipes) {
  const std::string in = dir_ / "in.fifo";
  const std::string out = dir_ / "out.fifo";
  ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
  std::thread writer([&] {
    std::ofstream(in) << "alpha \"two words\" rest of it\n";
  });
  std::string answer;
  std::thread reader([&] {
    std::ifstream f(out);
    answer.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  });
  auto program = Start("pipes", peers::FreePort(SOCK_DGRAM),
                       "INTERCOM.PipeOPEN #0 " + in + " /Read\n"
                       "INTERCOM.PipeREAD #0 &first &second %LINE &rest\n"
                       "INTERCOM.PipeCLOSE #0\n"
                       "INTERCOM.PipeOPEN #3 " + out + " /Write\n"
                       "INTERCOM.PipeWRITE #3 \"&first|\" &second \"|&rest\"\n"
                       "INTERCOM.PipeCLOSE #3\n"
                       "QUIT 0\n");
  writer.join();
  reader.join();
  int status = -1;
  EXPECT_TRUE(program->WaitExit(20000, &status)) << program->Output();
  EXPECT_EQ(answer, "alpha|two words| rest of it\n") << program->Output();
}

}  // namespace
