// The byte-code file: its CRC and the checked reading of its header and
// tables; the CRC and the decompression are those of the text form.
#include "jtag/jbc.h"

#include <cstring>

#include "jtag/jam.h"

namespace {

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// The places of the header words that the player reads, by version.
struct HeaderLayout {
  std::size_t bytes;  // the header's length
  int actionTable, procedureTable;  // -1: none in this version
  int stringTable, symbolTable, dataSection, codeSection, debugSection, crc;
  int actionCount, procedureCount, symbolCount;
  std::size_t symbolEntry;  // bytes of one symbol entry
};
constexpr HeaderLayout kLayouts[2] = {
    {52, -1, -1, 4, 16, 20, 24, 28, 32, -1, -1, 48, 11},
    {68, 4, 8, 12, 24, 28, 32, 36, 40, 48, 52, 64, 13},
};
constexpr std::size_t kActionEntry = 12;
constexpr std::size_t kProcedureEntry = 13;

int VersionOf(const std::uint8_t* image, std::size_t length) {
  if (image == nullptr || length < kJbcMinimumLength) return 0;
  const std::uint32_t magic = JBC_Be32(image);
  if (magic == kJbcMagicVersion1) return 1;
  if (magic == kJbcMagicVersion2) return 2;
  return 0;
}

bool InImage(std::uint64_t offset, std::uint64_t bytes, std::size_t length) {
  return offset <= length && bytes <= length - offset;
}

}  // namespace

int JBC_CheckCrc(const std::uint8_t* image, std::size_t length) {
  const int version = VersionOf(image, length);
  if (version == 0) return static_cast<int>(JtagPlayerStatus::FileAccess);
  const std::uint32_t at = JBC_Be32(image + kLayouts[version - 1].crc);
  if (!InImage(at, 2, length)) return static_cast<int>(JtagPlayerStatus::FileAccess);
  return JAM_Crc16({reinterpret_cast<const char*>(image), at}) == Be16(image + at) ? 0 : static_cast<int>(JtagPlayerStatus::CrcMismatch);
}

std::size_t JBC_Decompress(std::span<const std::uint8_t> stream, std::uint8_t* buffer, std::size_t size,
                           int version) {
  const long n = JAM_Decompress(stream.data(), stream.size(), buffer, size, version);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

bool JbcFile::HasString(std::uint32_t offset) const {
  const std::uint64_t at = static_cast<std::uint64_t>(stringTable) + offset;
  return at < length && std::memchr(image + at, 0, length - at) != nullptr;
}

std::string_view JbcFile::String(std::uint32_t offset) const {
  if (!HasString(offset)) return {};
  return reinterpret_cast<const char*>(image + stringTable + offset);
}

JtagPlayerStatus JBC_ReadFile(const std::uint8_t* image, std::size_t length, JbcFile& file) {
  constexpr JtagPlayerStatus bad = JtagPlayerStatus::FileAccess;
  file = JbcFile{};
  file.version = VersionOf(image, length);
  if (file.version == 0) return bad;
  const HeaderLayout& h = kLayouts[file.version - 1];
  if (length < h.bytes) return bad;
  file.image = image;
  file.length = length;
  auto word = [&](int at) { return at < 0 ? 0u : JBC_Be32(image + at); };
  file.stringTable = word(h.stringTable);
  file.dataSection = word(h.dataSection);
  file.codeSection = word(h.codeSection);
  file.codeEnd = word(h.debugSection);
  if (file.stringTable >= length || file.dataSection > length || file.codeSection > file.codeEnd ||
      file.codeEnd > length)
    return bad;

  // The tables: every entry inside the image before any is read.
  const std::uint32_t symbolTable = word(h.symbolTable), symbolCount = word(h.symbolCount);
  const std::uint32_t actionTable = word(h.actionTable), actionCount = word(h.actionCount);
  const std::uint32_t procedureTable = word(h.procedureTable), procedureCount = word(h.procedureCount);
  if (!InImage(symbolTable, static_cast<std::uint64_t>(symbolCount) * h.symbolEntry, length) ||
      !InImage(actionTable, static_cast<std::uint64_t>(actionCount) * kActionEntry, length) ||
      !InImage(procedureTable, static_cast<std::uint64_t>(procedureCount) * kProcedureEntry, length))
    return bad;

  file.symbols.resize(symbolCount);
  for (std::uint32_t i = 0; i < symbolCount; ++i) {
    const std::uint8_t* e = image + symbolTable + static_cast<std::size_t>(i) * h.symbolEntry;
    JbcSymbolEntry& s = file.symbols[i];
    s.attributes = e[0] & 0x7F;
    if (file.version == 1) {
      s.name = Be16(e + 1);
      s.value = static_cast<std::int32_t>(JBC_Be32(e + 3));
      s.size = JBC_Be32(e + 7);
    } else {
      s.name = JBC_Be32(e + 1);
      s.value = static_cast<std::int32_t>(JBC_Be32(e + 5));
      s.size = JBC_Be32(e + 9);
    }
    if (!file.HasString(s.name)) return bad;
    // The initial data of an array kept in the file, or the length word of
    // a compressed one, must be there.
    const std::uint64_t data = static_cast<std::uint64_t>(file.dataSection) + static_cast<std::uint32_t>(s.value);
    const std::uint8_t a = s.attributes;
    if ((a & 0x0C) == 0x04) continue;
    if ((a & 0x1E) == 0x0E) {
      if (!InImage(data, 4, length)) return bad;
    } else if ((a & 0x1E) == 0x0C) {
      if (!InImage(data, (static_cast<std::uint64_t>(s.size) + 7) / 8, length)) return bad;
    } else if ((a & 0x1C) == 0x1C) {
      if (!InImage(data, static_cast<std::uint64_t>(s.size) * 4, length)) return bad;
    }
  }

  file.procedures.resize(procedureCount);
  for (std::uint32_t i = 0; i < procedureCount; ++i) {
    const std::uint8_t* e = image + procedureTable + static_cast<std::size_t>(i) * kProcedureEntry;
    JbcProcedureEntry& p = file.procedures[i];
    p.name = JBC_Be32(e);
    p.next = JBC_Be32(e + 4);
    p.attributes = e[8] & 3;
    p.start = JBC_Be32(e + 9);
    if (!file.HasString(p.name) || p.next >= procedureCount ||
        !InImage(static_cast<std::uint64_t>(file.codeSection) + p.start, 0, length))
      return bad;
  }

  file.actions.resize(actionCount);
  for (std::uint32_t i = 0; i < actionCount; ++i) {
    const std::uint8_t* e = image + actionTable + static_cast<std::size_t>(i) * kActionEntry;
    JbcActionEntry& a = file.actions[i];
    a.name = JBC_Be32(e);
    a.description = JBC_Be32(e + 4);
    a.firstProcedure = JBC_Be32(e + 8);
    if (!file.HasString(a.name) || !file.HasString(a.description) || a.firstProcedure >= procedureCount)
      return bad;
    // Its chain ends: at most one visit of each procedure.
    std::uint32_t p = a.firstProcedure;
    for (std::uint32_t steps = 0; p != 0 || steps == 0; ++steps) {
      if (steps >= procedureCount) return bad;
      p = file.procedures[p].next;
    }
  }
  return JtagPlayerStatus::Success;
}
