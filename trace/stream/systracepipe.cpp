// PIPE mode: the stream contexts, the exchange with the module (message
// 108) with its credit, WARP bursts with block retry, pipelined requests,
// the idle pump, OUT, the writes of remote clients and PipeRePlay.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/mem.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/sys.h"
#include "drivers/link.h"
#include "drivers/linkwarp.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "trace/stream/systracepipe.h"
#include "trace/stream/systracepipeint.h"
#include "window/winhost.h"

using namespace systrace_pipe;

namespace {

constexpr std::uint32_t kPumpWaitMs = 1000;
constexpr std::uint32_t kReplaySliceMs = 100;
constexpr std::uint32_t kReplayBlock = 0x3000;
constexpr std::uint32_t kReadBlockMax = 0x3100;
constexpr std::uint32_t kWarpRoomMin = 0x4000;
constexpr std::uint32_t kPipelineRoomAbove = 0x8FFF;
constexpr std::uint32_t kRoomFull = 0x4000;  // room / 4 of at least this asks for data
constexpr std::uint32_t kReplayChunk = 4096;
constexpr std::uint32_t kReplayTimeWordEvery = 1024;

PipeContexts g_contexts;

struct Warp {
  WarpBlocks blocks{kWarpBlocksMax, kWarpBlockSize};
  bool more = false;
  std::uint32_t unexpected = 0;
};
Warp g_warp;

struct Replay {
  BufferedFile* file = nullptr;
  std::uint16_t format = 0;
  std::uint16_t extra = 0;
  std::uint32_t timeCounter = 0;
};
Replay g_replay;

StreamContext* Receive() { return g_contexts.receive.get(); }
StreamContext* Send() { return g_contexts.send.get(); }

std::uint32_t ReplyPayload(const EmuMessage* m) {
  return std::min<std::uint32_t>(m->ReplyLength(), static_cast<std::uint32_t>(kEmuSlotPayload));
}

void Feed(const std::uint8_t* data, std::size_t length) {
  if (StreamContext* r = Receive(); r && length) SYSTRACE_FeedWords(*r, data, length);
}

void FlushOutputs() {
  if (StreamContext* r = Receive()) SYSTRACE_Flush(*r);
}

std::uint32_t RoomNow() { return Receive() ? SYSTRACE_Room(*Receive()) : 0x7FFFFFFF; }

// The stream bytes of an exchange reply: waiting bytes, and the included
// bytes fed to the word decoder.  A reply whose count of included bytes
// passes what it holds keeps none of them.
std::uint32_t TakeExchangeReply(EmuMessage* m, std::uint32_t* included) {
  const std::uint32_t payload = ReplyPayload(m);
  if (payload < kExchangeData) {
    *included = 0;
    return 0;
  }
  const std::uint8_t* p = m->Payload();
  const std::uint32_t waiting = LoadU32LE(p + kExchangeWaiting);
  std::uint32_t n = LoadU32LE(p + kExchangeIncluded);
  if (n > payload - kExchangeData) n = 0;
  *included = n;
  Feed(p + kExchangeData, n);
  return waiting;
}

void NoteWaiting(std::uint32_t waiting, std::uint32_t included) {
  SetPending(static_cast<std::int32_t>((waiting / 4) << WordShift()));
  SetDataFlowing(included > 0 || waiting > 0);
}

// ---- WARP ----------------------------------------------------------------------------------

int WarpMessage(std::uint8_t sub, std::uint32_t word) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kExchangeCode);
  m->SetSub(sub);
  m->SetWord(kEmuParam1, word);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuParam2), kEmuHeaderSize), 16);
  if (status != 1) EMU_ShowLastError();
  return status;
}

// WARP bursts while the module has more; false when the fetch ended with
// no more data.
bool FetchByWarp(std::uint32_t deadline) {
  g_warp.more = true;
  std::uint32_t room = RoomNow();
  WarpBlocks& b = g_warp.blocks;
  while (!OS_TimeoutReached(deadline) && g_warp.more && room >= kWarpRoomMin) {
    // 1.
    const int g = std::min<int>(WarpBlockCount(), static_cast<int>(room / kWarpBlockSize));
    if (g < 1) break;
    b.Begin(g);
    // 2.
    if (WarpMessage(kExchangeWarp, static_cast<std::uint32_t>(g)) != 1) return true;
    LINK_StartStream(&SYSTRACE_WarpPacket);
    // 4.
    std::uint32_t k = 0;
    for (;;) {
      if (b.Has(k)) {
        if (b.Length(k) > 0) Feed(b.Data(k), b.Length(k));
        ++k;
        continue;
      }
      if (b.expected == 0) break;
      if (OS_TimeoutReached(deadline)) {
        LINK_StartStream(nullptr);
        return true;
      }
      if (LINK_PollStream() >= 0) continue;
      if (b.Has(k)) continue;
      // A transfer error: fewer blocks from now on, the missing ones again.
      std::int32_t& warp = WarpBlockCount();
      warp = WARP_ReducedBlocks(warp);
      WarpMessage(kExchangeWarpRepeat, b.expected);
      LINK_StartStream(&SYSTRACE_WarpPacket);
      DIAG_Printf("kestowrand: WARP block receive error! retrying with max warp blocks = %d", warp);
    }
    LINK_StartStream(nullptr);
    // 5.
    room = RoomNow();
  }
  return g_warp.more;
}

// ---- Pipelined requests --------------------------------------------------------------------------

EmuMessage* SendRequest() {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kExchangeCode);
  m->SetSub(kExchangeSub);
  m->SetWord(kEmuParam0, 0);
  const bool diagAsk = DiagMode() && Receive() && Receive()->ChannelsInUse() > 0;
  m->SetWord(kEmuParam1, diagAsk ? kExchangeAskDiag : kExchangeAsk);
  EMU_SendMessageFlagged(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuParam2 + 4), kEmuMessageSize), 16);
  return m;
}

// Waits for a request and feeds its bytes; the bytes still waiting, or
// -1 when it failed.
std::int64_t FinishRequest(EmuMessage* m) {
  const int status = EMU_WaitMessage(m);
  std::int64_t waiting = -1;
  if (status == 1) {
    std::uint32_t included = 0;
    waiting = TakeExchangeReply(m, &included);
    NoteWaiting(static_cast<std::uint32_t>(waiting), included);
  }
  EMU_CompleteMessage(m);
  return waiting;
}

// Requests while the module has more; false when the last answer reported
// nothing waiting.
bool FetchByRequests(std::uint32_t deadline) {
  EmuMessage* outstanding = nullptr;
  bool more = true;
  std::uint32_t room = RoomNow();
  const bool overlap = EMU_QueueSlotCount() >= 2;
  while (!OS_TimeoutReached(deadline) && more && room > kPipelineRoomAbove) {
    if (!outstanding) {
      outstanding = SendRequest();
      if (!overlap) {
        const std::int64_t w = FinishRequest(outstanding);
        outstanding = nullptr;
        more = w > 0;
        room = RoomNow();
        continue;
      }
    }
    // 1.
    EmuMessage* answered = outstanding;
    const int status = EMU_WaitMessage(answered);
    const std::uint32_t waiting =
        status == 1 && ReplyPayload(answered) >= kExchangeData ? answered->Word(kEmuPayload + kExchangeWaiting) : 0;
    more = status == 1 && waiting > 0;
    // 2. The next request goes out before this one is decoded.
    outstanding = more && !OS_TimeoutReached(deadline) ? SendRequest() : nullptr;
    // 3.
    if (status == 1) {
      std::uint32_t included = 0;
      TakeExchangeReply(answered, &included);
      NoteWaiting(waiting, included);
    }
    EMU_CompleteMessage(answered);
    room = RoomNow();
  }
  if (outstanding) more = FinishRequest(outstanding) > 0;
  return more;
}

// ---- The send side -----------------------------------------------------------------------------

BlockRing* SendRing() { return Send() ? &Send()->slots[0].ring : nullptr; }

std::uint32_t SendRingFree() {
  const BlockRing* ring = SendRing();
  if (!ring) return 0;
  std::int64_t free = static_cast<std::int64_t>(ring->read) - ring->write;
  if (ring->write >= ring->read) free += ring->size;
  free -= kRingSpare;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(free, 0, kReadBlockMax));
}

void ReadInputs() {
  StreamContext* s = Send();
  const std::uint32_t free = SendRingFree();
  if (!s || free == 0 || (!s->readFile && s->pipeRead < 0)) return;
  std::vector<std::uint8_t> data(free);
  long n = 0;
  if (s->readFile) {
    n = FILE_Read(s->readFile, data.data(), static_cast<long>(free));
    if (n < 0) {
      WIN_Warning(FILE_LastErrorKey());
      if (FILE_Close(s->readFile) < 0) WIN_Warning(FILE_LastErrorKey());
      s->readFile = nullptr;
      return;
    }
  } else {
    n = FILE_HostRead(s->pipeRead, data.data(), static_cast<long>(free));
    if (n < 0) {
      WIN_Warning(FILE_LastErrorKey());
      if (FILE_HostClose(s->pipeRead) < 0) WIN_Warning(FILE_LastErrorKey());
      s->pipeRead = -1;
      return;
    }
  }
  if (n > 0) SYSTRACE_RingWrite(s->slots[0].ring, data.data(), static_cast<std::uint32_t>(n));
}

// ---- Replay --------------------------------------------------------------------------------------

void ReplayBytes(const std::uint8_t* data, std::size_t length) {
  // Each byte v at offset k of a 4096-byte chunk is a data word of two
  // samples with the offset as fine time; a time word follows every 1024
  // data words and the last.
  std::vector<std::uint8_t> words;
  words.reserve((length + length / kReplayTimeWordEvery + 1) * 4);
  std::size_t inGroup = 0;
  const auto add = [&](std::uint32_t w) {
    std::uint8_t b[4];
    StoreU32LE(b, w);
    words.insert(words.end(), b, b + 4);
  };
  const auto timeWord = [&] {
    add(g_replay.timeCounter | 0x80000000u);
    g_replay.timeCounter = (g_replay.timeCounter + 1) & 0x3FFFFFFF;
    inGroup = 0;
  };
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t k = static_cast<std::uint32_t>(i % kReplayChunk);
    add(static_cast<std::uint32_t>(data[i]) + 0x10000u + (k << 18));
    if (++inGroup == kReplayTimeWordEvery) timeWord();
  }
  if (inGroup) timeWord();
  Feed(words.data(), words.size());
}

void ReplayPass() {
  if (!g_replay.file) return;
  if (!Receive()) {
    SYSTRACE_CloseReplay();
    return;
  }
  const std::uint32_t deadline = OS_GetTimeMs() + kReplaySliceMs;
  std::vector<std::uint8_t> block(kReplayBlock);
  bool ended = false;
  for (;;) {
    const long n = FILE_Read(g_replay.file, block.data(), static_cast<long>(block.size()));
    const std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (g_replay.format == PipeSaveFile::kTraceWords) {
      if (got % 4 != 0) {
        SYSTRACE_CloseReplay();
        return;
      }
      Feed(block.data(), got);
    } else {
      ReplayBytes(block.data(), got);
    }
    if (got < kReplayBlock) {
      ended = true;
      break;
    }
    if (OS_TimeoutReached(deadline)) break;
  }
  FlushOutputs();
  if (ended) SYSTRACE_CloseReplay();
}

}  // namespace

// ---- Contexts ---------------------------------------------------------------------------------------

PipeContexts& SYSTRACE_PipeContexts() { return g_contexts; }

std::unique_ptr<StreamContext> SYSTRACE_NewStreamContext(std::uint32_t ringSize) {
  std::unique_ptr<StreamContext> c;
  try {
    c = std::make_unique<StreamContext>();
    c->ringSize = ringSize;
    for (ChannelSlot& s : c->slots) s.ring.Reset(ringSize);
    c->rawWords.reserve(kRawWordLimit);
  } catch (const std::bad_alloc&) {
    c.reset();
    MEM_ReportOutOfMemory();
    return nullptr;
  }
  c->decodeMode = DecodeMode();
  c->decoder = SYSTRACE_DecoderOf(c->decodeMode);
  SYSTRACE_ClearChannels(*c);
  return c;
}

void SYSTRACE_FreeStreamContext(std::unique_ptr<StreamContext> context) {
  if (!context) return;
  for (ChannelSlot& s : context->slots) {
    if (!s.inUse) continue;
    s.inUse = false;
    if (s.request >= 0)
      HOST_SendRemoteReply(s.request, static_cast<std::uint16_t>(s.tag | 1), nullptr, 0);
    s.request = s.tag = -1;
  }
}

// ---- Exchange ---------------------------------------------------------------------------------------

std::uint32_t SYSTRACE_Room(const StreamContext& context) {
  const int n = context.ChannelsInUse();
  std::uint32_t room = context.slots[0].ring.size;
  for (int i = 0; i < n; ++i) room = std::min(room, context.slots[static_cast<std::size_t>(i)].ring.Free());
  return room > kRingSpare ? room - kRingSpare : 0;
}

std::uint32_t SYSTRACE_BytesToAsk() {
  StreamContext* r = Receive();
  if (!r || r->ChannelsInUse() == 0) return kExchangeAsk;
  const std::uint32_t room = SYSTRACE_Room(*r);
  if (DiagMode()) return std::min(room, kExchangeAskDiag);
  return room / 4 >= kRoomFull ? kExchangeAsk : 0;
}

void SYSTRACE_Exchange(StreamContext* context, std::uint32_t waitMs) {
  // The built-in simulator has no module to exchange with: what is to be
  // sent stays, and only the parked requests are served.
  if (EMU_ModeFlags() & kEmuModeSimulator) {
    if (StreamContext* r = Receive()) SYSTRACE_ServeParkedRequests(*r);
    return;
  }
  // 1.
  const std::uint32_t deadline = OS_GetTimeMs() + waitMs;
  // 2.
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kExchangeCode);
  m->SetSub(kExchangeSub);
  std::uint32_t sent = 0;
  bool heldBack = false;
  if (BlockRing* ring = SendRing(); ring && !ring->Empty()) {
    const int n = SYSTRACE_RingRead(*ring, nullptr, 0);
    const std::uint32_t block = static_cast<std::uint32_t>(n);
    if (block < Send()->sendCredit && block <= kEmuSlotPayload) {
      SYSTRACE_RingRead(*ring, m->Payload(), block);
      sent = block;
      Send()->sendCredit -= block;
    } else {
      heldBack = true;
    }
  }
  m->SetWord(kEmuParam0, sent);
  m->SetWord(kEmuParam1, SYSTRACE_BytesToAsk());
  StoreU16LE(m->bytes + kExchangeWaitField, static_cast<std::uint16_t>(context && !heldBack ? waitMs : 0));
  // 3.
  const int status = EMU_ExecuteMessage(
      m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize + sent), kEmuMessageSize), 16);
  if (status != 1) {
    EMU_ShowLastError();
    return;
  }
  // 4.
  const std::uint32_t payload = ReplyPayload(m);
  if (payload >= kExchangeCredit + 4 && Send()) Send()->sendCredit = m->Word(kEmuPayload + kExchangeCredit);
  std::uint32_t included = 0;
  // 5.
  const std::uint32_t waiting = TakeExchangeReply(m, &included);
  NoteWaiting(waiting, included);
  if (waiting == 0) FlushOutputs();
  // 6.
  if (waiting > 0) {
    const bool more = WarpBlockCount() > 0 ? FetchByWarp(deadline) : FetchByRequests(deadline);
    if (!more) FlushOutputs();
  }
  // 7.
  if (StreamContext* r = Receive()) SYSTRACE_ServeParkedRequests(*r);
}

void SYSTRACE_WarpPacket(const std::uint8_t* packet, std::size_t length) {
  if (!packet || length < 4) return;
  WarpBlocks& b = g_warp.blocks;
  const std::uint32_t word = LoadU32LE(packet);
  const std::uint32_t block = word & 0xF;
  if (!b.Expects(block) || length - 4 > kWarpBlockSize) {
    // No block of this number is expected (or it is longer than a block):
    // it would overwrite a block that arrived already.
    ++g_warp.unexpected;
    DIAG_Printf("kestowrand: WARP packet for block %u dropped", static_cast<unsigned>(block));
    return;
  }
  if (word & kWarpLastBlock) {
    b.LastIs(block);
    g_warp.more = false;
  }
  b.Store(block, packet + 4, length - 4);
  if (b.expected == 0) LINK_StartStream(nullptr);
}

std::uint32_t SYSTRACE_UnexpectedWarpPackets() { return g_warp.unexpected; }

// ---- Idle pump ----------------------------------------------------------------------------------------

int SYSTRACE_IdlePump(int) {
  // 1.
  if (!Send()) {
    const int slot = SYS_FindIdle(&SYSTRACE_IdlePump);
    if (slot >= 0) SYS_RemoveIdle(slot);
    return 0;
  }
  // 2.
  ReadInputs();
  // 3.
  if (!SendRing()->Empty() || DataFlowing() || Recording()) SYSTRACE_Exchange(nullptr, kPumpWaitMs);
  // 4.
  ReplayPass();
  return 0;
}

void SYSTRACE_RegisterIdlePump() {
  if (SYS_FindIdle(&SYSTRACE_IdlePump) < 0) SYS_AddIdle(&SYSTRACE_IdlePump);
}

int SYSTRACE_RemoteWrite(const std::uint8_t* data, std::uint32_t length, bool noWait) {
  StreamContext* s = Send();
  if (!s || s->readFile || s->pipeRead >= 0) return -1;
  if (SYSTRACE_RingWrite(s->slots[0].ring, data, length) == 0) {
    SYSTRACE_Exchange(s, 0);
    return static_cast<int>(length);
  }
  if (noWait) return 0;
  SYSTRACE_Exchange(s, 0);
  return SYSTRACE_RingWrite(s->slots[0].ring, data, length) == 0 ? static_cast<int>(length) : 0;
}

int SYSTRACE_Out(std::uintptr_t) {
  const int length = CBF_ParseDataValueList(0, nullptr);
  CBF_EndOfArgs();
  StreamContext* s = Send();
  if (!s) return 1;
  if (SYSTRACE_RingWrite(s->slots[0].ring, CBF_DataValueList().data, static_cast<std::uint32_t>(length)) != 0)
    WIN_Error("#emu_fdxoverflow");
  SYSTRACE_Exchange(s, kPumpWaitMs);
  return 1;
}

// ---- PipeRePlay --------------------------------------------------------------------------------------

void SYSTRACE_CloseReplay() {
  if (g_replay.file) FILE_Close(g_replay.file);
  g_replay = Replay{};
}

bool SYSTRACE_Replaying() { return g_replay.file != nullptr; }

int SYSTRACE_PipeReplay(std::uintptr_t) {
  char path[kPathBuffer] = {};
  const int named = CBF_FileArg(path, kCbfFileOptional);
  CBF_EndOfArgs();
  if (!PipeMode()) WIN_Error("!!PIPE mode has to be enabled for PipeRePlay");
  SYSTRACE_CloseReplay();
  if (!named || !path[0]) return 1;
  BufferedFile* f = FILE_Open(path, kFileRead);
  if (!f) WIN_Error(FILE_LastErrorKey());
  std::uint8_t head[PipeSaveFile::kHeadSize] = {};
  const long n = FILE_Read(f, head, static_cast<long>(sizeof head));
  if (n < static_cast<long>(sizeof head) || !SYSTRACE_IsPipeSaveHead(head, sizeof head)) {
    FILE_Close(f);
    WIN_Error("#ana_invmagic");
  }
  g_replay.file = f;
  g_replay.format = LoadU16LE(head + PipeSaveFile::kFormat);
  g_replay.extra = LoadU16LE(head + PipeSaveFile::kFormatExtra);
  g_replay.timeCounter = 0;
  return 1;
}
