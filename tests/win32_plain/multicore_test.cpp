// The multicore link's reading of the server's frames and the HostVOJ
// driver's configuration lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/multicore/mcframe.h"
#include "platform/win32/multicore/vojsettings.h"

namespace {

// The bytes a server sent; reading past them is a closed connection.
class Stream final : public McByteSource {
 public:
  // The bytes are taken by value and moved in, so a caller can pass a temporary, as the
  // closed-connection test does.
  explicit Stream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // The length is checked before anything is copied, so a read that fails leaves both the buffer
  // and the position as they were. The subtraction cannot wrap, since at_ grows only by lengths
  // that passed this check.
  void Receive(void* buffer, std::size_t length) override {
    if (length > bytes_.size() - at_) throw std::runtime_error("closed");
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), length, static_cast<std::uint8_t*>(buffer));
    at_ += length;
  }
  // Shows how far the reader went, which tells a payload that was read and dropped from one left
  // in the stream.
  std::size_t Consumed() const { return at_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// A frame with a payload of bytes 1, 2, 3 ...; the length announced may
// differ from the bytes that follow.
std::vector<std::uint8_t> Frame(std::uint32_t command, std::uint32_t announced, std::uint32_t present) {
  std::vector<std::uint8_t> f(kMcHeaderSize);
  MC_StoreHeader(f.data(), {command, announced});
  // The values wrap after 255, so the 256th payload byte is 0; the checks below apply the same
  // cast to their index.
  for (std::uint32_t i = 0; i < present; ++i) f.push_back(static_cast<std::uint8_t>(i + 1));
  return f;
}

// A payload beyond the capacity is still read to its end: with 100 bytes announced and room for
// 64, 64 are stored and 8 + 100 = 108 are consumed. Only a frame above the payload limit is given
// up after its 8 header bytes, even where the buffer would have held it (16384 announced, capacity
// 20000).
TEST(MulticoreFrames, AnswersAreReadUpToTheCapacityAndTheStreamStaysInStep) {
  struct Case {
    const char* what;
    std::uint32_t command, announced, capacity;
    McAnswerStatus status;
    std::uint32_t stored;
    std::size_t consumed;  // bytes taken from the stream
  };
  const Case cases[] = {
      {"fits", 4, 20, 64, McAnswerStatus::Done, 20, 28},
      {"empty", 4, 0, 64, McAnswerStatus::Done, 0, 8},
      {"exactly the capacity", 4, 64, 64, McAnswerStatus::Done, 64, 72},
      {"another command, read whole", 5, 20, 64, McAnswerStatus::WrongCommand, 20, 28},
      {"beyond the capacity", 4, 100, 64, McAnswerStatus::Oversize, 64, 108},
      {"beyond, and another command", 9, 100, 64, McAnswerStatus::Oversize, 64, 108},
      {"the largest frame", 4, 16383, 16383, McAnswerStatus::Done, 16383, 16391},
      {"too large: the payload is not read", 4, 16384, 20000, McAnswerStatus::TooLarge, 0, 8},
      {"far too large", 4, 0xFFFFFFFF, 64, McAnswerStatus::TooLarge, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Above the limit only 16 bytes are supplied, so the 0xFFFFFFFF case does not build a payload
    // of 4 GB. A reader that tried to take such a payload would run off the stream and throw.
    std::vector<std::uint8_t> bytes = Frame(c.command, c.announced, c.announced > kMcPayloadMax ? 16 : c.announced);
    // The next frame follows at once.
    const std::vector<std::uint8_t> next = Frame(4, 3, 3);
    bytes.insert(bytes.end(), next.begin(), next.end());
    Stream stream(bytes);
    // One byte more than the capacity, to see that nothing is written
    // beyond it.
    std::vector<std::uint8_t> buffer(c.capacity + 1, 0xEE);
    const McAnswer a = MC_ReceiveAnswer(stream, 4, buffer.data(), c.capacity);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.command, c.command);
    EXPECT_EQ(a.announced, c.announced);
    EXPECT_EQ(a.stored, c.stored);
    EXPECT_EQ(stream.Consumed(), c.consumed);
    for (std::uint32_t i = 0; i < c.stored; ++i) ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i + 1)) << i;
    EXPECT_EQ(buffer[c.capacity], 0xEE);
    // After TooLarge the unread payload stands where the next header would be, so there is no
    // following frame to look for. In all other cases the second read must find the 3-byte frame
    // exactly, which fails if the first one took a byte too many or too few.
    if (c.status != McAnswerStatus::TooLarge) {
      std::uint8_t three[3] = {};
      const McAnswer following = MC_ReceiveAnswer(stream, 4, three, 3);
      EXPECT_EQ(following.status, McAnswerStatus::Done);
      EXPECT_EQ(following.stored, 3u);
    }
  }
}

TEST(MulticoreFrames, AServerThatClosesEndsTheReadAtOnce) {
  // Closed after the header, in the payload, in the excess, in the header.
  const std::vector<std::uint8_t> full = Frame(4, 100, 100);
  // Of the 108 bytes, a cut at 40 leaves 32 payload bytes, fewer than the capacity of 64. A cut at
  // 90 leaves 82, so the buffer can be filled and the connection ends among the bytes to be
  // dropped. The exception of the source has to reach the caller in each case.
  for (std::size_t cut : {std::size_t{8}, std::size_t{40}, std::size_t{90}, std::size_t{5}}) {
    Stream stream(std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    std::vector<std::uint8_t> buffer(64);
    EXPECT_THROW(MC_ReceiveAnswer(stream, 4, buffer.data(), 64), std::runtime_error) << cut;
  }
}

TEST(MulticoreFrames, VersionAnswers) {
  constexpr std::uint32_t kAnswer = 0x4B565641;
  constexpr std::uint32_t kOwn = 0x00010202;
  struct Case {
    std::uint32_t command, length, version;
    McVersionStatus status;
    std::size_t consumed;
  };
  // A wrong length or a wrong command is decided on the header alone: 8 bytes are consumed and the
  // version stays unread. Otherwise the 4 version bytes are read too, which makes 12.
  const Case cases[] = {
      {kAnswer, 4, kOwn, McVersionStatus::Match, 12},
      {kAnswer, 4, kOwn + 1, McVersionStatus::Mismatch, 12},
      {kAnswer, 8, kOwn, McVersionStatus::ProtocolFailure, 8},
      {11, 4, kOwn, McVersionStatus::ProtocolFailure, 8},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(kMcHeaderSize);
    MC_StoreHeader(bytes.data(), {c.command, c.length});
    // The version goes out with its highest byte first: 0x00010202 becomes 00 01 02 02. Four bytes
    // follow even where the header announces 8.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(c.version >> shift));
    Stream stream(bytes);
    EXPECT_EQ(MC_ReceiveVersionAnswer(stream, kAnswer, kOwn), c.status) << c.command << " " << c.length;
    EXPECT_EQ(stream.Consumed(), c.consumed);
  }
}

TEST(HostVojSettings, LinesChangeTheirSettingOrAreRefused) {
  struct Case {
    std::string line;
    HostVojLine result;
  };
  // The order matters, because all lines are applied to the same settings. Each refused PORT or
  // CORE line comes after a good one and must not disturb it, while the overlong LIB line comes
  // before the good one. A path of exactly kHostVojPathMax characters is still taken.
  const Case cases[] = {
      {"PORT=0x7531", HostVojLine::Taken},
      {"PORT=abc", HostVojLine::SyntaxError},
      {"PORT=0", HostVojLine::SyntaxError},
      {"PORT=65536", HostVojLine::SyntaxError},
      {"CORE=3", HostVojLine::Taken},
      {"CORE=", HostVojLine::SyntaxError},
      {"NODE=10.0.0.7\nrest", HostVojLine::Taken},
      {"NODE=" + std::string(kHostVojNodeMax + 1, '1'), HostVojLine::SyntaxError},
      {"SERVER=" + std::string(kHostVojPathMax, 's'), HostVojLine::Taken},
      {"LIB=" + std::string(kHostVojPathMax + 1, 'l'), HostVojLine::SyntaxError},
      {"LIB=C:\\cpu\\hostvoj.dll", HostVojLine::Taken},
      {"port=1", HostVojLine::Ignored},
      {"SPEED=3", HostVojLine::Ignored},
  };
  HostVojSettings s;
  // The label is cut to 20 characters, as some lines are as long as the longest path.
  for (const Case& c : cases) EXPECT_EQ(HOSTVOJ_ApplyLine(s, c.line.c_str()), c.result) << c.line.substr(0, 20);
  // What was refused kept what was there before.
  EXPECT_EQ(s.port, 30001);
  // The empty "CORE=" did not turn the 3 into 0.
  EXPECT_EQ(s.core, 3u);
  // The value ends at the line feed, so "rest" is not part of it, and the overlong NODE line after
  // it left it alone.
  EXPECT_EQ(s.node, "10.0.0.7");
  EXPECT_EQ(s.server, std::string(kHostVojPathMax, 's'));
  EXPECT_EQ(s.library, "C:\\cpu\\hostvoj.dll");
}

// The line is the server, the library and the port with single blanks between them. The port is
// not set here, so 30000 is the default of the settings. Cores 0 and 1 give the same line.
TEST(HostVojSettings, TheServerCommandLine) {
  HostVojSettings s;
  s.server = "C:\\fw\\vojtcpipserver.exe";
  s.library = "C:\\cpu\\hostvoj.dll";
  for (std::uint32_t core : {0u, 1u}) {
    s.core = core;
    EXPECT_EQ(HOSTVOJ_CommandLineOf(s), "C:\\fw\\vojtcpipserver.exe C:\\cpu\\hostvoj.dll 30000") << core;
  }
  s.core = 2;
  EXPECT_EQ(HOSTVOJ_CommandLineOf(s), "") << "a further core only connects";
  // Both paths at their longest do not fit the line: no program is started
  // from a line cut short.
  s.core = 0;
  s.server = std::string(kHostVojPathMax, 's');
  s.library = std::string(kHostVojPathMax, 'l');
  EXPECT_EQ(HOSTVOJ_CommandLineOf(s), "");
}

}  // namespace
