// Package trees (see sr/pkgtree.h).
#include "sr/pkgtree.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/message.h"
#include "emu/emuaux.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"

namespace {

// The size of a variable-length number.
std::uint32_t VarSize(std::uint32_t value) { return value <= 254 ? 1 : value <= 65534 ? 3 : 7; }

void PutVar(std::uint8_t* p, std::uint32_t value, std::uint32_t width) {
  if (width == 1) {
    p[0] = static_cast<std::uint8_t>(value);
  } else if (width == 3) {
    p[0] = 0xFF;
    StoreU16LE(p + 1, static_cast<std::uint16_t>(value));
  } else {
    p[0] = p[1] = p[2] = 0xFF;
    StoreU32LE(p + 3, value);
  }
}

// Whether n more bytes fit the level: within its room, one byte kept for the
// list's end marker, and within the length reserved for the open entry.
bool Fits(const PackageTreeWriterLevel& l, std::uint32_t n) {
  if (!l.base || l.closed || l.entryFailed || l.room == 0) return false;
  const std::size_t written = static_cast<std::size_t>(l.write - l.base);
  if (written + n > l.room - 1) return false;
  if (l.headerSize != 0 && static_cast<std::size_t>(l.write - l.entryStart) + n > l.reserved) return false;
  return true;
}

// Refuses a write: nothing is written and the level remembers it.
void Refuse(PackageTreeWriterLevel& l) { l.overflowed = true; }

// Decodes a variable-length number at the read position within end; false
// when it does not fit.
bool GetVar(PackageTreeReaderLevel& l, const std::uint8_t* end, std::uint32_t& value) {
  if (l.read >= end) return false;
  if (l.read[0] != 0xFF) {
    value = l.read[0];
    l.read += 1;
    return true;
  }
  if (end - l.read < 3) return false;
  const std::uint16_t v16 = LoadU16LE(l.read + 1);
  if (v16 != 0xFFFF) {
    value = v16;
    l.read += 3;
    return true;
  }
  if (end - l.read < 7) return false;
  value = LoadU32LE(l.read + 3);
  l.read += 7;
  return true;
}

const std::uint8_t* ListEnd(const PackageTreeReaderLevel& l) { return l.base + l.size; }

// The end of the current entry (never beyond the list).
const std::uint8_t* EntryEnd(const PackageTreeReaderLevel& l) {
  const std::uint8_t* end = ListEnd(l);
  if (!l.entryStart || l.entryStart >= end) return end;
  return static_cast<std::size_t>(end - l.entryStart) < l.entryLength ? end : l.entryStart + l.entryLength;
}

// Stops the level at the end of its list.
int EndList(PackageTreeReaderLevel& l) {
  l.entryType = 0;
  l.entryLength = 0;
  l.entryStart = l.read = ListEnd(l);
  return 0;
}

// Reads the header of the entry at the entry start.  An end marker leaves
// the read position after it; a header or a length that reaches past the
// list (or a length shorter than the header) ends the list.
int ReadHeader(PackageTreeReaderLevel& l) {
  l.read = l.entryStart;
  l.entryType = 0;
  l.entryLength = 0;
  std::uint32_t type = 0;
  if (!GetVar(l, ListEnd(l), type)) return EndList(l);
  if (type == 0) return 0;
  std::uint32_t length = 0;
  if (!GetVar(l, ListEnd(l), length)) return EndList(l);
  const std::size_t header = static_cast<std::size_t>(l.read - l.entryStart);
  if (length < header || static_cast<std::size_t>(ListEnd(l) - l.entryStart) < length) return EndList(l);
  l.entryType = type;
  l.entryLength = length;
  return 1;
}

std::uint32_t MaxPayload() { return std::min<std::uint32_t>(EMU_PayloadLimit(), kEmuSlotPayload); }

int ExecuteAux(EmuMessage* message, std::uint32_t lengthWord, int headerLength) {
  return EMU_ExecuteAuxMessage(message, lengthWord, static_cast<std::uint8_t>(headerLength));
}

}  // namespace

// ---- Writer ---------------------------------------------------------------------------------------

void PKG_InitWriterLevel(PackageTreeWriterLevel& level, std::uint8_t* buffer, std::uint32_t room) {
  level = PackageTreeWriterLevel{};
  level.base = level.write = level.entryStart = buffer;
  level.room = buffer ? room : 0;
}

void PKG_InitWriter(CPackageTreeWriter& writer, std::uint8_t* buffer, std::uint32_t room) {
  writer.m_nLevelCount = 0;
  PKG_InitWriterLevel(writer.levels[0], buffer, room);
}

PackageTreeWriterLevel& PKG_WriterLevel(CPackageTreeWriter& writer) {
  return writer.levels[std::min(writer.m_nLevelCount, kPackageLevels - 1)];
}

void PKG_BeginEntry(PackageTreeWriterLevel& level, std::uint32_t type, std::uint32_t declared) {
  PKG_CommitEntry(level);
  if (!level.base || level.closed) return;
  const std::uint32_t reserved = declared + 14;  // 32-bit arithmetic: the open length reserves 7 bytes
  const std::uint32_t header = VarSize(type) + VarSize(reserved);
  level.entryType = type;
  level.reserved = reserved;
  level.headerSize = header;
  if (header > reserved || !Fits(level, header)) {
    // No room for the header: the entry cannot be begun, and what is
    // written into it is dropped when it is committed.
    Refuse(level);
    level.entryFailed = true;
    return;
  }
  level.write = level.entryStart + header;
}

void PKG_CommitEntry(PackageTreeWriterLevel& level) {
  if (!level.base) return;
  if (level.entryFailed) {
    PKG_DiscardEntry(level);
    return;
  }
  if (level.write == level.entryStart) return;
  const std::uint32_t size = static_cast<std::uint32_t>(level.write - level.entryStart);
  level.used += size;
  if (level.headerSize != 0) {
    // Bytes written before any entry was begun belong to the list itself.
    const std::uint32_t typeWidth = VarSize(level.entryType);
    PutVar(level.entryStart, level.entryType, typeWidth);
    PutVar(level.entryStart + typeWidth, size, VarSize(level.reserved));
  }
  level.entryStart = level.write;
  level.reserved = 0;
  level.headerSize = 0;
}

void PKG_DiscardEntry(PackageTreeWriterLevel& level) {
  level.write = level.entryStart;
  level.reserved = 0;
  level.headerSize = 0;
  level.entryFailed = false;
}

void PKG_WriteByte(PackageTreeWriterLevel& level, std::uint8_t byte) {
  if (!Fits(level, 1)) return Refuse(level);
  *level.write++ = byte;
}

void PKG_WriteU32(PackageTreeWriterLevel& level, std::uint32_t value) {
  if (!Fits(level, 4)) return Refuse(level);
  StoreU32LE(level.write, value);
  level.write += 4;
}

void PKG_WriteVar(PackageTreeWriterLevel& level, std::uint32_t value) {
  const std::uint32_t width = VarSize(value);
  if (!Fits(level, width)) return Refuse(level);
  PutVar(level.write, value, width);
  level.write += width;
}

void PKG_WriteBytes(PackageTreeWriterLevel& level, const void* source, std::uint32_t count, bool dropLast) {
  if (dropLast && count > 0) --count;
  if (count == 0) return;
  if (!Fits(level, count)) return Refuse(level);
  if (source) std::memcpy(level.write, source, count);
  level.write += count;
}

void PKG_CloseList(PackageTreeWriterLevel& level) {
  if (level.closed || !level.base) return;
  PKG_CommitEntry(level);
  level.reserved = 0;
  level.headerSize = 0;
  if (level.room == 0) {
    level.closed = true;
    return;
  }
  *level.entryStart = 0;  // Fits kept this byte free
  level.used += 1;
  level.write = level.entryStart = level.entryStart + 1;
  level.room = static_cast<std::uint32_t>(level.write - level.base);
  level.closed = true;
}

std::uint32_t PKG_SubListRoom(const PackageTreeWriterLevel& level) {
  if (!level.base || level.closed || level.entryFailed) return 0;
  const std::uint32_t e = static_cast<std::uint32_t>(level.write - level.entryStart);
  if (level.reserved <= e) return 0;
  const std::uint64_t taken = static_cast<std::uint64_t>(level.used) + e + 1;
  if (level.room <= taken) return 0;
  return std::min<std::uint32_t>(level.reserved - e, static_cast<std::uint32_t>(level.room - taken));
}

std::uint32_t PKG_FreeBytes(const PackageTreeWriterLevel& level) {
  if (!level.base || level.closed) return 0;
  const std::uint64_t taken = static_cast<std::uint64_t>(level.used) + (level.write - level.entryStart) + 1;
  return level.room > taken ? static_cast<std::uint32_t>(level.room - taken) : 0;
}

PackageTreeWriterLevel& CPackageTreeWriter_EnterSubPackageList(CPackageTreeWriter& writer) {
  if (writer.m_nLevelCount + 1 >= kPackageLevels) {
    DIAG_Printf("CPackageTreeWriter_EnterSubPackageList m_nLevelCount exceed range");
    return PKG_WriterLevel(writer);
  }
  PackageTreeWriterLevel& parent = writer.levels[writer.m_nLevelCount];
  PackageTreeWriterLevel& level = writer.levels[writer.m_nLevelCount + 1];
  PKG_InitWriterLevel(level, parent.write, PKG_SubListRoom(parent));
  ++writer.m_nLevelCount;
  return level;
}

void PKG_BeginSubList(CPackageTreeWriter& writer, std::uint32_t type, std::uint32_t declared) {
  PKG_BeginEntry(PKG_WriterLevel(writer), type, declared);
  CPackageTreeWriter_EnterSubPackageList(writer);
}

PackageTreeWriterLevel& PKG_LeaveSubList(CPackageTreeWriter& writer, int keep) {
  if (writer.m_nLevelCount == 0) return writer.levels[0];
  PackageTreeWriterLevel& level = writer.levels[writer.m_nLevelCount];
  PackageTreeWriterLevel& parent = writer.levels[writer.m_nLevelCount - 1];
  PKG_CloseList(level);
  parent.overflowed = parent.overflowed || level.overflowed;
  const std::uint32_t n = level.used;
  if (n > 1 || (keep & 1)) {
    parent.write += n;  // within the parent's room: the nested list was given no more
  } else {
    PKG_DiscardEntry(parent);  // an entry whose nested list stays empty is not sent
  }
  --writer.m_nLevelCount;
  return parent;
}

void PKG_LeaveAllSubLists(CPackageTreeWriter& writer) {
  while (writer.m_nLevelCount > 0) PKG_LeaveSubList(writer, 0);
  PKG_CloseList(writer.levels[0]);
}

bool PKG_WriterOverflowed(const CPackageTreeWriter& writer) {
  for (std::uint32_t i = 0; i <= writer.m_nLevelCount && i < kPackageLevels; ++i)
    if (writer.levels[i].overflowed) return true;
  return false;
}

// ---- Reader ---------------------------------------------------------------------------------------

int PKG_InitReaderLevel(PackageTreeReaderLevel& level, const std::uint8_t* buffer, std::uint32_t size) {
  level = PackageTreeReaderLevel{};
  level.base = level.read = level.entryStart = buffer;
  level.size = buffer ? size : 0;
  return PKG_FirstEntry(level);
}

void PKG_InitReader(CPackageTreeReader& reader, const std::uint8_t* buffer, std::uint32_t size) {
  reader.m_nLevelCount = 0;
  PKG_InitReaderLevel(reader.levels[0], buffer, size);
}

PackageTreeReaderLevel& PKG_ReaderLevel(CPackageTreeReader& reader) {
  return reader.levels[std::min(reader.m_nLevelCount, kPackageLevels - 1)];
}

int PKG_FirstEntry(PackageTreeReaderLevel& level) {
  level.entryType = 0;
  level.entryLength = 0;
  level.entryStart = level.read = level.base;
  if (!level.base) return 0;
  return ReadHeader(level);
}

int PKG_NextEntry(PackageTreeReaderLevel& level) {
  if (!level.base) return 0;
  const std::uint8_t* end = ListEnd(level);
  const std::uint32_t length = level.entryLength;
  level.entryType = 0;
  level.entryLength = 0;
  if (level.entryStart >= end || static_cast<std::size_t>(end - level.entryStart) <= length) {
    level.entryStart = level.read = end;
    return 0;
  }
  level.entryStart += length;
  return ReadHeader(level) && level.entryLength != 0 ? 1 : 0;
}

int PKG_ReadByte(PackageTreeReaderLevel& level, std::uint8_t& out) {
  out = 0;
  if (!level.base || level.read >= EntryEnd(level)) return 0;
  out = *level.read++;
  return 1;
}

std::uint32_t PKG_ReadU32(PackageTreeReaderLevel& level) {
  const std::uint8_t* end = EntryEnd(level);
  if (!level.base || level.read >= end || end - level.read < 4) {
    if (level.base) level.read = std::max(level.read, end);
    return 0;
  }
  const std::uint32_t value = LoadU32LE(level.read);
  level.read += 4;
  return value;
}

bool PKG_ReadVar(PackageTreeReaderLevel& level, std::uint32_t& value) {
  value = 0;
  if (!level.base) return false;
  if (GetVar(level, EntryEnd(level), value)) return true;
  value = 0;
  level.read = std::max(level.read, EntryEnd(level));
  return false;
}

std::size_t PKG_ReadString(PackageTreeReaderLevel& level, char* buffer, std::size_t max) {
  std::size_t n = 0;
  const std::uint8_t* end = level.base ? EntryEnd(level) : nullptr;
  while (level.base && level.read < end) {
    const std::uint8_t c = *level.read++;
    if (c == 0) break;
    if (n < max) buffer[n] = static_cast<char>(c);
    ++n;
  }
  const std::size_t kept = std::min(n, max);
  buffer[kept] = '\0';
  return kept;
}

PackageTreeReaderLevel& PackageTreeReader_EnterSubPackageList(CPackageTreeReader& reader) {
  if (reader.m_nLevelCount + 1 > kPackageLevels - 1) {
    DIAG_Printf("PackageTreeReader_EnterSubPackageList m_nLevelCount exceed range");
    return PKG_ReaderLevel(reader);
  }
  const PackageTreeReaderLevel& parent = reader.levels[reader.m_nLevelCount];
  // The nested list begins at the read position (fixed fields read before
  // are skipped) and takes the rest of the entry.
  const std::size_t consumed = parent.base ? static_cast<std::size_t>(parent.read - parent.entryStart) : 0;
  const std::uint32_t size =
      parent.entryLength > consumed ? static_cast<std::uint32_t>(parent.entryLength - consumed) : 0;
  PackageTreeReaderLevel& level = reader.levels[reader.m_nLevelCount + 1];
  PKG_InitReaderLevel(level, parent.base ? parent.read : nullptr, size);
  ++reader.m_nLevelCount;
  return level;
}

int PKG_EnterSubListIf(CPackageTreeReader& reader, std::uint32_t type) {
  if (type == 0 || PKG_ReaderLevel(reader).entryType != type) return 0;
  const std::uint32_t before = reader.m_nLevelCount;
  PackageTreeReader_EnterSubPackageList(reader);
  return reader.m_nLevelCount != before ? 1 : 0;
}

PackageTreeReaderLevel& PKG_ReaderLeaveSubList(CPackageTreeReader& reader, int flags) {
  if (reader.m_nLevelCount == 0) return reader.levels[0];
  PackageTreeReaderLevel& level = reader.levels[reader.m_nLevelCount];
  PackageTreeReaderLevel& parent = reader.levels[reader.m_nLevelCount - 1];
  if (!(flags & 1) && level.base) {
    while (PKG_NextEntry(level)) {
    }
    parent.read += level.read - level.base;
  }
  --reader.m_nLevelCount;
  return parent;
}

void PKG_ReaderLeaveAll(CPackageTreeReader& reader) {
  while (reader.m_nLevelCount > 0) PKG_ReaderLeaveSubList(reader, 0);
}

// ---- Transaction ----------------------------------------------------------------------------------

void PKG_Clear(PackageTransaction& t) {
  t.message = nullptr;
  t.replyBuffer = nullptr;
  t.replyCapacity = 0;
  t.newMessage = nullptr;
  t.execute = nullptr;
  t.channel = 0;
}

void PKG_Reset(PackageTransaction& t) {
  PKG_Clear(t);
  PKG_InitWriter(t.writer, nullptr, 0);
  PKG_InitReader(t.reader, nullptr, 0);
}

void PKG_SetReplyBuffer(PackageTransaction& t, std::uint8_t* buffer, std::uint32_t capacity) {
  t.replyBuffer = buffer;
  t.replyCapacity = buffer ? capacity : 0;
}

void PKG_SelectChannel(PackageTransaction& t, int channel) {
  t.channel = channel;
  if (channel == 1) {
    t.newMessage = &EMU_NewAuxMessage;
    t.execute = &ExecuteAux;
  } else {
    t.newMessage = &EMU_NewMessage;
    t.execute = &EMU_ExecuteMessage;
  }
  if (!t.message) t.message = t.newMessage();
}

void PKG_Attach(PackageTransaction& t, int channel) {
  PKG_SelectChannel(t, channel);
  if (!t.message) return;
  PKG_InitWriter(t.writer, t.message->Payload(), MaxPayload());
  PKG_InitReader(t.reader, t.message->Payload(), MaxPayload());
}

void PKG_Open(PackageTransaction& t, int channel) {
  PKG_Reset(t);
  PKG_Attach(t, channel);
}

int PKG_Exchange(PackageTransaction& t, std::uint32_t length, const std::uint8_t** reply, std::uint32_t* replyLength,
                 int flags) {
  if (reply) *reply = nullptr;
  if (replyLength) *replyLength = 0;
  EmuMessage* m = t.message;
  if (!m || !t.execute) return 255;
  const std::uint32_t capacity = (flags & kPackageNoReply) ? 16 : MaxPayload() + 144;
  m->SetCode(kPackageTreeCommand);
  m->SetReplyLength(static_cast<std::uint16_t>(length));
  const int status = t.execute(m, EMU_LengthWord(length + 144, capacity), 16);
  if (status != 1) {
    if (status > 127) {
      if (!(flags & (kPackageQuiet | kPackageRaise))) {
        EMU_ReportError(status);
        WIN_ShowError(EMU_PendingKey());
      } else if (flags & kPackageRaise) {
        EMU_ReportError(status);
        EMU_RaiseLastError();
      }
    } else if (status >= 2 && !(flags & kPackageQuiet)) {
      EMU_ReportError(status);
      EMU_ShowLastError();
    }
  }
  const std::uint32_t r =
      (flags & kPackageNoReply) ? 0 : std::min<std::uint32_t>(m->ReplyLength(), static_cast<std::uint32_t>(kEmuSlotPayload));
  const std::uint8_t* at = m->Payload();
  if (t.replyBuffer && t.replyBuffer != m->Payload()) {
    if (t.replyCapacity < r) return 255;
    if (r > 0) {
      std::memcpy(t.replyBuffer, m->Payload(), r);
    } else if (t.replyCapacity > 0) {
      t.replyBuffer[0] = 0;
    }
    at = t.replyBuffer;
  } else if (r == 0) {
    m->Payload()[0] = 0;  // an empty reply reads as an empty list
  }
  t.message = nullptr;
  if (reply) *reply = at;
  if (replyLength) *replyLength = r;
  return status;
}

int PKG_Transact(PackageTransaction& t, int flags) {
  PKG_LeaveAllSubLists(t.writer);
  const std::uint8_t* reply = nullptr;
  std::uint32_t length = 0;
  const int status = PKG_Exchange(t, t.writer.levels[0].used, &reply, &length, flags);
  PKG_ReaderLeaveAll(t.reader);
  PKG_InitReader(t.reader, reply, length);
  return status;
}

void PKG_Close(PackageTransaction& t) {
  PKG_ReaderLeaveAll(t.reader);
  PKG_LeaveAllSubLists(t.writer);
  PKG_CloseList(t.writer.levels[0]);
  t.message = nullptr;
}

int PKG_EnterOrBegin(PackageTransaction& t, bool writing, std::uint32_t type, std::uint32_t declared) {
  if (writing) {
    PKG_BeginSubList(t.writer, type, declared);
    return 1;
  }
  return PKG_EnterSubListIf(t.reader, type);
}
