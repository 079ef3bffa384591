// The Citrix virtual-channel transport against the test's "wfapi.dll"
// (tests/win32/wfapi): the client end of its channel is the responder
// here, which answers the host's packets as the client-side counterpart
// would, the link messages of its exchanges by the loopback box emulator's
// message handling (tests/support/box_emulator.h).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emumsg.h"
#include "platform/win32/transports/wincitrix.h"
#include "tests/support/box_emulator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Responder = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t*, std::size_t*);

// What the client answers: per command the answer's command letter, its
// payload, and the size of the first read delivering it (0: one read).  The
// box behind it answers the exchanges' link messages.
struct Client {
  Bytes lastPacket;
  Bytes openRecord{0, 0};  // the driver reply record answered to 'A'
  char exchangeAnswer = 'd';
  std::size_t firstRead = 0;
  std::uint32_t endCode = 0;  // non-zero: answer '!' with it
};
Client g_client;
LinkBoxEmulator* g_box = nullptr;

// A memory read of the target (message 10) of `size` bytes.
Bytes ReadMessage(std::uint32_t address, std::uint32_t count, std::size_t size) {
  Bytes m(size, 0);
  m[kEmuCode] = 10;
  StoreU32LE(&m[kEmuParam0], address);
  StoreU32LE(&m[kEmuParam2], count);
  return m;
}

// The packed form of a plain message of whole words: one group of
// literals.
Bytes Packed(const Bytes& plain) {
  Bytes p(4, 0);
  StoreU32LE(p.data(), static_cast<std::uint32_t>(plain.size() / 4 - 1));
  p.insert(p.end(), plain.begin(), plain.end());
  return p;
}

void Answer(const std::uint8_t* packet, std::size_t n, std::uint8_t* answer, std::size_t* length, std::size_t* first) {
  g_client.lastPacket.assign(packet, packet + n);
  const char command = static_cast<char>(packet[3]);
  Bytes payload;
  char letter = static_cast<char>(command + 0x20);
  if (g_client.endCode) {
    letter = '!';
    payload.resize(4);
    StoreU32LE(payload.data(), g_client.endCode);
  } else if (command == 'A') {
    payload = g_client.openRecord;
  } else if (command == 'D') {
    // The words of the exchange: unit, mode, header parameter, channel,
    // reply limit and request length; the request follows them.
    letter = g_client.exchangeAnswer;
    const std::size_t request = std::min<std::size_t>(LoadU32LE(packet + 8 + 20), n < 32 ? 0 : n - 32);
    payload = g_box->Exchange(static_cast<std::uint8_t>(LoadU32LE(packet + 12)),
                              static_cast<std::uint16_t>(LoadU32LE(packet + 16)),
                              static_cast<std::uint8_t>(LoadU32LE(packet + 20)),
                              Bytes(packet + 8 + 24, packet + 8 + 24 + request));
  }
  const Bytes whole = WIN32_CitrixPacket(letter, payload);
  std::memcpy(answer, whole.data(), whole.size());
  *length = whole.size();
  *first = g_client.firstRead;
}

template <typename F>
F Entry(HMODULE library, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

class CitrixChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    g_client = Client{};
    g_box = &box_;
    library_ = LoadLibraryA("wfapi.dll");
    ASSERT_NE(library_, nullptr);
    Entry<void (*)(Responder)>(library_, "KvnChannelSetResponder")(&Answer);
    Entry<void (*)()>(library_, "KvnChannelReset")();
    settings_.unitNumber = 2;
    settings_.lockTimeoutMs = 2000;
  }
  void TearDown() override {
    Bytes reply(64);
    WIN32_CitrixClose(reply, settings_);
    FreeLibrary(library_);
  }
  std::vector<std::size_t> Writes() {
    std::vector<std::size_t> lengths(64);
    const auto take = Entry<std::size_t (*)(std::size_t*, std::size_t)>(library_, "KvnChannelTakeWrites");
    lengths.resize(take(lengths.data(), lengths.size()));
    return lengths;
  }
  void Open() {
    Bytes reply(64, 0xEE);
    ASSERT_EQ(WIN32_CitrixOpen(reply, settings_), 0);
    EXPECT_EQ(LoadU16LE(reply.data()), 0);
    Writes();
  }
  HMODULE library_ = nullptr;
  LinkHostSettings settings_;
  LinkBoxEmulator box_;
};

TEST_F(CitrixChannel, OpensTheSessionChannelWithTheUnitAndNode) {
  struct Case {
    std::string node;
    std::size_t payload;
  };
  for (const Case& c : {Case{"", 16}, Case{"Lab7", 21}}) {
    SCOPED_TRACE(c.node);
    settings_.node = c.node;
    Open();
    char name[32] = {};
    const DWORD session = Entry<DWORD (*)(char*, std::size_t)>(library_, "KvnChannelOpened")(name, sizeof name);
    EXPECT_STREQ(name, "QOHKEZ0");
    EXPECT_EQ(session, 0xFFFFFFFFu);
    const Bytes& p = g_client.lastPacket;
    ASSERT_EQ(p.size(), 8 + c.payload);
    EXPECT_EQ(std::string(p.begin(), p.begin() + 4), "KEZA");
    EXPECT_EQ(LoadU32LE(&p[4]), c.payload);
    EXPECT_EQ(LoadU32LE(&p[8]), 2u);  // the unit number
    if (!c.node.empty()) {
      EXPECT_STREQ(reinterpret_cast<const char*>(&p[24]), "Lab7");
    }
    Bytes reply(64);
    WIN32_CitrixClose(reply, settings_);
    EXPECT_EQ(LoadU16LE(reply.data()), 0);
    EXPECT_EQ(std::string(g_client.lastPacket.begin(), g_client.lastPacket.begin() + 4), "KEZC");
  }
}

TEST_F(CitrixChannel, TheClientsStartErrorBecomesTheReply) {
  const char text[] = "KORVANE not connected";
  g_client.openRecord = {40, 0};
  g_client.openRecord.resize(42, 0);
  std::memcpy(&g_client.openRecord[2], text, sizeof text);
  Bytes reply(64);
  EXPECT_NE(WIN32_CitrixOpen(reply, settings_), 0);
  EXPECT_EQ(LoadU16LE(reply.data()), 40);
  EXPECT_STREQ(reinterpret_cast<const char*>(&reply[2]), text);
}

TEST_F(CitrixChannel, ExchangePacketsAndTheirPieces) {
  Open();
  struct Case {
    std::size_t request;
    std::vector<std::size_t> writes;
  };
  // 100 request bytes: a payload of 132 and a packet of 140; a packet over
  // 2040 bytes goes in pieces.  The requests are packed memory reads; the
  // reply is what a box with the same memory answers.
  for (const Case& c : {Case{100, {140}}, Case{3000, {2040, 1000}}, Case{4080, {2040, 2040, 40}}}) {
    SCOPED_TRACE(c.request);
    const Bytes request = Packed(ReadMessage(0x3000 + static_cast<std::uint32_t>(c.request), 40, c.request - 4));
    Bytes buffer(c.request + 512, 0);
    std::copy(request.begin(), request.end(), buffer.begin());
    for (std::size_t i = c.request; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    const Bytes sent(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.request + 8));
    LinkBoxEmulator reference;
    const Bytes reply = reference.Exchange(2, 0x0102, 2, request);
    ASSERT_FALSE(reply.empty());
    ASSERT_EQ(WIN32_CitrixExchange(LinkMode::Packed, 0x0102, 2, buffer, c.request, 300),
              static_cast<int>(reply.size()));
    EXPECT_EQ(Writes(), c.writes);
    const Bytes& p = g_client.lastPacket;
    ASSERT_EQ(p.size(), c.request + 40);
    EXPECT_EQ(LoadU32LE(&p[4]), c.request + 32);
    const std::uint32_t words[] = {2, 2, 0x0102, 2, 300, static_cast<std::uint32_t>(c.request)};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(LoadU32LE(&p[8 + 4 * i]), words[i]) << i;
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), p.begin() + 32));  // the request and 8 bytes more
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), buffer.begin()));
  }
  auto lock = box_.Lock();
  EXPECT_EQ(box_.controller.codes, Bytes(3, 10));
}

TEST_F(CitrixChannel, AnswersInPartsAreJoinedAndOversizeOnesDropped) {
  Open();
  // A read of 156 bytes: 300 bytes of reply, the first read taking its
  // head and a part of its data.
  const Bytes request = ReadMessage(0x8000, 156, 32);
  g_client.firstRead = 50;
  Bytes buffer(400, 0);
  std::copy(request.begin(), request.end(), buffer.begin());
  ASSERT_EQ(WIN32_CitrixExchange(LinkMode::Plain, 0xFFFF, 2, buffer, request.size(), 0), 300);
  EXPECT_EQ(buffer[kEmuCode], 10);
  for (std::uint32_t i = 0; i < 156; ++i)
    ASSERT_EQ(buffer[kEmuPayload + i], FakeController::TargetPattern(0x8000 + i)) << i;
  EXPECT_EQ(buffer[300], 0);

  // The same reply does not fit a buffer of 200 bytes: dropped, the buffer
  // left as it was beyond the request.
  g_client.firstRead = 100;
  Bytes small(200, 0xCC);
  std::copy(request.begin(), request.end(), small.begin());
  const Bytes before = small;
  EXPECT_EQ(WIN32_CitrixExchange(LinkMode::Plain, 0xFFFF, 2, small, request.size(), 0), 0);
  EXPECT_EQ(small, before);

  g_client.exchangeAnswer = 'x';  // not the awaited answer
  EXPECT_EQ(WIN32_CitrixExchange(LinkMode::Plain, 0xFFFF, 2, buffer, request.size(), 0), 0);
}

TEST_F(CitrixChannel, TheClientEndsTheProgramWithItsCode) {
  // The answer to the open is '!' with 3 (opened in the child only: the
  // device mutex stays free for it).
  g_client.endCode = 3;
  EXPECT_EXIT(
      {
        Bytes reply(64);
        WIN32_CitrixOpen(reply, settings_);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST_F(CitrixChannel, AHeadOfFewerThanEightBytesIsRefused) {
  Open();
  g_client.firstRead = 5;
  Bytes buffer(64, 0);
  EXPECT_EQ(WIN32_CitrixExchange(LinkMode::Plain, 0xFFFF, 0, buffer, 8, 0), 0);
}

}  // namespace
