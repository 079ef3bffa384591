// The message queue to the debug hardware: message buffers, the choice of
// the executing back-end, execution with the classification of the status
// byte, waiting for answers and asynchronous completion by callbacks.
#include "emu/emumsg.h"
#include "emu/emuhooks.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/area.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "core/host/os.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emuvm.h"
#include "emu/map.h"

namespace {

constexpr std::uint32_t kWaitTimeoutMs = 40000;
// A diagnostic block with a larger count is dropped as a whole and not shortened.
constexpr std::size_t kDiagCountMax = 4096;
constexpr std::size_t kDebugTextMax = 1016;

// The buffer addresses of the six slots in the second controller's memory.
constexpr std::uint32_t kControllerBuffers[kEmuQueueSlots] = {0x4100,  0x7DA0,  0xBA40,
                                                              0x14000, 0x17CA0, 0x1B940};

// A null fn marks a slot without a callback. RunSlotCallback calls fn untested, so its callers
// check it first.
struct SlotCallback {
  EmuCompletionFn fn = nullptr;
  void* user = nullptr;
};

// Messages are handed out as pointers into the slot vectors. Reassigning a vector, or resetting
// this state, makes all pointers taken from it invalid.
struct MsgState {
  std::vector<EmuQueueSlot> slots;
  // The slot that the next message takes. It moves on when a message is sent, not when one is
  // taken.
  int index = 0;
  std::uint32_t sent = 0;
  // The completion callbacks of the slots.  They are host pointers, so they
  // are kept here instead of in the slot's host-only words (which go out as
  // zero).
  std::array<SlotCallback, kEmuQueueSlots> callbacks{};
  bool async = false;
  // A separate ring without callbacks. SlotOf does not search it, so asynchronous completion of
  // such a message waits at once.
  std::vector<EmuQueueSlot> auxSlots;
  int auxIndex = 0;
  std::uint32_t payloadLimit = kEmuDefaultPayloadLimit;
  bool timeoutEnabled = true;
  std::uint32_t modeFlags = 0;
  EmuMessageExecutor executor = &VM_ExecuteMessage;
  bool terminalPolling = false;
  bool monitorLink = false;
  bool dualPort = false;
  std::uint8_t moduleByte = 255;
  std::uint32_t sequenceHostOnly = 0;
  // Recognised by its address alone, so it must be used in place and not through a copy.
  EmuMessage dummy{};
};
MsgState g_msg;

// The back-ends that other folders plug in.  These registrations are the
// program's wiring, not state: a reset of all modules keeps them.
struct BackEndTable {
  // Indexed by the enum value. A null entry means that no back-end has been registered.
  std::array<EmuMessageExecutor, static_cast<std::size_t>(EmuBackEnd::Count)> executors{};
};
BackEndTable g_backEnds;

// Besides dropping the queue, this sets the mode flags to 0 and the executor to the memory image.
// The registered back-ends come into use again with the next EMU_SelectMessageEntry.
void MsgReset() { g_msg = MsgState{}; }
KvnResetRegistration g_msgReset(MsgReset);

EmuMessageExecutor BackEnd(EmuBackEnd which) {
  return g_backEnds.executors[static_cast<std::size_t>(which)];
}

EmuMessageExecutor BackEndOrImage(EmuBackEnd which) {
  EmuMessageExecutor e = BackEnd(which);
  return e ? e : &VM_ExecuteMessage;
}

// Without an earlier allocation the queue gets a single slot, so code behind this call may divide
// by the slot count.
void EnsureQueue() {
  if (g_msg.slots.empty()) EMU_AllocateQueue(false);
}

// The search is by address. The dummy message and auxiliary messages give -1.
int SlotOf(const EmuMessage* message) {
  for (std::size_t i = 0; i < g_msg.slots.size(); ++i)
    if (&g_msg.slots[i].message == message) return static_cast<int>(i);
  return -1;
}

bool InFlight(const EmuMessage& m) { return (m.QueueByte() & kEmuQueueInFlight) != 0; }

// Shows the key of the pending error with a beep.
void ShowPendingKey() {
  WIN_SetSearchItem(EMU_PendingArgument());
  WIN_ShowError(EMU_PendingKey());
}

// A fatal status: the key is shown, then the target-reset handling or the
// system goes down.
void HandleFatal(int status) {
  ShowPendingKey();
  // Only these two statuses can lead to the reset handling, and only while it is armed. Every
  // other fatal status takes the system down.
  if (EMU_System().targetResetArmed && (status == 128 || status == 161)) {
    EMU_HandleTargetReset(1);
  } else {
    EMU_SystemDown();
  }
}

// A reply is outside input: its length may not exceed the reply limit of
// the request or the slot.
void ClampReply(EmuMessage& m, std::uint32_t lengthWord) {
  std::size_t room = kEmuSlotPayload;
  const std::uint32_t limit = lengthWord >> 16;
  // The upper half of the length word limits the reply including its header. A limit of
  // kEmuHeaderSize + 64 leaves room for 64 payload bytes, one not above the header size leaves
  // none, and 0 means that only the slot size counts.
  if (limit != 0) room = std::min<std::size_t>(room, limit > kEmuHeaderSize ? limit - kEmuHeaderSize : 0);
  if (m.ReplyLength() > room) m.SetReplyLength(static_cast<std::uint16_t>(room));
}

void DiagLine(const char* text) {
  std::uint32_t cells[kMessageCells];
  std::size_t n = std::min(std::strlen(text), kMessageCells);
  // Each cell holds the attribute above bit 8 and the character below. The cast to an unsigned
  // byte keeps characters above 0x7F from spilling into the attribute.
  for (std::size_t i = 0; i < n; ++i)
    cells[i] = (static_cast<std::uint32_t>(kMsgAttrNormal) << 8) | static_cast<std::uint8_t>(text[i]);
  AREA_PutLine(0, cells, n);
}

// The diagnostic block of a reply: a u16 count at payload offset 16, then
// pairs of (code, value).
void DecodeDiagnosticBlock(const EmuMessage& m) {
  const std::uint8_t* p = m.Payload() + 16;
  // The count is in bytes, not pairs: each pair below takes 2 from it.
  std::size_t count = LoadU16LE(p);
  if (count > kDiagCountMax) {
    WIN_Info("too long diagmessage");
    return;
  }
  static constexpr const char* kTexts[] = {"no 0x3f ",        "no 0x20 ",           "wrong id ",
                                           "special id ",     "wrong len ",         "wrong checksum ",
                                           "unexpected receive ", "receive timeout ", "transmit timeout ",
                                           "retries failed "};
  // The pairs stay within the payload whatever the count says.
  const std::size_t room = (kEmuSlotPayload - 18) & ~std::size_t{1};
  // The 18 bytes are the offset 16 plus the count word itself. Rounding to an even size keeps the
  // last pair whole.
  count = std::min(count, room);
  std::size_t at = 2;
  char line[128];
  while (count >= 2) {
    const std::uint8_t code = p[at];
    const std::uint8_t value = p[at + 1];
    if (code == 0) {
      int n = std::snprintf(line, sizeof line, "dump: ");
      int pairs = 0;
      // Successive pairs with code 0 are joined into one line. Sixteen pairs need 6 + 16 * 3 = 54
      // characters, which fits the 128 of the line; a seventeenth starts a new one.
      while (count >= 2 && p[at] == 0 && pairs < 16) {
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X ", p[at + 1]);
        at += 2;
        count -= 2;
        ++pairs;
      }
      WIN_Info(line);
      continue;
    }
    // Codes start at 1 and the table at 0. Code 3 with value 0x1F prints "wrong id 1F", while
    // codes 7 to 10 print their text without the value.
    if (code <= 10) {
      if (code <= 6) {
        std::snprintf(line, sizeof line, "%s%02X", kTexts[code - 1], value);
      } else {
        std::snprintf(line, sizeof line, "%s", kTexts[code - 1]);
      }
    } else {
      std::snprintf(line, sizeof line, "undefined message %02X %02X", code, value);
    }
    WIN_Info(line);
    at += 2;
    count -= 2;
  }
}

// Takes the callback of a slot and runs it once: waits for the answer first
// when none has arrived.
void RunSlotCallback(int slot) {
  EmuMessage* m = &g_msg.slots[static_cast<std::size_t>(slot)].message;
  SlotCallback& c = g_msg.callbacks[static_cast<std::size_t>(slot)];
  // The callback is copied because the slot's entry is cleared before the call. Clearing it
  // afterwards would wipe out a callback that the called function registers on the same slot.
  const SlotCallback taken = c;
  if (m->Status() == 0) {
    // Cleared before the wait as well, since the wait services the windows and code run from there
    // must not find the same callback and run it a second time.
    c = SlotCallback{};
    EMU_WaitMessage(m);
  }
  c = SlotCallback{};
  taken.fn(m, taken.user);
}

void PrepareSlot(EmuQueueSlot& slot, int index, bool clearHeader) {
  EmuMessage& m = slot.message;
  const EmuSystemSettings& s = EMU_System();
  if (clearHeader) std::memset(m.bytes + kEmuCode, 0, kEmuHeaderSize - kEmuCode);
  m.bytes[kEmuHeaderByte] = 0;
  // The whole byte is written, so the in-flight and asked marks of the slot's previous use
  // disappear here.
  m.bytes[kEmuQueueByte] = static_cast<std::uint8_t>(index | (s.debOption ? kEmuQueueDeb : 0));
  std::memset(m.bytes + kEmuStatusByte, 0, 4);
  std::memset(m.bytes + kEmuHostWords, 0, kEmuHeaderSize - kEmuHostWords);
}

}  // namespace

// ---- Registration and queue -------------------------------------------------------

void EMU_RegisterBackEnd(EmuBackEnd backEnd, EmuMessageExecutor executor) {
  if (backEnd >= EmuBackEnd::Count) return;
  g_backEnds.executors[static_cast<std::size_t>(backEnd)] = executor;
  // The selection is repeated so that a back-end registered after the mode was chosen takes
  // effect. This also replaces an executor set by EMU_UseMemoryImage or EMU_IgnoreFurtherMessages
  // and clears the monitor link flag.
  EMU_SelectMessageEntry(g_msg.modeFlags);
}

EmuMessageExecutor EMU_RegisteredBackEnd(EmuBackEnd backEnd) {
  return backEnd < EmuBackEnd::Count ? BackEnd(backEnd) : nullptr;
}

void EMU_AllocateQueue(bool secondController) {
  const int count = secondController ? kEmuQueueSlots : 1;
  // All slots are replaced, so messages still held by callers become invalid, and their callbacks
  // are dropped without being run.
  g_msg.slots.assign(static_cast<std::size_t>(count), EmuQueueSlot{});
  g_msg.callbacks = {};
  g_msg.index = 0;
  if (secondController) {
    for (int i = 0; i < count; ++i)
      StoreU32LE(g_msg.slots[static_cast<std::size_t>(i)].head + 4, kControllerBuffers[i]);
  }
}

int EMU_QueueSlotCount() {
  EnsureQueue();
  return static_cast<int>(g_msg.slots.size());
}
int EMU_QueueIndex() { return g_msg.index; }
std::uint32_t EMU_QueueSentCount() { return g_msg.sent; }
EmuQueueSlot& EMU_QueueSlot(int index) {
  EnsureQueue();
  const std::size_t n = g_msg.slots.size();
  return g_msg.slots[static_cast<std::size_t>(index) % n];
}

void EMU_AllocateAuxQueue(int slots) {
  // Zero or a negative number leaves the auxiliary queue empty, and EMU_NewAuxMessage then takes
  // its messages from the main queue.
  g_msg.auxSlots.assign(static_cast<std::size_t>(std::clamp(slots, 0, kEmuQueueSlots)), EmuQueueSlot{});
  g_msg.auxIndex = 0;
}

bool EMU_AuxQueueAllocated() { return !g_msg.auxSlots.empty(); }
int EMU_AuxQueueSlotCount() { return static_cast<int>(g_msg.auxSlots.size()); }

void EMU_AdvanceAuxQueue() {
  // The sent counter is shared with the main queue and counts even when there is no auxiliary
  // queue.
  ++g_msg.sent;
  if (!g_msg.auxSlots.empty()) g_msg.auxIndex = (g_msg.auxIndex + 1) % static_cast<int>(g_msg.auxSlots.size());
}

void EMU_ClearQueueSlots(std::uint8_t status) {
  EnsureQueue();
  g_msg.index = 0;
  // The callbacks are discarded, not run. Code 0 then makes each slot free for EMU_NewMessage,
  // whatever its in-flight mark says.
  g_msg.callbacks = {};
  for (EmuQueueSlot& slot : g_msg.slots) {
    slot.message.SetCode(0);
    slot.message.SetStatus(status);
  }
}

// This choice, like the next one, lasts only until EMU_SelectMessageEntry runs again.
void EMU_UseMemoryImage() { g_msg.executor = &VM_ExecuteMessage; }
void EMU_IgnoreFurtherMessages() { g_msg.executor = &EMU_IgnoreMessage; }

void EMU_SetAsyncCompletion(bool on) { g_msg.async = on; }
bool EMU_AsyncCompletion() { return g_msg.async; }

std::uint32_t EMU_PayloadLimit() { return g_msg.payloadLimit; }
void EMU_SetPayloadLimit(std::uint32_t limit) {
  // The lower bound of 1 lets loops that split a transfer by this limit always advance.
  g_msg.payloadLimit = std::clamp<std::uint32_t>(limit, 1, static_cast<std::uint32_t>(kEmuSlotPayload));
}

bool EMU_MessageTimeoutEnabled() { return g_msg.timeoutEnabled; }
// Only the reset of this module turns the time-out on again.
void EMU_DisableMessageTimeout() { g_msg.timeoutEnabled = false; }

// ---- Taking messages ------------------------------------------------------------------

namespace {
// Registered once by its owner at start-up; not part of the reset state.
EmuNewMessageHook g_newMessageHook = nullptr;
}  // namespace

void EMU_SetNewMessageHook(EmuNewMessageHook hook) { g_newMessageHook = hook; }

EmuMessage* EMU_NewMessage() {
  if (g_newMessageHook) g_newMessageHook();
  EnsureQueue();
  EmuSystemSettings& s = EMU_System();
  if (s.controllerBooted && s.runState < 2) EMU_Views().runTimerSequence();

  // Outside queue mode every message is slot 0, with no check that the previous one is finished. A
  // caller must complete its message before it takes another.
  if (!EMU_QueueMode()) {
    EmuMessage& m = g_msg.slots[0].message;
    m.bytes[kEmuHeaderByte] = g_msg.moduleByte;
    if (s.clearHeader) std::memset(m.bytes + kEmuCode, 0, kEmuHeaderSize - kEmuCode);
    return &m;
  }

  // The slot may still carry a callback for an earlier message, which has to run before the slot
  // is reused. The index is read again in each round because a callback can send messages itself
  // and so move it.
  for (;;) {
    const int i = g_msg.index % static_cast<int>(g_msg.slots.size());
    EmuMessage& m = g_msg.slots[static_cast<std::size_t>(i)].message;
    if (!(g_msg.callbacks[static_cast<std::size_t>(i)].fn && InFlight(m))) break;
    RunSlotCallback(i);
  }
  const int i = g_msg.index % static_cast<int>(g_msg.slots.size());
  EmuQueueSlot& slot = g_msg.slots[static_cast<std::size_t>(i)];
  // The slot is free once EMU_CompleteMessage has set its code to 0. A message in flight that
  // nobody completed, even if its callback ran, ends here as an overflow.
  if (slot.message.Code() != 0 && InFlight(slot.message)) {
    EMU_SaveCoreDump(1);
    WIN_Error("#suco_overflow");
  }
  // This must follow the overflow test, because it erases the in-flight mark that the test reads.
  PrepareSlot(slot, i, s.clearHeader);
  slot.message.bytes[kEmuBox] = s.boxWordLow;
  slot.message.bytes[kEmuCore] = s.currentCore;
  g_msg.callbacks[static_cast<std::size_t>(i)] = SlotCallback{};
  return &slot.message;
}

EmuMessage* EMU_AllocMessage() { return EMU_NewMessage(); }
EmuMessage* EMU_NewAnalyzerMessage() { return EMU_NewMessage(); }
EmuMessage* EMU_NewToolMessage() { return EMU_NewMessage(); }

EmuMessage* EMU_NewAuxMessage() {
  if (g_msg.auxSlots.empty()) return EMU_NewMessage();
  if (g_newMessageHook) g_newMessageHook();
  EmuSystemSettings& s = EMU_System();
  if (s.controllerBooted && s.runState < 2) EMU_Views().runTimerSequence();
  const int i = g_msg.auxIndex % static_cast<int>(g_msg.auxSlots.size());
  EmuQueueSlot& slot = g_msg.auxSlots[static_cast<std::size_t>(i)];
  if (slot.message.Code() != 0 && InFlight(slot.message)) {
    EMU_SaveCoreDump(1);
    WIN_Error("#suco_overflow");
  }
  // The header is left as it was, whatever the clearHeader setting says, so the sender has to fill
  // in every field it uses.
  PrepareSlot(slot, i, false);
  slot.message.bytes[kEmuBox] = 0;
  return &slot.message;
}

// ---- Execution ----------------------------------------------------------------------------

int EMU_ExecuteMessage(EmuMessage* message, std::uint32_t lengthWord, int headerLength) {
  EmuMessage& m = *message;
  const std::uint8_t code = m.Code();
  switch (code) {
    case 1: case 13: case 17: case 19: case 34: case 37: case 40: case 41: case 42:
    case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52:
      EMU_SchedulePoll(0);
      SYS_SetInputHandled(true);
      break;
    case 44: case 60: case 61: case 62:
      EMU_SchedulePoll(10);
      SYS_SetInputHandled(true);
      break;
    default:
      break;
  }

  // The old status must go first, or a wait would take it for the answer to this message.
  m.SetStatus(0);
  const bool queue = EMU_QueueMode();
  if (queue) m.bytes[kEmuHeaderByte] = static_cast<std::uint8_t>(headerLength);
  // With the system lock set, the first controller receives nothing, and the message fails with
  // 123 through the normal error path below.
  if (EMU_System().systemLock && (g_msg.modeFlags & kEmuModeFirstController)) {
    m.SetStatus(123);
  } else {
    // The executor's return value is ignored. The status byte in the message alone decides the
    // outcome.
    g_msg.executor(m, lengthWord, MAP_HeaderParameter());
  }
  // The length is limited before anybody reads the payload by it.
  ClampReply(m, lengthWord);

  const int status = m.Status();
  // Still unanswered: the caller gets 0 and collects the result later with EMU_WaitMessage or
  // EMU_CompleteMessage.
  if (status == 0) return 0;
  // A reply with status 6 or 26 may carry a diagnostic block; it is decoded
  // before the status is classified (6 and 26 never come back as "done").
  if (EMU_System().messageDiagnostics && (g_msg.modeFlags & 0x6) && (status == 6 || status == 26))
    DecodeDiagnosticBlock(m);
  if (status != 1) {
    if (!queue && (status == 23 || status == 24 || status == 25 || status == 29 || status == 30)) {
      // A monitor-based connection reports a change of the target state.
      if (status == 24) {
        EMU_ClearRegisterBlockWritten();
        EMU_ResetRegisterSet();
        EMU_SetRegisterCacheValid(true);
      } else {
        EMU_SetRegisterCacheValid(false);
      }
      EMU_ClearFpuValidity();
      EMU_RecordStatus(status, &m);
      ShowPendingKey();
      // The real status has been recorded and shown by now. The message itself goes on as status
      // 6, so a later EMU_CompleteMessage also returns 6.
      m.SetStatus(6);
      EMU_RecordStatus(6, &m);
      return 6;
    }
    EMU_RecordStatus(status, &m);
    if (status >= 128) HandleFatal(status);
    EMU_ReportError(status);
    return status;
  }

  return status;
}

int EMU_SendMessageFlagged(EmuMessage* message, std::uint32_t lengthWord, int headerLength) {
  // Marked before execution, because EMU_SendQueuedMessage waits for the answer at once when the
  // mark is missing.
  message->bytes[kEmuQueueByte] |= kEmuQueueInFlight;
  return EMU_ExecuteMessage(message, lengthWord, headerLength);
}

int EMU_MessageStatus(EmuMessage* message) {
  EmuMessage& m = *message;
  // An answered message is not asked for again, so repeated calls are cheap and return the same
  // status.
  if (m.Status() != 0) return m.Status();
  if (EMU_QueueMode()) {
    m.bytes[kEmuQueueByte] |= kEmuQueueAsked;
    if (EmuMessageExecutor link = BackEnd(EmuBackEnd::SecondController)) {
      link(m, EMU_LengthWord(32, 0), MAP_HeaderParameter());
    } else {
      m.SetStatus(255);  // nothing can answer it
    }
    return m.Status();
  }
  // Outside queue mode the executor has to answer while it runs. A status that is still 0 can no
  // longer change and becomes 255.
  m.SetStatus(255);
  return 255;
}

int EMU_WaitMessage(EmuMessage* message) {
  int status = EMU_MessageStatus(message);
  if (status != 0) return status;
  const std::uint32_t start = OS_GetTimeMs();
  for (;;) {
    status = EMU_MessageStatus(message);
    if (status != 0) return status;
    // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 it is 32 ms.
    const std::uint32_t elapsed = OS_GetTimeMs() - start;
    if (elapsed > kWaitTimeoutMs && g_msg.timeoutEnabled) {
      EMU_SaveCoreDump(3);
      WIN_Error("#suco_timeout");
    }
    // The wait polls without sleeping for the first 10 ms, then with pauses of 1 ms, and after one
    // second with pauses of 100 ms. Short answers are therefore not delayed.
    if (elapsed > 1000) {
      OS_SleepMs(100);
    } else if (elapsed > 10) {
      OS_SleepMs(1);
    }
    OS_WaitHook();
    if (g_msg.timeoutEnabled) {
      WIN_Service();
    } else if (WIN_CheckBreak()) {
      // Without the time-out only the user can end the wait.
      WIN_ErrInterrupted();
      WIN_Throw();
    }
  }
}

int EMU_CompleteMessage(EmuMessage* message) {
  // The status is kept in a local because the message loses it in the next lines. Clearing the
  // code frees the slot, so the payload must have been copied before this call.
  const int status = EMU_WaitMessage(message);
  message->SetCode(0);
  message->SetStatus(0);
  if (status != 1) {
    EMU_RecordStatus(status, message);
    if (status >= 128) HandleFatal(status);
  }
  return status;
}

// ---- Asynchronous completion -----------------------------------------------------------------

void EMU_CompleteMessageAsync(EmuMessage* message, EmuCompletionFn callback, void* user) {
  const int slot = SlotOf(message);
  if (!g_msg.async || slot < 0 || !EMU_QueueMode()) {
    // The dummy message is never queued, so this is used as an occasion to run up to ten callbacks
    // that are already waiting.
    if (g_msg.async && EMU_IsDummyMessage(message)) EMU_ProcessAsyncMessages();
    // Without asynchronous operation the callback runs before this function returns. A null
    // callback makes the call a plain wait.
    EMU_WaitMessage(message);
    if (callback) callback(message, user);
    return;
  }
  // A message that already has its answer may lack the in-flight mark. Without it
  // EMU_ProcessAsyncMessage and EMU_NewMessage would pass over the callback.
  if (message->Status() != 0) message->bytes[kEmuQueueByte] |= kEmuQueueInFlight;
  g_msg.callbacks[static_cast<std::size_t>(slot)] = SlotCallback{callback, user};
}

int EMU_ProcessAsyncMessage() {
  if (!g_msg.async || g_msg.slots.empty()) return 0;
  const int count = static_cast<int>(g_msg.slots.size());
  for (int k = 0; k < count; ++k) {
    // The search starts at the slot that is due for reuse next and follows the ring: index 4 of 6
    // gives 4, 5, 0, 1, 2, 3.
    const int i = (g_msg.index + k) % count;
    if (g_msg.callbacks[static_cast<std::size_t>(i)].fn &&
        InFlight(g_msg.slots[static_cast<std::size_t>(i)].message)) {
      // One callback is run for each call. If its answer has not arrived, RunSlotCallback waits
      // for it, so this call can block.
      RunSlotCallback(i);
      return 1;
    }
  }
  return 0;
}

int EMU_ProcessAsyncMessages() {
  // The limit of ten ends the loop even if callbacks keep registering new ones.
  int n = 0;
  while (n < 10 && EMU_ProcessAsyncMessage()) ++n;
  return n;
}

int EMU_MessagePending() {
  EnsureQueue();
  // Only the slot due for reuse next is examined, so 0 does not mean that all the other slots are
  // answered.
  EmuMessage& m = g_msg.slots[static_cast<std::size_t>(g_msg.index) % g_msg.slots.size()].message;
  if (m.Code() == 0 || !InFlight(m)) return 0;
  // Asks once without waiting, so that an answer that has arrived in the meantime is noticed.
  if (m.Status() == 0) EMU_MessageStatus(&m);
  return (m.Code() != 0 && m.Status() == 0) ? 1 : 0;
}

// ---- Executor selection --------------------------------------------------------------------------

void EMU_SelectMessageEntry(std::uint32_t flags) {
  // The first matching branch below decides, so the order of the tests is a priority. With both
  // the simulator and the GDB flag set, the simulator is chosen.
  g_msg.modeFlags = flags;
  EmuSystemSettings& s = EMU_System();
  s.plannerDualPort = false;
  // The branches with an empty body keep this default and run on the memory image.
  EmuMessageExecutor e = &VM_ExecuteMessage;
  bool terminal = false;
  bool dual = false;
  std::uint8_t module = 255;
  const auto moduleFrom = [&](std::int32_t parameter) {
    // The module is bits 8 to 15 of the parameter: 0x1234 gives 0x12. With another interface type
    // or the parameter -1 it stays 255.
    if (s.boxInterfaceType == 2 && parameter != -1)
      module = static_cast<std::uint8_t>(static_cast<std::uint32_t>(parameter) >> 8);
  };
  if (flags & kEmuModeSimulator) {
    e = BackEndOrImage(EmuBackEnd::InstructionSimulator);
    dual = true;
  } else if (flags & (0x1000000u | 0x200u | 0x80000u | 0x10000u | 0x400000u | 0x100000u | 0x40000u |
                      0x2000000u)) {
  } else if (flags & (0x20000u | 0x4000u)) {
    dual = true;
  } else if (flags & kEmuModeFirstController) {
    moduleFrom(s.firstControllerParameter);
  } else if (flags & kEmuModeHostVoj) {
    e = BackEndOrImage(EmuBackEnd::HostVoj);
  } else if (flags & (0x20u | 0x8000u)) {
    e = &EMU_SendQueuedMessage;
    dual = true;
  } else if (flags & 0x40u) {
    e = &EMU_SendQueuedMessage;
  } else if (flags & kEmuModeNoController) {
    e = BackEndOrImage(EmuBackEnd::NoController);
  } else if (flags & 0x800u) {
  } else if (flags & kEmuModePlugin) {
    EmuMessageExecutor plugin = BackEnd(EmuBackEnd::SimulatorPlugin);
    // A missing plugin ignores messages, where the other back-ends fall back to the memory image.
    e = plugin ? plugin : &EMU_IgnoreMessage;
    terminal = true;
  } else if (flags & (0x80u | 0x1000u | 0x200000u)) {
  } else if (flags & kEmuModeGdb) {
    e = BackEndOrImage(EmuBackEnd::GdbRemote);
  } else if (flags & (0x4000000u | 0x8000000u)) {
  } else {
    e = BackEndOrImage(EmuBackEnd::DirectLink);
    moduleFrom(MAP_HeaderParameter());
    terminal = true;
  }
  g_msg.executor = e;
  g_msg.terminalPolling = terminal;
  // Every selection clears the monitor link, so EMU_SetMonitorLink has to be called after it.
  g_msg.monitorLink = false;
  g_msg.dualPort = dual;
  g_msg.moduleByte = module;
}

std::uint32_t EMU_ModeFlags() { return g_msg.modeFlags; }
bool EMU_QueueMode() { return (g_msg.modeFlags & kEmuModeQueueMask) != 0; }
bool EMU_TerminalPolling() { return g_msg.terminalPolling; }
bool EMU_MonitorLink() { return g_msg.monitorLink; }
void EMU_SetMonitorLink(bool on) { g_msg.monitorLink = on; }
bool EMU_BackEndDualPort() { return g_msg.dualPort; }
std::uint8_t EMU_ModuleByte() { return g_msg.moduleByte; }
std::uint32_t EMU_HardwareFlags() { return g_msg.modeFlags; }
std::uint32_t EMU_SequenceHostOnly() { return g_msg.sequenceHostOnly; }
void EMU_SetSequenceHostOnly(std::uint32_t value) { g_msg.sequenceHostOnly = value; }

// ---- Executors of this layer -------------------------------------------------------------------------

int EMU_SendQueuedMessage(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter) {
  EmuMessageExecutor link = BackEndOrImage(EmuBackEnd::SecondController);
  link(message, lengthWord, headerParameter);
  // Returning before the index moves keeps this slot current, and the failed attempt is not
  // counted as sent.
  if (message.Status() == 154) return 1;  // link error: the same slot is used again
  ++g_msg.sent;
  EnsureQueue();
  g_msg.index = (g_msg.index + 1) % static_cast<int>(g_msg.slots.size());
  // A message without the in-flight mark is finished here, while a marked one returns with status
  // 0 and is collected later.
  if (!InFlight(message) && message.Status() == 0) EMU_WaitMessage(&message);
  return 1;
}

int EMU_RunQueuedMessage(EmuMessage* message, std::uint32_t lengthWord, int headerLength) {
  message->SetStatus(0);
  message->bytes[kEmuHeaderByte] = static_cast<std::uint8_t>(headerLength);
  EMU_SendQueuedMessage(*message, lengthWord, MAP_HeaderParameter());
  // The raw status is returned: this path neither records an error nor limits the reply length.
  return message->Status();
}

int EMU_ExecuteDirectMessage(EmuMessage* message, std::uint32_t lengthWord) {
  const std::int32_t parameter = MAP_HeaderParameter();
  // Without a header parameter nothing is sent, and the call fails with 28.
  if (parameter == -1) {
    message->SetStatus(28);
    EMU_RecordStatus(28, message);
    return 28;
  }
  message->SetStatus(0);
  BackEndOrImage(EmuBackEnd::DirectLink)(*message, lengthWord, parameter);
  ClampReply(*message, lengthWord);
  const int status = message->Status();
  // Status 0 is passed on as still unanswered. Failures are recorded, but unlike
  // EMU_ExecuteMessage this does not call EMU_ReportError.
  if (status != 0 && status != 1) {
    EMU_RecordStatus(status, message);
    if (status >= 128) HandleFatal(status);
  }
  return status;
}

// The message is left untouched, so its status remains 0. The 16 is only the return value, which
// EMU_ExecuteMessage does not look at.
int EMU_IgnoreMessage(EmuMessage&, std::uint32_t, std::int32_t) { return 16; }

// ---- The local message ------------------------------------------------------------------------------

EmuMessage* EMU_GetDummyMessage() {
  // Every call returns the same object with its status cleared, so a result must be used before
  // the next call.
  std::memset(g_msg.dummy.bytes + kEmuStatusByte, 0, 4);
  return &g_msg.dummy;
}

bool EMU_IsDummyMessage(const EmuMessage* message) { return message == &g_msg.dummy; }

// ---- Diagnostics --------------------------------------------------------------------------------------

void EMU_DebugPrintf(const char* format, ...) {
  if (!EMU_System().messageDiagnostics) return;
  char text[kDebugTextMax + 1];
  va_list args;
  va_start(args, format);
  // Longer text is cut at kDebugTextMax characters and still terminated. DiagLine then shortens it
  // to the cells of one line.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DiagLine(text);
}
