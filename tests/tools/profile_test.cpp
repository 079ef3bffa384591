// The host-link traffic profile: the PROfile command and its keywords by
// link type, sampling once a second from the host requests and the messages
// to the debug hardware, the 1024-sample ring, the 1-2-5 full scale and the
// bars drawn into the window's chart bitmap.
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/message.h"
#include "drivers/linkint.h"
#include "drivers/linkstats.h"
#include "core/host/os.h"
#include "emu/emumsg.h"
#include "tests/support/core_fixture.h"
#include "tools/profile.h"
#include "window/chart.h"
#include "window/linkprof.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class ProfileTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
  }
  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? "" : std::string(WIN_MessageHelpKey());
  }
  // Opens a profile window and returns its record.
  static ProfileRecord* Open(const std::string& keyword) {
    EXPECT_EQ(Run("PROfile " + keyword), "") << keyword;
    return COM_ProfileRecords().empty() ? nullptr : &COM_ProfileRecords().front();
  }
  static WindowRecord* WindowOf(const ProfileRecord& r) {
    return WIN_ByNumber(static_cast<int>(r.identifier - kProfileKeyBase));
  }
  static std::uint32_t& Counter(int kind) { return LINK_Counters()[static_cast<std::size_t>(kind)]; }
  // The text of a line of the window's buffer from a column on.
  static std::string Text(const WindowRecord& w, int bufferLine, int column, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += static_cast<char>(w.cells[static_cast<std::size_t>(bufferLine * w.bufferWidth + column + i)] & 0xFF);
    return text;
  }
};

TEST_F(ProfileTest, KeywordsAreLockedByTheLinkType) {
  // Offered: 'E' Ethernet, 'U' USB and the remote-desktop channel, 'N' other links.
  struct Row {
    const char* keyword;
    const char* offered;
  };
  const Row rows[] = {
      {"SEND", "EU"},  {"RECV", "EU"},    {"COL", "E"},        {"ERROR", "E"},   {"RETRY", "E"},    {"RESYNC", "EU"},
      {"KBYTE", "EU"}, {"WAITING", "E"}, {"CMISSES", "EUN"}, {"CHITS", "EUN"}, {"DPACKETS", "EUN"},
  };
  struct Link {
    LinkType type;
    char code;
  };
  for (const Link& link : {Link{LinkType::Ethernet, 'E'}, Link{LinkType::Usb, 'U'}, Link{LinkType::RemoteDesktop, 'U'},
                           Link{LinkType::None, 'N'}, Link{LinkType::Ethernet, 'E'}}) {
    COM_LockProfileKeywords(link.type);
    for (const Row& row : rows) {
      const CommandEntry* entry = CBF_FindByName(COM_ProfileKeywords, row.keyword);
      ASSERT_NE(entry, nullptr) << row.keyword;
      EXPECT_EQ((entry->flags & kCmdLocked) == 0, std::strchr(row.offered, link.code) != nullptr)
          << row.keyword << " on " << link.code;
    }
  }
  // Table order, values and help keys.
  const int kinds[] = {3, 4, 5, 2, 1, 0, 6, 7, 8, 9, 10};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(std::string(COM_ProfileKeywords[i].shortName), rows[i].keyword);
    EXPECT_EQ(COM_ProfileKeywords[i].value, static_cast<std::uintptr_t>(kinds[i]));
    EXPECT_EQ(std::string(COM_ProfileKeywords[i].helpKey), ":pro");
    EXPECT_EQ(std::strlen(COM_ProfileKeywords[i].label), 9u);
  }
  EXPECT_EQ(COM_ProfileKeywords[11].flags, 0u);
}

TEST_F(ProfileTest, CommandRefusesLockedCountersOfTheLinkInUse) {
  // No link to the debug hardware: only the host-side counters.
  EXPECT_EQ(Run("PROfile SEND"), "##cbf_lockcomm");
  EXPECT_EQ(Run("PROfile KBYTE"), "##cbf_lockcomm");
  EXPECT_EQ(Run("PROfile NOSUCH"), "##cbf_invcomm");
  EXPECT_TRUE(COM_ProfileRecords().empty());
  EXPECT_EQ(Run("PROfile CMISSES"), "");
  EXPECT_EQ(COM_ProfileRecords().size(), 1u);
  // The same command again brings its window to the front.
  EXPECT_EQ(Run("PROfile CMISSES"), "");
  EXPECT_EQ(COM_ProfileRecords().size(), 1u);

  LINK_State().transport = LinkTransportKind::Usb;
  EXPECT_EQ(Run("PROfile COL"), "##cbf_lockcomm");
  EXPECT_EQ(Run("PROfile RESYNC"), "");
  LINK_State().transport = LinkTransportKind::Ethernet;
  EXPECT_EQ(Run("PROfile WAITING"), "");
  ASSERT_EQ(COM_ProfileRecords().size(), 3u);
  EXPECT_EQ(COM_ProfileRecords().front().kind, kLinkWaiting);
  EXPECT_TRUE(COM_LinkProfileOn());

  // The window: a one-plane chart with "total:" in its header.
  const ProfileRecord& r = COM_ProfileRecords().front();
  WindowRecord* w = WindowOf(r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->bytesPerCell, 28);
  EXPECT_EQ(w->graphicDataCode, 0x81);
  EXPECT_EQ(Text(*w, w->bufferTop - 2, w->bufferLeft, 6), "total:");
  EXPECT_EQ(r.ring[0], -1);
  EXPECT_EQ(r.total, 0);

  // Closing the windows unlinks their records; the last one ends profiling.
  while (!COM_ProfileRecords().empty()) WIN_Close(*WindowOf(COM_ProfileRecords().front()));
  EXPECT_FALSE(COM_LinkProfileOn());
}

TEST_F(ProfileTest, HostRequestsAndNewMessagesSampleOncePerSecond) {
  Counter(kLinkChits) = 1000;
  ProfileRecord* r = Open("CHITS");
  ASSERT_NE(r, nullptr);
  // Opening sent the window to the display, and that request sampled already.
  EXPECT_NE(r->nextSample, 0u);
  r->nextSample = 0;
  FakeClock::AdvanceMs(10);

  // A host request takes the first sample: it only sets the time and value.
  std::uint8_t request[4];
  StoreU16LE(request, 2);
  request[2] = 0;
  request[3] = 3;  // date and time
  HOST_SendRequest(request);
  const std::uint32_t first = OS_GetTimeMs();
  EXPECT_EQ(r->nextSample, first + 1000);
  EXPECT_EQ(r->lastValue, 1000);
  EXPECT_EQ(r->ringIndex, 0);
  EXPECT_EQ(r->total, 0);

  // Within the second nothing is sampled.
  Counter(kLinkChits) = 1010;
  EMU_NewMessage();
  COM_SampleLinkProfile();
  EXPECT_EQ(r->ringIndex, 0);

  // 1.5 s later a new message to the debug hardware samples: the difference,
  // and the part of it after the scheduled time (30 * 500 / 1500).
  FakeClock::AdvanceMs(1500);
  Counter(kLinkChits) = 1030;
  r->changed = false;
  EMU_NewMessage();
  EXPECT_EQ(r->ring[0], 30);
  EXPECT_EQ(r->ringIndex, 1);
  EXPECT_EQ(r->total, 30);
  EXPECT_EQ(r->overshoot, 10);
  EXPECT_EQ(r->lastValue, 1030);
  EXPECT_EQ(r->nextSample, first + 2000);
  EXPECT_TRUE(r->changed);

  // Without a profile window nothing samples.
  WIN_Close(*WindowOf(*r));
  EXPECT_FALSE(COM_LinkProfileOn());
  COM_SampleLinkProfile();
}

TEST_F(ProfileTest, RingWrapsAfter1024SamplesAndTheTotalKeepsGrowing) {
  ProfileRecord* r = Open("DPACKETS");
  ASSERT_NE(r, nullptr);
  FakeClock::AdvanceMs(1);
  COM_SampleLinkProfile();
  std::vector<std::int32_t> differences;
  for (int i = 0; i < 1030; ++i) {
    FakeClock::AdvanceMs(1000);
    const std::int32_t d = i % 7;
    Counter(kLinkDpackets) += static_cast<std::uint32_t>(d);
    COM_SampleLinkProfile();
    differences.push_back(d);
  }
  EXPECT_EQ(r->ringIndex, 1030 % 1024);
  EXPECT_EQ(r->total, std::accumulate(differences.begin(), differences.end(), std::int64_t{0}));
  // Slot 0..5 hold samples 1024..1029; slot 6 still sample 6.
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(r->ring[static_cast<std::size_t>(slot)], (1024 + slot) % 7) << slot;
  EXPECT_EQ(r->ring[6], 6 % 7);
  EXPECT_EQ(r->ring[1023], 1023 % 7);
}

TEST(ProfileScale, FullScaleIsTheNext125StepAtOrAboveLargestAndTenPerLine) {
  struct Case {
    std::int64_t largest;
    int height;
    std::int64_t fullScale;
  };
  const Case cases[] = {
      {0, 100, 1000},        // a counter that never changes: ten hundredths per line
      {0, 200, 2000},
      {0, 130, 2000},
      {0, 480, 5000},
      {0, 1, 10},
      {5, 100, 1000},        // small samples keep the floor of ten per line
      {10, 100, 1000},
      {11, 100, 2000},
      {20, 100, 2000},
      {25, 100, 5000},
      {50, 100, 5000},
      {51, 100, 10000},
      {1001, 100, 200000},   // the full scale is never below the largest sample
      {-1, 100, 1000},       // no sample yet counts as nothing
      {0, 0, 10},            // a chart without lines
  };
  for (const Case& c : cases)
    EXPECT_EQ(COM_ProfileFullScale(c.largest, c.height), c.fullScale) << c.largest << " " << c.height;
}

TEST_F(ProfileTest, BarsStandInTheColumnsOfTheirSamplesNewestAtTheRight) {
  ProfileRecord* r = Open("CMISSES");
  ASSERT_NE(r, nullptr);
  WindowRecord* w = WindowOf(*r);
  ASSERT_NE(w, nullptr);
  const int width = CHART_BodyPixelWidth(*w);
  const int height = CHART_BodyPixelHeight(*w);
  ASSERT_GT(width, 8);
  ASSERT_GT(height, 16);

  // A counter that never changed: no bar, the smallest full scale.
  FakeClock::AdvanceMs(1);
  COM_SampleLinkProfile();
  for (int i = 0; i < 3; ++i) {
    FakeClock::AdvanceMs(1000);
    COM_SampleLinkProfile();
  }
  WIN_DrawAll(1);
  int set = 0;
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) set += CHART_PixelSet(*w, x, y, 0);
  EXPECT_EQ(set, 0);
  EXPECT_FALSE(r->changed);
  const std::int64_t smallest = COM_ProfileFullScale(0, height);
  EXPECT_EQ(Text(*w, w->bufferTop - 2, w->bufferLeft, 9), "total: 0.");

  // Samples 40 and 10 after three of 0: the newest at the right edge.
  for (std::uint32_t d : {40u, 10u}) {
    FakeClock::AdvanceMs(1000);
    Counter(kLinkCmisses) += d;
    COM_SampleLinkProfile();
  }
  WIN_DrawAll(1);
  const std::int64_t full = COM_ProfileFullScale(40, height);
  const int bar40 = static_cast<int>(std::min<std::int64_t>(40 * 100 / (full / height), height));
  const int bar10 = static_cast<int>(10 * 100 / (full / height));
  auto columnHeight = [&](int x) {
    int n = 0;
    for (int y = 0; y < height; ++y) n += CHART_PixelSet(*w, x, y, 0);
    return n;
  };
  EXPECT_EQ(columnHeight(width - 1), bar10);
  EXPECT_EQ(columnHeight(width - 2), bar40);
  EXPECT_TRUE(CHART_PixelSet(*w, width - 2, height - 1, 0));
  EXPECT_TRUE(CHART_PixelSet(*w, width - 2, height - bar40, 0));
  EXPECT_EQ(columnHeight(width - 3), 0);
  EXPECT_EQ(columnHeight(width - 6), 0);
  EXPECT_EQ(Text(*w, w->bufferTop - 2, w->bufferLeft, 10), "total: 50.");
  // The value axis: the full scale at the top line, 0 at the bottom line.
  const std::string top = std::to_string(full / 100) + ".";
  EXPECT_EQ(Text(*w, w->bufferTop, 0, 12), std::string(11 - top.size(), ' ') + top + " ");
  EXPECT_EQ(Text(*w, w->bufferTop + height / CHART_CellHeight(*w) - 1, 0, 12), "         0. ");
  EXPECT_GE(full, smallest);
  // The body carries the one-plane graphic word of the window.
  EXPECT_EQ(w->Body()[0] & 0xFF7Fu, CHART_BodyWord(*w, kChartOnePlane));
}

}  // namespace
