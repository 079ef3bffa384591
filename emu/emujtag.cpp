// The JTAG command group and its script functions (see emu/emujtag.h).
#include "emu/emujtag.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "emu/emuboxrows.h"
#include "emu/emucmd.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "emu/emuvalue.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

EmuJtagState g;
void Reset() { g = EmuJtagState{}; }
KvnResetRegistration g_reset(Reset);

// The payload of a JTAG message around its sequence: the two 255 bytes and
// the bit count, and the terminator of an unlocked port.
constexpr std::uint32_t kLockedOverhead = 6;
constexpr std::uint32_t kUnlockedOverhead = 7;
constexpr std::uint8_t kQueueLocked = 0x10;
constexpr std::uint8_t kDebugPortProblem = 43;  // the status of a reply that lacks bytes
constexpr std::uint32_t kFileNameMax = 512;
constexpr std::uint8_t kLoadCode = 66;
constexpr std::uint8_t kLoadFpga = 0x20;

std::uint32_t Overhead(bool locked) { return locked ? kLockedOverhead : kUnlockedOverhead; }

// One message of the sequence; its reply bytes are appended.
void SendPiece(std::span<const std::uint8_t> piece, std::vector<std::uint8_t>* reply) {
  const bool locked = g.locked;
  const std::uint32_t n = static_cast<std::uint32_t>(piece.size());
  const std::uint32_t total = Overhead(locked) + n;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kJtagCode);
  m->SetSub(total <= 254 ? static_cast<std::uint8_t>(total) : 255);
  StoreU16LE(m->bytes + kEmuParam0, static_cast<std::uint16_t>(total));
  m->bytes[18] = 0;
  m->bytes[19] = 0;
  if (locked) m->bytes[kEmuQueueByte] |= kQueueLocked;
  m->bytes[144] = 255;
  m->bytes[145] = 255;
  StoreU32LE(m->bytes + 146, 8 * n);
  if (n) std::memcpy(m->bytes + kJtagSequenceAt, piece.data(), n);
  if (!locked) m->bytes[kJtagSequenceAt + n] = 0;
  // The reply holds one byte per sequence byte from offset 144.
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize) + total,
                                                          static_cast<std::uint32_t>(kEmuHeaderSize) + n),
                                        20);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_RaiseLastError();
  }
  if (m->ReplyLength() < n) {
    // A reply shorter than the sequence is refused, never read past.
    EMU_ReportError(kDebugPortProblem);
    EMU_RaiseLastError();
  }
  if (reply) reply->insert(reply->end(), m->Payload(), m->Payload() + n);
}

// The TCK level: one message with the TCK read byte.
int ReadTck() {
  const std::uint8_t read = kJtagTck;
  std::vector<std::uint8_t> reply;
  EMU_RunJtagSequence(std::span<const std::uint8_t>(&read, 1), 0, &reply);
  return reply.empty() ? 0 : reply[0] & 1;
}

CommandEntry g_valueTable[] = {
    {kCmdKeyword, "L", "LOW", "  Low    ", 0, nullptr, nullptr},
    {kCmdKeyword, "H", "HIGH", "  High   ", 1, nullptr, nullptr},
    {kCmdKeyword, "0", nullptr, "   0     ", 0, nullptr, nullptr},
    {kCmdKeyword, "1", nullptr, "   1     ", 1, nullptr, nullptr},
    kEnd,
};

int Value() {
  CBF_NeedArg();
  CBF_RequireKeyword(g_valueTable);
  return static_cast<int>(CBF_FoundEntry()->value);
}

int CmdPin(std::uintptr_t) {
  std::vector<std::uint8_t> bytes;
  do {
    CBF_NeedArg();
    CBF_RequireKeyword(EMU_JtagPinTable);
    g.pin = static_cast<std::uint32_t>(CBF_FoundEntry()->value);
    const int value = (g.pin & kJtagOwnValue) ? ((g.pin & kJtagInverted) ? 0 : 1) : Value();
    bytes.push_back(static_cast<std::uint8_t>((g.pin & 0xFF) | static_cast<std::uint32_t>(value) | kJtagSet));
    CBF_SkipBlanks();
  } while (!CBF_AtEnd());
  CBF_EndOfArgs();
  for (const std::uint8_t b : bytes) EMU_RunJtagSequence(std::span<const std::uint8_t>(&b, 1), 0, nullptr);
  return 1;
}

// The data value list after "%": its bytes bit by bit, least significant
// bit first.
void DataBits(std::vector<std::uint8_t>& bits) {
  CBF_ParseDataValueList(kValLongList, nullptr);
  const DataValueList& list = CBF_DataValueList();
  for (int i = 0; i < list.length; ++i)
    for (int b = 0; b < 8; ++b) bits.push_back(static_cast<std::uint8_t>((list.data[i] >> b) & 1));
}

int CmdShift(std::uintptr_t value) {
  std::vector<std::uint8_t> bits;
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd()) break;
    if (CBF_ParseText()[CBF_ParseCursor()] == '%') {
      DataBits(bits);
      break;
    }
    bits.push_back(static_cast<std::uint8_t>(Value()));
  }
  CBF_EndOfArgs();
  EMU_JtagShift(static_cast<std::uint32_t>(value), bits);
  return 1;
}

int CmdLock(std::uintptr_t) {
  CBF_EndOfArgs();
  g.locked = true;
  return 1;
}

int CmdUnlock(std::uintptr_t) {
  CBF_EndOfArgs();
  g.locked = false;
  EMU_RunJtagSequence({}, 0, nullptr);
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ResetJtag();
  return 1;
}

int CmdList(std::uintptr_t) {
  CBF_EndOfArgs();
  return EMU_OpenJtagList();
}

// Sends the file in chunks of at most the payload limit, then a chunk of
// length 0 that ends the transfer.
int CmdLoadRbf(std::uintptr_t value) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, 0);
  CBF_EndOfArgs();
  if (std::strlen(path) > kFileNameMax) CBF_ErrTooLong();
  BufferedFile* file = FILE_Open(path, kFileRead | kFileErrorMask);
  const std::uint32_t size = FILE_GetLength(file);
  const std::uint32_t limit = std::min<std::uint32_t>(EMU_PayloadLimit(), kEmuSlotPayload);
  std::uint32_t offset = 0;
  for (;;) {
    EmuMessage* m = EMU_NewMessage();
    const long n = offset < size ? FILE_Read(file, m->Payload(), static_cast<long>(std::min(limit, size - offset))) : 0;
    if (n < 0 || (n == 0 && offset < size)) {
      FILE_Close(file);
      FILE_ReportError(kFileErrPhysical, kFileErrorMask, path);
      return 1;
    }
    m->SetCode(kLoadCode);
    m->SetSub(static_cast<std::uint8_t>(value));
    m->SetWord(kEmuParam0, offset);
    m->SetWord(kEmuParam1, size);
    m->SetWord(kEmuParam2, static_cast<std::uint32_t>(n));
    const int status = EMU_ExecuteMessage(
        m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize + static_cast<std::size_t>(n)), 32), 32);
    if (status != 1) {
      FILE_Close(file);
      EMU_ReportError(status);
      EMU_RaiseLastError();
    }
    if (n == 0) break;
    offset += static_cast<std::uint32_t>(n);
  }
  FILE_Close(file);
  return 1;
}

// The rows the JTAG player adds (the last row stays the end row).
CommandEntry g_ownerRows[8] = {};

int DrawList(WindowRecord& window) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("  pin value");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrBody);
  // One zero byte per line; the reply gives the level of each.
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kJtagListCode);
  StoreU16LE(m->bytes + kEmuParam0, kJtagListLines);
  const int status =
      EMU_ExecuteMessage(m, EMU_LengthWord(kEmuHeaderSize + kJtagListLines, kEmuHeaderSize + kJtagListLines), 20);
  if (status != 1 || m->ReplyLength() < kJtagListLines) {
    EMU_ReportError(status != 1 ? status : kDebugPortProblem);
    WIN_ClearToEnd();
    EMU_ShowLastError();
    return 1;
  }
  for (int line = 0; line < kJtagListLines; ++line) {
    char text[24];
    std::snprintf(text, sizeof text, "%05d %s", line, (m->Payload()[line] & 1) ? "HIGH" : "LOW ");
    WIN_GoTo(0, line);
    WIN_PutString(text);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  WIN_GoTo(0, kJtagListLines);
  WIN_ClearToEnd();
  window.contentWidth = 11;
  window.contentHeight = kJtagListLines;
  return 1;
}

}  // namespace

CommandEntry EMU_JtagPinTable[] = {
    {kCmdKeyword, "TCK", nullptr, "   TCK   ", kJtagTck, nullptr, nullptr},
    {kCmdKeyword, "TMS", nullptr, "   TMS   ", kJtagTms, nullptr, nullptr},
    {kCmdKeyword, "TDI", nullptr, "   TDI   ", kJtagTdi, nullptr, nullptr},
    {kCmdKeyword, "TDO", nullptr, "   TDO   ", kJtagTdo, nullptr, nullptr},
    {kCmdKeyword, "NTRST", nullptr, "  NTRST  ", 0x10, nullptr, nullptr},
    {kCmdKeyword, "NRESET", nullptr, " NRESET  ", 0x14, nullptr, nullptr},
    {kCmdKeyword, "VTREF", nullptr, "  VTREF  ", 0x1C, nullptr, nullptr},
    {kCmdKeyword, "EN", "ENABLE", " ENable  ", 0x324, nullptr, nullptr},
    {kCmdKeyword, "DIS", "DISABLE", " DISable ", 0x224, nullptr, nullptr},
    kEnd,
};

CommandEntry EMU_JtagTable[] = {
    {kCmdSubCommand, "STATE", "LIST", "  List   ", 0, &CmdList, "emu:jtag.list"},
    {kCmdSubCommand, "PIN", nullptr, "   PIN   ", 0, &CmdPin, "emu:jtag.pin"},
    {kCmdSubCommand, "SHIFTTMS", nullptr, "SHIFTTMS ", kJtagTms, &CmdShift, "emu:jtag.shifttms"},
    {kCmdSubCommand, "SHIFTTDI", nullptr, "SHIFTTDI ", kJtagTdi, &CmdShift, "emu:jtag.shifttdi"},
    {kCmdSubCommand, "SHIFTREG", nullptr, "SHIFTREG ", kJtagTdi | kJtagInverted, &CmdShift, "emu:jtag.shiftreg"},
    {kCmdSubCommand, "LOCK", nullptr, "  LOCK   ", 0, &CmdLock, "emu:jtag.lock"},
    {kCmdSubCommand, "UNLOCK", nullptr, " UNLOCK  ", 0, &CmdUnlock, "emu:jtag.unlock"},
    {kCmdSubCommand, "LOADRBF", nullptr, " LOADRBF ", kLoadFpga, &CmdLoadRbf, "emu:jtag.loadrbf"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:jtag.res"},
    {kCmdNested, nullptr, nullptr, " player  ", CBF_TableValue(g_ownerRows), nullptr, nullptr},
    kEnd,
};

EmuJtagState& EMU_Jtag() { return g; }

std::vector<std::uint8_t> EMU_JtagShiftSequence(std::uint32_t pinWord, std::span<const std::uint8_t> bits,
                                                int tckLevel, bool slowClock) {
  const std::uint8_t pin = static_cast<std::uint8_t>(pinWord & 0xFF);
  const std::uint8_t level = static_cast<std::uint8_t>(tckLevel & 1);
  std::vector<std::uint8_t> s;
  s.reserve(bits.size() * (slowClock ? 6 : 4) + 1);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if ((pinWord & kJtagInverted) && i + 1 == bits.size()) s.push_back(kJtagTmsLast);
    s.push_back(static_cast<std::uint8_t>(pin | (bits[i] & 1) | kJtagSet));
    if (slowClock) s.push_back(kJtagWait);
    s.push_back(kJtagTdo);
    s.push_back(static_cast<std::uint8_t>((level ^ 1) | kJtagTckLevel));
    if (slowClock) s.push_back(kJtagWait);
    s.push_back(static_cast<std::uint8_t>(level | kJtagTckLevel));
  }
  return s;
}

std::uint64_t EMU_JtagShiftResult(std::span<const std::uint8_t> reply, std::size_t bitCount, std::uint32_t pinWord,
                                  bool slowClock) {
  const std::size_t perBit = slowClock ? 6 : 4;
  const std::size_t readAt = slowClock ? 2 : 1;
  std::uint64_t result = 0;
  const std::size_t kept = std::min<std::size_t>(bitCount, 64);
  for (std::size_t j = 0; j < kept; ++j) {
    // The TMS byte before the last bit of a register shift moves its read.
    const std::size_t extra = ((pinWord & kJtagInverted) && j + 1 == bitCount) ? 1 : 0;
    const std::size_t at = j * perBit + readAt + extra;
    if (at >= reply.size()) break;
    result |= static_cast<std::uint64_t>(reply[at] & 1) << j;
  }
  return result;
}

std::size_t EMU_JtagPieceLength(std::uint32_t payloadLimit, bool locked, std::size_t unit) {
  const std::size_t limit = std::min<std::size_t>(payloadLimit, kEmuSlotPayload);
  const std::size_t room = limit > Overhead(locked) ? limit - Overhead(locked) : 0;
  if (unit == 0 || room < unit) return std::max<std::size_t>(room, 1);
  return room - room % unit;
}

void EMU_RunJtagSequence(std::span<const std::uint8_t> sequence, std::size_t unit, std::vector<std::uint8_t>* reply) {
  if (reply) {
    reply->clear();
    reply->reserve(sequence.size());
  }
  const std::size_t piece = EMU_JtagPieceLength(EMU_PayloadLimit(), g.locked, unit);
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(piece, sequence.size() - at);
    SendPiece(sequence.subspan(at, n), reply);
    at += n;
  } while (at < sequence.size());
}

std::uint64_t EMU_JtagShift(std::uint32_t pinWord, std::span<const std::uint8_t> bits) {
  const bool slow = EMU_SystemConfig().slowJtag;
  const int tck = ReadTck();
  const std::vector<std::uint8_t> sequence = EMU_JtagShiftSequence(pinWord, bits, tck, slow);
  std::vector<std::uint8_t> reply;
  if (!sequence.empty()) EMU_RunJtagSequence(sequence, slow ? 6 : 4, &reply);
  g.lastShift = EMU_JtagShiftResult(reply, bits.size(), pinWord, slow);
  return g.lastShift;
}

// Without a sub-command the default row, List, opens the pin window.
int EMU_CmdJtag(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(EMU_JtagTable)); }

void EMU_RegisterJtagRows(const CommandEntry* rows) { EMU_AppendOwnerRows(g_ownerRows, rows); }

void EMU_ResetJtag() {
  Reset();
  // Only the back-ends with JTAG lines offer the group.
  CBF_LockKeyword(EMU_BoxRootRows, "JTAG", (EMU_ModeFlags() & 0x800120u) ? 0 : 1);
}

int EMU_OpenJtagList() {
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, 0);
  if (!w) return 1;
  w->draw = &DrawList;
  w->helpKey = "emu:jtag.list";
  w->requestedWidth = 11;
  w->requestedHeight = kJtagListLines;
  WIN_Open();
  return 1;
}

void EMU_FnJtagPin(void* result, const void* const* args) {
  std::string name = ZevRawName(ZevArgText(args, 0));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const CommandEntry* pin = nullptr;
  for (const CommandEntry* row = EMU_JtagPinTable; row->flags != 0 && !pin; ++row) {
    if ((row->shortName && name == row->shortName) || (row->longName && name == row->longName)) pin = row;
  }
  if (!pin) PAR_FunctionError("##CBF_FCT_JTAGPIN_NAME_WRONG");
  std::uint64_t level = 0;
  if (CBF_Executing() && EMU_System().systemState >= kSysUp) {
    const std::uint8_t read = static_cast<std::uint8_t>(pin->value & 0xFF);
    std::vector<std::uint8_t> reply;
    EMU_RunJtagSequence(std::span<const std::uint8_t>(&read, 1), 0, &reply);
    level = static_cast<std::uint64_t>((reply.empty() ? 0 : reply[0] & 1) ^ ((pin->value >> 8) & 1));
  }
  ZevResult64(result, level);
}

void EMU_FnJtagShift(void* result, const void* const*) { ZevResult64(result, g.lastShift); }
