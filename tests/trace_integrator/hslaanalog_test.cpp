// The integrator's analog slots against the emulated module of the loopback
// box: pod A carries an analog front end whose current I0 (through a 0.5
// ohm shunt) and power P0 (at a fixed 2.0 V) are enabled.  The front end's
// readings are read channel by channel for the POD window; a recording
// whose pod-A channels carry the front end's samples gives the energy
// analysis its power values without any ETA.SELect.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "tests/support/integrator_emulator_upload.h"
#include "tests/trace_integrator/integrator_fixture.h"
#include "trace/eta.h"
#include "trace/integrator/hslaanalog.h"
#include "trace/items/itemops.h"
#include "trace/pod/pod.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using hsla_emu::Recording;

constexpr std::uint32_t kPowerScale = 500000;  // 125000 / 0.5 ohm x 2.0 V

std::string Exec(const std::string& line) {
  WIN_ClearMessageLine();
  return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
}

std::uint16_t Sample(int tag, int reading) { return static_cast<std::uint16_t>(tag << 12 | reading); }

class HslaAnalogTest : public IntegratorTest {
 protected:
  void SetUp() override {
    IntegratorTest::SetUp();
    if (HasFatalFailure()) return;
    Module(false);
    {
      auto lock = box_.Lock();
      box_.integrator.analogPresent = 0x1;
      box_.integrator.moduleMemory[0x150000] = kPodAnalog;
    }
    HSLA_PollState(nullptr, nullptr, nullptr, kHslaStatusState);
    ASSERT_EQ(Exec("POD.RESet"), "");
    ASSERT_EQ(Exec("POD.ADC A I0 ON 0.5"), "");
    ASSERT_EQ(Exec("POD.ADC A P0 ON 2.0"), "");
    ASSERT_EQ(POD_Setup(0x10).adcScale[8], kPowerScale);
    ETA_Reset();
    ClearLog();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    {
      auto lock = box_.Lock();
      box_.integrator.readStream = nullptr;
    }
    ETA_Reset();
    POD_Reset(0);
    IntegratorTest::TearDown();
  }
  static std::vector<std::string> Names(const ListItem* const* items, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      std::string name(items[i]->name, sizeof items[i]->name);
      while (!name.empty() && (name.back() == ' ' || name.back() == 0)) name.pop_back();
      name.erase(0, name.find_first_not_of(' '));
      out.push_back(name);
    }
    return out;
  }
};

TEST_F(HslaAnalogTest, TheItemsAreTheEnabledChannelsOfTheAnalogSlots) {
  const ListItem* items[40] = {};
  EXPECT_EQ(Names(items, HSLA_AnalogItems(items, 39)), (std::vector<std::string>{"i.I0A", "i.P0A"}));
  EXPECT_EQ(items[2], nullptr);
  EXPECT_EQ(Names(items, HSLA_EnergyItems(items)), (std::vector<std::string>{"i.P0A"}));
  // The room given is kept.
  EXPECT_EQ(HSLA_AnalogItems(items, 1), 1);
  EXPECT_EQ(items[1], nullptr);
  // A slot that is not analog offers none.
  ASSERT_EQ(Exec("POD.ADC B V0 ON"), "");
  EXPECT_EQ(HSLA_AnalogItems(items, 39), 2);
}

TEST_F(HslaAnalogTest, TheReadingsAreTakenChannelByChannelForTheAnalogWindow) {
  {
    auto lock = box_.Lock();
    // The pod-A channels of every levels reply: I0 (tag 4) reads 801.
    StoreU16LE(box_.integrator.levels.data() + 2, Sample(4, 801));
  }
  std::array<std::int32_t, 8> raw{};
  ASSERT_EQ(HSLA_ReadAnalogLevels(0, raw), 1);
  EXPECT_EQ(raw, (std::array<std::int32_t, 8>{-1, -1, -1, -1, 801, -1, -1, -1}));
  // I0 alone is measured for the reads (a conversion started), then the
  // set-up's channels again.
  std::vector<std::uint8_t> commands;
  for (const Entry& e : Sent(57))
    if (e.words[0] == 0x150011 && e.words[2] == 1) commands.push_back(e.payload[0]);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x91), 1);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), 0x81);
  {
    auto lock = box_.Lock();
    EXPECT_GE(box_.integrator.levelReads, 10);
  }
  // A recording module is not asked.
  HSLA_Runtime().state = kHslaArm;
  EXPECT_EQ(HSLA_ReadAnalogLevels(0, raw), 0);
  HSLA_Runtime().state = kHslaOff;

  ASSERT_EQ(Exec("POD.state A"), "");
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WIN_At(i)->title == "POD A analog") w = WIN_At(i);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  auto line = [&](int y) {
    std::string text;
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      text += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    return text;
  };
  // I0: 801 x 250000 / 4096 millionths; P0 at 2.0 V: twice that.
  EXPECT_NE(line(5).find("0.048889A"), std::string::npos) << line(5);
  EXPECT_NE(line(8).find("0.097778W"), std::string::npos) << line(8);
}

TEST_F(HslaAnalogTest, TheEnergyAnalysisReadsThePowerOfTheRecording) {
  ASSERT_EQ(ETA_AnalogSource(TraceKind::Jaxtel).object, nullptr);
  std::mt19937 rng(147);
  hsla_emu::ClassicTimeline t = hsla_emu::MakeClassic(rng, 40, 0xFFF000, 777777);
  constexpr std::size_t kNoSample = 10;
  for (std::size_t i = 0; i < t.records.size(); ++i) {
    hsla_emu::ClassicRecord& r = t.records[i];
    StoreU16LE(r.data.data(), Sample(4, static_cast<int>(100 + i)));
    // The sample flag of pods A to F; one record without it.
    r.status[2] = static_cast<std::uint8_t>(i == kNoSample ? r.status[2] & ~1u : r.status[2] | 1u);
  }
  auto rec = std::make_shared<Recording>();
  rec->classic = t.records;
  {
    auto lock = box_.Lock();
    box_.integrator.readStream = [rec](EmuMessage& m, bool newer) { return rec->Answer(m, newer); };
    box_.integrator.counter = static_cast<std::uint32_t>(t.records.size());
    box_.integrator.full = false;
    box_.integrator.state = 0;
  }
  HSLA_Runtime().uploadNeeded = true;
  TraceSource& s = HSLA_Source();
  ASSERT_EQ(s.stateFn(&s, nullptr), 1);
  const std::int32_t n = s.Last() - s.First() + 1;
  ASSERT_EQ(n, static_cast<std::int32_t>(t.records.size()) - 1);

  for (std::int32_t k = 0; k < n; ++k) {
    EtaSample sample;
    ASSERT_EQ(ETA_GetSample(0, s.First() + k, &sample), 1) << k;
    if (k == static_cast<std::int32_t>(kNoSample)) {
      EXPECT_EQ(sample.time, 0) << k;
      EXPECT_EQ(sample.energy, -1) << k;
      continue;
    }
    EXPECT_EQ(sample.value, (100 + k) * std::int64_t{kPowerScale} / 4096) << k;
  }
  EXPECT_EQ(ETA_State().source, &s);
  EXPECT_EQ(ETA_State().channelCount, 1);
  // At the time of a record: the energy is known and the power summed is
  // that of the record.
  TraceRecord r;
  ASSERT_EQ(s.readFn(&s, s.First() + 20, &r, kTraceReadAll), 0);
  std::int64_t energy = 0, power = 0;
  ASSERT_EQ(ETA_GetAnalogValues(r.timestamp, &energy, &power), 0);
  EXPECT_EQ(power, 120 * std::int64_t{kPowerScale} / 4096);
}

}  // namespace
