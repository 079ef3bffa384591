// Result records, address records and access classes: the type bits, the
// two address forms inside results, this build's target description
// (address type 32) with its class table, and the conversions between
// class names and access words.
#include <cstdio>
#include <iterator>
#include <cstring>

#include "core/parstate.h"

namespace {

// The classes of address type 32, in table order; each class but USR, VM
// and AVM is followed by its E variant.
}  // namespace

constexpr AccessClassEntry PAR_Type32Classes[] = {
    {"C", 0x3F100000},    {"E", 0xBF100000},    {"D", 0x21100000},    {"ED", 0xA1100000},
    {"P", 0x11100000},    {"EP", 0x91100000},   {"S", 0x39100000},    {"ES", 0xB9100000},
    {"SD", 0x21000000},   {"ESD", 0xA1000000},  {"SP", 0x11000000},   {"ESP", 0x91000000},
    {"U", 0x31100000},    {"EU", 0xB1100000},   {"UD", 0x21010000},   {"EUD", 0xA1010000},
    {"UP", 0x11010000},   {"EUP", 0x91010000},  {"DC", 0x00020000},   {"EDC", 0x80020000},
    {"IC", 0x00030000},   {"EIC", 0x80030000},  {"NC", 0x00040000},   {"ENC", 0x80040000},
    {"A", 0x7F100000},    {"EA", 0xFF100000},   {"AD", 0x61100000},   {"EAD", 0xE1100000},
    {"AP", 0x51100000},   {"EAP", 0xD1100000},  {"AS", 0x79100000},   {"EAS", 0xF9100000},
    {"ASD", 0x61000000},  {"EASD", 0xE1000000}, {"ASP", 0x51000000},  {"EASP", 0xD1000000},
    {"AU", 0x71100000},   {"EAU", 0xF1100000},  {"AUD", 0x61010000},  {"EAUD", 0xE1010000},
    {"AUP", 0x51010000},  {"EAUP", 0xD1010000}, {"USR", 0x000F0000},  {"VM", 0x000E0000},
    {"DBG", 0x000C0000},  {"EDBG", 0x800C0000}, {"AVM", 0x400E0000},  {"J", 0x000B0000},
    {"EJ", 0x800B0000},   {"", 0},
};

constexpr AddressTypeDescriptor PAR_Type32Descriptor{32, PAR_Type32Classes, 0xFFFFFFFFu, 1, 0,
                                                     0xFFFFFFFFu, 0};

namespace {

// Upper-cases at most kParStringMax characters into the buffer; false for
// an empty or longer text.
bool UpperName(const char* text, char* buffer) {
  std::size_t n = 0;
  for (; text[n] != '\0'; ++n) {
    if (n >= kParStringMax) return false;
    char c = text[n];
    buffer[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  buffer[n] = '\0';
  return n > 0;
}

const AccessClassEntry* FindByName(const AccessClassEntry* table, const char* name) {
  for (const AccessClassEntry* row = table; row->word != 0; ++row)
    if (std::strncmp(row->name, name, sizeof row->name) == 0) return row;
  return nullptr;
}

}  // namespace


void PAR_SetAddressDescriptor(const AddressTypeDescriptor* descriptor) { g_par.descriptor = descriptor; }
const AddressTypeDescriptor* PAR_AddressDescriptor() { return g_par.descriptor; }

const AddressTypeDescriptor* ParNeedDescriptor() {
  if (!g_par.descriptor) PAR_Error(299, g_par.tokenStart);
  return g_par.descriptor;
}

std::uint32_t PAR_TypeBit(std::uint32_t code) {
  static constexpr std::uint32_t kBits[] = {kParEmpty,  kParBoolean, kParBinary,       kParHex,
                                            kParInteger, kParFloat,  kParAscii,        kParString,
                                            kParRange,  kParAddress, kParAddressRange, kParTime,
                                            kParTimeRange, kParBitmask};
  return code < std::size(kBits) ? kBits[code] : 0;
}

void PAR_ReadAdr(const void* record, ParAddress& out) {
  const auto* b = static_cast<const unsigned char*>(record);
  std::memcpy(&out.type, b, 4);
  if (ADR_IsWideType(out.type)) {
    std::memcpy(&out.offset, b + 4, 8);
    std::memcpy(&out.access, b + 12, 4);
  } else {
    std::uint32_t offset;
    std::memcpy(&offset, b + 4, 4);
    out.offset = offset;
    std::memcpy(&out.access, b + 8, 4);
  }
}

void PAR_WriteAdr(void* record, const ParAddress& in) {
  auto* b = static_cast<unsigned char*>(record);
  std::memcpy(b, &in.type, 4);
  if (ADR_IsWideType(in.type)) {
    std::memcpy(b + 4, &in.offset, 8);
    std::memcpy(b + 12, &in.access, 4);
  } else {
    const auto offset = static_cast<std::uint32_t>(in.offset);
    std::memcpy(b + 4, &offset, 4);
    std::memcpy(b + 8, &in.access, 4);
    std::memset(b + 12, 0, 4);
  }
}

int PAR_CheckAddressType(std::uint32_t addressType) {
  if ((addressType >= 1 && addressType <= 5) || (addressType >= 7 && addressType <= 44) ||
      addressType == 143 || addressType == 154)
    return 0;
  ParHexArgument(0, addressType);
  return -1;
}

const char* PAR_Convert_AccessMode_To_String(std::uint32_t addressType, AccessWord access) {
  if ((access & 0xFFFF0000u) == 0) return "empty:";
  const AccessClassEntry* table = nullptr;
  const AddressTypeDescriptor* d = g_par.descriptor;
  if (addressType == 1) {
    if (!d) PAR_Error(340, g_par.tokenStart);
    if (!d->classTable) PAR_Error(341, g_par.tokenStart);
    // No type-1 table belongs to this build.
    PAR_SetMessageArgument(0, "PAR_Convert_AccessMode_To_String: e1");
    PAR_Error(377, g_par.tokenStart);
  }
  if (addressType == 32) {
    table = PAR_Type32Classes;
  } else if (d && d->addressType == addressType && d->classTable) {
    table = d->classTable;
  } else {
    PAR_SetMessageArgument(0, "PAR_Convert_AccessMode_To_String: e2");
    char type[16];
    std::snprintf(type, sizeof type, "%X", addressType);
    PAR_SetMessageArgument(1, type);
    PAR_Error(377, g_par.tokenStart);
  }
  for (const AccessClassEntry* row = table; row->word != 0; ++row)
    if (row->word == (access & 0xFFFF0000u)) return row->name;
  return ":";
}

const AccessClassEntry* PAR_FindAccessClass(AccessWord access, const AccessClassEntry* table) {
  if (!table) return nullptr;
  for (const AccessClassEntry* row = table; row->word != 0; ++row)
    if (row->word == access) return row;
  return nullptr;
}

std::int64_t PAR_AccessClassFromName(const char* text) {
  const AddressTypeDescriptor* d = g_par.descriptor;
  if (!text || !d || !d->classTable) return -1;
  if (!UpperName(text, g_par.upperBuffer)) return -1;
  const AccessClassEntry* row = FindByName(d->classTable, g_par.upperBuffer);
  return row ? static_cast<std::int64_t>(row->word & 0xFFFF0000u) : -1;
}

int PAR_ReadAccessClass(AccessWord* word) {
  const AddressTypeDescriptor* d = ParNeedDescriptor();
  if (!d->classTable) PAR_Error(280, g_par.tokenStart);
  *word = 0;
  if (!UpperName(g_par.tokenText, g_par.upperBuffer)) return 0;
  const AccessClassEntry* row = FindByName(d->classTable, g_par.upperBuffer);
  if (!row) return 0;
  *word = row->word;
  return 1;
}
