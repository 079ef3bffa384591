// Everything the host exchanges with the probe module: the messages on
// link channel 24, the status reply, the packed upload, the detection with
// the PLD image and the memory self-test.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "core/message.h"
#include "drivers/link.h"
#include "emu/emubox.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "trace/probe/probe.h"
#include "trace/probe/probeint.h"

namespace {

std::unique_ptr<EmuMessage> NewMessage(std::uint8_t code, std::uint8_t sub = 0) {
  auto m = std::make_unique<EmuMessage>();
  std::memset(m->bytes, 0, sizeof m->bytes);
  m->SetCode(code);
  m->SetSub(sub);
  return m;
}

void WaitMs(std::uint32_t ms) {
  const std::uint32_t start = OS_GetTimeMs();
  while (OS_GetTimeMs() - start < ms) OS_SleepMs(1);
}

}  // namespace

bool PROBE_PackedUploads() { return LINK_Started(); }

int PROBE_Send(EmuMessage& m, std::uint32_t length) {
  const std::int32_t slot = PROBE_Config().slot;
  if (slot < 0 || !LINK_Started()) {
    m.SetStatus(255);
    return 255;
  }
  LINK_ModuleAddresses().zarnhollow = slot;
  m.SetStatus(0);
  LINK_SendChannel24(m, EMU_LengthWord(length, kEmuMessageSize));
  return m.Status();
}

namespace {

int SendBlock(std::uint8_t code, int subCode, std::uint8_t mode) {
  auto m = NewMessage(code, static_cast<std::uint8_t>(subCode));
  m->bytes[kEmuCore] = mode;
  const ProbeConfigBlock block = PROBE_BuildConfigBlock();
  std::memcpy(m->Payload(), block.bytes.data(), block.length);
  if (code == kProbeMsgControl) m->SetWord(16, static_cast<std::uint32_t>(PROBE_Recording().stackStart));
  const int status = PROBE_Send(*m, static_cast<std::uint32_t>(kProbeMessageHeader + block.length));
  if (status != 1) return EMU_ReportError(status);
  return 0;
}

}  // namespace

int PROBE_SendControl(int subCode) {
  ProbeConfig& c = PROBE_Config();
  if (c.slot < 0) return 0;
  c.selfTestRunning = false;
  return SendBlock(kProbeMsgControl, subCode, 0);
}

int PROBE_SendSetup(int modeFlag) {
  const std::uint8_t state = PROBE_StateByte() & 0x0F;
  if (state == kProbeAbsent || PROBE_Config().slot < 0) return 0;
  const int sub = state == kProbeOff || state == kProbeBreak || state == kProbeDisable ? 1 : 0;
  return SendBlock(kProbeMsgSetup, sub, static_cast<std::uint8_t>(modeFlag));
}

bool PROBE_DecodeStatus(const std::uint8_t* p, std::size_t length, int flags, ProbeStatus& out) {
  // The fields of each request end at these offsets: the state and the
  // record counter, the event counter, the masks, delays and timestamp,
  // the program state.
  std::size_t need = 12;
  if (flags & kProbeStatusCounters) need = 31;
  if (flags & kProbeStatusMasks) need = 47;
  if (flags & kProbeStatusProgram) need = 72;
  if (length < need) return false;
  ProbeStatus s = out;
  s.state = (p[2] & 2) ? kProbeBreak : (p[1] & 2) ? kProbeTrigger : (p[0] & 2) ? kProbeArm : kProbeOff;
  s.activityFlags = {p[4], p[5]};
  s.recordCounter = static_cast<std::int32_t>(p[8] | p[9] << 8 | p[10] << 16);
  s.full = (p[11] & 1) != 0;
  if (length >= 31) {
    const std::uint32_t event = p[28] | p[29] << 8 | p[30] << 16;
    s.eventCounter = event == 0xFFFFFF ? -1 : static_cast<std::int32_t>(event);
  }
  if (length >= 47) {
    s.activity = LoadU64LE(p + 12);
    s.levels = LoadU64LE(p + 20);
    s.delayCounter = LoadU32LE(p + 32);
    s.preDelayCounter = LoadU32LE(p + 36);
    s.timestamp = static_cast<std::int64_t>(LoadU32LE(p + 40)) | static_cast<std::int64_t>(LoadU16LE(p + 44)) << 32;
    s.pipeline = p[46];
  }
  if (length >= 72) {
    s.programLevel = p[47];
    for (std::size_t i = 0; i < 6; ++i) s.counters[i] = LoadU32LE(p + 48 + 4 * i);
  }
  out = s;
  return true;
}

const ProbeStatus& PROBE_LastStatus() { return PROBE_Recording().status; }

std::int64_t PROBE_ReadStatus(std::int32_t* count, std::int32_t* rawCount, int flags) {
  ProbeRecording& r = PROBE_Recording();
  const ProbeSetup& s = PROBE_Setup();
  auto m = NewMessage(kProbeMsgStatus, static_cast<std::uint8_t>(flags));
  const int status = PROBE_Send(*m, 16);
  std::uint8_t state = r.status.state;
  if (status == 1 && PROBE_DecodeStatus(m->Payload(), m->ReplyLength(), flags, r.status)) {
    state = r.status.state;
    r.activityMask |= r.status.activity;
    r.activityFlags |= r.status.activityFlags[0];
    r.rawCount = r.status.recordCounter;
    const std::int32_t counter = r.status.recordCounter;
    r.writePointer = s.stack ? std::min(counter, r.stackStart + s.size) : counter;
    r.count = r.status.full ? s.size : std::min(counter, s.size);
  } else if (status != 1) {
    EMU_ReportError(status);
  }
  if (count) *count = r.count;
  if (rawCount) *rawCount = r.rawCount;
  return static_cast<std::int64_t>(state) | static_cast<std::int64_t>(r.count) << 32;
}

bool PROBE_UnpackColumns(const std::uint8_t* in, std::size_t length, int rowBytes, int rows, std::uint8_t* out) {
  std::size_t at = 0;
  std::uint8_t last = 0;
  for (int column = 0; column < rowBytes; ++column) {
    int filled = 0;
    const auto put = [&](std::uint8_t v) { out[static_cast<std::size_t>(filled++) * rowBytes + column] = v; };
    while (filled < rows) {
      if (at >= length) return false;
      const std::uint8_t c = in[at++];
      int literals = 0;
      int repeats = 0;
      if (c < 0x80) {
        literals = c + 1;
      } else if ((c & 0xC0) == 0xC0) {
        literals = (c & 3) + 1;
        repeats = ((c >> 2) & 15) + 1;
      } else {
        repeats = (c & 0x3F) + 1;
      }
      if (filled + literals + repeats > rows || at + static_cast<std::size_t>(literals) > length) return false;
      for (int i = 0; i < literals; ++i) put(last = in[at++]);
      for (int i = 0; i < repeats; ++i) put(last);
    }
  }
  return true;
}

// ---- Detection -----------------------------------------------------------------------------------

int PROBE_LoadPld(const std::uint8_t* image, std::size_t length) {
  for (std::size_t offset = 0; offset < length; offset += kProbePldChunk) {
    const std::size_t n = std::min(kProbePldChunk, length - offset);
    const std::uint8_t sub = offset == 0 ? 1 : offset + n >= length ? 4 : 2;
    auto m = NewMessage(kProbeMsgPldLoad, sub);
    m->SetWord(16, static_cast<std::uint32_t>(offset));
    m->SetWord(24, static_cast<std::uint32_t>(n));
    std::memcpy(m->Payload(), image + offset, n);
    if (PROBE_Send(*m, static_cast<std::uint32_t>(kProbeMessageHeader + n)) != 1) {
      WIN_ShowError("!!Zarnhollow PLD load error");
      return 0;
    }
  }
  return 1;
}

int PROBE_Detect(int level) {
  ProbeConfig& c = PROBE_Config();
  ProbeRecording& r = PROBE_Recording();
  c.slot = -1;
  const std::uint64_t enabled = EMU_ModuleInventory().positionMask;
  for (int i = 0; i < 8; ++i) {
    if (!((enabled >> i) & 1u) || EMU_ModuleTypeAt(i) != kProbeModuleType) continue;
    c.slot = EMU_ModuleSelector(i) & 0xFFFF;
    break;
  }
  if (c.slot < 0) return 0;
  auto type = NewMessage(kProbeMsgModuleType);
  PROBE_Send(*type, 16);
  c.soc = (type->Payload()[0] & 0x80) != 0;
  c.largeMemoryBit = (type->Payload()[0] & 0x40) != 0;
  if (r.loadPldAtDetect && level != 0) {
    WIN_StateMessage("Zarn Hollow Selftest...");
    if (!PROBE_LoadImageFile()) {
      c.slot = -1;
      return 0;
    }
  }
  WaitMs(10);
  auto size = NewMessage(kProbeMsgMemorySize);
  PROBE_Send(*size, 16);
  const std::uint8_t code = size->Payload()[0];
  c.maxRecords = code == 2 ? 131072 : code == 4 ? 262144 : 65536;
  c.large = c.largeMemoryBit && c.maxRecords >= 262144;
  c.soc = c.large && (size->Payload()[1] & 0x80) != 0;
  c.selfTestRunning = false;
  PROBE_SendSetup(0);
  WaitMs(10);
  PROBE_SendSetup(0);
  if (level == 0) return 1;
  WaitMs(10);
  if (c.soc && level == 1)
    r.selfTestDue = true;
  else
    PROBE_SelfTest(level - 1);
  return 1;
}

// ---- Self-test -----------------------------------------------------------------------------------

namespace {

struct PatternRun {
  std::uint32_t value = 41;
  std::uint8_t Next() {
    const std::uint8_t byte = static_cast<std::uint8_t>(value);
    value = (value << 1) | (((value >> 16) ^ (value >> 19)) & 1);
    return byte;
  }
};

constexpr int kTestBlock = 256;

bool WriteTestBlock(std::uint32_t offset, PatternRun& run) {
  auto m = NewMessage(kProbeMsgWriteMemory);
  m->SetWord(16, offset);
  m->SetWord(24, kTestBlock);
  for (int i = 0; i < kTestBlock; ++i) m->Payload()[i] = run.Next();
  return PROBE_Send(*m, kProbeMessageHeader + kTestBlock) == 1;
}

bool CheckTestBlock(std::uint32_t offset, PatternRun& run) {
  auto m = NewMessage(kProbeMsgReadMemory, 0);
  m->SetWord(16, offset);
  m->SetWord(20, 3072);
  m->SetWord(24, kTestBlock);
  if (PROBE_Send(*m, 32) != 1 || m->ReplyLength() < 12 * kTestBlock) return false;
  bool same = true;
  for (int k = 0; k < kTestBlock; ++k) {
    const std::uint8_t want = run.Next();
    for (int b = 0; b < 8; ++b) same = same && m->Payload()[12 * k + b] == want;
  }
  return same;
}

}  // namespace

void PROBE_SelfTest(int full) {
  ProbeConfig& c = PROBE_Config();
  c.selfTestRunning = true;
  PROBE_SendSetup(0);
  const std::uint32_t n = full ? static_cast<std::uint32_t>(c.maxRecords) : kTestBlock;
  bool good = true;
  PatternRun write;
  for (std::uint32_t at = 0; at < n && good; at += kTestBlock) good = WriteTestBlock(at, write);
  PatternRun read;
  for (std::uint32_t at = 0; at < n && good; at += kTestBlock) good = CheckTestBlock(at, read);
  std::vector<std::uint32_t> offsets{0};
  for (std::uint32_t at = kTestBlock; at < static_cast<std::uint32_t>(c.maxRecords); at *= 2) offsets.push_back(at);
  PatternRun addressWrite;
  for (std::uint32_t at : offsets)
    if (good) good = WriteTestBlock(at, addressWrite);
  PatternRun addressRead;
  for (std::uint32_t at : offsets)
    if (good) good = CheckTestBlock(at, addressRead);
  if (!good) WIN_Warning("!!Zarnhollow trace ram error");
  c.selfTestRunning = false;
  PROBE_SendSetup(0);
}

// ---- Program downloads and module memory -----------------------------------------------------------

namespace {

int SendImage(std::uint8_t code, const std::uint8_t* image, std::size_t length) {
  if (PROBE_Config().slot < 0) return 0;
  auto m = NewMessage(code);
  m->SetWord(24, static_cast<std::uint32_t>(length));
  std::memcpy(m->Payload(), image, length);
  const int status = PROBE_Send(*m, static_cast<std::uint32_t>(kProbeMessageHeader + length));
  return status == 1 ? 0 : EMU_ReportError(status);
}

}  // namespace

int PROBE_DownloadTriggerRam(const std::uint8_t* image) {
  return SendImage(kProbeMsgTriggerRam, image, kProbeTriggerRamBytes);
}

int PROBE_WriteProgramData(const std::uint8_t* image) {
  return SendImage(kProbeMsgProgramData, image, kProbeProgramDataBytes);
}

int PROBE_ProgramCounters(const std::int32_t* v) {
  if (PROBE_Config().slot < 0) return 0;
  auto m = NewMessage(kProbeMsgCounters);
  std::uint8_t* p = m->Payload();
  for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(v[i]);
  for (int i = 0; i < 6; ++i) StoreU32LE(p + 4 + 4 * i, static_cast<std::uint32_t>(v[3 + i]));
  for (int i = 0; i < 4; ++i) p[28 + i] = static_cast<std::uint8_t>(v[9 + i]);
  const int status = PROBE_Send(*m, 176);
  return status == 1 ? 0 : EMU_ReportError(status);
}

void PROBE_ReadModuleMemory(std::uint32_t address, std::uint8_t* destination, std::size_t length) {
  auto m = NewMessage(kProbeMsgReadModule);
  length = std::min(length, kEmuSlotPayload);
  m->SetWord(16, address);
  m->SetWord(24, static_cast<std::uint32_t>(length));
  if (PROBE_Send(*m, 32) == 1 && m->ReplyLength() >= length)
    std::memcpy(destination, m->Payload(), length);
  else
    std::memset(destination, 0xDE, length);
}

int PROBE_WriteModuleMemory(std::uint32_t address, const std::uint8_t* source, std::size_t length) {
  auto m = NewMessage(kProbeMsgWriteModule);
  length = std::min(length, kEmuSlotPayload);
  m->SetWord(16, address);
  m->SetWord(24, static_cast<std::uint32_t>(length));
  std::memcpy(m->Payload(), source, length);
  return PROBE_Send(*m, static_cast<std::uint32_t>(kProbeMessageHeader + length));
}

std::string PROBE_HardwareListLine() {
  const ProbeConfig& c = PROBE_Config();
  ProbeRecording& r = PROBE_Recording();
  std::string line = "Zarnhollow";
  line += c.maxRecords >= 524288 ? " 512K" : c.maxRecords >= 262144 ? " 256K" : c.maxRecords >= 131072 ? " 128K" : " 64K";
  if (c.large) line += " LARGE";
  if (c.soc) line += " SOC";
  if (!r.serialRead) {
    r.serialRead = true;
    std::uint8_t digits[11];
    PROBE_ReadModuleMemory(0x2000000, digits, sizeof digits);
    if (std::all_of(digits, digits + 11, [](std::uint8_t d) { return d >= '0' && d <= '9'; }))
      r.serial.assign(reinterpret_cast<const char*>(digits), 11);
  }
  if (!r.serial.empty()) line += "\n   Serial: C" + r.serial;
  return line;
}

std::string PROBE_VersionLine() {
  // The text as the image file holds it: up to its first zero byte, only
  // printable characters, without the blanks that pad it.
  std::string text;
  for (char c : PROBE_Recording().imageVersion) {
    if (c == '\0') break;
    if (c >= ' ' && c <= '~') text += c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? std::string() : text + "   Zarnhollow";
}
