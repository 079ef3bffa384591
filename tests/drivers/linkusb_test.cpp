// The USB link transport against a scripted device behind the usbfs seam:
// the device search, the padded request, the repair by reconnecting and
// repeating, the box's "not received" answer and the stream ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/link.h"
#include "drivers/linkint.h"
#include "drivers/linkusb.h"
#include "tests/drivers/drv_helpers.h"
#include "tests/support/link_session.h"

namespace {

using drvtest::Console;
using drvtest::DrvTest;
using Bytes = std::vector<std::uint8_t>;

// Device files under the device directory, each with its vendor and node
// name.  Bulk reads take the scripted answers in turn; a request transfer
// queues the answer of the responder.
class ScriptedUsb final : public LinkUsbSystem {
 public:
  struct File {
    std::string name;
    std::uint16_t vendor = kUsbBoxVendorId;
    std::string node;
  };
  std::vector<File> files;
  std::deque<Bytes> answers;
  // The answer to a request transfer (empty: none).
  std::function<Bytes(const Bytes&)> responder;
  std::vector<Bytes> writes;       // bulk OUT transfers, whole
  int unplugged = 0;               // the next n device searches find no box
  // The results of the next short commands (1 or 2 bytes) instead of their length.
  std::deque<long> commandResults;
  // The answer queued when a short command is sent.
  std::map<Bytes, Bytes> commandAnswers;
  std::vector<std::size_t> reads;  // the lengths asked by bulk IN reads
  std::vector<int> opened;         // read-write opens: the file index
  int current = -1;                // the file of the open read-write device
  int closes = 0;
  // Stream reads: submitted slots and the completed reads to hand out.
  std::map<int, std::uint8_t*> submitted;
  std::deque<std::pair<int, Bytes>> completed;

  bool List(const std::string& directory, std::vector<UsbDirEntry>& entries) override {
    if (directory == kUsbDeviceDirectory) {
      if (unplugged > 0) {  // no box attached for this search
        --unplugged;
        return true;
      }
      entries = {{"001", UsbEntryKind::Directory}, {".hidden", UsbEntryKind::Directory}};
      return true;
    }
    if (directory == std::string(kUsbDeviceDirectory) + "/001") {
      for (const File& f : files) entries.push_back({f.name, UsbEntryKind::CharDevice});
      return true;
    }
    return false;
  }
  int Open(const std::string& path, bool readWrite) override {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (path != std::string(kUsbDeviceDirectory) + "/001/" + files[i].name) continue;
      if (readWrite) {
        opened.push_back(static_cast<int>(i));
        current = static_cast<int>(i);
        return 100 + static_cast<int>(i);
      }
      return 200 + static_cast<int>(i);
    }
    return -1;
  }
  long Read(int device, std::uint8_t* data, std::size_t n) override {
    Bytes info(26, 0);
    StoreU16LE(&info[8], files[static_cast<std::size_t>(device - 200)].vendor);
    StoreU16LE(&info[24], 512);
    std::copy(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(std::min(n, info.size())), data);
    return static_cast<long>(std::min(n, info.size()));
  }
  void Close(int device) override {
    if (device >= 100 && device < 200) ++closes;
  }
  int SetConfiguration(int, unsigned) override { return 0; }
  int ClaimInterface(int, unsigned) override { return 0; }
  int ReleaseInterface(int, unsigned) override { return 0; }
  long Control(int device, std::uint8_t, std::uint8_t, std::uint16_t value, std::uint16_t, std::uint8_t* data,
               std::uint16_t length, std::uint32_t) override {
    if (value != 0x0311) return kUsbFailed;
    const std::string& node = files[static_cast<std::size_t>(device - 100)].node;
    Bytes d(2 + 2 * node.size());
    d[0] = static_cast<std::uint8_t>(d.size());
    d[1] = 3;
    for (std::size_t i = 0; i < node.size(); ++i) d[2 + 2 * i] = static_cast<std::uint8_t>(node[i]);
    const std::size_t n = std::min<std::size_t>(length, d.size());
    std::copy(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n), data);
    return static_cast<long>(n);
  }
  long Bulk(int, std::uint8_t endpoint, std::uint8_t* data, std::size_t length, std::uint32_t) override {
    if (endpoint == kUsbEndpointOut) {
      Bytes w(data, data + length);
      if (length <= 2 && pendingPieces_ == 0) {
        writes.push_back(w);
        if (auto a = commandAnswers.find(w); a != commandAnswers.end()) answers.push_back(a->second);
        if (commandResults.empty()) return static_cast<long>(length);
        const long r = commandResults.front();
        commandResults.pop_front();
        return r;
      }
      // Pieces of one transfer join the previous write.
      if (!writes.empty() && pendingPieces_ > 0) {
        writes.back().insert(writes.back().end(), w.begin(), w.end());
      } else {
        writes.push_back(w);
        pendingPieces_ = w.size() >= 3 && (w[0] == 5 || w[0] == 6) ? LoadU16LE(&w[1]) : 0;
      }
      if (pendingPieces_ > 0 && writes.back().size() >= pendingPieces_) {
        pendingPieces_ = 0;
        if (responder) {
          Bytes a = responder(writes.back());
          if (!a.empty()) answers.push_back(std::move(a));
        }
      }
      return static_cast<long>(length);
    }
    reads.push_back(length);
    if (answers.empty()) return 0;
    Bytes a = std::move(answers.front());
    answers.pop_front();
    const std::size_t n = std::min(length, a.size());
    std::copy(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), data);
    if (n < a.size()) answers.push_front(Bytes(a.begin() + static_cast<std::ptrdiff_t>(n), a.end()));
    return static_cast<long>(n);
  }
  bool SubmitRead(int, int slot, std::uint8_t, std::uint8_t* buffer, std::size_t) override {
    submitted[slot] = buffer;
    return true;
  }
  bool Reap(int, int* slot, long* length) override {
    if (completed.empty()) return false;
    auto [s, data] = completed.front();
    completed.pop_front();
    *slot = s;
    std::copy(data.begin(), data.end(), submitted[s]);
    *length = static_cast<long>(data.size());
    return true;
  }
  void Discard(int, int slot) override { submitted.erase(slot); }

 private:
  std::size_t pendingPieces_ = 0;
};

// A reply record: type 3, its total length, the data behind the header.
Bytes Reply(const Bytes& data) {
  Bytes r(8 + data.size(), 0);
  r[0] = 3;
  StoreU16LE(&r[1], static_cast<std::uint16_t>(r.size()));
  std::copy(data.begin(), data.end(), r.begin() + 8);
  return r;
}
constexpr std::uint8_t kRepeat = 0x08;

class LinkUsbTest : public DrvTest {
 protected:
  void SetUp() override {
    DrvTest::SetUp();
    LINK_SetUsbSystem(&usb_);
    usb_.files = {{"001", kUsbBoxVendorId, ""}, {"002", kUsbBoxVendorId, ""}};
    usb_.answers = {{1, 4, 0, 0}};  // the status record: ready
    // The claim is granted, on a USB 2.0 box when usb2_ is set; other
    // requests are echoed.
    usb_.responder = [this](const Bytes& t) {
      if (t[3] == 1 && t[6] == 0) return Reply({static_cast<std::uint8_t>(usb2_ ? 0x21 : 0x01)});
      return Reply(Bytes(t.begin() + 8, t.begin() + LoadU16LE(&t[1]) - (t[0] == 6 ? 1 : 0)));
    };
    ASSERT_EQ(linktest::TorvixSetting("USB"), "");
  }
  void TearDown() override {
    LINK_SetUsbSystem(nullptr);
    DrvTest::TearDown();
  }
  std::string Start() {
    Bytes reply(256, 0);
    if (USB_Start(reply) == 0) return "";
    return reinterpret_cast<const char*>(reply.data() + 2);
  }
  // A plain message of n bytes of the value on channel 2.
  int Send(std::size_t n, std::uint8_t value, Bytes* buffer, std::int32_t limit = 0) {
    buffer->assign(std::max<std::size_t>(n, 64) + 16200, 0);
    std::fill(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(n), value);
    return LINK_Transport(LinkMode::Plain, 0x1234, 2, *buffer, n, limit);
  }
  ScriptedUsb usb_;
  bool usb2_ = false;
};

TEST_F(LinkUsbTest, ATransferOfAMultipleOf64BytesGetsOnePadByte) {
  ASSERT_EQ(Start(), "");
  struct Case {
    std::size_t data;
    std::uint8_t type;
    std::size_t total;
  };
  for (const Case& c : {Case{56, 6, 65}, Case{55, 5, 63}, Case{57, 5, 65}, Case{120, 6, 129}}) {
    usb_.writes.clear();
    Bytes buffer;
    EXPECT_EQ(Send(c.data, 0x42, &buffer), static_cast<int>(c.data)) << c.data;
    ASSERT_EQ(usb_.writes.size(), 1u) << c.data;
    const Bytes& w = usb_.writes[0];
    EXPECT_EQ(w.size(), c.total) << c.data;
    EXPECT_EQ(w[0], c.type) << c.data;
    EXPECT_EQ(LoadU16LE(&w[1]), c.total) << c.data;
    EXPECT_EQ(LoadU16LE(&w[4]), 0x1234);
    EXPECT_EQ(w[6], 2);
    if (c.type == 6) {
      EXPECT_EQ(w.back(), 0) << c.data;
    }
  }
}

TEST_F(LinkUsbTest, AReplyLimitOfZeroTakesTheLongestReply) {
  ASSERT_EQ(Start(), "");
  // 16143 bytes: the 8-byte header and 16135 data bytes.
  usb_.responder = [](const Bytes&) { return Reply(Bytes(16135, 0x77)); };
  usb_.reads.clear();
  Bytes buffer;
  EXPECT_EQ(Send(16, 1, &buffer, 0), 16135);
  EXPECT_EQ(buffer[16134], 0x77);
  // Read in pieces of at most 4096 bytes, 16143 in all.
  EXPECT_EQ(usb_.reads, (std::vector<std::size_t>{4096, 4096, 4096, 3855}));
  // A reply limit asks for that many bytes and the header's 15.
  usb_.responder = [](const Bytes&) { return Reply(Bytes(100, 0x78)); };
  usb_.reads.clear();
  EXPECT_EQ(Send(16, 1, &buffer, 100), 100);
  EXPECT_EQ(usb_.reads, (std::vector<std::size_t>{115}));
}

TEST_F(LinkUsbTest, EndlessBusyAnswersEndInAReconnectAndARepeat) {
  ASSERT_EQ(Start(), "");
  const std::uint32_t resyncs = LINK_State().resyncCount;
  int requests = 0;
  usb_.responder = [&](const Bytes& t) {
    ++requests;
    if (requests == 1) {
      // 2000 busy records, then nothing more for this transfer.
      for (int i = 0; i < 2000; ++i) usb_.answers.push_back({1, 3, 0});
      return Bytes{};
    }
    return Reply(Bytes(t.begin() + 8, t.begin() + 8 + 4));
  };
  usb_.writes.clear();
  Bytes buffer;
  EXPECT_EQ(Send(4, 9, &buffer), 4);
  EXPECT_EQ(LINK_State().resyncCount, resyncs + 1);
  // The message, the resynchronisation byte 13, the message again with the
  // repeat flag.
  std::vector<Bytes> messages;
  bool resynchronised = false;
  for (const Bytes& w : usb_.writes) {
    if (w.size() == 1 && w[0] == 13) resynchronised = true;
    if (w.size() >= 8 && w[0] == 5) messages.push_back(w);
  }
  EXPECT_TRUE(resynchronised);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0][7] & kRepeat, 0);
  EXPECT_EQ(messages[1][7] & kRepeat, kRepeat);
  EXPECT_GE(usb_.opened.size(), 2u);  // the device was opened again

  // A repeated message that the box did not receive: answered 3, 0, 0, it
  // goes once more without the repeat flag.
  requests = 0;
  usb_.responder = [&](const Bytes& t) {
    ++requests;
    if (requests == 1) return Bytes{3, 0, 0};
    return Reply(Bytes(t.begin() + 8, t.begin() + 8 + 4));
  };
  usb_.writes.clear();
  EXPECT_EQ(Send(4, 9, &buffer), 4);
  messages.clear();
  for (const Bytes& w : usb_.writes)
    if (w.size() >= 8 && w[0] == 5) messages.push_back(w);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0][7] & kRepeat, kRepeat);
  EXPECT_EQ(messages[1][7] & kRepeat, 0);
}

TEST_F(LinkUsbTest, TheSearchGoesOnPastOtherVendorsAndOtherNodeNames) {
  usb_.files = {{"001", 0x1234, ""}, {"002", kUsbBoxVendorId, "lab3"}, {"003", kUsbBoxVendorId, "box7"}};
  ASSERT_EQ(linktest::TorvixSetting("NODE=box7"), "");
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(usb_.opened, (std::vector<int>{1, 2}));
  EXPECT_EQ(usb_.current, 2);

  // Without a matching box the search's last error is the text.
  Bytes reply(256, 0);
  USB_Stop(reply);
  usb_.files = {{"002", kUsbBoxVendorId, "lab3"}};
  EXPECT_EQ(Start(), "KORVANE NODE='box7' does not match found NODE='lab3'");
  usb_.files.clear();
  EXPECT_EQ(Start(), "KORVANE not connected or not accessible");
}

TEST_F(LinkUsbTest, AStreamPollWithoutACompletedReadEndsTheStream) {
  usb2_ = true;
  ASSERT_EQ(Start(), "");
  ASSERT_EQ(USB_Claim(), 1);
  EXPECT_EQ(LINK_State().usbKind, 2);
  static std::vector<std::size_t> blocks;
  blocks.clear();
  LINK_StartStream([](const std::uint8_t* data, std::size_t n) { blocks.push_back(data ? n : 0); });
  EXPECT_EQ(usb_.submitted.size(), 16u);
  usb_.completed.push_back({3, Bytes(100, 5)});
  EXPECT_EQ(LINK_PollStream(), 1);
  EXPECT_EQ(LINK_PollStream(), -1);  // nothing completed: the end
  EXPECT_EQ(blocks, (std::vector<std::size_t>{100, 0}));
  EXPECT_EQ(LINK_PollStream(), -1);  // and it stays ended
}

// The status record the box sends at start: ready, waiting for the
// acknowledgement (8 or 7), asking for a reconnect (12 or 13), or not a
// record at all.
TEST_F(LinkUsbTest, TheStatusRecordAtStartIsAcknowledgedReconnectedOrRefused) {
  struct Case {
    const char* name;
    std::vector<Bytes> status;       // the reads at start ({}: nothing read)
    std::vector<long> results;       // of the first short commands
    std::string text;                // of the start, "" when it succeeds
    std::vector<Bytes> commands;     // the short commands sent
    bool reopened;
  };
  const Case cases[] = {
      {"ready", {{1, 4, 0, 0}}, {}, "", {{10}}, false},
      {"state 8", {{8, 4, 0, 0}}, {}, "", {{10}, {10}}, false},
      {"state 8, 8 bytes", {{8, 8, 0, 0, 0, 0, 0, 0}}, {}, "", {{10}, {10}}, false},
      {"state 8, host software refused", {{8, 4, 0, 1}}, {}, "this KORVANE unit cannot work with host resident software",
       {}, false},
      {"state 8, acknowledgement not sent", {{8, 4, 0, 0}}, {0}, "KORVANE communication error (1,0,0)", {{10}}, false},
      {"state 7", {{7, 4, 0, 0}}, {}, "", {{11}, {10}}, false},
      {"state 7, acknowledgement failed", {{7, 4, 0, 0}}, {kUsbFailed}, "KORVANE communication error (2,-1,0)", {{11}},
       false},
      {"state 12", {{12, 4, 0, 0}}, {}, "", {{13}, {10}}, true},
      {"state 13", {{13, 4, 0, 0}}, {}, "", {{13}, {10}}, true},
      {"another state", {{5, 4, 0, 0}}, {}, "KORVANE connection error", {}, false},
      {"short record, then ready", {{1, 4, 0}, {1, 4, 0, 0}}, {}, "", {{10}}, false},
      {"short record, then a 3-byte one", {{9, 9}, {8, 3, 0}}, {}, "", {{10}, {10}}, false},
      {"garbage", {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}}, {}, "KORVANE communication error (receiving garbage)", {},
       false},
      {"silent, ready after the reset", {{}, {1, 4, 0, 0}}, {}, "", {{0xBB, 0xBB}, {10}}, false},
      {"silent", {}, {}, "KORVANE communication error (not responding after reset)", {{0xBB, 0xBB}}, false},
      {"silent, reset not sent", {}, {0, 0}, "KORVANE communication error (not responding)",
       {{0xBB, 0xBB}, {0xBB, 0xBB}}, false},
  };
  for (const Case& c : cases) {
    usb_.answers = std::deque<Bytes>(c.status.begin(), c.status.end());
    usb_.commandResults = std::deque<long>(c.results.begin(), c.results.end());
    usb_.writes.clear();
    usb_.opened.clear();
    Console().clear();
    EXPECT_EQ(Start(), c.text) << c.name;
    std::vector<Bytes> commands;
    for (const Bytes& w : usb_.writes)
      if (w.size() <= 2) commands.push_back(w);
    EXPECT_EQ(commands, c.commands) << c.name;
    EXPECT_EQ(usb_.opened.size(), c.reopened ? 3u : 1u) << c.name;  // a reconnect opens it twice more
    EXPECT_TRUE(Console().empty()) << c.name << ": " << Console()[0];  // quietly
    // The claim went out when the start got that far.
    const bool claimed = std::any_of(usb_.writes.begin(), usb_.writes.end(),
                                     [](const Bytes& w) { return w.size() >= 8 && w[3] == 1 && w[6] == 0; });
    EXPECT_EQ(claimed, c.text.empty()) << c.name;
    Bytes reply(256, 0);
    USB_Stop(reply);
  }
}

// The claim at start finds the devices in use: the question (answered no)
// ends the program; under AUTORETRY the box is reset and asked again.
TEST_F(LinkUsbTest, DevicesInUseAtStartAreAskedAboutOrResetUnderAutoRetry) {
  int claims = 0;
  usb_.responder = [&](const Bytes& t) {
    if (t[3] == 1 && t[6] == 0) return Reply({static_cast<std::uint8_t>(++claims == 1 ? 0x02 : 0x01)});
    return Reply(Bytes(t.begin() + 8, t.begin() + LoadU16LE(&t[1])));
  };
  EXPECT_EQ(ExitCodeOf([&] { Start(); }), 2);
  EXPECT_EQ(Console(), (std::vector<std::string>{"KORVANE device already in use.\n\nReset device and connect ? "}));

  ASSERT_EQ(linktest::TorvixSetting("AUTORETRY"), "");
  claims = 0;
  Console().clear();
  usb_.writes.clear();
  usb_.answers = {{1, 4, 0, 0}};
  usb_.commandAnswers[{0xBB, 0xBB}] = {1, 4, 0, 0};  // the status record after the reset
  EXPECT_EQ(Start(), "");
  EXPECT_TRUE(Console().empty());
  EXPECT_EQ(claims, 2);
  std::vector<Bytes> commands;
  for (const Bytes& w : usb_.writes)
    if (w.size() <= 2) commands.push_back(w);
  EXPECT_EQ(commands, (std::vector<Bytes>{{10}, {0xBB, 0xBB}, {10}}));
}

// A repair that does not find the box again: the search's text is shown,
// and the connection mode decides, as after failed resynchronisations on
// Ethernet; once the box is back the message is repeated.
TEST_F(LinkUsbTest, AReconnectThatDoesNotFindTheBoxIsDecidedByTheConnectionMode) {
  struct Case {
    const char* name;
    const char* key;
    int unplugged;
    int exitCode;  // -1: the message completes
    int questions;
  };
  const Case cases[] = {{"NORMAL", nullptr, 11, -1, 1}, {"AUTORETRY", "AUTORETRY", 11, -1, 0},
                        {"AUTOABORT", "AUTOABORT", 1, 2, 0}};
  for (const Case& c : cases) {
    LINK_State() = LinkState{};
    ASSERT_EQ(linktest::TorvixSetting("USB"), "");
    if (c.key) {
      ASSERT_EQ(linktest::TorvixSetting(c.key), "");
    }
    usb_.answers = {{1, 4, 0, 0}};
    usb_.responder = [](const Bytes& t) {
      if (t[3] == 1 && t[6] == 0) return Reply({0x01});
      return Reply(Bytes(t.begin() + 8, t.begin() + LoadU16LE(&t[1])));
    };
    ASSERT_EQ(Start(), "") << c.name;
    // The first message gets a record of an unknown type: repair.
    int requests = 0;
    usb_.responder = [&](const Bytes& t) {
      if (++requests == 1) return Bytes{2, 3, 0};
      return Reply(Bytes(t.begin() + 8, t.begin() + 8 + 4));
    };
    usb_.unplugged = c.unplugged;
    Console().clear();
    Bytes buffer;
    int got = -1;
    EXPECT_EQ(ExitCodeOf([&] { got = Send(4, 9, &buffer); }), c.exitCode) << c.name;
    if (c.exitCode < 0) {
      EXPECT_EQ(got, 4) << c.name;
    }
    EXPECT_EQ(std::count(Console().begin(), Console().end(), "LINK ERROR: KORVANE not connected or not accessible"),
              c.unplugged)
        << c.name;
    EXPECT_EQ(std::count(Console().begin(), Console().end(), "Communication with KORVANE failed.\n\nAbort Driver anyway ? "),
              c.questions)
        << c.name;
    usb_.unplugged = 0;
    Bytes reply(256, 0);
    USB_Stop(reply);
  }
}

}  // namespace
