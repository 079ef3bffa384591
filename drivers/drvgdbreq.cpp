// GDB back-end: the debugger's requests - target state and stop reports,
// memory, registers, breakpoints, run control, signals and the "epoc."
// monitor queries.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "drivers/drvgdbint.h"
#include "core/host/os.h"
#include "emu/emusystem.h"
#include "emu/mmuwalk.h"

namespace {

bool RemoveBreakpoint(const GdbBreakpoint& bp);

constexpr std::uint32_t kReadPiece = 199;
constexpr std::size_t kWritePacket = 399;
constexpr std::size_t kRegisterBytes = 392;   // 49 registers of the "g" reply
constexpr std::size_t kRegisterBlock = 73 * 4;  // the debugger's register block
constexpr int kReplyPackets = 100;           // packets taken while looking for a stop
constexpr int kGdbPcRegister = 32;
constexpr int kSigInt = 2;
constexpr int kSigTrap = 5;

const char kComponent[] = "drvgdb";

GdbState& S() { return GDB_State(); }

std::string Format(const char* format, std::uint32_t a) {
  char text[64];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

std::string Format2(const char* format, std::uint32_t a, std::uint32_t b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

bool IsHex(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A hex number at text[at]; at moves past it.
std::uint32_t ParseHex(const std::string& text, std::size_t& at) {
  std::uint32_t v = 0;
  while (at < text.size() && IsHex(text[at])) {
    v = v * 16 + static_cast<std::uint32_t>(GDBRSP_HexValue(text[at]));
    ++at;
  }
  return v;
}

int ParseDecimal(const std::string& text, std::size_t& at) {
  int v = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') v = v * 10 + (text[at++] - '0');
  return v;
}

// A thread id of a stop report or thread list: hex, or "p<pid>.<tid>".
int ParseThread(const std::string& text, std::size_t at) {
  if (at < text.size() && text[at] == 'p') {
    std::size_t dot = text.find('.', at);
    if (dot == std::string::npos) return 0;
    at = dot + 1;
  }
  return static_cast<int>(ParseHex(text, at));
}

// Sends a request and reads its reply (into a buffer of size characters);
// the reply, or "ETT".
std::string Ask(const std::string& request, std::size_t size = kGdbPacketSize) {
  GdbState& g = GDB_State();
  std::string buffer = request;
  if (g.linkError) return "ETT";
  GDBRSP_Command(buffer, size);
  // A running target's File-I/O request that was on its way before this
  // request: the reply follows it; the request is served at the next poll.
  if (g.running && g.pendingFileIo.empty() && GDB_IsFileIoRequest(buffer)) {
    g.pendingFileIo = buffer;
    if (GDBRSP_GetPacket(buffer, size, false) != 0) buffer = "ETT";
  }
  return buffer;
}

void RecordFailure(std::uint32_t address, std::uint32_t length, std::uint8_t status) {
  GdbState& g = S();
  g.cacheValid = true;
  g.cacheAddress = address;
  g.cacheLength = length;
  g.cacheStatus = status;
}

int Reply(GdbMessage& m, std::uint8_t status, int length = 16) {
  m.SetStatus(status);
  return length;
}

// ---- Stop reports -----------------------------------------------------------------

void HandleStop(const std::string& reply);

// ---- File-I/O requests --------------------------------------------------------------

// Error numbers of the remote protocol's File-I/O replies.
constexpr int kFileIoFault = 14;    // EFAULT
constexpr int kFileIoNoCall = 88;   // ENOSYS

// The call name and the hex arguments of an "F" request
// ("Fname,arg,arg..."; a "pointer/length" argument counts as two).
struct FileIoRequest {
  std::string name;
  std::vector<std::uint32_t> args;
};

FileIoRequest ParseFileIo(const std::string& packet) {
  FileIoRequest r;
  std::size_t at = 1;
  while (at < packet.size() && packet[at] != ',') r.name.push_back(packet[at++]);
  while (at < packet.size() && r.args.size() < 8) {
    ++at;  // the separator
    r.args.push_back(ParseHex(packet, at));
    while (at < packet.size() && packet[at] != ',' && packet[at] != '/') ++at;
  }
  return r;
}

// Answers a File-I/O request of the target (a semihosting call that the
// server hands to the debugger).  Writes to the console (1 and 2) are shown
// as the server's console output is; every other call answers an error, so
// that the target goes on.  A break sent while the call was pending is
// passed back with the "C" flag: the server then reports the stop.
void ServeFileIo(const std::string& packet) {
  GdbState& g = S();
  const FileIoRequest r = ParseFileIo(packet);
  long result = -1;
  int error = kFileIoNoCall;
  if (r.name == "write" && r.args.size() >= 3 && (r.args[0] == 1 || r.args[0] == 2)) {
    const std::uint32_t length = std::min<std::uint32_t>(r.args[2], kGdbMaxTransfer);
    std::vector<std::uint8_t> text(length);
    if (length == 0 || GDB_ReadMemory(r.args[1], length, text.data()) == kGdbStatusDone) {
      if (length > 0) GDB_Info(std::string(reinterpret_cast<const char*>(text.data()), length));
      result = length;
      error = 0;
    } else {
      error = kFileIoFault;
    }
  }
  char reply[48];
  if (result < 0) {
    std::snprintf(reply, sizeof reply, "F-1,%x", static_cast<unsigned>(error));
  } else {
    std::snprintf(reply, sizeof reply, "F%lx", static_cast<unsigned long>(result));
  }
  std::string text = reply;
  if (g.interruptSent) text += result < 0 ? ",C" : ",0,C";
  GDBRSP_PutString(text);
  g.running = true;
}

// A warning about a reply of a running target: shown once however often
// the server repeats it.
void RunWarning(const std::string& text) {
  GdbState& g = S();
  if (text == g.runWarning) {
    GDB_Trace(text);
    return;
  }
  g.runWarning = text;
  GDB_Warning(text);
}

// Processes the replies that the server sent; packet is the first one.
void TakeReplies(std::string packet) {
  GdbState& g = S();
  for (int round = 0; round < kReplyPackets; ++round) {
    if (packet.empty()) return;
    char kind = packet[0];
    if (kind == 'F' && GDB_IsFileIoRequest(packet)) {
      ServeFileIo(packet);
      // A break waits for the stop report that the "C" flag brings.
      if (g.interruptSent) {
        if (GDBRSP_GetPacket(packet, kGdbPacketSize, false) != 0) return;
        continue;
      }
    } else if (kind == 'E') {
      RunWarning("Remote failure reply: " + packet);
    } else if (kind == 'O' && packet != "OK") {
      std::vector<std::uint8_t> text(packet.size() / 2 + 1, 0);
      std::size_t n = GDBRSP_DecodeHex(packet.c_str() + 1, text.data(), text.size() - 1);
      GDB_Info(std::string(reinterpret_cast<char*>(text.data()), n));
    } else if (kind == 'S' || kind == 'T' || kind == 'W' || kind == 'X') {
      HandleStop(packet);
      return;
    } else {
      RunWarning("Invalid remote reply " + packet);
    }
    if (!g.running) return;
    if (GDBRSP_GetPacket(packet, kGdbPacketSize, true) != 0) return;
  }
}

void HandleKvnserverStop(const std::string& reply) {
  GdbState& g = S();
  std::size_t at = 1;
  int signal = static_cast<int>(ParseHex(reply, at));
  at = std::min(at, reply.size());
  // "T" signal, then the process id in decimal (", thread" with the thread library).
  std::size_t digits = at;
  while (digits < reply.size() && !(reply[digits] >= '0' && reply[digits] <= '9')) ++digits;
  int pid = ParseDecimal(reply, digits);
  int thread = pid;
  if (g.threadLibrary && digits < reply.size() && reply[digits] == ',') {
    ++digits;
    thread = ParseDecimal(reply, digits);
  }
  if (pid > 0) {
    if (pid != g.currentProcess) g.generalThread = thread;
    g.currentProcess = pid;
    if (thread != pid || g.generalThread == 0) g.generalThread = thread;
    GDB_AddStoppedThread(thread);
  }
  g.lastSignal = signal;
  if (signal != 5 && signal != 2 && signal != 77) GDB_Info("Process stopped with signal " + std::to_string(signal));
  g.running = false;
}

// Whether a trap stop is at one of the breakpoints the debugger inserted:
// a breakpoint of the server stops at its address; the trap instruction
// written into memory may report the address after it.  A report without
// the PC (QEMU gives none) is taken as the breakpoints' stop rather than
// asking the server for its registers at every stop.
bool AtInsertedBreakpoint(const std::string& reply, const std::vector<GdbBreakpoint>& inserted) {
  if (inserted.empty()) return false;
  bool found = false;
  const std::uint32_t pc = GDB_StopReportPc(reply, found);
  if (!found) return true;
  return std::any_of(inserted.begin(), inserted.end(), [&](const GdbBreakpoint& bp) {
    return pc == bp.address || (!bp.viaPacket && pc == bp.address + 4);
  });
}

void HandleStop(const std::string& reply) {
  S().runWarning.clear();
  GdbState& g = S();
  char kind = reply[0];
  if (kind == 'W') {
    if (g.kvnserver) {
      std::size_t at = 1;
      int pid = ParseDecimal(reply, at);
      const std::uint8_t ack = 0x04;
      GDBRSP_WriteRaw(&ack, 1);
      GDB_QueueExitEvent(pid);
      g.processes.erase(std::remove_if(g.processes.begin(), g.processes.end(),
                                       [&](const GdbProcess& p) { return p.pid == pid; }),
                        g.processes.end());
      if (pid == g.currentProcess) g.currentProcess = -1;
      return;
    }
    std::size_t at = 1;
    g.exitCode = static_cast<int>(ParseHex(reply, at) & 0xFF);
    g.running = false;
    g.exited = true;
    return;
  }
  if (kind == 'X') {
    std::size_t at = 1;
    std::uint32_t signal = ParseHex(reply, at) & 0xFF;
    g.running = false;
    g.exited = true;
    GDB_Info(Format("The process terminated with signal %x", signal));
    return;
  }
  if (kind == 'T' && reply.find("library") != std::string::npos) {
    // A shared library came or went: its program is announced for loading
    // when needed, and the program goes on at once.
    GDB_ReadLibraries();
    GDB_Resume(false);
    g.running = true;
    return;
  }
  // What the debugger itself set up for this stop, before it is taken out.
  const std::vector<GdbBreakpoint> inserted = g.inserted;
  const bool stepping = g.stepBreakPending;
  const bool interrupted = g.interruptSent;
  g.interruptSent = false;
  GDB_RemoveAllBreakpoints();
  if (g.kvnserver) {
    HandleKvnserverStop(reply);
    return;
  }
  if (g.stepBreakPending) {
    // A breakpoint set with "Z0" is taken out the same way; one written
    // into memory gets the saved bytes back.
    GdbBreakpoint step;
    step.address = g.stepBreakAddress;
    step.length = 4;
    step.viaPacket = g.stepBreakViaPacket;
    std::memcpy(step.saved, g.stepBreakSaved, 4);
    RemoveBreakpoint(step);
    g.stepBreakPending = false;
  }
  int signal = 0;
  if (reply.size() >= 3 && IsHex(reply[1]) && IsHex(reply[2]))
    signal = GDBRSP_HexValue(reply[1]) * 16 + GDBRSP_HexValue(reply[2]);
  std::size_t thread = reply.find("thread:");
  if (thread != std::string::npos) g.generalThread = ParseThread(reply, thread + 7);
  if (g.currentProcess == 0) {
    std::string list = Ask("qfThreadInfo");
    if (!list.empty() && list[0] == 'm') {
      int first = ParseThread(list, 1);
      if (first > 0) {
        g.currentProcess = first;
        if (g.generalThread == 0) g.generalThread = first;
      }
    }
  }
  g.lastSignal = signal;
  if (signal == 20) {
    // Passed on at once; the target keeps running.
    GDBRSP_PutString("vCont;C14");
    return;
  }
  // The stops that the debugger caused are no news: the trap of a step or
  // of one of its breakpoints, and the interrupt of a break.
  const bool ownStop = (signal == kSigTrap && (stepping || AtInsertedBreakpoint(reply, inserted))) ||
                       (signal == kSigInt && interrupted);
  if (g.signalPrint[static_cast<std::size_t>(signal & 0xFF)] && !ownStop)
    GDB_Info(Format("Program received signal 0x%x", static_cast<std::uint32_t>(signal)));
  g.running = false;
}

// Looks for a stop report without waiting.
void LookForStop() {
  GdbState& g = S();
  if (g.kvnserver) {
    std::uint8_t bytes[10];
    int n = GDB_ReadEventRaw(bytes, sizeof bytes, 0);
    if (n > 0) g.partialReport.append(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(n));
    // Reports on the event connection end with "#".
    std::size_t end = g.partialReport.find('#');
    if (end == std::string::npos) return;
    std::string report = g.partialReport.substr(0, end);
    g.partialReport.erase(0, end + 1);
    if (!report.empty()) TakeReplies(report);
    return;
  }
  std::string packet;
  if (!g.pendingFileIo.empty()) {
    packet.swap(g.pendingFileIo);
  } else if (GDBRSP_GetPacket(packet, kGdbPacketSize, true) != 0) {
    return;
  }
  TakeReplies(packet);
}

// ---- Registers ------------------------------------------------------------------------

// Where a register of the "g" reply goes in the register block: r0-r31 at
// 0, the control registers (GDB 33-48) from word 32, the PC (32) at word 64.
int RegisterOffset(int gdbRegister) {
  if (gdbRegister < 32) return gdbRegister * 4;
  if (gdbRegister == kGdbPcRegister) return 256;
  if (gdbRegister <= 48) return 128 + (gdbRegister - 33) * 4;
  return -1;
}

int ReadRegisters(GdbMessage& m) {
  GdbState& g = S();
  std::memset(m.Payload(), 0, kRegisterBlock);
  if (g.currentProcess == -1 || g.currentProcess == -2 || g.resetDone) return Reply(m, kGdbStatusFailed);
  std::string reply = Ask("g");
  for (int round = 0; round < 3 && !reply.empty() && reply != "ETT" && !IsHex(reply[0]) && reply[0] != 'x'; ++round) {
    GDB_PacketTrace("Bad register packet; fetching a new packet");
    if (GDBRSP_GetPacket(reply, kGdbPacketSize, false) != 0) break;
  }
  if (reply.empty() || reply[0] == 'E' || (!IsHex(reply[0]) && reply[0] != 'x')) {
    if (g.kvnserver) {
      g.currentProcess = -2;
      return Reply(m, kGdbStatusFailed);
    }
    if (g.keepConnection) {
      if (++g.failedRegisterReads >= 2) g.currentProcess = -1;
      return Reply(m, kGdbStatusDone);
    }
    return Reply(m, kGdbStatusNoAnswer);
  }
  g.failedRegisterReads = 0;
  if (reply.size() % 2 != 0) GDB_Warning("Remote reply is of odd length");
  std::uint8_t bytes[kRegisterBytes] = {};
  std::size_t n = 0;
  for (std::size_t at = 0; at + 1 < reply.size() && n < kRegisterBytes; at += 2) {
    if (reply[at] == 'x' && reply[at + 1] == 'x') {
      bytes[n++] = 0;
    } else {
      bytes[n++] = static_cast<std::uint8_t>(GDBRSP_HexValue(reply[at]) * 16 + GDBRSP_HexValue(reply[at + 1]));
    }
  }
  if (n < kRegisterBytes) {
    char text[64];
    std::snprintf(text, sizeof text, "Expected %d register bytes, got only %d", static_cast<int>(kRegisterBytes),
                  static_cast<int>(n));
    GDB_PacketTrace(text);
  }
  for (int r = 0; r * 4 + 4 <= static_cast<int>(n); ++r) {
    int offset = RegisterOffset(r);
    if (offset >= 0) std::memcpy(m.Payload() + offset, bytes + r * 4, 4);
  }
  return Reply(m, kGdbStatusDone);
}

// Each byte value as its two lowercase hex digits.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  std::array<std::array<char, 2>, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) t[b] = {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
  return t;
}();

// Writes the n bytes as 2n hex digits at out; the end.
char* PutHexBytes(char* out, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, out += 2) std::memcpy(out, kHexPairs[data[i]].data(), 2);
  return out;
}

std::string HexBytes(const std::uint8_t* data, std::size_t n) {
  std::string text(2 * n, '0');
  PutHexBytes(text.data(), data, n);
  return text;
}

// "G" with the whole register image; its reply is read.
void SendRegisterImage(const std::string& image) {
  std::string reply = Ask("G" + image);
  if (!reply.empty() && reply[0] != 'E' && reply[0] != 'O') {
    std::string more;
    GDBRSP_GetPacket(more, kGdbPacketSize, false);
  }
}

int WriteRegister(GdbMessage& m) {
  GdbState& g = S();
  std::uint16_t length = m.Length();
  if (length > kGdbMaxTransfer) return Reply(m, kGdbStatusBadLength);
  if (length == 0) return Reply(m, kGdbStatusDone);
  // The register block as ReadRegisters fills it: r0-r31 at 0, the control
  // registers from offset 128, the PC at 256.  r0 is always zero.
  std::uint32_t index = m.Address() / 4;
  int reg;
  if (index >= 1 && index <= 31) {
    reg = static_cast<int>(index);
  } else if (index >= 32 && index <= 47) {  // control registers 33-48 of the "g" packet
    reg = static_cast<int>(index) + 1;
  } else if (index == 64) {
    reg = kGdbPcRegister;
  } else {
    return Reply(m, kGdbStatusDone);
  }
  std::string value = HexBytes(m.Payload(), 4);
  if (!g.datagramMode && g.registerWritePacket != 0) {
    std::string reply = Ask(Format("P%x=", static_cast<std::uint32_t>(reg)) + value);
    if (!reply.empty() && reply != "ETT") {
      g.registerWritePacket = 1;
      return Reply(m, kGdbStatusDone);
    }
    if (g.linkError) return Reply(m, kGdbStatusFailed);
    if (g.registerWritePacket == 1) GDB_Error("setting register failed");
    g.registerWritePacket = 0;
  }
  // Within a register block the image is fetched once and sent once, at
  // the end of the block.
  std::string all = g.registerBlock > 0 && !g.registerImage.empty() ? g.registerImage : Ask("g");
  std::size_t at = static_cast<std::size_t>(reg) * 8;
  if (all.size() < at + 8 || all[0] == 'E') return Reply(m, kGdbStatusFailed);
  all.replace(at, 8, value);
  if (g.registerBlock > 0) {
    g.registerImage = std::move(all);
    g.registerImageDirty = true;
    return Reply(m, kGdbStatusDone);
  }
  SendRegisterImage(all);
  return Reply(m, kGdbStatusDone);
}

std::uint32_t PcFromRegisters(bool& found) {
  found = false;
  std::string all = Ask("g");
  std::size_t at = kGdbPcRegister * 8;
  if (all.size() < at + 8 || !IsHex(all[0])) return 0;
  std::uint8_t bytes[4];
  GDBRSP_DecodeHex(all.c_str() + at, bytes, 4);
  found = true;
  return LoadU32LE(bytes);
}

// ---- Memory ------------------------------------------------------------------------------

// The stub reads through the target's MMU: on a core with an MMU, a
// physical address (bit 30 of the access word) below 512 MB is reached
// through the kernel's untranslated window at 0xC0000000.
std::uint32_t StubAddress(const GdbMessage& m) {
  const std::uint32_t address = m.Address();
  if ((m.Access() & 0x40000000u) && (EMU_SystemConfig().simMmu & 0x80000000u) && address < 0x20000000u)
    return address | 0xC0000000u;
  return address;
}

// ---- TLB entries ------------------------------------------------------------------------
// The stub gives no access to the TLB (writing tlbmisc through it sets the
// register only), so the core reads an entry itself: a short routine put
// over the code at the program counter writes pteaddr with the entry's line
// and tlbmisc with the read bit and its way, reads pteaddr, tlbacc and
// tlbmisc back, and writes the saved pteaddr and tlbmisc again so that the
// core's write latches are as the program left them.  It is stepped one
// instruction at a time in supervisor mode with interrupts off; then the
// code bytes and all registers are put back.

constexpr int kGdbStatusRegister = 33;
constexpr int kGdbPteaddr = 41;
constexpr int kGdbTlbmisc = 43;
constexpr int kGdbRegisters = 49;
constexpr std::uint32_t kTlbmiscRead = 1u << 19;
constexpr int kTlbRoutineWords = 7;

std::uint32_t Wrctl(int control, int ra) {
  return (static_cast<std::uint32_t>(ra) << 27) | (0x2Eu << 11) | (static_cast<std::uint32_t>(control) << 6) | 0x3A;
}
std::uint32_t Rdctl(int rc, int control) {
  return (static_cast<std::uint32_t>(rc) << 17) | (0x26u << 11) | (static_cast<std::uint32_t>(control) << 6) | 0x3A;
}

// A read of the debug special space at 0x10000000 (instruction TLB) or
// 0x20000000 (data TLB) plus the entry number, three words long.
bool IsTlbRead(const GdbMessage& m) {
  if ((m.Access() & 0x008F0000u) != 0x000C0000u || m.Length() != 12) return false;
  if (!(MMU_ConfigWord() & 0x80000000u)) return false;
  const std::uint32_t base = m.Address() & 0xF0000000u;
  return (base == 0x10000000u || base == 0x20000000u) && (m.Address() & 0x0FFFFFFFu) < 0x10000u;
}

bool ParseRegisterImage(const std::string& image, std::uint32_t (&words)[kGdbRegisters]) {
  if (image.size() < static_cast<std::size_t>(kGdbRegisters) * 8 || !IsHex(image[0])) return false;
  std::uint8_t bytes[kGdbRegisters * 4];
  if (GDBRSP_DecodeHex(image.c_str(), bytes, sizeof bytes) != sizeof bytes) return false;
  for (int r = 0; r < kGdbRegisters; ++r) words[r] = LoadU32LE(bytes + 4 * r);
  return true;
}

std::string RegisterImage(const std::uint32_t (&words)[kGdbRegisters], const std::string& original) {
  std::uint8_t bytes[kGdbRegisters * 4];
  for (int r = 0; r < kGdbRegisters; ++r) StoreU32LE(bytes + 4 * r, words[r]);
  // Registers past the 49 known ones stay as the stub sent them.
  return HexBytes(bytes, sizeof bytes) + original.substr(static_cast<std::size_t>(kGdbRegisters) * 8);
}

bool SetRegisters(const std::string& image) { return Ask("G" + image) == "OK"; }

// Reads TLB entry e (line e >> way bits, way e AND (ways - 1)) into out
// (pteaddr, tlbacc, tlbmisc, little-endian); the status.
int ReadTlbEntryByRoutine(std::uint32_t entry, std::uint8_t* out) {
  GdbState& g = S();
  if (g.currentProcess == -1 || g.currentProcess == -2 || g.running) return kGdbStatusFailed;
  GDB_FlushRegisterImage();
  const std::string saved = Ask("g");
  std::uint32_t regs[kGdbRegisters];
  if (!ParseRegisterImage(saved, regs)) return kGdbStatusFailed;
  const std::uint32_t config = MMU_ConfigWord();
  int wayBits = static_cast<int>((config >> 4) & 0xF);
  if (MMU_Revision() < 3) {
    const int ways = wayBits;
    wayBits = 0;
    while ((1 << wayBits) < ways) ++wayBits;
  }
  const std::uint32_t line = entry >> wayBits;
  const std::uint32_t way = entry & ((1u << wayBits) - 1);
  const std::uint32_t at = regs[kGdbPcRegister];
  if (at & 3u) return kGdbStatusFailed;
  const std::uint32_t code[kTlbRoutineWords] = {Wrctl(8, 2), Wrctl(10, 3), Rdctl(4, 8), Rdctl(5, 9),
                                                Rdctl(6, 10), Wrctl(8, 7), Wrctl(10, 8)};
  std::uint8_t original[sizeof code] = {};
  if (GDB_ReadMemory(at, sizeof original, original) != kGdbStatusDone) return kGdbStatusFailed;
  std::uint8_t routine[sizeof code];
  for (int i = 0; i < kTlbRoutineWords; ++i) StoreU32LE(routine + 4 * i, code[i]);
  if (GDB_WriteMemory(at, sizeof routine, routine) != kGdbStatusDone) {
    GDB_WriteMemory(at, sizeof original, original);
    return kGdbStatusFailed;
  }
  std::uint32_t run[kGdbRegisters];
  std::copy(std::begin(regs), std::end(regs), std::begin(run));
  run[2] = (regs[kGdbPteaddr] & 0xFFC00000u) | ((line << 2) & 0x003FFFFCu);
  run[3] = kTlbmiscRead | ((way & 0xFu) << 20);
  run[7] = regs[kGdbPteaddr];
  run[8] = regs[kGdbTlbmisc] & ~kTlbmiscRead;
  run[kGdbStatusRegister] = regs[kGdbStatusRegister] & ~3u;  // supervisor, interrupts off
  int status = kGdbStatusFailed;
  if (SetRegisters(RegisterImage(run, saved))) {
    bool stepped = true;
    for (int i = 0; i < kTlbRoutineWords && stepped; ++i) {
      const std::string reply = Ask("s");
      stepped = !reply.empty() && (reply[0] == 'T' || reply[0] == 'S');
    }
    std::uint32_t after[kGdbRegisters];
    if (stepped && ParseRegisterImage(Ask("g"), after) &&
        after[kGdbPcRegister] == at + 4u * kTlbRoutineWords) {
      StoreU32LE(out, after[4]);
      StoreU32LE(out + 4, after[5]);
      StoreU32LE(out + 8, after[6]);
      status = kGdbStatusDone;
    }
  }
  // Put back the code and every register, whatever happened.
  if (GDB_WriteMemory(at, sizeof original, original) != kGdbStatusDone) status = kGdbStatusFailed;
  if (!SetRegisters(saved)) status = kGdbStatusFailed;
  return status;
}

int ReadMemoryCommand(GdbMessage& m) {
  std::uint32_t length = m.Length();
  if (length > kGdbMaxTransfer || length > m.PayloadRoom()) return Reply(m, kGdbStatusFailed);
  if (IsTlbRead(m)) {
    const int status = ReadTlbEntryByRoutine(m.Address() & 0x0FFFFFFFu, m.Payload());
    if (status != kGdbStatusDone) return Reply(m, static_cast<std::uint8_t>(status));
    return Reply(m, kGdbStatusDone, static_cast<int>(kGdbRecPayload + length));
  }
  int status = GDB_ReadMemory(StubAddress(m), length, m.Payload());
  if (status != kGdbStatusDone) return Reply(m, static_cast<std::uint8_t>(status));
  return Reply(m, kGdbStatusDone, static_cast<int>(kGdbRecPayload + length));
}

int WriteMemoryCommand(GdbMessage& m) {
  std::uint32_t length = m.Length();
  if (length > kGdbMaxTransfer || length > m.PayloadRoom()) return Reply(m, kGdbStatusFailed);
  return Reply(m, static_cast<std::uint8_t>(GDB_WriteMemory(StubAddress(m), length, m.Payload())));
}

// ---- Breakpoints ---------------------------------------------------------------------------

bool RemoveBreakpoint(const GdbBreakpoint& bp) {
  if (bp.viaPacket) {
    Ask(Format2("z0,%x,%d", bp.address, bp.length));
    return true;
  }
  return GDB_WriteMemory(bp.address, 4, bp.saved) == kGdbStatusDone;
}

void SyncBreakpoints() {
  GdbState& g = S();
  auto sameEntry = [](const GdbBreakpoint& a, const GdbBreakpointRequest& b) {
    return a.address == b.address && a.length == b.length && a.thread == b.thread;
  };
  auto mine = [&](int thread) { return !g.kvnserver || thread == 0 || thread == g.currentProcess; };
  // Entries no longer wanted come out.
  std::vector<GdbBreakpoint> kept;
  for (const GdbBreakpoint& bp : g.inserted) {
    bool wanted = std::any_of(g.wanted.begin(), g.wanted.end(), [&](const auto& w) { return sameEntry(bp, w); });
    if (!wanted && mine(bp.thread)) {
      RemoveBreakpoint(bp);
    } else {
      kept.push_back(bp);
    }
  }
  g.inserted = kept;
  // New entries go in; one at an address already in use takes that one's bytes.
  for (const GdbBreakpointRequest& w : g.wanted) {
    bool present = std::any_of(g.inserted.begin(), g.inserted.end(), [&](const auto& bp) { return sameEntry(bp, w); });
    if (present || !mine(w.thread)) continue;
    GdbBreakpoint bp;
    bp.address = w.address;
    bp.length = w.length;
    bp.thread = w.thread;
    auto earlier = std::find_if(g.inserted.begin(), g.inserted.end(), [&](const auto& b) { return b.address == w.address; });
    if (earlier != g.inserted.end()) {
      std::memcpy(bp.saved, earlier->saved, 4);
      bp.viaPacket = earlier->viaPacket;
      g.inserted.push_back(bp);
      continue;
    }
    if (GDB_InsertBreakpoint(bp)) g.inserted.push_back(bp);
  }
}

// ---- Run control ------------------------------------------------------------------------------

int StateCommand(GdbMessage& m) {
  GdbState& g = S();
  if (g.running || (g.kvnserver && !g.partialReport.empty())) {
    LookForStop();
  } else if (GDB_CheckLink() && !g.kvnserver) {
    // A stopped target's server has something to say (the exit report of
    // a server that is ending, output): it is taken now.  A server that
    // went away is noticed here rather than at the next request.
    LookForStop();
  }
  if (g.exited) {
    m.SetText("gdbserver exited with status " + std::to_string(g.exitCode), 194);
    return Reply(m, kGdbStatusExited, 194);
  }
  std::uint8_t* p = m.Payload();
  std::memset(p, 0, 8);
  p[0] = g.running || g.currentProcess < 0 ? 1 : 0;
  p[2] = g.eventPending;
  g.eventPending = 0;
  StoreU16LE(p + 4, static_cast<std::uint16_t>(g.generalThread ? g.generalThread : std::max(0, g.currentProcess)));
  return Reply(m, kGdbStatusDone, 152);
}

int ResetCommand(GdbMessage& m) {
  const std::uint8_t bytes[] = {'+', 0x03, '+'};
  GDBRSP_WriteRaw(bytes, sizeof bytes);
  GDBRSP_PutString("k");
  S().resetDone = true;
  S().running = false;
  return Reply(m, kGdbStatusNotSupported);
}

int ProgramCounterCommand(GdbMessage& m) {
  GdbState& g = S();
  if (g.currentProcess != 0 || g.datagramMode) return Reply(m, kGdbStatusDone);
  bool found = false;
  std::uint32_t pc = GDB_StopReportPc(Ask("?"), found);
  if (!found) pc = PcFromRegisters(found);
  StoreU32LE(m.Payload(), pc);
  return Reply(m, found ? kGdbStatusDone : kGdbStatusNoAnswer, found ? 148 : 16);
}

int StepBreakCommand(GdbMessage& m) {
  GdbState& g = S();
  GdbBreakpoint bp;
  bp.address = m.Address();
  bp.length = 4;
  if (GDB_ReadMemory(bp.address, 4, g.stepBreakSaved) != kGdbStatusDone) return Reply(m, kGdbStatusFailed);
  std::memcpy(bp.saved, g.stepBreakSaved, 4);
  if (!GDB_InsertBreakpoint(bp)) return Reply(m, kGdbStatusFailed);
  g.stepBreakAddress = bp.address;
  g.stepBreakViaPacket = bp.viaPacket;
  g.stepBreakPending = true;
  GDB_ResumeSimple(false);
  g.running = true;
  return Reply(m, kGdbStatusDone);
}

int GoCommand(GdbMessage& m) {
  GdbState& g = S();
  if (!g.kvnserver) GDB_SendPassSignals();
  SyncBreakpoints();
  GDB_Resume(false);
  g.running = true;
  g.runWarning.clear();
  if (g.kvnserver) GDB_RemoveStoppedThread(g.generalThread ? g.generalThread : g.currentProcess);
  return Reply(m, kGdbStatusDone);
}

int BreakCommand(GdbMessage& m) {
  GdbState& g = S();
  if (g.kvnserver && g.currentProcess <= 0) return Reply(m, kGdbStatusFailed);
  const std::uint8_t interrupt = 0x03;
  GDBRSP_WriteRaw(&interrupt, 1);
  g.interruptSent = g.running;
  if (g.kvnserver) {
    GDB_AddStoppedThread(g.generalThread ? g.generalThread : g.currentProcess);
  } else if (g.running) {
    // The stop report follows the interrupt; it is taken before anything
    // else is asked, so that no later reply is mistaken for it.
    // A File-I/O request still to be answered is that report's forerunner.
    std::string packet;
    if (!g.pendingFileIo.empty()) {
      packet.swap(g.pendingFileIo);
      TakeReplies(packet);
    } else if (GDBRSP_GetPacket(packet, kGdbPacketSize, false) == 0) {
      TakeReplies(packet);
    }
  }
  GDB_RemoveAllBreakpoints();
  return Reply(m, kGdbStatusDone);
}

int SignalCommand(GdbMessage& m) {
  GdbState& g = S();
  std::size_t s = m.Signal();
  switch (m.Sub()) {
    case 0:
      g.signalStop[s] = 1;
      g.signalPrint[s] = 1;
      break;
    case 4:
      g.signalPrint[s] = 1;
      break;
    case 2:
      g.signalPass[s] = 1;
      break;
    case 3:
      g.signalPass[s] = 0;
      break;
    case 1:
    case 5:
      g.signalStop[s] = 0;
      g.signalPrint[s] = 0;
      break;
    default:
      break;
  }
  return Reply(m, kGdbStatusDone);
}

// ---- "epoc." queries ---------------------------------------------------------------------------

std::string Query(const std::string& text) {
  for (char c : text)
    if (c < 32 || c > 126 || c == '$' || c == '#') GDB_Error("illegal characters in query string");
  if (text.size() > 4087) GDB_Error("query larger than available buffer");
  std::string reply = "q" + text;
  GDBRSP_Command(reply, 4096);
  if (S().linkError) return reply;
  if (!reply.empty() && reply[0] == 'E' && reply.compare(0, 2, "Ep") != 0) GDB_Error("Remote failure reply");
  return reply;
}

int EpocCommand(GdbMessage& m) {
  GdbState& g = S();
  switch (m.Sub()) {
    case 1: {
      std::string reply = Query("epoc.rcopy " + m.PayloadText(0, 1024) + ";" + GDBRSP_Hex(m.Address()));
      return Reply(m, reply.compare(0, 2, "Ep") == 0 ? kGdbStatusNoAnswer : kGdbStatusDone);
    }
    case 2: {
      std::uint32_t length = m.Length();
      if (length > kGdbMaxTransfer) return Reply(m, kGdbStatusBadLength);
      std::uint32_t address = m.Address();
      const std::uint32_t last = address + (length ? length - 1 : 0);
      const std::size_t perPacket =
          (kWritePacket - GDBRSP_HexDigits(last) - GDBRSP_HexDigits(length) - 19) / 2;
      for (std::uint32_t done = 0; done < length;) {
        std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(perPacket), length - done);
        std::string text = "qepoc.rcopyd " + GDBRSP_Hex(address + done) + "," + GDBRSP_Hex(n) + ":" +
                           HexBytes(m.Payload() + done, n);
        std::string reply = text;
        GDBRSP_Command(reply, kWritePacket + 1);
        if (!reply.empty() && reply[0] == 'E')
          return Reply(m, reply.size() > 1 && reply[1] == 'T' ? kGdbStatusNoAnswer : kGdbStatusFailed);
        done += n;
      }
      return Reply(m, kGdbStatusDone);
    }
    case 3: {
      std::string reply = Query("epoc.loaddll " + m.PayloadText(0, 1024) + ";");
      if (reply.empty() || reply[0] != 'T') return Reply(m, kGdbStatusNoAnswer);
      std::size_t text = reply.find("Text=");
      if (text != std::string::npos) {
        std::size_t at = text + 5;
        g.epocCode = ParseHex(reply, at);
      }
      std::size_t data = reply.find("Data=");
      if (data != std::string::npos) {
        std::size_t at = data + 5;
        g.epocData = ParseHex(reply, at);
      }
      return Reply(m, kGdbStatusDone);
    }
    default:
      return Reply(m, kGdbStatusNotSupported);
  }
}

}  // namespace

// ---- Shared services ------------------------------------------------------------------------------

std::uint32_t GDB_StopReportPc(const std::string& reply, bool& found) {
  found = false;
  if (reply.empty() || reply[0] != 'T') return 0;
  std::size_t at = reply.find(";20:");
  if (at == std::string::npos) {
    if (reply.size() > 3 && reply.compare(3, 3, "20:") == 0) {
      at = 3;
    } else {
      return 0;
    }
  } else {
    at += 1;
  }
  at += 3;
  if (reply.size() < at + 8) return 0;
  std::uint8_t bytes[4];
  GDBRSP_DecodeHex(reply.c_str() + at, bytes, 4);
  found = true;
  return LoadU32LE(bytes);
}

void GDB_SendPassSignals() {
  GdbState& g = S();
  if (g.support[kPktQPassSignals] == kSupportNo) return;
  std::string text = "QPassSignals:";
  bool first = true;
  for (int s = 0; s < 256; ++s) {
    if (!g.signalPass[s] || g.signalStop[s] || g.signalPrint[s]) continue;
    if (!first) text += ";";
    text += GDBRSP_Hex(static_cast<std::uint32_t>(s));
    first = false;
  }
  if (text == g.lastPassSignals) return;
  std::string reply = Ask(text);
  std::uint8_t support = GDB_ReplySupport(reply == "ETT" ? std::string("E.") : reply);
  if (g.support[kPktQPassSignals] == kSupportUnknown) g.support[kPktQPassSignals] = support;
  if (support != kSupportNo) g.lastPassSignals = text;
}

void GDB_Resume(bool step) {
  GdbState& g = S();
  if (g.support[kPktVCont] == kSupportNo) {
    // A server without vCont gets the simple form.
    GDB_ResumeSimple(step);
    return;
  }
  const std::uint32_t signal = static_cast<std::uint32_t>(g.lastSignal & 0xFF);
  const bool passSignal = signal != 0 && signal != 5 && signal != 2;
  std::string text;
  if (g.generalThread != 0 && g.generalThread != g.currentProcess) {
    const std::uint32_t thread = static_cast<std::uint32_t>(g.generalThread);
    if (step) {
      text = Format("vCont;s:%x", thread);
    } else if (passSignal) {
      text = Format2("vCont;C%02x:%x;c", signal, thread);
    } else {
      text = "vCont;c";
    }
  } else {
    text = step ? "vCont;s" : passSignal ? Format("vCont;C%02x", signal) : "vCont;c";
  }
  GDBRSP_PutString(text);
}

void GDB_ResumeSimple(bool step) {
  GdbState& g = S();
  const std::uint32_t signal = static_cast<std::uint32_t>(g.lastSignal & 0xFF);
  const bool passSignal = signal != 0 && signal != 5 && signal != 2;
  if (passSignal) {
    GDBRSP_PutString(Format(step ? "S%02x" : "C%02x", signal));
  } else {
    GDBRSP_PutString(step ? "s" : "c");
  }
}

int GDB_ReadMemory(std::uint32_t address, std::uint32_t length, std::uint8_t* out) {
  GdbState& g = S();
  if (length > kGdbMaxTransfer) return kGdbStatusFailed;
  if (g.cacheValid && g.cacheStatus != kGdbStatusDone && g.cacheLength != length && address >= g.cacheAddress &&
      address - g.cacheAddress < g.cacheLength)
    return g.cacheStatus;
  const std::uint32_t piece = GDB_ReadPiece();
  const std::size_t buffer = GDB_ReadReplyBuffer();
  std::uint32_t done = 0;
  while (done < length) {
    std::uint32_t n = std::min(piece, length - done);
    std::string reply = Ask(Format2("m%x,%x", address + done, n), buffer);
    // More characters than the piece asked for, or half a byte, is not the
    // memory asked for.
    if (reply.empty() || reply[0] == 'E' || reply.size() > 2 * static_cast<std::size_t>(n) || reply.size() % 2 != 0) {
      RecordFailure(address, length, kGdbStatusFailed);
      return kGdbStatusFailed;
    }
    std::size_t got = GDBRSP_DecodeHex(reply.c_str(), out + done, n);
    if (got == 0) {
      RecordFailure(address, length, kGdbStatusFailed);
      return kGdbStatusFailed;
    }
    done += static_cast<std::uint32_t>(got);
  }
  RecordFailure(address, length, kGdbStatusDone);
  return kGdbStatusDone;
}

int GDB_WriteMemory(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
  GdbState& g = S();
  if (length > kGdbMaxTransfer) return kGdbStatusFailed;
  g.cacheValid = false;
  if (length == 0) return kGdbStatusDone;
  if (g.binaryDownload == 0) {
    std::string reply = Ask("X" + GDBRSP_Hex(address) + ",0:");
    if (!reply.empty() && reply != "ETT") {
      g.binaryDownload = 1;
      GDB_Trace("binary downloading suppported by target");
    } else {
      g.binaryDownload = 2;
      GDB_Trace("binary downloading NOT suppported by target");
    }
  }
  const std::uint32_t last = address + length - 1;
  const std::size_t packet = GDB_WritePacket();
  // A packet with the acknowledgement of the last reply in front of it (they
  // go out in one write) still fits the server's size, so that a server
  // reading its packet size at a time reads each in one.
  const std::size_t room = packet - GDBRSP_HexDigits(last) - GDBRSP_HexDigits(length) - 7 - 1;
  // Each packet is framed in place: "$" and the header, then the data.
  std::string& frame = g.writeFrame;
  std::uint32_t done = 0;
  while (done < length) {
    const std::uint32_t at = address + done;
    std::uint32_t sent = 0;
    std::size_t bodyLength = 0;
    char header[32];
    if (g.binaryDownload == 1) {
      std::string& body = g.writeBody;
      body.resize(room);
      std::size_t used = 0;
      while (done + sent < length) {
        const std::uint8_t b = data[done + sent];
        const bool escape = b == '#' || b == '$' || b == '}';
        if (used + (escape ? 2 : 1) > room) break;
        if (escape) {
          body[used++] = '}';
          body[used++] = static_cast<char>(b ^ 0x20);
        } else {
          body[used++] = static_cast<char>(b);
        }
        ++sent;
      }
      const int h = std::snprintf(header, sizeof header, "X%x,%x:", at, sent);
      bodyLength = static_cast<std::size_t>(h) + used;
      frame.resize(bodyLength + 4);
      std::memcpy(frame.data() + 1, header, static_cast<std::size_t>(h));
      std::memcpy(frame.data() + 1 + h, body.data(), used);
    } else if (g.binaryDownload == 2) {
      sent = std::min<std::uint32_t>(static_cast<std::uint32_t>(room / 2), length - done);
      const int h = std::snprintf(header, sizeof header, "M%x,%x:", at, sent);
      bodyLength = static_cast<std::size_t>(h) + 2 * static_cast<std::size_t>(sent);
      frame.resize(bodyLength + 4);
      std::memcpy(frame.data() + 1, header, static_cast<std::size_t>(h));
      PutHexBytes(frame.data() + 1 + h, data + done, sent);
    } else {
      GDB_InternalError(kComponent, __LINE__, "bad switch");
    }
    if (sent == 0) GDB_InternalError(kComponent, __LINE__, "remote_write_bytes: bad internal state");
    frame[0] = '$';
    std::string reply;
    if (!GDB_PutFramed(frame, bodyLength)) {
      reply = "ETT";
    } else {
      GDBRSP_GetPacket(reply, packet + 1, false);
    }
    if (!reply.empty() && reply[0] == 'E')
      return reply.size() > 1 && reply[1] == 'T' ? kGdbStatusNoAnswer : kGdbStatusFailed;
    done += sent;
  }
  return kGdbStatusDone;
}

// Without a packet size from the server, memory goes in the fixed sizes
// that fit the buffers of small servers; with one, the server's size is
// used (pieces of at most the largest transfer).
std::uint32_t GDB_ReadPiece() {
  const std::uint32_t size = S().packetSize;
  if (size == 0) return kReadPiece;
  return std::min<std::uint32_t>(static_cast<std::uint32_t>(kGdbMaxTransfer), (size - 8) / 2);
}

std::size_t GDB_WritePacket() { return S().packetSize ? S().packetSize : kWritePacket; }

std::size_t GDB_ReadReplyBuffer() { return std::max<std::size_t>(kGdbPacketSize, S().packetSize + 1); }

std::uint32_t GDB_TransferBlock() {
  // The bytes of one "M" packet with the longest address and length fields,
  // and the acknowledgement sent in front of it.
  const auto header = static_cast<std::size_t>(GDBRSP_HexDigits(0xFFFFFFFFu) +
                                               GDBRSP_HexDigits(static_cast<std::uint32_t>(kGdbMaxTransfer)) + 8);
  const auto hexBytes = static_cast<std::uint32_t>((GDB_WritePacket() - header) / 2);
  const std::uint32_t one = std::min(GDB_ReadPiece(), hexBytes);
  const auto most = static_cast<std::uint32_t>(kGdbMaxTransfer);
  return one >= most ? most : most / one * one;
}

bool GDB_InsertBreakpoint(GdbBreakpoint& bp) {
  GdbState& g = S();
  if (g.breakpointPackets != 0) {
    std::string reply = Ask(Format2("Z0,%x,%d", bp.address, bp.length));
    if (!reply.empty() && reply[0] == 'O') {
      g.breakpointPackets = 1;
      bp.viaPacket = true;
      return true;
    }
    if (g.linkError) return false;
    Ask(Format2("z0,%x,%x", bp.address, bp.length));
    if (g.breakpointPackets == 1) GDB_Error("setting breakpoint failed");
    g.breakpointPackets = 0;
  }
  bp.viaPacket = false;
  GDB_Trace(Format("insert breakpoint at %x", bp.address));
  if (GDB_ReadMemory(bp.address, 4, bp.saved) != kGdbStatusDone) {
    GDB_Trace("error reading address");
    return false;
  }
  std::uint8_t trap[4];
  StoreU32LE(trap, kNiosTrap);
  if (GDB_WriteMemory(bp.address, 4, trap) != kGdbStatusDone) {
    GDB_Trace("error inserting breakpoint");
    return false;
  }
  return true;
}

void GDB_FlushRegisterImage() {
  GdbState& g = S();
  if (g.registerImageDirty) {
    g.registerImageDirty = false;
    if (!g.linkError) SendRegisterImage(g.registerImage);
  }
  g.registerImage.clear();
}

void GDBRSP_RegisterBlock(bool begin) {
  GdbState& g = S();
  if (begin) {
    if (g.registerBlock++ == 0) GDB_FlushRegisterImage();
    return;
  }
  if (g.registerBlock == 0) return;
  if (--g.registerBlock == 0) GDB_FlushRegisterImage();
}

void GDB_RemoveAllBreakpoints() {
  GdbState& g = S();
  // Later entries at an address share the first one's saved bytes: restore
  // in reverse order so that the original bytes come back last.
  for (auto it = g.inserted.rbegin(); it != g.inserted.rend(); ++it) RemoveBreakpoint(*it);
  g.inserted.clear();
}

void GDB_AddStoppedThread(int thread) {
  GdbState& g = S();
  if (GDB_ThreadStopped(thread)) return;
  if (g.stoppedThreads.size() >= kGdbMaxStoppedThreads) {
    GDB_Info("Too many stopped threads");
    return;
  }
  g.stoppedThreads.push_back(thread);
}

bool GDB_ThreadStopped(int thread) {
  const auto& list = S().stoppedThreads;
  return std::find(list.begin(), list.end(), thread) != list.end();
}

void GDB_RemoveStoppedThread(int thread) {
  auto& list = S().stoppedThreads;
  list.erase(std::remove(list.begin(), list.end(), thread), list.end());
}

// ---- Entry -------------------------------------------------------------------------------------------

namespace {

// The answer of a request whose connection failed: the error text names the
// cause, so the message layer shows what happened (once: it takes the system
// down).
int LinkFailure(GdbMessage& m) {
  m.SetText(S().linkErrorText);
  return Reply(m, kGdbStatusNotSupported, 200);
}

int Dispatch(GdbMessage& m) {
  GdbState& g = S();
  // Register writes gathered for a block reach the server before anything
  // else is asked.
  if (m.Command() != 31) GDB_FlushRegisterImage();
  switch (m.Command()) {
    case 1:
      if (m.Sub() == 2 || m.Sub() == 4) return GDB_ConnectCommand(m);
      if (m.Sub() == 8) {
        m.SetText("SYStem.Up not available.");
        return Reply(m, kGdbStatusNotSupported, 200);
      }
      return GDB_DisconnectCommand(m);
    case 2:
      return StateCommand(m);
    case 8:
    case 12:
    case 23:
    case 27:
    case 28:
      return Reply(m, kGdbStatusDone);
    case 10:
      return ReadMemoryCommand(m);
    case 11:
      return WriteMemoryCommand(m);
    case 19:
      return ResetCommand(m);
    case 29:
      return ProgramCounterCommand(m);
    case 30:
      return ReadRegisters(m);
    case 31:
      return WriteRegister(m);
    case 34:
      return GDB_ProcessCommand(m);
    case 41:
      return StepBreakCommand(m);
    case 44:
      return GoCommand(m);
    case 45:
      return BreakCommand(m);
    case 52:
      return EpocCommand(m);
    case 53:
      return Reply(m, GDB_LoadThreadSymbols() ? kGdbStatusDone : kGdbStatusFailed);
    case 54:
      if (g.kvnserver) g.currentProcess = -1;
      return Reply(m, kGdbStatusDone);
    case 55:
      return SignalCommand(m);
    default:
      return Reply(m, kGdbStatusNotSupported);
  }
}

}  // namespace

int GDBRSP_Execute(std::span<std::uint8_t> record) {
  if (record.size() < kGdbRecordSize) return 0;
  GdbMessage m(record);
  const bool connect = m.Command() == 1 && (m.Sub() == 2 || m.Sub() == 4);
  const bool disconnect = m.Command() == 1 && !connect && m.Sub() != 8;
  // A failed connection answers everything but a connect or disconnect at
  // once, without a word on the line.
  if (S().linkError && !connect && !disconnect) return LinkFailure(m);
  const int length = Dispatch(m);
  // The acknowledgement of a write's last reply may go out with the next
  // write of a download; every other request leaves none behind.
  if (m.Command() != 11) GDB_FlushAck();
  if (S().linkError && !disconnect) return LinkFailure(m);
  return length;
}
