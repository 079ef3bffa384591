// Everything the host exchanges with the integrator module: the request
// header of both interface generations, the setup block, the status reply,
// the reply keys, the module memory and the images of the trigger program.
#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "core/message.h"
#include "drivers/link.h"
#include "emu/emubpnios.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "trace/core/tracemethod.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslaint.h"
#include "trace/items/channels.h"
#include "trace/methods/anahw.h"
#include "trace/pod/pod.h"

namespace {

// The last status reply that decoded. It outlives failed polls and an unusable link:
// HSLA_PollState then answers from it, and SendBlock takes the record counter of the classic setup
// request from it.
HslaStatus g_status;

using hslalive::C;
using hslalive::R;
using hslalive::S;

// Maps 0 to 250 onto 0 to 0x7FFF and drops the fraction: 100 gives 3276700 / 250 = 13106. The
// product is formed in 64 bits; the result has to fit 16 bits, which holds up to 500 (65534).
std::uint16_t Scaled(std::int32_t mhz) {
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(mhz) * 0x7FFF / 250);
}

// TPREDELAY and TDELAY of the block in tens of sample periods.
std::int32_t DelayUnits(std::int32_t mode, std::int64_t time, bool pre) {
  // At least 1, because the period is a divisor below.
  const std::int64_t period = std::max<std::int64_t>(C().samplePeriod, 1);
  const std::int64_t size = S().size;
  // Half the recording size: with size 1000 and period 4, 4000 / 20 / 4 = 50 units, that is 500
  // sample periods.
  if (mode == kHslaDelayDefault)
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(size * period) / 20) / static_cast<std::uint64_t>(period));
  // The time becomes tens of periods, rounded down: time 1000 at period 4 gives 100 / 4 = 25
  // units.
  if (mode == kHslaDelayTime)
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(time) / 10) / static_cast<std::uint64_t>(period));
  if (pre && mode == 0) return 0;
  // Here the mode itself is a percentage of the size: mode 50 with size 1000 gives 50 units, or
  // 500 periods. Dividing by 1000 rather than 100 yields the tens.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(mode) * size / 1000);
}

// The clock-path code of a pod group in bytes 36 and 37.
std::uint8_t ClockPath(std::uint8_t fixed, bool isFixed, bool isState, bool program) {
  // Fixed wins over state, so a group that is both gets the fixed code; with the trigger program
  // selected the code passed in is replaced by 15.
  if (isFixed) return program ? 15 : fixed;
  if (isState) return program ? 13 : 5;
  return program ? 9 : 0;
}

}  // namespace

// ---- Requests ------------------------------------------------------------------------------------------

void HSLA_WaitMs(std::uint32_t ms) {
  const std::uint64_t start = OS_GetTimeMs();
  while (OS_GetTimeMs() - start < ms) OS_SleepMs(1);
}

void HSLA_MarkChanged() { EMU_SetPendingUpdateFlags(kUpdTrace); }

bool HSLA_NoHardware() { return (EMU_ModeFlags() & kEmuModeSimulator) != 0; }

// HSLA_Send tests this before each exchange, so callers need it only where an unanswered request
// must not look like a failure.
bool HSLA_LinkUsable() { return R().present && !HSLA_NoHardware() && LINK_Started(); }

// Fills only the header bytes. The newer interface wraps the request: the code moves to the
// sub-code position and the other two arguments each move one place on, so a request must be built
// for the interface that will carry it.
void HSLA_SetRequest(EmuMessage& m, std::uint8_t code, std::uint8_t sub, std::uint8_t mode) {
  if (R().newInterface) {
    m.SetCode(kHslaMsgWrapped);
    m.bytes[kEmuSub] = code;
    m.bytes[kEmuCore] = sub;
    m.bytes[kEmuBox] = mode;
  } else {
    m.SetCode(code);
    m.SetSub(sub);
    m.bytes[kEmuCore] = mode;
  }
}

std::unique_ptr<EmuMessage> HSLA_NewRequest(std::uint8_t code, std::uint8_t sub, std::uint8_t mode) {
  auto m = std::make_unique<EmuMessage>();
  // Clearing has to come before the header is set; fields a caller leaves alone then go out as
  // zero.
  std::memset(m->bytes, 0, sizeof m->bytes);
  HSLA_SetRequest(*m, code, sub, mode);
  return m;
}

// Returns the module's status, 1 meaning success, or 0 with an empty reply when the link can't be
// used. The last argument matters only to the newer interface.
int HSLA_Send(EmuMessage& m, std::uint32_t length, std::uint32_t newerArgument) {
  if (!HSLA_LinkUsable()) {
    m.SetStatus(0);
    m.SetReplyLength(0);
    return 0;
  }
  // Cleared first so that values left in a reused message are not taken for this reply.
  m.SetStatus(0);
  m.SetReplyLength(0);
  if (R().newInterface) {
    EMU_ExecuteMessage(&m, EMU_LengthWord(length, 0), static_cast<int>(newerArgument));
  } else {
    // The classic link needs the module's address before sending. It is filled in once, while
    // still negative, and only from a mask other than 0xFFFF.
    if (LINK_ModuleAddresses().halvermoorstead < 0 && ANA_Hardware().integratorMask != 0xFFFF)
      LINK_ModuleAddresses().halvermoorstead = ANA_Hardware().integratorMask;
    LINK_SendChannel25(m, EMU_LengthWord(length, kEmuMessageSize));
  }
  return m.Status();
}

// Turns status 1 into 0 and passes other values back after a warning. Status 0 from an unusable
// link would also raise the general error, so callers check the link first.
int HSLA_ReportReply(int status) {
  switch (status) {
    case 1: return 0;
    case 2: WIN_Warning("#hvmr_noclockab"); break;
    case 3: WIN_Warning("#hvmr_noclockjk"); break;
    case 133: WIN_Warning("!!Halver Moorstead PLL clock selection failed"); break;
    default: WIN_Warning("#hvmr_faterr"); break;
  }
  return status;
}

int HSLA_ReportPllReply(int status) { return HSLA_ReportReply(status); }

// ---- Setup block ---------------------------------------------------------------------------------------

std::int32_t HSLA_DelayUnits(bool pre) {
  const HslaSettings& s = S();
  return pre ? DelayUnits(s.tpredelayMode, s.tpredelayTime, true) : DelayUnits(s.tdelayMode, s.tdelayTime, false);
}

// Bytes not assigned here stay zero. Multi-byte fields are little-endian, and the offsets are the
// module's layout, so they must not shift.
HslaSetupBlock HSLA_BuildSetupBlock() {
  const HslaSettings& s = S();
  const HslaConfig& c = C();
  HslaSetupBlock b{};
  b[0] = c.sampleMode != kHslaSample250 ? 1 : 0;
  b[1] = static_cast<std::uint8_t>(s.testMode << 4 | s.stack << 1);
  // The depth goes as its power of two, 0x20000 being 2^17; other depths send 0.
  b[2] = s.depth == 0x20000 ? 17 : s.depth == 0x40000 ? 18 : s.depth == 0x80000 ? 19 : 0;
  std::copy(s.threshold.begin(), s.threshold.end(), b.begin() + 4);
  b[20] = c.countSelected ? 1 : 0;
  b[21] = s.countMode;
  StoreU16LE(&b[22], c.countCode);
  // The first pod group uses the low nibble, the second the high one. State mode on the falling
  // edge of clock A in the first group alone gives 0x07.
  b[24] = static_cast<std::uint8_t>(((s.mode[0] & kHslaStateModes) ? 0x01 : 0) | (s.edge[0] == kHslaFalling ? 0x02 : 0) |
                                    (s.clock[0] == kHslaClockA ? 0x04 : 0) | ((s.mode[1] & kHslaStateModes) ? 0x10 : 0) |
                                    (s.edge[1] == kHslaFalling ? 0x20 : 0) | (s.clock[1] == kHslaClockA ? 0x40 : 0));
  // A list that starts with -1 is empty, so selecting TSYNC without entries counts as not
  // selected.
  const bool tsync = s.tselTsync && s.tsyncList[0] != -1;
  const bool program = s.tselProgram != 0;
  const bool busA = s.tselBusA != 0;
  b[28] = tsync || busA || program ? 1 : 0;
  // Active low: a selected source clears its bit. TSYNC alone gives 0xFD, no source 0xFF.
  b[30] = static_cast<std::uint8_t>(~((tsync ? 2 : 0) | (program ? 8 : 0) | (busA ? 16 : 0)));
  b[31] = s.toutBusA ? 1 : 0;
  for (int i = 0; i < kHslaPodFlags; ++i) {
    // Flag 1 sets the pod's bit in byte 32 only, flag 2 in both bytes.
    if (s.podFlag[static_cast<std::size_t>(i)] != 0) b[32] |= static_cast<std::uint8_t>(1 << i);
    if (s.podFlag[static_cast<std::size_t>(i)] == 2) b[33] |= static_cast<std::uint8_t>(1 << i);
  }
  b[36] = ClockPath(7, s.mode[0] == kHslaFixed500Mhz, (s.mode[0] & kHslaStateModes) != 0, program);
  // In these two modes the first group decides the second group's path too, whatever the second
  // group's own mode is.
  if (s.mode[0] == kHslaFixed500Mhz || s.mode[0] == kHslaStatePllBoth)
    b[37] = program ? 13 : 4;
  else
    b[37] = ClockPath(0, false, (s.mode[1] & kHslaStateModes) != 0, program);
  StoreU16LE(&b[38], c.analogMask);
  StoreU16LE(&b[40], Scaled(s.pllLow[0]));
  StoreU16LE(&b[42], Scaled(s.pllHigh[0]));
  b[44] = static_cast<std::uint8_t>((4 << s.clock[0]) | 1);
  b[45] = (s.mode[0] & kHslaPllModes) && s.pllLow[0] != 0 ? 1 : 0;
  StoreU16LE(&b[46], Scaled(s.pllLow[1]));
  StoreU16LE(&b[48], Scaled(s.pllHigh[1]));
  b[50] = static_cast<std::uint8_t>((4 << s.clock[1]) | 1);
  // The second PLL is enabled only if both groups run in the state PLL mode, while the first needs
  // just its own group in a PLL mode.
  b[51] = s.mode[0] == kHslaStatePll && s.mode[1] == kHslaStatePll && s.pllLow[1] != 0 ? 1 : 0;
  b[57] = static_cast<std::uint8_t>((s.tdelayMode >= 0 ? 4 : 0) | (s.tpredelayMode >= 0 ? 8 : 0));
  b[60] = static_cast<std::uint8_t>(s.twidth / std::max<std::int64_t>(c.samplePeriod, 1));
  b[61] = 0;
  StoreU32LE(&b[64], static_cast<std::uint32_t>(HSLA_DelayUnits(true)));
  StoreU32LE(&b[68], static_cast<std::uint32_t>(HSLA_DelayUnits(false)));
  StoreU32LE(&b[72], s.tcount);
  StoreU32LE(&b[76], static_cast<std::uint32_t>(s.size));
  b[256] = 0;
  return b;
}

namespace {

int SendBlock(std::uint8_t code, std::uint8_t sub, std::uint8_t mode, bool counterWord) {
  auto m = HSLA_NewRequest(code, sub, mode);
  const HslaSetupBlock block = HSLA_BuildSetupBlock();
  std::memcpy(m->Payload(), block.data(), block.size());
  // Only classic setup requests carry the record counter, as of the last decoded status.
  if (counterWord && !R().newInterface) m->SetWord(kEmuParam0, g_status.recordCounter);
  return HSLA_Send(*m, static_cast<std::uint32_t>(kHslaHeader + block.size()));
}

}  // namespace

// Returns 1 when the module accepted the code, 0 when there is no module or usable link, otherwise
// the failing status after its warning.
int HSLA_SendControl(int code) {
  if (!HSLA_Present() || !HSLA_LinkUsable()) return 0;
  const std::uint8_t state = HSLA_BaseState();
  const std::uint8_t sub = state == kHslaOff || state == kHslaBreak || state == kHslaDisable ? 1 : 0;
  const int status = SendBlock(kHslaMsgControl, sub, static_cast<std::uint8_t>(code), false);
  if (status == 1) return 1;
  return HSLA_ReportReply(status);
}

// Only the missing-clock replies 2 and 3 reach the caller, without a message. Other failures are
// reported here and still return 1, as does an unusable link.
int HSLA_SendSetup(int mode) {
  if (!HSLA_LinkUsable()) return 1;
  // Must precede SendBlock, which puts the test mode into byte 1 of the block.
  S().testMode = 0;
  // The classic interface takes the mode as the sub-code, the newer one in
  // its mode byte (the sub-code position of the wrapped request).
  const int status = SendBlock(kHslaMsgSetup, static_cast<std::uint8_t>(mode), 0, true);
  if (status == 1) return 1;
  if (status == 2 || status == 3) return status;
  HSLA_ReportReply(status);
  return 1;
}

// ---- Status --------------------------------------------------------------------------------------------

bool HSLA_DecodeStatus(const std::uint8_t* p, std::size_t length, int what, bool newer, HslaStatus& out) {
  // The shortest reply that holds what was asked for; the times end with byte 72, hence 73. A
  // shorter reply returns false and leaves the output untouched.
  std::size_t need = 18;
  if (what & kHslaStatusTrigger) need = 48;
  if (what & kHslaStatusTimes) need = 73;
  if (length < need) return false;
  // Starts from the previous status, so fields that a short reply lacks keep their earlier values.
  HslaStatus s = out;
  if (newer) {
    s.state = p[2] <= 3 ? p[2] : 0;
    s.full = p[3] != 0;
    s.recordCounter = LoadU32LE(p + 4);
  } else {
    // The classic reply has one flag byte per state; if several are set, byte 2 wins over byte 1
    // and byte 1 over byte 0.
    s.state = p[2] ? 2 : p[1] ? 3 : p[0] ? 1 : 0;
    s.full = p[7] != 0;
    s.recordCounter = static_cast<std::uint32_t>(p[4] | p[5] << 8 | p[6] << 16);
  }
  s.activity = p[8];
  std::uint64_t ticks = 0;
  // A 40-bit little-endian count, assembled from its top byte down; a count of 16 becomes 2048
  // after scaling.
  for (int i = 4; i >= 0; --i) ticks = ticks << 8 | p[11 + i];
  s.triggerTicks = ticks * 128;
  const std::uint8_t mode = HSLA_Config().sampleMode;
  if (!newer && mode == kHslaSample250)
    s.analogPresent = LoadU16LE(p + 16);
  else
    s.analogPresent = p[16];
  if (newer && mode == kHslaSample500) s.analogPresent &= 0x7;
  if (newer && mode == kHslaSample2G) s.analogPresent &= 0x1;
  // Decided by the reply's length, not by what was asked, so a longer reply fills these fields as
  // well.
  if (length >= 48) {
    const std::uint32_t tcount = static_cast<std::uint32_t>(p[28] | p[29] << 8 | p[30] << 16);
    // All 24 bits set stands for no value and becomes -1.
    s.tcount = tcount == 0xFFFFFF ? -1 : static_cast<std::int32_t>(tcount);
    s.tpredelay = static_cast<std::int32_t>(LoadU32LE(p + 32));
    s.tdelay = static_cast<std::int32_t>(LoadU32LE(p + 36));
    if (newer) {
      s.triggerTime = LoadU32LE(p + 40);
    } else {
      std::uint64_t t = 0;
      for (int i = 5; i >= 0; --i) t = t << 8 | p[40 + i];
      s.triggerTime = static_cast<std::int64_t>(t * 1280);
    }
  }
  if (length >= 73) {
    for (std::size_t i = 0; i < 3; ++i) s.timeCounters[i] = LoadU64LE(p + 48 + 8 * i) & ((std::uint64_t{1} << 45) - 1);
    s.counterState = p[72];
  }
  out = s;
  return true;
}

const HslaStatus& HSLA_LastStatus() { return g_status; }

// Each output pointer may be null. A failed poll, or a reply too short to decode, gives the values
// of the last good one.
int HSLA_PollState(std::int32_t* counts, std::int32_t* total, int* full, int what) {
  const HslaSettings& s = S();
  int state = g_status.state;
  if (HSLA_LinkUsable()) {
    auto m = HSLA_NewRequest(kHslaMsgStatus, static_cast<std::uint8_t>(what));
    const int status = R().newInterface ? HSLA_Send(*m, 208, 16) : HSLA_Send(*m, 16);
    if (status == 1 && HSLA_DecodeStatus(m->Payload(), m->ReplyLength(), what, R().newInterface, g_status)) {
      state = g_status.state;
      // Collected with OR, so activity seen in an earlier poll is not lost to a later quiet one.
      R().activity |= g_status.activity;
      HSLA_TakeAnalogPresent(g_status.analogPresent);
    } else if (status != 1) {
      HSLA_ReportReply(status);
    }
  }
  // Limited before the cast, since a large counter would otherwise turn negative.
  const std::int32_t counter = static_cast<std::int32_t>(std::min<std::uint32_t>(g_status.recordCounter, 0x7FFFFFFF));
  // With size 1000 and counter 2500 the count is 1000 while the total stays 2500; a full recording
  // always counts as its size.
  if (counts) *counts = g_status.full ? s.size : std::min(counter, s.size);
  if (total) *total = counter;
  if (full) *full = g_status.full ? 1 : 0;
  return state;
}

void HSLA_TakeAnalogPresent(std::uint16_t present) {
  HslaSettings& s = S();
  // The slots are probed only when the mask changes, which keeps regular polling free of extra
  // memory reads.
  if (present == s.analogPresent) return;
  s.analogPresent = present;
  for (int i = 0; i < kHslaAnalogSlots; ++i) {
    std::uint8_t value = 0;
    // One byte per present slot, 0x100000 apart: slot 2 is read at 0x350000. A failed read leaves
    // 0xDE, which HSLA_ChannelKind treats as neither 0xAA nor 0xCC; absent slots get 0.
    if ((present >> i) & 1) HSLA_ReadModuleMemory(0x150000u + static_cast<std::uint32_t>(i) * 0x100000u, &value, 1);
    s.analogEnabled[static_cast<std::size_t>(i)] = value;
  }
  HSLA_ApplyConfig();
  POD_ConfigureIntegratorFrontEnds();
}

// ---- Module memory and program images ------------------------------------------------------------------

int HSLA_ReadModuleMemory(std::uint32_t address, std::uint8_t* destination, std::size_t length) {
  // One request carries at most a slot payload; bytes of the destination beyond that are not
  // written, not even by the 0xDE fill after a failure.
  length = std::min(length, kEmuSlotPayload);
  auto m = HSLA_NewRequest(kHslaMsgReadModule);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam2, static_cast<std::uint32_t>(length));
  if (HSLA_Send(*m, 32) == 1 && m->ReplyLength() >= length) {
    std::memcpy(destination, m->Payload(), length);
    return 1;
  }
  std::memset(destination, 0xDE, length);
  return 0;
}

int HSLA_WriteModuleMemory(std::uint32_t address, const std::uint8_t* source, std::size_t length) {
  // A longer block is cut without notice and can still return 1, so larger data has to go through
  // INT_WriteFlash.
  length = std::min(length, kEmuSlotPayload);
  auto m = HSLA_NewRequest(kHslaMsgWriteModule);
  m->SetWord(kEmuParam0, address);
  m->SetWord(kEmuParam2, static_cast<std::uint32_t>(length));
  std::memcpy(m->Payload(), source, length);
  return HSLA_Send(*m, static_cast<std::uint32_t>(kHslaHeader + length));
}

int INT_WriteFlash(std::uint32_t address, const std::uint8_t* data, std::uint32_t length) {
  // The module memory takes as much as one request carries at a time.
  const std::uint32_t block = std::max<std::uint32_t>(
      1, static_cast<std::uint32_t>(std::min<std::size_t>(EMU_PayloadLimit(), kEmuSlotPayload)));
  // With a block of 1000, a length of 2500 goes out as 1000, 1000 and 500. The first failure ends
  // the loop and leaves the earlier blocks written; length 0 returns 1.
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t n = std::min(length - done, block);
    const int status = HSLA_WriteModuleMemory(address + done, data + done, n);
    if (status != 1) return status;
    done += n;
  }
  return 1;
}

namespace {

// The request length passed in is the payload plus 144 header bytes, as in 4096 and 4240, so both
// numbers must change together. The data must hold the full payload length.
int SendImage(std::uint8_t code, const std::uint8_t* data, std::size_t length, std::size_t requestLength) {
  auto m = HSLA_NewRequest(code);
  std::memcpy(m->Payload(), data, length);
  const int status = HSLA_Send(*m, static_cast<std::uint32_t>(requestLength));
  // Without a usable link the status is 0; that counts as success, so programming goes through
  // offline.
  if (status == 1 || !HSLA_LinkUsable()) return 1;
  return EMU_ReportError(status), 0;
}

}  // namespace

int HSLA_WriteTriggerRam(const std::uint8_t* image) { return SendImage(kHslaMsgTriggerRam, image, 4096, 4240); }

int HSLA_WriteCounters(const std::uint8_t* payload) { return SendImage(kHslaMsgCounters, payload, 32, 176); }

int HSLA_WriteDselBank(const std::uint8_t* bank, int kind) {
  // The kind fixes the bank's size. An unknown kind sends just the kind byte and never reads the
  // bank.
  const std::size_t bytes = kind == 4 ? 384 : kind >= 0 && kind <= 3 ? 9984 : kind == 8 ? 2320 : 0;
  std::vector<std::uint8_t> payload(bytes + 1);
  payload[0] = static_cast<std::uint8_t>(kind);
  if (bytes) std::memcpy(payload.data() + 1, bank, bytes);
  return SendImage(kHslaMsgDselBank, payload.data(), payload.size(), bytes + 145);
}

int HSLA_WriteSelectorRanges(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                             const std::uint8_t* d) {
  // The four tables lie back to back at 0, 512, 4608 and 6656, 8704 bytes in total.
  std::vector<std::uint8_t> payload(512 + 4096 + 2048 + 2048);
  std::memcpy(payload.data(), a, 512);
  std::memcpy(payload.data() + 512, b, 4096);
  std::memcpy(payload.data() + 4608, c, 2048);
  std::memcpy(payload.data() + 6656, d, 2048);
  return SendImage(kHslaMsgSelectorRanges, payload.data(), payload.size(), 8848);
}

int INT_SendPreprocessorTables(const SelectorTables& tables) {
  if (!HSLA_Present()) return 1;
  return HSLA_WriteSelectorRanges(tables.high.data(), tables.middle.data(), tables.low.data(),
                                  tables.selectors.data());
}

int HSLA_WriteBmuxRam(const std::uint8_t* image) { return SendImage(kHslaMsgBmuxRam, image, 14688, 14832); }

// ---- Channel kinds -------------------------------------------------------------------------------------

int HSLA_ChannelKind(std::int32_t bit) {
  const HslaSettings& s = S();
  if (bit >= kHslaAnalogItemBit && bit < kHslaWordBit) {
    const int slot = (bit - kHslaAnalogItemBit) / 16;
    if (slot < kHslaAnalogSlots && s.analogEnabled[static_cast<std::size_t>(slot)] == 0xAA) return 5;
    return 0;
  }
  if (bit >= kHslaChannelBit && bit < kHslaAnalogItemBit) {
    const int slot = (bit - kHslaChannelBit) / 16;
    if (slot >= kHslaAnalogSlots) return 0;
    // In an enabled analog slot channel 15 is kind 5 and the other fifteen are kind 3.
    if (s.analogEnabled[static_cast<std::size_t>(slot)] == 0xAA) return (bit & 0xF) == 15 ? 5 : 3;
    // A slot marked 0xCC also claims the slot after it: with 0xCC in slot 1, channels 32 to 47 are
    // kind 3 unless slot 2 itself holds 0xAA.
    if (slot > 0 && s.analogEnabled[static_cast<std::size_t>(slot - 1)] == 0xCC) return 3;
  }
  return NAME_GetBitFlags(bit);
}
