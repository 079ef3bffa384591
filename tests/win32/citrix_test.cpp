// The Citrix virtual-channel transport against the test's "wfapi.dll"
// (tests/win32/wfapi): the client end of its channel is the responder
// here, which answers the host's packets as the client-side counterpart
// would.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "platform/win32/transports/wincitrix.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Responder = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t*, std::size_t*);

// What the client answers: per command the answer's command letter, its
// payload, and the size of the first read delivering it (0: one read).
struct Client {
  Bytes lastPacket;
  Bytes openRecord{0, 0};  // the driver reply record answered to 'A'
  char exchangeAnswer = 'd';
  std::size_t exchangeReplyBytes = 0;  // 0: echo the request
  std::size_t firstRead = 0;
  std::uint32_t endCode = 0;  // non-zero: answer '!' with it
};
Client g_client;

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
    letter = g_client.exchangeAnswer;
    const std::uint32_t request = LoadU32LE(packet + 8 + 20);
    if (g_client.exchangeReplyBytes == 0) {
      payload.assign(packet + 8 + 24, packet + 8 + 24 + request);
    } else {
      payload.resize(g_client.exchangeReplyBytes);
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    }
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
  // 2040 bytes goes in pieces.
  for (const Case& c : {Case{100, {140}}, Case{3000, {2040, 1000}}, Case{4080, {2040, 2040, 40}}}) {
    SCOPED_TRACE(c.request);
    Bytes buffer(c.request + 8);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    const Bytes sent = buffer;
    EXPECT_EQ(WIN32_CitrixExchange(LinkMode::Packed, 0x0102, 17, buffer, c.request, 300),
              static_cast<int>(c.request));
    EXPECT_EQ(Writes(), c.writes);
    const Bytes& p = g_client.lastPacket;
    ASSERT_EQ(p.size(), c.request + 40);
    EXPECT_EQ(LoadU32LE(&p[4]), c.request + 32);
    const std::uint32_t words[] = {2, 2, 0x0102, 17, 300, static_cast<std::uint32_t>(c.request)};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(LoadU32LE(&p[8 + 4 * i]), words[i]) << i;
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), p.begin() + 32));  // the request and 8 bytes more
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.request), sent.begin()));
  }
}

TEST_F(CitrixChannel, AnswersInPartsAreJoinedAndOversizeOnesDropped) {
  Open();
  g_client.exchangeReplyBytes = 300;
  g_client.firstRead = 50;  // the head and a part of the payload
  Bytes buffer(400, 0);
  ASSERT_EQ(WIN32_CitrixExchange(LinkMode::Plain, 0xFFFF, 0, buffer, 8, 0), 300);
  for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i * 7)) << i;
  EXPECT_EQ(buffer[300], 0);

  g_client.firstRead = 100;
  Bytes small(200, 0xCC);
  EXPECT_EQ(WIN32_CitrixExchange(LinkMode::Plain, 0xFFFF, 0, small, 8, 0), 0);
  EXPECT_EQ(small, Bytes(200, 0xCC));

  g_client.exchangeReplyBytes = 0;
  g_client.exchangeAnswer = 'x';  // not the awaited answer
  EXPECT_EQ(WIN32_CitrixExchange(LinkMode::Plain, 0xFFFF, 0, buffer, 8, 0), 0);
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
