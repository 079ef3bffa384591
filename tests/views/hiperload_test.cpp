// HIPERLOAD: a Data.LOAD whose bytes go as batches of packets to a recording
// download server that acknowledges, refuses or ignores them.
#include <gtest/gtest.h>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/sys.h"
#include "symbols/load.h"
#include "tests/support/load_fixture.h"
#include "tests/support/slot_recorder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kDownloadSlot = 11;

std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

enum class Server { Acknowledge, Refuse, Silent, Error };

class HiperloadTest : public LoadTest {
 protected:
  // The host names the download channel in slot 11; the server opens any
  // name with the handle 0x12345678.
  void StartChannel() {
    SlotRecorder::Answer(kSlotHost, 3, HostCapabilities(21, "a1!300000035"));
    SlotRecorder::Install(kDownloadSlot);
    SYS_Startup();
    SlotRecorder::Answer(kDownloadSlot, 9, {0x78, 0x56, 0x34, 0x12, 0, 0});
    Up();
  }
  // The batches sent, without the handle in front.
  static std::vector<Bytes> Batches() {
    std::vector<Bytes> out;
    for (const auto& c : SlotRecorder::CallsOf(kDownloadSlot, 4)) {
      EXPECT_GE(c.args.size(), 4u);
      EXPECT_EQ(LoadU32LE(c.args.data()), 0x12345678u);
      out.emplace_back(c.args.begin() + 4, c.args.end());
    }
    return out;
  }
  // Answers every batch as the server mode says; the opening batch (14
  // bytes) is always acknowledged.  Acknowledgements list the packets'
  // numbers in reverse order.
  void Serve(Server mode) {
    SlotRecorder::SetHandler(kDownloadSlot, [mode](const SlotRecorder::Call& call, Bytes& reply) {
      if (call.op != 4) return false;
      const Bytes batch(call.args.begin() + 4, call.args.end());
      std::vector<std::uint32_t> numbers;
      for (std::size_t at = 0; at + 2 <= batch.size();) {
        const std::size_t length = static_cast<std::size_t>(batch[at]) << 8 | batch[at + 1];
        if (length == 0 || at + 8 > batch.size()) break;
        numbers.push_back(Be32(&batch[at + 4]));
        at += length == 8 ? 12 : length;
      }
      const bool opening = batch.size() == 14;
      if (mode == Server::Silent && !opening) return true;
      std::uint8_t status = 1;
      if (!opening && mode == Server::Refuse) status = 0;
      if (!opening && mode == Server::Error) status = 0x85;  // a fatal status of the debug hardware
      reply = {0, 0, status, 0};
      for (auto k = numbers.rbegin(); k != numbers.rend(); ++k)
        for (int s = 24; s >= 0; s -= 8) reply.push_back(static_cast<std::uint8_t>(*k >> s));
      return true;
    });
  }
};

TEST_F(HiperloadTest, RunBecomesThreePacketsAcknowledgedInAnyOrder) {
  StartChannel();
  Serve(Server::Acknowledge);
  Bytes run(3000);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint8_t>(i * 7 + 1);
  Write("run.bin", std::string(run.begin(), run.end()));
  ASSERT_EQ(Cmd("Data.LOAD.Binary @run.bin 0x1000 /HIPERLOAD server"), "") << Message();
  EXPECT_NE(Message().find(") loaded."), std::string::npos) << Message();
  EXPECT_EQ(SlotRecorder::CallsOf(kDownloadSlot, 9).back().args, (Bytes{'s', 'e', 'r', 'v', 'e', 'r', 0}));
  const std::vector<Bytes> batches = Batches();
  ASSERT_EQ(batches.size(), 2u);
  const Bytes& open = batches[0];
  ASSERT_EQ(open.size(), 14u);
  EXPECT_EQ(Bytes(open.begin(), open.begin() + 4), (Bytes{0, 8, 0x80, 0}));
  EXPECT_EQ(Bytes(open.begin() + 8, open.end()), Bytes(6, 0));
  const std::uint32_t first = Be32(&open[4]);

  const Bytes& b = batches[1];
  EXPECT_EQ(LOAD_HiperLength(), 3038u);
  ASSERT_EQ(b.size(), 3038u);
  struct Packet {
    std::size_t at;
    std::uint32_t data;
    std::uint8_t kind;
    std::uint32_t address;
  };
  const Packet packets[] = {{0, 1012, 1, 0x1000}, {1024, 1012, 1, 0x13F4}, {2048, 976, 0x81, 0x17E8}};
  std::uint32_t offset = 0;
  for (const Packet& p : packets) {
    SCOPED_TRACE(p.address);
    EXPECT_EQ(static_cast<std::uint32_t>(b[p.at] << 8 | b[p.at + 1]), p.data + 12);
    EXPECT_EQ(b[p.at + 2], p.kind);
    EXPECT_EQ(b[p.at + 3], 0);
    EXPECT_EQ(Be32(&b[p.at + 4]), first + 1 + static_cast<std::uint32_t>(&p - packets));
    EXPECT_EQ(Be32(&b[p.at + 8]), p.address);
    EXPECT_EQ(Bytes(b.begin() + static_cast<long>(p.at) + 12, b.begin() + static_cast<long>(p.at + 12 + p.data)),
              Bytes(run.begin() + offset, run.begin() + offset + p.data));
    offset += p.data;
  }
  EXPECT_EQ(b[3036], 0);
  EXPECT_EQ(b[3037], 0);
  // The numbers run on with the next load.
  SlotRecorder::Clear();
  ASSERT_EQ(Cmd("Data.LOAD.Binary @run.bin 0x1000 /HIPERLOAD server"), "") << Message();
  EXPECT_EQ(Be32(&Batches().at(0)[4]), first + 4);
}

// A batch that is refused, or that the server never answers, is sent five
// times; then the load fails.  Unanswered batches wait out the reply time.
// An error status fails the load at once.
TEST_F(HiperloadTest, RefusedUnansweredAndFailedBatches) {
  StartChannel();
  Write("run.bin", std::string(100, 'x'));
  LOAD_SetHiperReplyLimit(30);
  struct Case {
    Server mode;
    const char* name;
    const char* key;
    std::size_t sends;
  };
  const Case cases[] = {
      {Server::Refuse, "refused", "#emu_hiperfail", 5},
      {Server::Silent, "unanswered", "#emu_hiperfail", 5},
      {Server::Error, "error", nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.mode);
    SlotRecorder::Clear();
    const std::string result = Cmd("Data.LOAD.Binary @run.bin 0x1000 /HIPERLOAD server");
    const std::string shown = result + " " + std::string(WIN_MessageHelpKey()) + " " + Message();
    if (c.key) {
      EXPECT_NE(shown.find(c.key), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown.find("hiperfail"), std::string::npos) << shown;
    }
    EXPECT_EQ(Message().find(") loaded."), std::string::npos) << Message();
    EXPECT_EQ(Batches().size(), 1u + c.sends);
  }
}

TEST_F(HiperloadTest, WithoutTheChannel) {
  Up();
  Write("run.bin", "abc");
  EXPECT_EQ(Cmd("Data.LOAD.Binary @run.bin 0x1000 /HIPERLOAD server"), "#emu_hipernotav");
}

TEST_F(HiperloadTest, ChannelRefusingTheName) {
  StartChannel();
  Write("run.bin", "abc");
  SlotRecorder::Answer(kDownloadSlot, 5, {1});
  EXPECT_EQ(Cmd("Data.LOAD.Binary @run.bin 0x1000 /HIPERLOAD server"), "#emu_hipernnf");
}

}  // namespace
