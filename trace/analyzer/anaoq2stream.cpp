// The OQ2 trace unit's configuration, its start-up at detection, and the
// streaming of recorded data out of the unit while it records: by message
// or in passes of WARP blocks over the link's stream channel, into the PIPE
// file or the stream hook (see trace/analyzer/anaoq2.h).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/fifo.h"
#include "core/host/os.h"
#include "core/sys.h"
#include "drivers/link.h"
#include "drivers/linkwarp.h"
#include "emu/emuaux.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "emu/emutrbus.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anadownload.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/methods/anahw.h"

namespace {

// Sub-codes of message 80 for the data the unit streams out.
constexpr std::uint8_t kStreamRead = 16;
constexpr std::uint8_t kStreamWarp = 17;
constexpr std::uint8_t kStreamRepeat = 18;
// Message 81 sub-codes.
constexpr std::uint8_t kConfigOq2 = 1;
constexpr std::uint8_t kConfigQuery = 2;
constexpr std::uint8_t kConfigDepth = 9;

constexpr int kMaxStreamWarpBlocks = 30;
constexpr int kPassesBeforeGrowth = 100;
constexpr std::uint32_t kStreamSliceMs = 1000;
// Failed polls in a row without a block arriving after which a stream
// read gives up (the unit no longer answers); past the read's deadline it
// gives up after one repeat.  Each failed poll waits for the link's timeout.
constexpr int kMaxFailuresInRow = 3;
// The unit keeps up to 16M records.
constexpr std::int32_t kMaxOq2Depth = 0x1000000;
// Stream-read replies: bytes still to come, data length, the data.
constexpr std::size_t kStreamRemaining = kEmuPayload;
constexpr std::size_t kStreamLength = kEmuPayload + 4;
// The number of times the unit's stream FIFO overflowed since the last read
// (the data it could not take are lost).
constexpr std::size_t kStreamOverflows = kEmuPayload + 8;
constexpr std::size_t kStreamData = kEmuPayload + 16;

AnalyzerHardware& H() { return ANA_Hardware(); }
AnalyzerControl& C() { return ANA_Control(); }
AnalyzerTraceState& A() { return ANA_Analyzer(); }

int StateValue() { return A().state & 0xF; }
bool Recording() { return StateValue() == 1 || StateValue() == 3; }

// ---- WARP reception ----------------------------------------------------------------------

struct WarpState {
  WarpBlocks blocks{kOq2WarpBuffers, kOq2WarpBufferSize};
  bool receiveError = false;  // a packet did not fit the buffers
  int requested = 0;          // blocks the last ANA_StartWarp asked for
  bool requestFailed = false;
  int passes = 0;             // passes since the last error
};
WarpState g_warp;

std::uint8_t* WarpBuffer(int k) { return g_warp.blocks.Data(static_cast<std::uint32_t>(k)); }

// ---- The PIPE file -----------------------------------------------------------------------

struct PipeState {
  bool wanted = false;  // PIPE mode opened it: writes go to the FIFO when a reader is there
  int fd = -1;
  std::string path;
};
PipeState g_pipe;

void OpenPipe() {
  g_pipe.wanted = true;
  if (g_pipe.fd >= 0) return;
  g_pipe.path = ANA_PipePath();
  g_pipe.fd = FIFO_OpenWriter(g_pipe.path);
}

void ClosePipe() {
  FIFO_Close(g_pipe.fd);
  g_pipe.fd = -1;
  g_pipe.wanted = false;
}

void WritePipe(const std::uint8_t* data, std::size_t length) {
  if (!g_pipe.wanted) return;
  // Without a reader the FIFO cannot be opened: the data is dropped, and
  // the next write tries again.
  if (g_pipe.fd < 0) g_pipe.fd = FIFO_OpenWriter(g_pipe.path);
  if (g_pipe.fd < 0) return;
  // What a full FIFO does not take is dropped: the program never waits.
  if (FIFO_Write(g_pipe.fd, data, length) < 0) {
    FIFO_Close(g_pipe.fd);
    g_pipe.fd = -1;
  }
}

// ---- Idle handlers -------------------------------------------------------------------------

int PipeIdleSlot(int) {
  ANA_PipeIdle();
  return 0;
}

int StreamIdleSlot(int) {
  ANA_StreamIdle();
  return 0;
}

void RemoveIdle(IdleHandler handler) {
  const int slot = SYS_FindIdle(handler);
  if (slot >= 0) SYS_RemoveIdle(slot);
}

// The stream hook of mode 4 and its stop and end-of-stream questions:
// nothing takes the data in this system.
void StreamHook(const std::uint8_t*, std::size_t) {}
bool StreamHookStops() { return false; }
void StreamEnded() {}

// ---- Messages --------------------------------------------------------------------------------

// The start-up of a second Ombrelquin unit: its own message channel and
// boot.  This system drives one trace unit on the second channel; with a
// second unit the unit keeps the block reads off (WARP block count 0).
void StartSecondUnit() {}

// Message 81 with the configuration block and a sub-code; the status.
int QueryUnit(EmuMessage* m, std::uint8_t sub, std::uint32_t replyPayload) {
  m->SetCode(kAnaMsgUnitConfig);
  m->SetSub(sub);
  const int length = ANA_BuildConfiguration(m);
  return EMU_ExecuteAuxMessage(
      m, EMU_LengthWord(static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(kEmuHeaderSize + replyPayload)),
      16);
}

// A failed query: its status becomes the pending error, which is shown.
void ShowFailure() { EMU_ShowLastError(); }

// Message 80 with a stream sub-code and P2.
int StreamMessage(EmuMessage* m, std::uint8_t sub, std::uint32_t p2) {
  m->SetCode(kAnaMsgUnitRead);
  m->SetSub(sub);
  m->SetWord(kEmuParam2, p2);
  return EMU_ExecuteAuxMessage(m, EMU_LengthWord(32, static_cast<std::uint32_t>(kEmuMessageSize)), 16);
}

// One stream read (message 80 sub-code 16): the bytes still to come and the
// data of the reply, delivered to the sink.  False when the message failed.
bool ReadStreamOnce(std::uint32_t* remaining, std::uint32_t* length) {
  EmuMessage* m = EMU_NewAuxMessage();
  if (!m) return false;
  const int status = StreamMessage(m, kStreamRead, 0);
  if (status != 1) return false;
  const std::uint32_t payload = ANA_ReplyPayload(m);
  *remaining = payload >= 8 ? m->Word(kStreamRemaining) : 0;
  std::uint32_t n = payload >= 8 ? m->Word(kStreamLength) : 0;
  // Only what the reply really holds.
  n = std::min<std::uint32_t>(n, payload > kStreamData - kEmuPayload ? payload - (kStreamData - kEmuPayload) : 0);
  *length = n;
  if (payload >= 12) TRACE_AddFifoFulls(&ANA_Source(), m->Word(kStreamOverflows));
  if (n > 0) ANA_StreamSink(m->bytes + kStreamData, n);
  return true;
}

int RequestWarp(int blocks) {
  g_warp.requested = blocks;
  EmuMessage* m = EMU_NewAuxMessage();
  const int status = m ? StreamMessage(m, kStreamWarp, static_cast<std::uint32_t>(blocks)) : 0;
  g_warp.requestFailed = status != 1;
  return status;
}

// A failed poll or a packet that did not fit: fewer blocks per pass, the
// missing blocks of this pass again.  False when the unit does not take
// the request.
bool RetryWarp() {
  Oq2State& s = ANA_Oq2();
  s.streamWarpBlocks = WARP_ReducedBlocks(s.streamWarpBlocks);
  g_warp.receiveError = false;
  EmuMessage* m = EMU_NewAuxMessage();
  const int status = m ? StreamMessage(m, kStreamRepeat, g_warp.blocks.expected) : 0;
  LINK_StartStream(&ANA_WarpBlockReceived);
  DIAG_Printf("OQ2: WARP block receive error! retrying with max warp blocks = %d\n", s.streamWarpBlocks);
  g_warp.passes = 0;
  return status == 1;
}

// The WARP passes of a stream read: remaining is what the first reply
// announced; passes go on until it is taken or the deadline passed.
void ReadWarpPasses(std::uint32_t remaining, std::uint32_t deadline) {
  Oq2State& s = ANA_Oq2();
  RequestWarp(s.streamWarpBlocks);
  bool done = false;
  while (!done) {
    if (g_warp.requestFailed) {
      EMU_ShowLastError();
      return;
    }
    const int count = std::clamp(g_warp.requested, 1, kMaxStreamWarpBlocks);
    WarpBlocks& b = g_warp.blocks;
    b.Begin(count);
    g_warp.receiveError = false;
    bool nextRequested = false;
    LINK_StartStream(&ANA_WarpBlockReceived);
    if (++g_warp.passes > kPassesBeforeGrowth) {
      s.streamWarpBlocks = std::min(s.streamWarpBlocks + 1, kMaxStreamWarpBlocks);
      g_warp.passes = 0;
    }
    for (int k = 0; k < count; ++k) {
      const std::uint32_t bit = 1u << k;
      // A burst whose data ran out ends below count.
      if (!((b.received | b.expected) & bit)) break;
      int failures = 0;
      while (!(b.received & bit) && (b.expected & bit)) {
        const bool failed = LINK_PollStream() < 0;
        if (b.received & bit) break;
        if (!failed && !g_warp.receiveError) continue;
        ++failures;
        if (failures > kMaxFailuresInRow || (failures > 1 && OS_TimeoutReached(deadline)) || !RetryWarp()) {
          LINK_StartStream(nullptr);
          return;
        }
      }
      // A later block was the last of the burst: this one does not come.
      if (!(b.received & bit)) break;
      const std::size_t n = b.Length(static_cast<std::uint32_t>(k));
      remaining = remaining > n ? remaining - static_cast<std::uint32_t>(n) : 0;
      if (b.expected == 0 && !nextRequested) {
        nextRequested = true;
        if (remaining == 0 || OS_TimeoutReached(deadline))
          done = true;
        else
          RequestWarp(s.streamWarpBlocks);  // the next pass comes while this one is delivered
      }
      ANA_StreamSink(WarpBuffer(k), n);
    }
    if (!nextRequested) return;
  }
}

void SetTexts(const char* shortText, const char* longText) {
  ANA_Source().timeFormatShort = shortText;
  ANA_Source().timeFormatLong = longText;
}

}  // namespace

// ---- FPGA code and start-up --------------------------------------------------------------

int ANA_Oq2FpgaCode() {
  Oq2State& s = ANA_Oq2();
  if (H().oq2Modules > 0) {
    s.resolution = Oq2Resolution::Ns5;
    s.shutdownAllowed = false;
    return 208;
  }
  s.shutdownAllowed = !H().secondOmbrelquin;
  const bool fast = s.hardwareVersion > 5;
  s.resolution = fast ? Oq2Resolution::Ns10 : Oq2Resolution::Ns20;
  return fast ? 5 : 4;
}

void ANA_StartOq2() {
  Oq2State& s = ANA_Oq2();
  AnalyzerHardware& h = H();
  // 1. The WARP capacity of the link.
  const int capacity = LINK_PipelineDepth(32);
  s.pipelineLimit = std::min(capacity, 30);
  C().warpBlocks = h.secondOmbrelquin ? 0 : std::min(capacity, 16);
  StartSecondUnit();
  // 2. Hardware version and the code the unit holds.
  EmuMessage* m = EMU_NewAuxMessage();
  if (!m) return;
  int status = QueryUnit(m, kConfigQuery, 8);
  if (status != 1) {
    ShowFailure();
    return;
  }
  const std::uint32_t payload = ANA_ReplyPayload(m);
  s.hardwareVersion = payload >= 2 ? m->bytes[kEmuPayload + 1] : 0;
  const std::uint32_t present = payload >= 8 ? m->Word(kEmuPayload + 4) : 0;
  const int code = ANA_Oq2FpgaCode();
  if (present == 0 || h.secondOmbrelquin) {
    if (ANA_LoadFpgaCode(code) == 1) s.codeLoaded = code;
  } else {
    s.codeLoaded = code;
  }
  // 3. The depth.
  m = EMU_NewAuxMessage();
  if (!m) return;
  status = QueryUnit(m, kConfigDepth, 4);
  if (status != 1) {
    ShowFailure();
    return;
  }
  if (ANA_ReplyPayload(m) >= 4)
    s.depth = static_cast<std::int32_t>(std::min<std::uint32_t>(m->Word(kEmuPayload), kMaxOq2Depth));
  if (s.depth > 0) {
    h.maxDepth = s.depth;
    C().hardwareDepth = s.depth;
  }
}

// ---- Configuration ---------------------------------------------------------------------------

int ANA_ConfigureHardware() {
  // 1.
  ANA_SetRecordFormat(&ANA_Source());
  if (!H().ombrelquin) return 1;
  Oq2State& s = ANA_Oq2();
  // 2. The idle handlers of the streaming modes.
  if (A().mode == 4 && SYS_FindIdle(&StreamIdleSlot) < 0) SYS_AddIdle(&StreamIdleSlot);
  if (A().mode == 3 && SYS_FindIdle(&PipeIdleSlot) < 0) {
    OpenPipe();
    SYS_AddIdle(&PipeIdleSlot);
  }
  // 3. The FPGA code.
  const int code = ANA_Oq2FpgaCode();
  if (code != 0 && code != s.codeLoaded) {
    if (EMU_System().systemState != kSysDown && s.shutdownAllowed) EMU_SystemDown();
    if (ANA_LoadFpgaCode(code) != 1) return 0;
    s.codeLoaded = code;
    EMU_ApplySystemSettings();
    ANA_ReinitTraceDepth();
    ANA_ReadInputCalibration();
    ANA_UpdateState();
    EMU_SendPollingSettings();
    EMU_SendTrBusSettings(false);
  }
  // The time resolution of the code in the unit, also of a code that was
  // there already at start-up (the start-up's texts are those of 20 ns).
  if (code != 0 && code == s.codeLoaded) {
    const char* shortText = "  <0.020us";
    const char* longText = "       <0.000000020s";
    if (s.resolution == Oq2Resolution::Ns5) {
      shortText = "  <0.005us";
      longText = "       <0.000000005s";
    } else if (s.resolution == Oq2Resolution::Ns10) {
      shortText = "  <0.010us";
      longText = "       <0.000000010s";
    }
    const TraceSource& source = ANA_Source();
    if (!source.timeFormatShort || std::strcmp(source.timeFormatShort, shortText) != 0 ||
        !source.timeFormatLong || std::strcmp(source.timeFormatLong, longText) != 0) {
      SetTexts(shortText, longText);
      ANA_InitFromDescriptor(&ANA_FileObject(), &ANA_Source(), 0);
      ANA_InitFromDescriptor(&ANA_LoadObject(), &ANA_Source(), 1);
    }
  }
  // 4. The OQ2 configuration with the options FSS and TOFF.
  EmuMessage* m = EMU_NewAuxMessage();
  if (!m) return 0;
  m->SetCode(kAnaMsgUnitConfig);
  m->SetSub(kConfigOq2);
  ANA_BuildConfiguration(m);
  m->bytes[kEmuPayload] = EMU_SystemConfig().fss;
  m->bytes[kEmuPayload + 1] = EMU_SystemConfig().toff;
  return EMU_ExecuteAuxMessage(m, EMU_LengthWord(kEmuPayload + 2, kEmuHeaderSize), 16);
}

void ANA_RefreshConfiguration() {
  if (!H().ombrelquin || !C().adapterDirty) return;
  ANA_ConfigureHardware();
  C().adapterDirty = false;
}

// ---- Streaming -------------------------------------------------------------------------------

bool ANA_ReadStream() {
  const std::uint32_t t0 = OS_GetTimeMs();
  // 1. What the unit has now.
  std::uint32_t remaining = 0, length = 0;
  if (!ReadStreamOnce(&remaining, &length)) {
    EMU_ShowLastError();
    return false;
  }
  const bool result = length != 0 || remaining != 0;
  if (remaining == 0) return result;
  // 2.
  const std::uint32_t deadline = t0 + kStreamSliceMs;
  if (C().warpBlocks == 0) {
    // 3. By message, one at a time (the second channel completes each
    // message before the next goes out).
    while (remaining != 0 && !OS_TimeoutReached(deadline))
      if (!ReadStreamOnce(&remaining, &length)) break;
  } else {
    // 4. In WARP passes.
    ReadWarpPasses(remaining, deadline);
  }
  return result;
}

int ANA_StartWarp(int blocks) {
  RequestWarp(blocks);
  return 1;
}

void ANA_WarpBlockReceived(const std::uint8_t* packet, std::size_t length) {
  // The end of the stream: the waiting loop sees the failed poll.
  if (!packet) return;
  // A packet that does not fit the buffers (a block index beyond them, more
  // than a buffer's 12288 bytes, no index word) is dropped; the blocks still
  // pending are asked for again.
  if (length < 4) {
    g_warp.receiveError = true;
    LINK_StartStream(nullptr);
    return;
  }
  const std::uint32_t w = LoadU32LE(packet);
  const std::uint32_t k = w & 0xFFFF;
  const std::size_t n = length - 4;
  if (k >= static_cast<std::uint32_t>(kOq2WarpBuffers) || length > kOq2WarpBufferSize) {
    g_warp.receiveError = true;
    LINK_StartStream(nullptr);
    return;
  }
  WarpBlocks& b = g_warp.blocks;
  if (w & kWarpLastBlock) b.LastIs(k);
  b.Store(k, packet + 4, n);
  if (b.expected == 0) LINK_StartStream(nullptr);
}

void ANA_StreamSink(const std::uint8_t* data, std::size_t length) {
  if (A().mode == 3)
    WritePipe(data, length);
  else if (A().mode == 4)
    StreamHook(data, length);
}

void ANA_PipeIdle() {
  if (Recording()) ANA_ReadStream();
  if (A().mode != 3) {
    ClosePipe();
    RemoveIdle(&PipeIdleSlot);
  }
}

void ANA_StreamIdle() {
  if (Recording() && StreamHookStops()) ANA_Off();
  if (Recording() || C().streamPending) {
    C().streamPending = ANA_ReadStream();
    if (!C().streamPending && !Recording()) StreamEnded();
  }
  if (A().mode != 4) RemoveIdle(&StreamIdleSlot);
}

const char* ANA_PipePath() {
  static std::string path;
  const std::string dir = FIFO_RuntimeDir();
  path = dir.empty() ? std::string() : dir + "/oq2streamtest";
  return path.c_str();
}
