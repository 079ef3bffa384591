#include "window/wininput.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/ui.h"
#include "core/winstatus.h"
#include "core/host/os.h"
#include "window/scr.h"

namespace {

struct InputState {
  std::array<std::uint16_t, kInputQueueWords> q{};
  int fill = kInputFirstPending;
  bool breakFlag = false;
  bool inputArrived = false;
  InputLogSink log = nullptr;
  InputState() { q[0] = q[1] = kInputIdle; }
};
InputState g_in;

void InputReset() { g_in = InputState{}; }
KvnResetRegistration g_inputReset(InputReset);

std::uint16_t Word(int position) {
  return position >= 0 && position < kInputQueueWords ? g_in.q[static_cast<std::size_t>(position)] : 0;
}

// An argument word of an event: nothing is read past the fill index.
std::uint16_t ArgWord(int position) {
  return position >= kInputFirstPending && position >= g_in.fill ? 0 : Word(position);
}

bool IsWindowEvent(std::uint16_t w) { return w >= kInputEventFirst && w <= kInputEventLast; }

// The data of a reply record: its byte count, clamped to what the record holds.
std::size_t ReplyBytes(DrvRecord reply) {
  if (reply.size() < 2) return 0;
  return std::min<std::size_t>(LoadU16LE(reply.data()), reply.size() - 2);
}

// Appends one batch of words given as little-endian bytes (Algorithms of the
// queue: a batch that does not fit becomes the single overflow word).
void AppendBatch(const std::uint8_t* data, std::size_t bytes, bool noteRemote) {
  int n = static_cast<int>(bytes / 2);
  if (n == 0) return;
  if (LoadU16LE(data) == kInputBreak) g_in.breakFlag = true;
  int a = g_in.fill;
  if (a >= kInputFillLimit) return;  // full since the last overflow: nothing is stored
  if (a + n < kInputFillLimit) {
    for (int i = 0; i < n; ++i) {
      g_in.q[static_cast<std::size_t>(a + i)] = LoadU16LE(data + 2 * i);
    }
    g_in.q[static_cast<std::size_t>(a + n)] = 0;
    // The batch counts as pending while its first word is looked at.
    g_in.fill = a + n;
    if (WIN_HandleWindowEvent(a)) {
      g_in.q[static_cast<std::size_t>(a)] = kInputHandled;
      g_in.fill = a + 1;
    } else {
      g_in.fill = a + n;
      if (noteRemote && SYS_IsRemoteWord(g_in.q[static_cast<std::size_t>(a)])) SYS_NoteRemoteRequest(a);
    }
  } else {
    g_in.q[static_cast<std::size_t>(a)] = kInputOverflow;
    g_in.fill = a + 1;
  }
  g_in.q[static_cast<std::size_t>(g_in.fill)] = 0;
}

void WriteLogLine(std::uint16_t word) {
  if (!g_in.log || word == kInputIdle) return;
  char line[96];
  std::snprintf(line, sizeof line, "time: %d %04x %04x %04x %04x %04x %04x %04x %04x",
                static_cast<int>(OS_GetTimeMs()), word, Word(2), Word(3), Word(4), Word(5), Word(6),
                Word(7), Word(8));
  g_in.log(line);
}

}  // namespace

// ---- Filling the queue ----------------------------------------------------------

int SCR_QueueEvents(DrvRecord reply) {
  SCR_ReplyHandled();
  std::size_t n = ReplyBytes(reply);
  if (n == 0) return 0;
  g_in.inputArrived = true;
  AppendBatch(reply.data() + 2, n, true);
  return 0;
}

int SCR_QueueHostReply(DrvRecord reply) {
  SCR_ReplyHandled();
  std::size_t n = ReplyBytes(reply);
  if (n <= 4) return 0;
  g_in.inputArrived = true;
  AppendBatch(reply.data() + 2 + 4, n - 4, true);
  return 0;
}

int SCR_DeliverPostedInput(DrvRecord reply) {
  std::size_t n = ReplyBytes(reply);
  bool appended = n >= 2;
  if (appended) AppendBatch(reply.data() + 2, n, false);
  if (SCR_IsBusy()) return 0;
  if (SCR_PendingCount() == 0) SYS_ServeRemoteFirst();
  std::uint16_t first = SYS_PendingInputWords() > 0 ? Word(kInputFirstPending) : 0;
  bool event = (first >= kInputEventFirst && first <= kInputEventLast &&
                SYS_EventWords(kInputFirstPending) > 0) ||
               first == kInputIdle || first == kInputHandled;
  if (event) {
    SYS_NextInputWord();
    SYS_SetUpdateDeadline();
    WIN_DispatchUiEvent();
    SYS_UpdateWindows(0);
  } else if (!appended && SCR_PendingCount() == 0) {
    SYS_UpdateWindows(0);
  }
  return 0;
}

// ---- Taking from the queue -------------------------------------------------------

std::uint16_t SYS_NextInputWord() {
  if (g_in.fill == kInputFirstPending) {
    g_in.q[2] = kInputIdle;
    g_in.fill = 3;
    g_in.q[3] = 0;
  }
  if (g_in.q[1] == kInputIdle) g_in.q[1] = g_in.q[0];
  g_in.q[0] = g_in.q[1];
  g_in.q[1] = g_in.q[2];
  WIN_ConsumeInput(1);
  if (IsWindowEvent(g_in.q[1]) && SYS_EventWords(1) - 1 > SYS_PendingInputWords()) {
    // Its declared size runs past the words pending: the event is dropped
    // whole and read as an event handled already.
    WIN_ConsumeInput(SYS_PendingInputWords());
    g_in.q[1] = kInputHandled;
  }
  WriteLogLine(g_in.q[1]);
  return g_in.q[1];
}

void WIN_ConsumeInput(int count) {
  if (count <= 0) return;
  int pending = g_in.fill - kInputFirstPending;
  if (count >= pending) {
    g_in.fill = kInputFirstPending;
    g_in.q[kInputFirstPending] = 0;
    return;
  }
  auto first = g_in.q.begin() + kInputFirstPending;
  std::copy(first + count, g_in.q.begin() + g_in.fill, first);
  g_in.fill -= count;
  g_in.q[static_cast<std::size_t>(g_in.fill)] = 0;
}

int SYS_EventWords(int position) {
  std::uint16_t w = Word(position);
  auto arg = [&](int i) { return static_cast<int>(ArgWord(position + i)); };
  if (SYS_IsRemoteWord(w)) return 1 + ((w & 0xFF) + 1) / 2;
  switch (w) {
    // Events handled on arrival have their sizes too, so that a batch
    // behind them is not misread.
    case 0x6200: return 4;
    case 0x6201: return 6;
    case 0x6207: return 4;
    case 0x620D: return (arg(4) + 1) / 2 + 5;
    case 0x6202: return (arg(1) + 1) / 2 + 4;
    case 0x6203: return 2;
    case 0x6204: return 4;
    case 0x6205: return 4;
    case 0x6206: return 4;
    case 0x6208: return 3;
    case 0x620A: return 3;
    case 0x620B: return 5;
    case 0x620C: return ((arg(1) & 0xFF) + 1) / 2 + 3;
    case 0x620E: return (arg(2) + 1) / 2 + 3;
    case 0x620F: return 2;
    case 0x6210: return arg(1) * 8 + 2;
    case 0x6211: return (arg(2) + 1) / 2 + 5;
    case 0x6212: return 5;
    case 0x6213: return ((arg(3) & 0xFF) + (arg(3) >> 8) + 1) / 2 + 4;
    case 0x6214: return 1;
    case 0x6215: return 1;
    case 0x6217: return 1;
    case 0x6218: return (arg(4) + 1) / 2 + 5;
    case 0x621A: return 6;
    case 0x621B: return 1;
    case 0x621C: return 2;
    case 0x621D: return 3;
    case 0x621E: return 1;
    case 0x6221: return 4;
    case 0x6222: return (arg(1) + 1) / 2 + 2;
    case 0x6223: return 2;
    default: break;
  }
  std::uint16_t dispatched = g_in.q[1];
  return dispatched >= 0x4100 && dispatched <= 0x410F ? 1 : 0;
}

std::size_t SYS_CopyEventText(char* buffer, std::size_t capacity, int position, std::size_t length) {
  if (capacity == 0) return 0;
  std::size_t n = 0;
  int end = std::min(g_in.fill, kInputQueueWords);
  while (n < length && n + 1 < capacity) {
    int at = position + static_cast<int>(n / 2);
    if (at < 0 || at >= end) break;
    std::uint16_t w = g_in.q[static_cast<std::size_t>(at)];
    buffer[n] = static_cast<char>(n % 2 == 0 ? (w & 0xFF) : (w >> 8));
    ++n;
  }
  buffer[n] = '\0';
  return n;
}

int SYS_ConsumeAndPeek(int count, std::uint16_t low, std::uint16_t high) {
  WIN_ConsumeInput(count);
  if (SYS_InputQueueEmpty()) return 0;
  std::uint16_t w = g_in.q[kInputFirstPending];
  if (w < low || w > high) return 0;
  SYS_NextInputWord();
  return 1;
}

void SCR_DropCommandLineEvents() {
  while (!SYS_InputQueueEmpty() && g_in.q[kInputFirstPending] == kInputCommandLine) {
    WIN_ConsumeInput(std::max(1, SYS_EventWords(kInputFirstPending)));
  }
}

void SCR_PruneQueue() {
  std::vector<std::uint16_t> kept;
  bool resync = false;
  int pos = kInputFirstPending;
  while (pos < g_in.fill) {
    std::uint16_t w = g_in.q[static_cast<std::size_t>(pos)];
    if (SYS_IsRemoteWord(w)) {
      kept.insert(kept.end(), g_in.q.begin() + pos, g_in.q.begin() + g_in.fill);
      break;
    }
    int size = std::min(std::max(1, SYS_EventWords(pos)), g_in.fill - pos);
    if (w == kInputCommandLine) {
      kept.insert(kept.end(), g_in.q.begin() + pos, g_in.q.begin() + pos + size);
    } else if (w == kInputResync) {
      resync = true;
    }
    pos += size;
  }
  std::copy(kept.begin(), kept.end(), g_in.q.begin() + kInputFirstPending);
  g_in.fill = kInputFirstPending + static_cast<int>(kept.size());
  g_in.q[static_cast<std::size_t>(g_in.fill)] = 0;
  if (resync) WIN_InvalidateAll();
}

// ---- Queue state -------------------------------------------------------------------

void SYS_InitInputQueue() {
  g_in.q.fill(0);
  g_in.q[0] = g_in.q[1] = kInputIdle;
  g_in.fill = kInputFirstPending;
}

std::uint16_t SYS_InputWord(int position) { return Word(position); }
std::uint16_t SYS_CurrentInputWord() { return g_in.q[1]; }
std::uint16_t SYS_PreviousInputWord() { return g_in.q[0]; }
int SYS_InputFill() { return g_in.fill; }
int SYS_PendingInputWords() { return g_in.fill - kInputFirstPending; }
bool SYS_InputQueueEmpty() { return g_in.fill == kInputFirstPending; }

void SYS_RotateInputQueue(int position) {
  if (position <= kInputFirstPending || position >= g_in.fill) return;
  std::rotate(g_in.q.begin() + kInputFirstPending, g_in.q.begin() + position,
              g_in.q.begin() + g_in.fill);
}

bool WIN_BreakFlag() { return g_in.breakFlag; }
void WIN_SetBreakFlag(bool on) { g_in.breakFlag = on; }
bool SCR_InputArrived() { return g_in.inputArrived; }
void SCR_SetInputArrived(bool on) { g_in.inputArrived = on; }
void SYS_SetInputLog(InputLogSink sink) { g_in.log = sink; }
