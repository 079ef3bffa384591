// The names of compilation units of DWARF versions after 3, which the
// reader skips: only the unit header and the attributes of the first entry
// are taken apart, with the forms of versions 4 and 5, up to the unit's
// name.
#include <cstring>
#include <string>

#include "symbols/dwinfoint.h"

namespace {

// DWARF 5 unit types with more in their header.
constexpr std::uint8_t kUnitType = 2;
constexpr std::uint8_t kUnitSkeleton = 4;
constexpr std::uint8_t kUnitSplitCompile = 5;
constexpr std::uint8_t kUnitSplitType = 6;

constexpr std::uint32_t kAtName = 0x03;
constexpr std::uint32_t kFormImplicitConst = 0x21;

// A cursor over the bytes [p_, end_) of one unit. A read that does not fit returns false and
// leaves the position where it was, so calls can be chained with && and given up at the first
// failure.
class Bytes {
 public:
  Bytes(const std::uint8_t* p, const std::uint8_t* end, bool big) : p_(p), end_(end), big_(big) {}
  bool Skip(std::uint64_t n) {
    // The count is compared with the bytes left instead of being added to p_ first: a 64-bit
    // length taken from the entry could otherwise carry the pointer far past end_.
    if (static_cast<std::uint64_t>(end_ - p_) < n) return false;
    p_ += n;
    return true;
  }
  bool Unsigned(std::uint32_t size, std::uint64_t* v) {
    if (static_cast<std::uint64_t>(end_ - p_) < size) return false;
    switch (size) {
      case 1: *v = *p_; break;
      case 2: *v = DWARF_U16(p_, big_); break;
      case 4: *v = DWARF_U32(p_, big_); break;
      case 8: *v = DWARF_U64(p_, big_); break;
      default: return false;
    }
    p_ += size;
    return true;
  }
  bool Uleb(std::uint64_t* v) { return DWARF_DecodeULEB128Wide(p_, end_, v); }
  bool Sleb() {
    std::int64_t v = 0;
    return DWARF_DecodeSLEB128Wide(p_, end_, &v);
  }
  bool String(const char** text) {
    // The search is bounded by end_, so a string whose NUL is not within the unit fails.
    const void* nul = std::memchr(p_, 0, static_cast<std::size_t>(end_ - p_));
    if (!nul) return false;
    *text = reinterpret_cast<const char*>(p_);
    p_ = static_cast<const std::uint8_t*>(nul) + 1;
    return true;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  bool big_;
};

// A string at an offset of a string section ("" when it is not there).
std::string StringAt(const DwarfSpan& s, std::uint64_t offset) {
  if (!s.present || offset >= s.size) return {};
  const char* start = reinterpret_cast<const char*>(s.data) + offset;
  // A string without a NUL is cut at the section's end.
  return std::string(start, strnlen(start, s.size - offset));
}

// The attribute specifications of an abbreviation code in the table at an
// offset: null when it is not there.
const std::uint8_t* FindAbbrev(const DwarfSpan& a, std::uint64_t offset, std::uint64_t code) {
  if (!a.present || offset >= a.size) return nullptr;
  const std::uint8_t* p = a.data + offset;
  const std::uint8_t* const end = a.data + a.size;
  for (;;) {
    std::uint64_t c = 0, tag = 0;
    if (!DWARF_DecodeULEB128Wide(p, end, &c) || c == 0) return nullptr;
    if (!DWARF_DecodeULEB128Wide(p, end, &tag) || p >= end) return nullptr;
    ++p;  // the children byte
    if (c == code) return p;
    for (;;) {
      std::uint64_t name = 0, form = 0;
      if (!DWARF_DecodeULEB128Wide(p, end, &name) || !DWARF_DecodeULEB128Wide(p, end, &form)) return nullptr;
      if (form == kFormImplicitConst) {
        // The constant of this form stands in the abbreviation table, right after the form. Left
        // unread, its bytes would be taken for the next name.
        std::int64_t v = 0;
        if (!DWARF_DecodeSLEB128Wide(p, end, &v)) return nullptr;
      }
      if (name == 0 && form == 0) break;
    }
  }
}

}  // namespace

std::string DWARF_LaterUnitName(std::uint32_t at, std::uint32_t end, bool wide, std::uint32_t version) {
  const DwarfSections& s = DWARF_Sections();
  if (at >= end || end > s.info.size) return {};
  Bytes b(s.info.data + at, s.info.data + end, s.bigEndian);
  const std::uint32_t offsetSize = wide ? 8 : 4;
  std::uint64_t ignored = 0, abbrevOffset = 0, addressSize = 0;
  // The wide length field is a 4-byte mark and an 8-byte length. The version is already known from
  // the caller, so its two bytes are only passed over.
  if (!b.Skip(wide ? 12 : 4) || !b.Unsigned(2, &ignored)) return {};
  // Version 5 puts the unit type and address size before the abbreviation offset; version 4 has
  // the offset first. With 4-byte offsets the first entry of a plain version 5 unit begins at byte
  // 4+2+1+1+4 = 12, that of a skeleton unit at 20 and that of a type unit at 24.
  if (version >= 5) {
    std::uint64_t unitType = 0;
    if (!b.Unsigned(1, &unitType) || !b.Unsigned(1, &addressSize) || !b.Unsigned(offsetSize, &abbrevOffset))
      return {};
    if (unitType == kUnitSkeleton || unitType == kUnitSplitCompile) {
      if (!b.Skip(8)) return {};
    } else if (unitType == kUnitType || unitType == kUnitSplitType) {
      if (!b.Skip(8 + offsetSize)) return {};
    }
  } else {
    if (!b.Unsigned(offsetSize, &abbrevOffset) || !b.Unsigned(1, &addressSize)) return {};
  }
  std::uint64_t code = 0;
  if (!b.Uleb(&code) || code == 0) return {};
  const DwarfSpan& a = s.abbrev;
  const std::uint8_t* spec = FindAbbrev(a, abbrevOffset, code);
  if (!spec) return {};
  const std::uint8_t* const specEnd = a.data + a.size;
  // The specifications (spec) and the entry's values (b) advance in step: each value before the
  // name must be passed over by its exact size, or the name would be read from the wrong place.
  for (;;) {
    std::uint64_t name = 0, form = 0;
    if (!DWARF_DecodeULEB128Wide(spec, specEnd, &name) || !DWARF_DecodeULEB128Wide(spec, specEnd, &form)) return {};
    if (name == 0 && form == 0) return {};
    if (form == kFormImplicitConst) {
      std::int64_t v = 0;
      if (!DWARF_DecodeSLEB128Wide(spec, specEnd, &v)) return {};
      // The entry holds no bytes for this form, so b stays where it is.
      continue;
    }
    // DW_FORM_indirect names the form in the entry.
    for (int guard = 0; form == 0x16 && guard < 4; ++guard)
      if (!b.Uleb(&form)) return {};
    // Stays null unless the form is an inline string, so a name given by an index into a string
    // table ends as "".
    const char* text = nullptr;
    std::uint64_t v = 0, length = 0;
    bool ok = true;
    switch (form) {
      case 0x08: ok = b.String(&text); break;
      case 0x0e:  // strp
      case 0x1f:  // line_strp
        ok = b.Unsigned(offsetSize, &v);
        if (ok && name == kAtName) return StringAt(form == 0x0e ? s.str : s.lineStr, v);
        break;
      case 0x01: ok = b.Skip(addressSize); break;
      case 0x03: ok = b.Unsigned(2, &length) && b.Skip(length); break;
      case 0x04: ok = b.Unsigned(4, &length) && b.Skip(length); break;
      case 0x09:
      case 0x18: ok = b.Uleb(&length) && b.Skip(length); break;
      case 0x0a: ok = b.Unsigned(1, &length) && b.Skip(length); break;
      case 0x0b: case 0x0c: case 0x11: case 0x25: case 0x29: ok = b.Skip(1); break;
      case 0x05: case 0x12: case 0x26: case 0x2a: ok = b.Skip(2); break;
      case 0x27: case 0x2b: ok = b.Skip(3); break;
      case 0x06: case 0x13: case 0x1c: case 0x28: case 0x2c: ok = b.Skip(4); break;
      case 0x07: case 0x14: case 0x20: case 0x24: ok = b.Skip(8); break;
      case 0x1e: ok = b.Skip(16); break;
      case 0x10: case 0x17: case 0x1d: case 0x1f20: case 0x1f21: ok = b.Skip(offsetSize); break;
      case 0x0d: ok = b.Sleb(); break;
      case 0x0f: case 0x15: case 0x1a: case 0x1b: case 0x22: case 0x23: case 0x1f01: case 0x1f02:
        ok = b.Uleb(&v);
        break;
      case 0x19: break;  // flag_present
      // The size of an unknown form cannot be told, so nothing after it can be located.
      default: return {};
    }
    if (!ok) return {};
    if (name == kAtName) return text ? std::string(text) : std::string();
  }
}
