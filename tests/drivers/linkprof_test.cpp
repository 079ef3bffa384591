// The link statistics counters and the link-profile window's handlers.
#include <cstdint>
#include <limits>

#include "core/wincmd.h"
#include "drivers/linkstats.h"
#include "tests/support/kvn_test.h"
#include "window/linkprof.h"
#include "window/win.h"

namespace {

class LinkCounterTest : public KvnTest {};

TEST_F(LinkCounterTest, KindsReadTheirCountersAndScaleBytesAndWaiting) {
  auto& c = LINK_Counters();
  for (int i = 0; i < kLinkCounters; ++i) c[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(100 + i);
  c[kLinkKbyte] = 5 * 1024 + 1023;
  c[kLinkWaiting] = 3 * 12500 + 12499;
  struct Case {
    int kind;
    std::int32_t value;
  };
  for (const Case& k : {Case{kLinkResync, 100}, Case{kLinkRetry, 101}, Case{kLinkError, 102}, Case{kLinkSend, 103},
                        Case{kLinkRecv, 104}, Case{kLinkCol, 105}, Case{kLinkKbyte, 5}, Case{kLinkWaiting, 3},
                        Case{kLinkCmisses, 108}, Case{kLinkChits, 109}, Case{kLinkDpackets, 110}, Case{-1, 0},
                        Case{11, 0}, Case{1000, 0}}) {
    EXPECT_EQ(COM_LinkCounter(k.kind), k.value) << k.kind;
  }
  // The divisions are signed and round towards zero.
  c[kLinkKbyte] = static_cast<std::uint32_t>(-1500);
  EXPECT_EQ(COM_LinkCounter(kLinkKbyte), -1);
  c[kLinkWaiting] = 0x80000000u;
  EXPECT_EQ(COM_LinkCounter(kLinkWaiting), std::numeric_limits<std::int32_t>::min() / 12500);
}

TEST_F(LinkCounterTest, IfconfigFunctionsGive64BitIntegers) {
  auto& c = LINK_Counters();
  c[kLinkResync] = 7;
  c[kLinkRetry] = 8;
  c[kLinkError] = 0xFFFFFFFFu;  // -1 as a 32-bit counter
  c[kLinkCol] = 9;
  std::uint64_t result = 0;
  EXPECT_EQ(COM_IfconfigResyncs(&result), 1);
  EXPECT_EQ(result, 7u);
  COM_IfconfigRetries(&result);
  EXPECT_EQ(result, 8u);
  COM_IfconfigErrors(&result);
  EXPECT_EQ(result, 0xFFFFFFFFFFFFFFFFull);
  COM_IfconfigCollisions(&result);
  EXPECT_EQ(result, 9u);
  // Reading does not refresh: without debug hardware the counters stay.
  EXPECT_EQ(LINK_ReadInterfaceStats(), 0);
  EXPECT_EQ(c[kLinkResync], 7u);
}

TEST_F(LinkCounterTest, ProfileWindowHandlers) {
  WindowRecord w;
  w.number = 12;
  w.redraw = 0;
  COM_ProfileUpdate(w);
  EXPECT_EQ(w.redraw, kRedrawKeep);
  w.redraw = kRedrawPartial;
  COM_ProfileUpdate(w);
  EXPECT_EQ(w.redraw, kRedrawPartial | kRedrawPartial2 | kRedrawKeep);

  WIN_ScrollRequest() = WinScrollRequest{4, -9};
  COM_ProfileScroll(w);
  EXPECT_EQ(WIN_ScrollRequest().columnStep, 0);
  EXPECT_EQ(WIN_ScrollRequest().lineStep, 0);

  EXPECT_FALSE(COM_LinkProfileOn());
  const ProfileRecord& first = COM_AddProfileRecord(12, 3);
  EXPECT_EQ(first.identifier, 0xF800u + 12);
  EXPECT_EQ(first.kind, 3);
  EXPECT_EQ(first.ring[0], -1);
  EXPECT_EQ(first.ring[1023], -1);
  EXPECT_TRUE(first.changed);
  COM_AddProfileRecord(13, 4);
  EXPECT_TRUE(COM_LinkProfileOn());
  EXPECT_EQ(COM_ProfileRecords().front().identifier, 0xF800u + 13);  // newest first
  ProfileCloseHandler(w);
  EXPECT_EQ(COM_ProfileRecords().size(), 1u);
  EXPECT_EQ(COM_FindProfileRecord(12), nullptr);
  EXPECT_TRUE(COM_LinkProfileOn());
  w.number = 13;
  ProfileCloseHandler(w);
  EXPECT_TRUE(COM_ProfileRecords().empty());
  EXPECT_FALSE(COM_LinkProfileOn());
}

}  // namespace
