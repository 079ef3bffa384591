// Terminal transports and polling: how each method moves bytes between the
// host and the target, the polling of terminals (idle handler, window
// handlers, the service at target stops), input from keys, READ files and
// pipes, the line-input mode of semihosting, and TERM.OUT.
#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/ring.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "drivers/term.h"
#include "drivers/termint.h"
#include "emu/emubreak.h"
#include "emu/emudev.h"
#include "emu/emuhooks.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "simul/simul.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

// Moves bytes between host and target for open terminals, over a debug channel, a host serial
// port, simulator ports or a mailbox in target memory. TERM_Poll is the centre: it receives,
// passes the bytes to TERM_HandleReceived, then feeds back a waiting protocol reply, the READ file
// or the input pipe, in that order of preference. Input asks TERM_GetInputSpace for a place and a
// byte count, writes there and calls TERM_SendInput, so the transfer buffer in the record must not
// be disturbed between the two calls. The idle handler, simulator port callbacks, stop services
// and timed sends all drive this same poll.
constexpr std::uint32_t kSysSimulator = 0x10;
// The mailbox count is a single byte, so 255 is the largest block the target can announce.
constexpr int kBufferedReceiveMax = 255;
// Data starts four bytes after the count byte, so a full input block spans 256 bytes of target
// memory.
constexpr int kBufferedSendMax = 252;
constexpr int kChannelSendMax = 256;
constexpr std::uint32_t kOutWindowMs = 1000;
constexpr int kBeepLevel = 261;
constexpr std::size_t kPickedSendMax = 4199;
constexpr std::uint32_t kTagRunMask = 0xFC000000u;  // the upper six tag bits of a cell


bool TargetStopped() { return EMU_RunState() == 0; }

// The address as the method accesses it: "E" methods at run time.
AddressValue MethodAddress(const TerminalRecord& t, AddressValue a) {
  if (t.method & kTermEType) a.access |= kAccessE;
  return a;
}

// "S" methods and the simulator: the target state is brought up to date
// first; a stop found takes the software breakpoints out of memory.
void PrepareMemoryAccess(const TerminalRecord& t) {
  // Other methods skip the status poll and leave the breakpoints alone.
  if (!(t.method & kTermSType) && !(EMU_ModeFlags() & kSysSimulator)) return;
  if (EMU_PollStatus(0)) EMU_RemoveSoftwareBreakpoints(0);
}

// A failed access shows the pending error.
void AccessFailed(int status) {
  EMU_ReportError(status);
  EMU_ShowLastError();
}

// ---- Channel --------------------------------------------------------------------------------

int ChannelExchange(TerminalRecord& t, const std::uint8_t* data, int n, std::uint8_t* buffer, int want) {
  // Success is status 1. Higher values are reported to the user, while 0 or less fails silently;
  // both return -1 and leave channelState as it was. With want 0 the call sends or just refreshes
  // the state, and a success then returns 0.
  std::uint32_t got = 0;
  std::uint32_t state = 0;
  const int status = EMU_ExchangeChannelData(buffer, static_cast<std::uint32_t>(want), static_cast<std::uint32_t>(want),
                                             &got, data, static_cast<std::uint32_t>(n), &state, t.channelHandle,
                                             t.method);
  if (status != 1) {
    if (status > 1) AccessFailed(status);
    return -1;
  }
  // TERM_SendCapacity later reads this word as the number of bytes the target can take.
  t.channelState = state;
  return static_cast<int>(std::min<std::uint32_t>(got, static_cast<std::uint32_t>(want)));
}

// ---- Memory methods ------------------------------------------------------------------------

int MemoryReceive(TerminalRecord& t, std::uint8_t* buffer) {
  // The byte at the output address is the handshake: zero means nothing is waiting. Buffered
  // methods hold a count there with data at offset 4, so a count of 5 reads five bytes from offset
  // 4 and then writes 0. Single methods hold the character itself, so a zero character cannot be
  // told from an empty mailbox.
  PrepareMemoryAccess(t);
  const AddressValue out = MethodAddress(t, t.outAddress);
  std::uint8_t first = 0;
  int st = EMU_ReadByte(&out, &first);
  if (st != 1) {
    AccessFailed(st);
    return 0;
  }
  if (first == 0) return 0;
  int n = 1;
  if (t.method & kTermBuffered) {
    n = std::min<int>({first, kBufferedReceiveMax, static_cast<int>(t.bufferSize)});
    AddressValue data = out;
    data.offset += 4;
    st = EMU_ReadMemory(&data, buffer, static_cast<std::uint32_t>(n));
    if (st != 1) {
      AccessFailed(st);
      return 0;
    }
  } else {
    buffer[0] = first;
  }
  // Clearing the byte tells the target that the mailbox is free, so it must come after the data is
  // read; earlier, the target could overwrite bytes still being fetched.
  st = EMU_WriteByteStatus(&out, 0);
  if (st != 1) {
    AccessFailed(st);
    return 0;
  }
  return n;
}

int MemoryCapacity(TerminalRecord& t) {
  PrepareMemoryAccess(t);
  const AddressValue in = MethodAddress(t, t.inAddress);
  std::uint8_t busy = 0;
  const int st = EMU_ReadByte(&in, &busy);
  if (st != 1) {
    AccessFailed(st);
    return -1;
  }
  // A nonzero byte means the target has not yet taken the previous input.
  if (busy) return 0;
  return (t.method & kTermBuffered) ? std::min<int>(kBufferedSendMax, static_cast<int>(t.bufferSize)) : 1;
}

// Relies on MemoryCapacity having just found the input mailbox empty, since it writes without
// checking again.
int MemorySend(TerminalRecord& t, int n) {
  const AddressValue in = MethodAddress(t, t.inAddress);
  int st;
  if (t.method & kTermBuffered) {
    n = std::min(n, kBufferedSendMax);
    AddressValue data = in;
    data.offset += 4;
    st = EMU_WriteBytes(&data, static_cast<std::uint32_t>(n), t.transfer.data());
    // The count goes last because a nonzero count is what announces the block; written first, the
    // target could read data that has not arrived.
    if (st == 1) st = EMU_WriteByteStatus(&in, static_cast<std::uint8_t>(n));
  } else {
    n = std::min(n, 1);
    st = EMU_WriteByteStatus(&in, t.transfer[0]);
  }
  if (st != 1) {
    AccessFailed(st);
    return -1;
  }
  // stopValue is whatever TERM_ServiceAll last received. The stop services below pass 0, so sends
  // made during them skip this update.
  if (TargetStopped() && (t.method & kTermCType) && t.stopValue != 0) EMU_UpdateBreakpointsInTarget(12);
  return n;
}

}  // namespace

// ---- Transports ------------------------------------------------------------------------------

int TERM_Receive(TerminalRecord& t, std::uint8_t* buffer) {
  // While run control is owned elsewhere, receiving reports no data and TERM_SendCapacity reports
  // no room, so polls leave the target alone.
  if (EMU_Trace().ctsOwnsRunControl()) return 0;
  // A failed exchange becomes 0 here, so callers see it as nothing received.
  if (t.channel) return std::max(0, ChannelExchange(t, nullptr, 0, buffer, static_cast<int>(std::min<std::uint32_t>(t.bufferSize, 4096))));
  if (t.serial) return std::max(0, TERM_HostSerialExchange(t, nullptr, 0, buffer, static_cast<int>(std::min<std::uint32_t>(t.bufferSize, 4096))));
  if (t.simport) {
    if (EMU_ModeFlags() & kSysSimulator) {
      // In the simulator pendingOutput is one character from 0 to 255 and -1 means empty, so 0 is
      // valid data. With a simulator link it is instead a byte count into linkOutput, where 0 also
      // means nothing to fetch.
      if (t.pendingOutput < 0) return 0;
      buffer[0] = static_cast<std::uint8_t>(t.pendingOutput);
      t.pendingOutput = -1;
      return 1;
    }
    if (t.pendingOutput <= 0) return 0;
    const int n = std::min<int>(t.pendingOutput, static_cast<int>(t.linkOutput.size()));
    std::memcpy(buffer, t.linkOutput.data(), static_cast<std::size_t>(n));
    t.pendingOutput = -1;
    return n;
  }
  if (t.swi) return 0;
  return MemoryReceive(t, buffer);
}

int TERM_SendCapacity(TerminalRecord& t, std::uint8_t** place) {
  *place = t.transfer.data();
  if (EMU_Trace().ctsOwnsRunControl()) return 0;
  if (t.channel || t.serial) {
    // A state of 0 may be out of date, so an exchange without data asks the target again before
    // any room is reported.
    if (t.channelState == 0) {
      std::uint8_t scratch[16];
      const int r = t.channel ? ChannelExchange(t, nullptr, 0, scratch, 0)
                              : TERM_HostSerialExchange(t, nullptr, 0, scratch, 0);
      if (r < 0) return -1;
    }
    return static_cast<int>(std::min<std::uint32_t>(t.channelState, kChannelSendMax));
  }
  if (t.simport) {
    // One input is outstanding at a time; the port stays full until the simulator side sets
    // pendingInput back to -1.
    if (t.pendingInput >= 0) return 0;
    return (EMU_ModeFlags() & kSysSimulator) ? 1 : std::min<int>(256, static_cast<int>(t.transfer.size()));
  }
  if (t.swi) return TargetStopped() ? 1 : 0;
  return MemoryCapacity(t);
}

int TERM_Send(TerminalRecord& t, int n) {
  if (n <= 0) return 0;
  if (t.channel || t.serial) {
    // The old room is used up by this send. Clearing it first means a failed exchange leaves 0,
    // which makes the next TERM_SendCapacity ask again.
    t.channelState = 0;
    std::uint8_t scratch[16];
    return t.channel ? ChannelExchange(t, t.transfer.data(), n, scratch, 0)
                     : TERM_HostSerialExchange(t, t.transfer.data(), n, scratch, 0);
  }
  if (t.simport) {
    if (EMU_ModeFlags() & kSysSimulator) {
      t.pendingInput = t.transfer[0];
      SIMUL_NotifyPort(t.inAddress.offset, t.pendingInput);
      return 1;
    }
    // Here pendingInput is the byte count, and the bytes themselves stay in the transfer buffer
    // until they are fetched.
    t.pendingInput = n;
    return n;
  }
  if (t.swi) return n;
  return MemorySend(t, n);
}

// ---- Input -------------------------------------------------------------------------------------

int TERM_GetInputSpace(TerminalRecord& t, std::uint8_t** place) {
  if (t.semihosting == 2 && t.hostlinkInput && !t.lineInput) {
    // Typed input of the hostlink kind is kept until the target reads it.
    *place = t.transfer.data();
    const std::int32_t room = RING_MaxCapacity(t.hostlinkInput.get()) - RING_Used(t.hostlinkInput.get());
    return std::min<int>(room, static_cast<int>(t.transfer.size()));
  }
  // The line grows inside the transfer buffer, so new bytes go right behind those already
  // accepted. A full line gives 0.
  if (t.lineInput) {
    *place = t.transfer.data() + t.linePosition;
    return std::max(0, t.lineMax - t.linePosition);
  }
  return TERM_SendCapacity(t, place);
}

int TERM_SendInput(TerminalRecord& t, int n) {
  if (t.lineInput) {
    // The bytes stand at the line position; each is taken in turn.
    std::vector<std::uint8_t> bytes(t.transfer.begin() + t.linePosition, t.transfer.begin() + t.linePosition + n);
    // Works from a copy, as the loop stores into the same buffer. With linePosition 3, the input
    // 'a', 8, 'b' stores 'a' at 3, steps back from 4 to 3 and stores 'b' at 3, leaving position 4.
    for (std::uint8_t b : bytes) {
      if (!t.lineInput) break;
      if (b == 8) {
        // At the start of the line a backspace is ignored and nothing is echoed, so the screen
        // left of the input stays intact.
        if (t.linePosition > 0) {
          --t.linePosition;
          TERM_Display(t, reinterpret_cast<const std::uint8_t*>("\b \b"), 3);
        }
      } else if (b == 13) {
        // The CR is not stored, so linePosition is now the length of the line. Line input is
        // already off when TERM_DeliverLine runs.
        t.lineInput = false;
        TERM_Display(t, reinterpret_cast<const std::uint8_t*>("\r\n"), 2);
        TERM_DeliverLine(t);
      } else {
        if (t.linePosition >= t.lineMax) return -1;
        t.transfer[static_cast<std::size_t>(t.linePosition++)] = b;
        TERM_Display(t, &b, 1);
      }
    }
    return n;
  }
  if (t.semihosting == 2 && t.hostlinkInput) {
    // The ring's own count replaces n, so the echo shows just what was accepted.
    n = RING_Write(t.hostlinkInput.get(), t.transfer.data(), n);
    if (t.localEcho) TERM_Display(t, t.transfer.data(), n);
    return n;
  }
  if (t.localEcho) TERM_Display(t, t.transfer.data(), n);
  return TERM_Send(t, n);
}

// ---- Polling -------------------------------------------------------------------------------------

namespace {

// Feeds the READ file: binary in RAW and HEX, else lines with CR in place of
// their line end.  False ends the poll.
bool ReadFileFeed(TerminalRecord& t) {
  // False means no room, end of file, a read error or refused input. End of file and errors also
  // close the file and clear readFile, so later polls move on to the pipe.
  std::uint8_t* place = nullptr;
  const int room = TERM_GetInputSpace(t, &place);
  if (room <= 0) return false;
  long n;
  if (!t.readText) {
    n = FILE_Read(t.readFile, place, room);
  } else {
    // One line, at most the room; a line end becomes CR.
    n = 0;
    // The file text "ab\r\n" becomes 'a', 'b', 13. A line longer than the room goes out in pieces,
    // with the CR on the last one; a final line without a line end gets no CR.
    while (n < room) {
      const int c = FILE_GetChar(t.readFile);
      if (c < 0) break;
      if (c == '\r') continue;
      if (c == '\n') {
        place[n++] = 13;
        break;
      }
      place[n++] = static_cast<std::uint8_t>(c);
    }
    // An error that follows some characters is not seen here: those are sent first, and the next
    // call, reading nothing, reports it.
    if (n == 0 && FILE_LastErrorCode() != kFileErrEof && FILE_LastErrorCode() != 0) n = -1;
  }
  if (n < 0 && FILE_LastErrorCode() != kFileErrEof) {
    WIN_Warning(FILE_LastErrorKey());
    FILE_Close(t.readFile);
    t.readFile = nullptr;
    return false;
  }
  if (n <= 0) {
    FILE_Close(t.readFile);
    t.readFile = nullptr;
    return false;
  }
  return TERM_SendInput(t, static_cast<int>(n)) >= 0;
}

bool PipeFeed(TerminalRecord& t) {
  std::uint8_t* place = nullptr;
  const int room = TERM_GetInputSpace(t, &place);
  if (room <= 0) return false;
  const long n = FILE_HostRead(t.inPipe, place, room);
  if (n < 0) {
    WIN_Warning(FILE_LastErrorKey());
    return false;
  }
  // An empty read just ends this poll; the pipe stays attached for the next one.
  if (n == 0) return false;
  return TERM_SendInput(t, static_cast<int>(n)) >= 0;
}

// Sends the waiting protocol reply as far as the target takes it.  False
// ends the poll.
bool SendReply(TerminalRecord& t) {
  std::uint8_t* place = nullptr;
  // Hostlink replies go straight to the transport, bypassing the typed-input ring and any line
  // being edited.
  const int room = t.semihosting == 2 ? TERM_SendCapacity(t, &place) : TERM_GetInputSpace(t, &place);
  if (room < 0) return false;
  // A busy target is no failure: the reply is kept and the poll may try again until its deadline.
  if (room == 0) return true;
  const int n = std::min<int>(room, static_cast<int>(t.reply.size() - t.replyPosition));
  std::memcpy(place, t.reply.data() + t.replyPosition, static_cast<std::size_t>(n));
  // A reply of 300 bytes with room for 252 sends 252 now and the remaining 48 on a later pass.
  t.replyPosition += static_cast<std::size_t>(n);
  if (t.replyPosition >= t.reply.size()) {
    t.reply.clear();
    t.replyPosition = 0;
  }
  const int sent = t.semihosting == 2 ? TERM_Send(t, n) : TERM_SendInput(t, n);
  return sent >= 0;
}

}  // namespace

bool TERM_Poll(TerminalRecord& t, std::uint32_t ms) {
  const std::uint32_t deadline = ms ? OS_GetTimeMs() + ms : 0;
  bool moved = false;
  for (;;) {
    const int got = TERM_Receive(t, t.receive.data());
    if (got > 0) {
      moved = true;
      TERM_HandleReceived(t, t.receive.data(), got);
    }
    // A waiting reply blocks file and pipe input, so the two never mix within an answer. With
    // semihosting active, files and pipes are not pushed to the target from here.
    if (!t.reply.empty()) {
      if (!SendReply(t)) break;
      moved = true;
    } else if (t.readFile && t.semihosting == 0) {
      if (!ReadFileFeed(t)) break;
      moved = true;
    } else if (t.inPipe >= 0 && t.semihosting == 0) {
      if (!PipeFeed(t)) break;
      moved = true;
    } else if (got <= 0) {
      break;
    }
    if (!deadline || OS_TimeoutReached(deadline)) break;
  }
  if (moved && t.window) t.window->redraw |= kRedrawFull;
  return moved;
}

int TERM_IdleHandler(int) {
  const std::uint32_t start = OS_GetTimeMs();
  if (TERM_OpenCount() == 0) {
    TERM_RemoveIdleHandler();
    return 0;
  }
  // The 50 ms budget covers the whole pass. Quiet terminals return at once, while one that keeps
  // moving bytes can use the budget up and end the pass.
  int worked = 0;
  for (int i = 0; i < kTermSlots; ++i) {
    TerminalRecord* t = TERM_Slot(i);
    if (!t) continue;
    if (TERM_Poll(*t, 50)) worked = 1;
    if (OS_GetTimeMs() - start >= 50) break;
  }
  return worked;
}

// ---- Simulator ports ----------------------------------------------------------------------------

namespace {

TerminalRecord* SimulatorPort(std::uint32_t port) {
  for (int i = 0; i < TERM_TableCount(); ++i)
    if (TerminalRecord* t = TERM_Slot(i); t && t->simport && t->outAddress.offset == port) return t;
  return nullptr;
}

// Bit 0 means input is waiting, bit 1 that output can be accepted, and 16 that no terminal has
// this port. Input waiting with the output cell empty gives 3. The state is taken before the poll,
// so what the poll changes shows at the next query.
int PortState(std::uint32_t port) {
  TerminalRecord* t = SimulatorPort(port);
  if (!t) return 16;
  const int state = (t->pendingInput >= 0 ? 1 : 0) | (t->pendingOutput < 0 ? 2 : 0);
  TERM_Poll(*t, 0);
  return state;
}

int PortRead(std::uint32_t port) {
  TerminalRecord* t = SimulatorPort(port);
  if (!t) return -1;
  const int value = t->pendingInput;
  // The cell is emptied before polling so that the poll can put the next input character into it.
  t->pendingInput = -1;
  TERM_Poll(*t, 0);
  return value;
}

int PortWrite(std::uint32_t port, int character) {
  TerminalRecord* t = SimulatorPort(port);
  if (!t || t->pendingOutput >= 0) return -1;  // the last character is not taken yet
  // The mask keeps the value between 0 and 255; a negative one would read as an empty cell. The
  // poll that follows normally collects the character at once, freeing the cell for the next
  // write.
  t->pendingOutput = character & 0xFF;
  TERM_Poll(*t, 0);
  return character & 0xFF;
}

}  // namespace

void TERM_RegisterSimulatorHooks() {
  SIMUL_SetTerminalEntries({&PortState, &PortRead, &PortWrite});
  SIMUL_AddHostChannelSource(&TERM_WatchRanges);
}

void TERM_RegisterIdleHandler() {
  // The lookup keeps the handler from being registered twice when several terminals open.
  if (SYS_FindIdle(&TERM_IdleHandler) < 0) SYS_AddIdle(&TERM_IdleHandler);
}

void TERM_RemoveIdleHandler() {
  const int slot = SYS_FindIdle(&TERM_IdleHandler);
  if (slot >= 0) SYS_RemoveIdle(slot);
}

bool TERM_ServiceAll(bool atStop, std::uint32_t value) {
  bool any = false;
  std::uint32_t pc = 0;
  if (atStop) {
    const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
    // C-type terminals are matched by PC, so without valid registers no terminal is served at a
    // stop.
    if (!EMU_ContextValid(context)) return false;
    pc = context[kRegWordPc];
  }
  for (int i = 0; i < kTermSlots; ++i) {
    TerminalRecord* t = TERM_Slot(i);
    if (!t) continue;
    t->stopValue = value;
    // At a stop, software-interrupt terminals are served wherever the target stands, but a method
    // with the C-type bit needs the PC to equal its own breakpoint. Other methods wait for
    // ordinary polling.
    const bool served = !atStop || ((t->method & (kTermCType | kTermSwi)) &&
                                    (!(t->method & kTermCType) || (t->hasPc && pc == t->pc)));
    if (served && TERM_Poll(*t, 2)) any = true;
  }
  return any;
}

int TERM_HandleStop() {
  if (!TERM_StopServiceFlag()) return 0;
  TERM_ServiceAll(true, 0);
  // The status is polled after the service because serving may have changed whether the target
  // runs; the result reflects this fresh state.
  if (EMU_PollStatus(0)) EMU_RemoveSoftwareBreakpoints(0);
  return TargetStopped() ? 1 : 0;
}

int TERM_ReadDcc(std::uint8_t* buffer, std::uint32_t size) {
  constexpr std::uint32_t kDcc4B = 0x444E;
  std::uint32_t got = 0, state = 0;
  const int status = EMU_ExchangeChannelData(buffer, size, size, &got, nullptr, 0, &state, 0, kDcc4B);
  if (status != 1) return status;
  return got > 0 ? 1 : 0;
}

bool TERM_ServeStop() {
  if (!TERM_StopServiceFlag()) return false;
  // TERM_ServiceAll compares the PC from the register context, so the registers must be read
  // first.
  EMU_ReadRegisters();
  return TERM_ServiceAll(true, 0);
}

void TERM_RegisterStopService() { EMU_RegisterStopService(&TERM_ServeStop, &TERM_HandleStop); }

// Sends bytes as input within one second; a beep when they do not all go.
bool TERM_SendTimed(TerminalRecord& t, const std::uint8_t* data, int length, std::uint32_t pollMs) {
  const std::uint32_t deadline = OS_GetTimeMs() + kOutWindowMs;
  int done = 0;
  while (done < length) {
    // The unsigned difference survives wrap-around of the millisecond clock. With deadline 5000,
    // time 5001 gives 1 and gives up, while 4990 gives 0xFFFFFFF6 and goes on. A waiting protocol
    // reply also ends the send, so that input does not run into it.
    if (OS_GetTimeMs() - deadline < 0x80000000u || !t.reply.empty()) {
      WIN_Beep(kBeepLevel);
      return false;
    }
    std::uint8_t* place = nullptr;
    const int room = TERM_GetInputSpace(t, &place);
    if (room < 0) {
      WIN_Beep(kBeepLevel);
      return false;
    }
    if (room == 0) {
      if (pollMs) TERM_Poll(t, pollMs);
      else TERM_IdleHandler(1);
      OS_SleepMs(1);
      continue;
    }
    const int n = std::min(room, length - done);
    std::memcpy(place, data + done, static_cast<std::size_t>(n));
    // Test for a negative result, not for n: a successful channel send returns 0 because it asks
    // for no received bytes.
    if (TERM_SendInput(t, n) < 0) {
      WIN_Beep(kBeepLevel);
      return false;
    }
    done += n;
    if (pollMs) TERM_Poll(t, pollMs);
  }
  return true;
}

int TERM_CmdOut(std::uintptr_t) {
  TerminalRecord* t = TERM_InputTerminalArg();
  const int n = CBF_ParseDataValueList(0, t ? &t->inAddress : nullptr);
  CBF_EndOfArgs();
  // Raised after all arguments are parsed, so a syntax error is reported ahead of a missing
  // terminal.
  if (!t) WIN_Error("#emu_nosuchterm");
  if (n <= 0) return 1;
  const DataValueList& list = CBF_DataValueList();
  // The bytes are copied so that sending, which can run the idle handler, does not depend on the
  // parser's list.
  const std::vector<std::uint8_t> data(list.data, list.data + std::min<int>(n, static_cast<int>(kDataValueMax)));
  TERM_SendTimed(*t, data.data(), static_cast<int>(data.size()), 0);
  return 1;
}

namespace {

// The picked text (pasted or dropped into the window) goes out as typed.
void SendPickedText(TerminalRecord& t) {
  char text[kPickedSendMax + 1];
  const std::size_t n = WIN_GetLastPickedText(text, sizeof text);
  if (n > 0) TERM_SendTimed(t, reinterpret_cast<const std::uint8_t*>(text), static_cast<int>(n), 5);
}

}  // namespace

int TERM_KeyHandler(WindowRecord& window, int key) {
  TerminalRecord* t = TERM_OfWindow(window);
  if (!t) return 0;
  // Typed characters arrive offset by 0x100: key 0x141 is 'A'.
  if (key >= 0x100 && key <= 0x1FF) {
    const std::uint8_t c = static_cast<std::uint8_t>(key - 0x100);
    // Monitors that stop with the target: typing goes to the command line.
    if ((t->method & 0x2) && TargetStopped()) {
      // Control characters, keys up to 0x11F, are swallowed here instead of being put into the
      // command line.
      if (key > 0x11F) {
        const char text[2] = {static_cast<char>(c), 0};
        CBF_InsertText(text);
      }
      return 1;
    }
    TERM_SendTimed(*t, &c, 1, 5);
    return 1;
  }
  // Holds the final letter of the VT100 cursor sequence, so key 0x208 (up) sends ESC [ A.
  char arrow = 0;
  switch (key) {
    case 0x201: arrow = 'C'; break;
    case 0x202: arrow = 'B'; break;
    case 0x204: arrow = 'D'; break;
    case 0x208: arrow = 'A'; break;
    case 2:
      WIN_SelectMaskedField(window, kTagRunMask);
      return 1;
    case 17:
      SCR_PasteClipboard();
      [[fallthrough]];
    case 106:
      SendPickedText(*t);
      return 1;
    case 107: {
      // One byte larger than the buffer in SendPickedText, so a text just over the limit shows as
      // too long instead of being cut to fit. The case only answers whether the text could be
      // sent.
      char text[kPickedSendMax + 2];
      const std::size_t n = WIN_GetPointedText(window, text, sizeof text);
      return n > 0 && n <= kPickedSendMax ? 1 : 0;
    }
    default: return 0;
  }
  // Outside VT100 mode the arrow keys count as handled but send nothing.
  if (t->mode != TermMode::Vt100) return 1;
  const std::uint8_t sequence[3] = {27, '[', static_cast<std::uint8_t>(arrow)};
  TERM_SendTimed(*t, sequence, 3, 5);
  return 1;
}
