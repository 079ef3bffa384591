/*
 * Stands in for the debug hardware: Execute logs a request and answers it from the target's own
 * memory, at once or on a later poll. SetUp points g_target at the fixture's target and registers
 * Execute for both channels; TearDown takes both out again before the base class cleans up.
 */
#include "tests/support/emu_fixture.h"

#include <algorithm>
#include <cstring>

#include "core/host/trap.h"
#include "emu/emusys.h"
#include "emu/map.h"

namespace {
// Execute is static and gets no object, so it finds the target here; set from SetUp to TearDown.
FakeTarget* g_target = nullptr;
}  // namespace

void FakeTarget::Answer(EmuMessage& m) {
  const std::uint32_t offset = m.Word(kEmuParam0);
  std::uint32_t count = m.Word(kEmuParam2);
  if (m.Code() == 10) {
    for (std::uint32_t i = 0; i < count && i < kEmuSlotPayload; ++i)
      m.Payload()[i] = memory[(offset + i) % kMemorySize];
    // The reported count grows by extraCount, while the reply length still follows the bytes
    // copied.
    m.SetWord(kEmuParam2, count + extraCount);
    m.SetReplyLength(static_cast<std::uint16_t>(std::min<std::size_t>(count, kEmuSlotPayload)));
  } else if (m.Code() == 11) {
    for (std::uint32_t i = 0; i < count && i < kEmuSlotPayload; ++i)
      memory[(offset + i) % kMemorySize] = m.Payload()[i];
  }
  if (forcedReplyLength >= 0) m.SetReplyLength(static_cast<std::uint16_t>(forcedReplyLength));
  m.SetStatus(status ? status : 1);
}

int FakeTarget::Execute(EmuMessage& m, std::uint32_t lengthWord, std::int32_t) {
  FakeTarget& t = *g_target;
  // A request of 32 bytes with the asked bit set is a poll: it is counted in polls and not added
  // to sent.
  const bool poll = (lengthWord & 0xFFFF) == 32 && (m.QueueByte() & kEmuQueueAsked);
  if (poll) {
    // Asking the link for an answer takes time.
    FakeClock::Advance(200);
    ++t.polls;
    if (!t.neverAnswer) t.Answer(m);
    return 16;
  }
  SentMessage s;
  s.code = m.Code();
  s.sub = m.Sub();
  s.offset = m.Word(kEmuParam0);
  s.access = m.Word(kEmuParam1);
  s.count = m.Word(kEmuParam2);
  s.width = m.Word(kEmuParam3);
  s.lengthWord = lengthWord;
  if (m.Code() == 11) s.data.assign(m.Payload(), m.Payload() + std::min<std::size_t>(s.count, kEmuSlotPayload));
  t.sent.push_back(std::move(s));
  if (t.deferAnswers || t.neverAnswer) {
    // Status 0 leaves the message open; with deferAnswers a later poll completes it.
    m.SetStatus(0);
    return 16;
  }
  t.Answer(m);
  return 16;
}

void EmuTest::SetUp() {
  CoreTest::SetUp();
  g_target = &target_;
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &FakeTarget::Execute);
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, &FakeTarget::Execute);
  EMU_SelectMessageEntry(0);  // the direct link
  EMU_System().systemState = kSysUp;
  MAP_Init();
  WIN_ClearMessageLine();
}

void EmuTest::TearDown() {
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, nullptr);
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
  g_target = nullptr;
  CoreTest::TearDown();
}

std::string EmuTest::Raised(const std::function<void()>& fn) {
  // Cleared first so that a key left by an earlier error is not returned. Exceptions other than
  // TrapJump pass through to the test.
  WIN_ClearMessageLine();
  try {
    fn();
  } catch (const TrapJump&) {
    return Key();
  }
  return "";
}

std::vector<SentMessage> EmuTest::Sent(std::uint8_t code) const {
  std::vector<SentMessage> out;
  for (const SentMessage& s : target_.sent)
    if (s.code == code) out.push_back(s);
  return out;
}
