#include "tests/support/run_fixture.h"

#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/par.h"
#include "core/host/trap.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/map.h"

namespace {
RunTarget* g_run = nullptr;
}  // namespace

void RunTarget::Answer(EmuMessage& m) {
  const std::uint32_t w16 = m.Word(kEmuParam0);
  const std::uint32_t w24 = m.Word(kEmuParam2);
  m.SetReplyLength(0);
  switch (m.Code()) {
    case 2:
      if (!pollReplies.empty()) {
        const std::vector<std::uint8_t> r = pollReplies.front();
        if (pollReplies.size() > 1) pollReplies.pop_front();
        std::memcpy(m.Payload(), r.data(), std::min(r.size(), kEmuSlotPayload));
        m.SetReplyLength(static_cast<std::uint16_t>(r.size()));
        break;
      }
      if (running && stopAfterPolls >= 0 && stopAfterPolls-- == 0) running = false;
      std::memset(m.Payload(), 0, 8);
      // The queue modes' status block has the target power in state bit 1;
      // the other back-ends answer the running flag alone.
      m.Payload()[0] = static_cast<std::uint8_t>((running ? 1 : 0) | (EMU_QueueMode() ? 2 : 0));
      m.SetReplyLength(8);
      break;
    case 10:
      for (std::uint32_t i = 0; i < w24 && i < kEmuSlotPayload; ++i) m.Payload()[i] = memory[(w16 + i) % kMemorySize];
      break;
    case 11:
      for (std::uint32_t i = 0; i < w24 && i < kEmuSlotPayload; ++i) memory[(w16 + i) % kMemorySize] = m.Payload()[i];
      break;
    case 30:
      for (int i = 0; i < 73; ++i) m.SetWord(kEmuPayload + 4u * static_cast<unsigned>(i), regs[i]);
      m.SetReplyLength(292);
      break;
    case 31:
      if (w24 != 0 && w16 / 4 < 73) regs[w16 / 4] = m.Word(kEmuPayload);
      break;
    case 34:
    case 44:
      running = true;
      break;
    case 41:
      if (!stepReply.empty()) {
        std::memcpy(m.Payload(), stepReply.data(), stepReply.size());
        m.SetReplyLength(static_cast<std::uint16_t>(stepReply.size()));
      } else {
        // The step ends by the next status request, one instruction on.
        running = true;
        stopAfterPolls = 0;
        regs[64] += 4;
      }
      break;
    case 45:
      running = false;
      break;
    default:
      break;
  }
  auto it = status.find(m.Code());
  m.SetStatus(it != status.end() ? it->second : 1);
}

int RunTarget::Execute(EmuMessage& m, std::uint32_t lengthWord, std::int32_t) {
  RunTarget& t = *g_run;
  if ((lengthWord & 0xFFFF) == 32 && (m.QueueByte() & kEmuQueueAsked)) return 16;  // already answered
  RunSent s;
  s.code = m.Code();
  s.sub = m.Sub();
  s.core = m.bytes[kEmuCore];
  s.w16 = m.Word(kEmuParam0);
  s.w20 = m.Word(kEmuParam1);
  s.w24 = m.Word(kEmuParam2);
  s.w144 = m.Word(kEmuPayload);
  s.lengthWord = lengthWord;
  t.sent.push_back(s);
  t.Answer(m);
  if (t.onMessage) t.onMessage(m);
  return 16;
}

std::vector<RunSent> RunTarget::Sent(std::uint8_t code) const {
  std::vector<RunSent> out;
  for (const RunSent& s : sent)
    if (s.code == code) out.push_back(s);
  return out;
}

std::vector<std::uint8_t> RunTarget::Codes() const {
  std::vector<std::uint8_t> out;
  for (const RunSent& s : sent) out.push_back(s.code);
  return out;
}

void RunTest::SetUp() {
  CoreTest::SetUp();
  g_run = &target_;
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &RunTarget::Execute);
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, &RunTarget::Execute);
  DEV_InitAll();  // the debugger device: EMU_DeviceInit selects the direct link
  EMU_System().systemState = kSysUp;
  MAP_Init();
  target_.sent.clear();
  WIN_ClearMessageLine();
}

void RunTest::TearDown() {
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, nullptr);
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
  g_run = nullptr;
  CoreTest::TearDown();
}

std::string RunTest::Run(const std::string& line) {
  WIN_ClearMessageLine();
  DEV_SetCurrent(DEV_Debugger());
  return CBF_Execute(line.c_str()) ? std::string() : Key();
}

std::string RunTest::Raised(const std::function<void()>& fn) {
  WIN_ClearMessageLine();
  try {
    fn();
  } catch (const TrapJump&) {
    return Key();
  }
  return "";
}

bool RunTest::Eval(const std::string& expression) {
  WIN_ClearMessageLine();
  return CBF_EvaluateAddressText(expression.c_str(), 0x7FFF) != 0;
}

std::uint64_t RunTest::Value(const std::string& expression) {
  EXPECT_TRUE(Eval(expression)) << expression << ": " << Key();
  return PAR_Result().I();
}

std::string RunTest::Text(const std::string& expression) {
  if (!Eval(expression)) return "error " + Key();
  return PAR_Result().S();
}

void RunTest::Fetch() { ASSERT_EQ(EMU_FetchRegisterBlock(0, EMU_RegisterContext(kRegCurrent), 1), 1); }
