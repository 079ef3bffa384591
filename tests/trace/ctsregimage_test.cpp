// The register check of context tracking against the register images of a
// trace, over the bus trace of a real run: the QEMU run of
// tests/trace_core/fixtures/flow2.elf (-O2, libgcc) as one fetch record per
// instruction with its code bytes and one data record per load and store
// with the address and value QEMU saw (flow2.pcs, flow2.data).  No trace
// file of this system carries register images, so the test's trace object
// serves one for a record in the middle of the run: the registers the model
// has there, with the destination register of that load altered.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "tests/support/flow_frame_encoder.h"
#include "tests/trace/cts_replay_fixture.h"
#include "tests/trace_flow/flow_reference.h"
#include "tests/trace_stat/held_trace.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "trace/cts/ctsstep.h"
#include "trace/ctsrun.h"

namespace {

constexpr std::uint32_t kBase = 0x10000000;

// The register image the trace object serves, for one record.
struct Image {
  std::int32_t record = -1;
  std::array<std::uint32_t, kCtsRegisterWords> registers{};
  int served = 0;
};
Image g_image;
const std::uint32_t* ServeImage(TraceObject*, std::int32_t record) {
  if (record != g_image.record) return nullptr;
  ++g_image.served;
  return g_image.registers.data();
}

// A load "ldw rD,imm(rB)" of the program: its address and destination.
struct LoadWord {
  std::uint32_t address = 0;
  int destination = -1;
};
// The loads of flow2.dis whose destination is a numbered register other
// than their base.
std::vector<LoadWord> LoadWords() {
  std::ifstream in(flowref::Fixtures() + "flow2.dis");
  std::vector<LoadWord> loads;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string address, word, mnemonic, operands;
    std::getline(fields, address, '\t');
    std::getline(fields, word, '\t');
    std::getline(fields, mnemonic, '\t');
    std::getline(fields, operands, '\t');
    if (mnemonic != "ldw" || operands.size() < 2 || operands[0] != 'r' || !std::isdigit(operands[1])) continue;
    const int destination = std::stoi(operands.substr(1));
    const std::string base = operands.substr(operands.find('(') + 1);
    if (base == "r" + std::to_string(destination) + ")") continue;
    loads.push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)), destination});
  }
  return loads;
}

}  // namespace

class CtsRegisterImageTest : public CtsReplayTest {
 protected:
  void SetUp() override {
    CtsReplayTest::SetUp();
    CTS_RegisterServices();
    CtsOptions& o = CTS_Options();
    o.useMemory = o.useRegister = o.useCache = 0;
    o.incremental = 0;
    saved_ = CTS_RegisterImageSource();
    g_image = Image{};
    ASSERT_EQ(Run("Data.LOAD.Elf " + flowref::Fixtures() + "flow2.elf"), "") << Message();
    ANA_ResetCodeLines();
    DIS_ResetCache();
    BuildTrace();
  }
  void TearDown() override {
    CTS_RegisterImageSource() = saved_;
    CTS_Reset();
    CTS_State().active = false;
    CtsReplayTest::TearDown();
    trace_.reset();
  }

  // The bus trace of the run: a fetch of the instruction's four code bytes,
  // then its data accesses as QEMU made them.
  void BuildTrace() {
    pcs_ = flowenc::ReadPcs(flowref::Fixtures() + "flow2.pcs");
    const std::vector<flowenc::DataAccess> data = flowenc::ReadDataAccesses(flowref::Fixtures() + "flow2.data");
    std::ifstream in(flowref::Fixtures() + "flow2.bin", std::ios::binary);
    const std::vector<std::uint8_t> code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(pcs_.size(), 10000u);
    ASSERT_GT(data.size(), 1000u);
    std::vector<TraceRecord> records;
    const auto add = [&](std::uint32_t flags, std::uint32_t address, AccessWord access, const std::uint8_t* bytes,
                         int lanes) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      r.flags = flags;
      r.address = address;
      r.addressValue = AddressValue{address, access};
      r.logicalAddress = r.addressValue;
      r.width = static_cast<std::uint8_t>(lanes);
      r.laneMask = (1u << lanes) - 1;
      for (int k = 0; k < lanes; ++k) r.data[k] = bytes[k];
      r.timestamp = static_cast<std::int64_t>(records.size()) * 128;
      records.push_back(r);
    };
    std::size_t next = 0;
    for (std::size_t n = 0; n < pcs_.size(); ++n) {
      const std::uint32_t at = pcs_[n] - kBase;
      ASSERT_LE(at + 4, code.size());
      fetches_.push_back(static_cast<std::int32_t>(records.size()));
      add(0x2, pcs_[n], kAccessProgram, &code[at], 4);
      hasData_.push_back(false);
      for (; next < data.size() && data[next].index == n; ++next) {
        const flowenc::DataAccess& d = data[next];
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(d.value), static_cast<std::uint8_t>(d.value >> 8),
                                       static_cast<std::uint8_t>(d.value >> 16), static_cast<std::uint8_t>(d.value >> 24)};
        add(d.write ? 0x41 : 0x01, d.address, kAccessData, bytes, d.width);
        hasData_.back() = true;
        if (!d.write) loadsAt_.push_back(n);
      }
    }
    ASSERT_EQ(next, data.size());
    // QEMU's registers at reset are the start snapshot.
    ctsreplay::SetTargetRegisters(pcs_.front());
    trace_ = std::make_unique<heldtrace::FlowTrace>(std::move(records), false);
    trace_->object.viewFlags = 0;
    CTS_TraceObject() = &trace_->object;
    CTS_ForcedShift() = 6;
  }
  // Drops the analysis; the target's registers are QEMU's at reset again
  // (a published state had put the model's there).
  void Release() const {
    CTS_State().active = false;
    CTS_ReleaseAll();
    ctsreplay::SetTargetRegisters(pcs_.front());
  }
  std::int64_t End() const { return std::int64_t{trace_->object.recordCount} << 16; }
  static std::uint32_t Warnings() { return CTS_CurrentContext().counters.warnings; }
  static std::string Line() {
    char text[kMessageCells + 1];
    WIN_CopyMessageText(text, sizeof text);
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The instruction of the middle of the run where the image is served: a
  // load into a register other than its base, whose old value is known to
  // the model and dead (the load overwrites it).  Its image: the model's
  // registers before the load with that register altered.
  void ServeAlteredImageAtAMiddleLoad() {
    const std::vector<LoadWord> loads = LoadWords();
    ASSERT_FALSE(loads.empty());
    for (std::size_t n : loadsAt_) {
      if (n < pcs_.size() / 2) continue;
      for (const LoadWord& l : loads) {
        if (l.address != pcs_[n]) continue;
        const std::int64_t p = std::int64_t{fetches_[n]} << 16;
        ASSERT_EQ(CTS_Execute(CtsMode::Goto, p, 0), 1);
        ASSERT_EQ(CTS_Engine().position, p);
        const CtsModelInterface& m = CTS_CurrentContext().modelInterface;
        const auto r = static_cast<std::size_t>(l.destination);
        if (m.registerKnown[r] != ~0u) continue;
        index_ = n;
        destination_ = l.destination;
        model_ = m.registers[r];
        g_image.record = fetches_[n];
        g_image.registers = m.registers;
        g_image.registers[r] = model_ ^ 0x5A5A0000u;
        Release();
        return;
      }
    }
    FAIL() << "no load with a known destination in the second half of the run";
  }

  std::vector<std::uint32_t> pcs_;
  std::vector<std::int32_t> fetches_;  // the record of each instruction's fetch
  std::vector<bool> hasData_;
  std::vector<std::size_t> loadsAt_;  // instructions with a read
  std::unique_ptr<heldtrace::FlowTrace> trace_;
  CtsRegisterImageFn saved_ = nullptr;
  std::size_t index_ = 0;
  int destination_ = -1;
  std::uint32_t model_ = 0;
};

// Go.TillWarning from the first instruction stops at the instruction whose
// image contradicts the model, with both values on the message line; the
// registers take the image's values there.
TEST_F(CtsRegisterImageTest, GoTillWarningStopsAtTheAlteredImage) {
  ASSERT_NO_FATAL_FAILURE(ServeAlteredImageAtAMiddleLoad());
  CTS_RegisterImageSource() = &ServeImage;
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, 0, 0), 1);
  ASSERT_EQ(CTS_Engine().position, 0);
  WIN_ClearMessageLine();
  CTS_GoTillWarning(false);
  const std::int64_t at = std::int64_t{g_image.record} << 16;
  EXPECT_EQ(CTS_Engine().position, at);
  char expected[128];
  std::snprintf(expected, sizeof expected, "at %d: wrong register value 0x%08x (expected:0x%08x)", g_image.record,
                g_image.registers[static_cast<std::size_t>(destination_)], model_);
  EXPECT_EQ(Line(), expected);
  const CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  EXPECT_EQ(m.registers[static_cast<std::size_t>(destination_)], g_image.registers[static_cast<std::size_t>(destination_)]);
  EXPECT_EQ(m.registers[kCtsPcWord], pcs_[index_]);
}

// A Goto across the image (no search) only counts the warning: nothing is
// shown and the Goto reaches its target, with one warning more than the
// same Goto over an image that agrees with the model.
TEST_F(CtsRegisterImageTest, AGotoAcrossTheImageOnlyCountsTheWarning) {
  ASSERT_NO_FATAL_FAILURE(ServeAlteredImageAtAMiddleLoad());
  const std::int64_t target = End() - 1;
  const auto gotoEnd = [&] {
    WIN_ClearMessageLine();
    g_image.served = 0;
    EXPECT_EQ(CTS_Execute(CtsMode::Goto, target, 0), 1);
    EXPECT_EQ(CTS_Engine().position, CTS_Engine().lastProcessedPosition);
    EXPECT_GT(CTS_Engine().position, std::int64_t{g_image.record} << 16);
    EXPECT_GT(g_image.served, 0);
    EXPECT_EQ(Line(), "");
    const std::uint32_t warnings = Warnings();
    Release();
    return warnings;
  };
  CTS_RegisterImageSource() = &ServeImage;
  const std::uint32_t altered = gotoEnd();
  g_image.registers[static_cast<std::size_t>(destination_)] = model_;
  const std::uint32_t agreeing = gotoEnd();
  EXPECT_EQ(altered, agreeing + 1);
  EXPECT_EQ(agreeing, 0u) << "QEMU's bus data agree with the simulated model";
}
