// Package trees (see sr/pkgtree.h).
#include "sr/pkgtree.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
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

// The end of the bytes a writer level may use: one byte stays free for the
// list's end marker.
std::uint8_t* WriteLimit(const PackageTreeWriterLevel& l) { return l.base + (l.room > 0 ? l.room - 1 : 0); }

bool Fits(const PackageTreeWriterLevel& l, std::uint32_t n) {
  return l.base && !l.closed && l.write <= WriteLimit(l) && static_cast<std::size_t>(WriteLimit(l) - l.write) >= n;
}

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

// Reads the header of the entry at the entry start.
int ReadHeader(PackageTreeReaderLevel& l) {
  l.read = l.entryStart;
  std::uint32_t type = 0;
  if (!GetVar(l, ListEnd(l), type) || type == 0) return 0;
  std::uint32_t length = 0;
  if (!GetVar(l, ListEnd(l), length)) return 0;
  l.entryType = type;
  l.entryLength = length;
  return 1;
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

PackageTreeWriterLevel& PKG_WriterLevel(CPackageTreeWriter& writer) { return writer.levels[0]; }

void PKG_BeginEntry(PackageTreeWriterLevel& level, std::uint32_t type, std::uint32_t declared) {
  PKG_CommitEntry(level);
  const std::uint32_t reserved = declared + 14;  // 32-bit arithmetic: the open length reserves 7 bytes
  const std::uint32_t header = VarSize(type) + VarSize(reserved);
  if (!Fits(level, header)) return;
  level.entryType = type;
  level.reserved = reserved;
  level.headerSize = header;
  level.write = level.entryStart + header;
}

void PKG_CommitEntry(PackageTreeWriterLevel& level) {
  if (!level.base || level.write == level.entryStart) return;
  const std::uint32_t size = static_cast<std::uint32_t>(level.write - level.entryStart);
  level.used += size;
  const std::uint32_t typeWidth = VarSize(level.entryType);
  PutVar(level.entryStart, level.entryType, typeWidth);
  PutVar(level.entryStart + typeWidth, size, VarSize(level.reserved));
  level.entryStart = level.write;
}

void PKG_DiscardEntry(PackageTreeWriterLevel& level) { level.write = level.entryStart; }

void PKG_WriteByte(PackageTreeWriterLevel& level, std::uint8_t byte) {
  if (!Fits(level, 1)) return;
  *level.write++ = byte;
}

void PKG_WriteU32(PackageTreeWriterLevel& level, std::uint32_t value) {
  if (!Fits(level, 4)) return;
  StoreU32LE(level.write, value);
  level.write += 4;
}

void PKG_WriteBytes(PackageTreeWriterLevel& level, const void* source, std::uint32_t count, bool dropLast) {
  if (dropLast && count > 0) --count;
  if (count == 0 || !Fits(level, count)) return;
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
  *level.entryStart = 0;
  level.used += 1;
  level.write = level.entryStart = level.entryStart + 1;
  level.room = static_cast<std::uint32_t>(level.write - level.base);
  level.closed = true;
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

PackageTreeReaderLevel& PKG_ReaderLevel(CPackageTreeReader& reader) { return reader.levels[0]; }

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
  if (length == 0 || level.entryStart >= end || static_cast<std::size_t>(end - level.entryStart) <= length) {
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

// ---- Transaction ----------------------------------------------------------------------------------

void PKG_Open(PackageTransaction& t, int) {
  // Minimal for now: every tree goes over the main message channel.
  t = PackageTransaction{};
  t.message = EMU_NewMessage();
  PKG_InitWriter(t.writer, t.message->Payload(), std::min<std::uint32_t>(EMU_PayloadLimit(), kEmuSlotPayload));
  PKG_InitReader(t.reader, nullptr, 0);
}

int PKG_Transact(PackageTransaction& t, int flags) {
  EmuMessage* m = t.message;
  if (!m) return 255;
  PackageTreeWriterLevel& root = PKG_WriterLevel(t.writer);
  PKG_CloseList(root);
  const std::uint32_t length = root.used;
  const std::uint32_t capacity =
      (flags & 4) ? 16 : std::min<std::uint32_t>(EMU_PayloadLimit(), kEmuSlotPayload) + 144;
  m->SetCode(kPackageTreeCommand);
  m->SetReplyLength(static_cast<std::uint16_t>(length));
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(144 + length, capacity), 16);
  if (status != 1) {
    if (flags & 2) {
      EMU_ReportError(status);
      EMU_RaiseLastError();
    } else if (!(flags & 1)) {
      EMU_ReportError(status);
      EMU_ShowLastError();
    }
  }
  std::uint32_t reply = (flags & 4) ? 0 : std::min<std::uint32_t>(m->ReplyLength(), kEmuSlotPayload);
  if (reply == 0) {
    m->Payload()[0] = 0;  // an empty reply reads as an empty list
    reply = 1;
  }
  t.message = nullptr;
  PKG_InitReader(t.reader, m->Payload(), reply);
  return status;
}

void PKG_Close(PackageTransaction& t) {
  PKG_CloseList(PKG_WriterLevel(t.writer));
  t.message = nullptr;
}
