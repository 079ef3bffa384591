// Simple values and variant data (see sr/srvalue.h).
#include "sr/srvalue.h"

#include "core/host/diag.h"
#include "core/message.h"
#include "sr/srtransfer.h"

namespace {

// Free bytes a value entry needs more than.
constexpr std::uint32_t kValueRoom = 16;
// The declared length of entry 21.
constexpr std::uint32_t kValueDeclared = 240;

// The lowest byte comes first, so the bytes 34 12 with size 2 give 0x1234. The size must not
// exceed 8, the length of the local buffer. Nothing is sign-extended here: an int8 of -1 loads as
// 0xFF, which SignExtend puts right for display.
std::uint64_t LoadLE(const void* value, std::size_t size) {
  std::uint8_t bytes[8] = {};
  std::memcpy(bytes, value, size);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return v;
}

// Bits of v above the size are dropped, and exactly size bytes are written at the destination, so
// data next to it is left alone.
void StoreLE(void* value, std::size_t size, std::uint64_t v) {
  std::uint8_t bytes[8] = {};
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  std::memcpy(value, bytes, size);
}

void WriteLE(PackageTreeWriterLevel& level, std::uint64_t v, std::size_t size) {
  std::uint8_t bytes[8] = {};
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  PKG_WriteBytes(level, bytes, static_cast<std::uint32_t>(size), false);
}

// Stops at the first missing byte. After false, v holds only the bytes read so far and must not be
// used.
bool ReadLE(PackageTreeReaderLevel& level, std::uint64_t& v, std::size_t size) {
  v = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t b = 0;
    if (!PKG_ReadByte(level, b)) return false;
    v |= static_cast<std::uint64_t>(b) << (8 * i);
  }
  return true;
}

// Narrower types go out as plain bytes even when packing is asked for. The store and the load
// function both ask here, so that they agree on the form.
bool IsWide(std::uint32_t type) {
  return type == kSRVariantUInt32 || type == kSRVariantUInt64 || type == kSRVariantSInt32 ||
         type == kSRVariantSInt64;
}

// Moves the value's top bit to bit 63 and shifts back with the sign: 0xFFFE with size 2 is shifted
// by 48 and comes back as -2.
std::int64_t SignExtend(std::uint64_t v, int size) {
  const int shift = 64 - 8 * size;
  return static_cast<std::int64_t>(v << shift) >> shift;
}

}  // namespace

int SRVariantData_Size(std::uint32_t type) {
  // Indexed by the variant id, so the order must follow ids 0 to 9. Size 0 means there is nothing
  // to store, which the callers count as success; id 250 lies beyond the table and gives -1.
  static const int kBytes[] = {0, 1, 1, 2, 4, 8, 1, 2, 4, 8};
  return type < std::size(kBytes) ? kBytes[type] : -1;
}

int SRVariantData_StoreToPackageWriter(PackageTreeWriterLevel& level, std::uint32_t type, const void* value,
                                       bool packed) {
  const int size = SRVariantData_Size(type);
  if (size < 0) {
    WIN_HostError("SRVariantData_StoreToPackageWriter", "unsupported type %s", ValueTypeName(type));
    return 0;
  }
  if (size == 0) return 1;
  std::uint64_t v = LoadLE(value, static_cast<std::size_t>(size));
  if (type == kSRVariantBool) v = v ? 0xFF : 0x00;
  if (packed && IsWide(type)) {
    // Any 32-bit value takes the variable form. A 64-bit value does so only below 0xFFFFFFFF,
    // because the reader takes that number as the sign that eight full bytes follow. So 5 goes out
    // short, while 0xFFFFFFFF itself and a signed 64-bit -1 go out as the escape and eight bytes.
    if (size == 4 || v < 0xFFFFFFFFu) {
      PKG_WriteVar(level, static_cast<std::uint32_t>(v));
    } else {
      static const std::uint8_t kEscape[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      PKG_WriteBytes(level, kEscape, sizeof kEscape, false);
      WriteLE(level, v, 8);
    }
    return 1;
  }
  WriteLE(level, v, static_cast<std::size_t>(size));
  return 1;
}

int SRVariantData_LoadFromPackageReader(PackageTreeReaderLevel& level, std::uint32_t type, void* result,
                                        bool packed) {
  const int size = SRVariantData_Size(type);
  if (size < 0) {
    WIN_HostError("SRVariantData_LoadFromPackageReader", "unsupported type %s", ValueTypeName(type));
    return 0;
  }
  if (size == 0) return 1;
  std::uint64_t v = 0;
  if (packed && IsWide(type)) {
    std::uint32_t small = 0;
    if (!PKG_ReadVar(level, small)) return 0;
    v = small;
    // For a 32-bit type 0xFFFFFFFF is an ordinary value, hence the test of the size.
    if (size == 8 && small == 0xFFFFFFFFu && !ReadLE(level, v, 8)) return 0;
  } else if (!ReadLE(level, v, static_cast<std::size_t>(size))) {
    return 0;
  }
  // A true arrives as FF, but ProcessValue copies the result bytewise into a C++ bool, which must
  // hold 0 or 1.
  if (type == kSRVariantBool) v = v != 0;
  StoreLE(result, static_cast<std::size_t>(size), v);
  return 1;
}

VUKO::CString FormatVariant(std::uint32_t type, const void* value) {
  const int size = SRVariantData_Size(type);
  // Types of size 0 or -1 leave the pointer unread.
  const std::uint64_t v = size > 0 ? LoadLE(value, static_cast<std::size_t>(size)) : 0;
  switch (type) {
    case kSRVariantNone:
      return "none";
    case kSRVariantBool:
      return VUKO::CString::Format("%u(%s)", v ? 1u : 0u, v ? "true" : "false");
    case kSRVariantUInt8:
    case kSRVariantUInt16:
    case kSRVariantUInt32:
      return VUKO::CString::Format("%u(0x%x)", static_cast<unsigned>(v), static_cast<unsigned>(v));
    case kSRVariantSInt8:
    case kSRVariantSInt16:
    case kSRVariantSInt32: {
      // The hex part shows the value widened to 32 bits: an int8 of -1 prints as -1(0xffffffff).
      const auto s = static_cast<std::int32_t>(SignExtend(v, size));
      return VUKO::CString::Format("%d(0x%x)", static_cast<int>(s), static_cast<unsigned>(s));
    }
    case kSRVariantUInt64:
      return VUKO::CString::Format("%s(0x%s)", VUKO::CString::FormatUInt64(v, false).c_str(),
                                   VUKO::CString::FormatUInt64(v, true).c_str());
    case kSRVariantSInt64: {
      const auto s = static_cast<std::int64_t>(v);
      return VUKO::CString::Format("%s(0x%s)", VUKO::CString::FormatInt64(s, false).c_str(),
                                   VUKO::CString::FormatInt64(s, true).c_str());
    }
    case kSRVariantComponent:
      return "component";
    default:
      return "unknown type";
  }
}

int CSRSimpleValueBase::StoreValue(std::uint32_t mode, SRStoreContext& s, std::uint32_t variant, bool packed,
                                   void* current, void* transferred, std::size_t size) {
  if (!s.writer) return 1;
  const bool changed = std::memcmp(current, transferred, size) != 0;
  if (mode != kSREventSendAll && !(mode == kSREventChanged && changed)) return 1;
  PackageTreeWriterLevel& level = PKG_WriterLevel(*s.writer);
  // The entry is not begun when room is short. The two copies stay different, so the change is
  // still due.
  if (PKG_FreeBytes(level) <= kValueRoom) {
    s.full = true;
    return 1;
  }
  const bool before = PKG_WriterOverflowed(*s.writer);
  PKG_BeginEntry(level, kSREntryValueData, kValueDeclared);
  SRVariantData_StoreToPackageWriter(level, variant, mode == kSREventSendAll ? transferred : current, packed);
  if (!before && PKG_WriterOverflowed(*s.writer)) s.full = true;
  // The current value counts as sent only when the package did not fill up. Copying it earlier
  // would make a lost change look delivered.
  if (mode == kSREventChanged && !s.full) std::memcpy(transferred, current, size);
  return 1;
}

int CSRSimpleValueBase::ProcessValue(SRProcessContext& x, std::uint32_t variant, bool packed, void* current,
                                     void* transferred, std::size_t size) {
  if (!x.reader) return 1;
  PackageTreeReaderLevel& level = PKG_ReaderLevel(*x.reader);
  if (level.entryType != kSREntryValueData || IsLocale()) return CSRComponent::ProcessPackage_Notification(x);
  // The value is loaded into a local buffer first, so a failed load leaves both copies as they
  // were.
  std::uint8_t received[8] = {};
  if (!SRVariantData_LoadFromPackageReader(level, variant, received, packed)) return kSRUnknownEntry;
  SRValueChange change;
  change.type = variant;
  // The old values must be saved before the copies below overwrite them. The slots start at zero,
  // so the bytes above the size stay zero.
  std::memcpy(&change.oldTransferred, transferred, size);
  std::memcpy(&change.oldCurrent, current, size);
  std::memcpy(&change.newValue, received, size);
  std::memcpy(current, received, size);
  // With both copies equal, PropagateChanges does not take the received value for a local change.
  // This is done before the notifications, so their receivers already find the new value in place.
  std::memcpy(transferred, received, size);
  NotifyDataUpdated(&change);
  NotifySubcomponentDataUpdated(&change);
  return 1;
}

void CSRSimpleValueBase::DumpValue(const char* prefix, const char* continuation, std::uint32_t variant,
                                   const void* current, const void* transferred) const {
  CSRComponent::Dump(prefix, continuation);
  DIAG_Printf("%s  VALUE <%s> TRANSFERRED <%s>", continuation, FormatVariant(variant, current).c_str(),
              FormatVariant(variant, transferred).c_str());
}
