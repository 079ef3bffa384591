// The decode of a CFI query table: command set and family mapping, the
// refinements by write-buffer size and technology, the errata of devices
// whose tables are known to be wrong, the interface check and the erase
// block regions.  Exponents from the table are untrusted: none of them
// shifts beyond the width it is computed in.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "flash/flashcfi.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// 2^n as a 32-bit count, 0xFFFFFFFF when it does not fit.
std::uint32_t Power(std::uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : 1u << n; }

struct Reader {
  const CfiReader& read;
  std::uint32_t Byte(std::uint32_t o) const { return read(o, 0xFF) & 0xFF; }
  std::uint32_t Value16(std::uint32_t o) const { return Byte(o) | (Byte(o + 1) << 8); }
  std::uint32_t Value32(std::uint32_t o) const { return Value16(o) | (Value16(o + 2) << 16); }
  bool Pri(std::uint32_t at) const { return Byte(at) == 'P' && Byte(at + 1) == 'R' && Byte(at + 2) == 'I'; }
};

std::uint32_t FirstFamily(std::uint32_t set, const CfiGeometry& g) {
  const std::uint32_t w = g.w, m = g.m;
  switch (set) {
    case 2:
      if (w == 1) return m == 1 ? 0x10004 : 0x10006;
      if (w == 2 && m == 1) return g.pattern == 0x1100 ? 0x1003A : 0x10005;
      if (w == 2) return 0x10024;
      if (w == 4 && m == 1) return 0x10023;
      return 0;
    case 3:
      return w == 1 ? 0x10008 : w == 2 ? 0x10009 : 0;
    case 6:
      if (w == 1) return m == 1 ? 0x1001B : 0x1001D;
      return w == 2 && m == 1 ? 0x1001C : 0;
    case 0x20:
      return w == 4 && m == 1 ? 0x10010 : 0;
    case 0x701:
      if (w == 1) return m == 1 ? 0x1002D : 0x1002F;
      return w == 2 && m == 1 ? 0x1002E : 0;
    default:
      return 0;
  }
}

const char* SetName(std::uint32_t set) {
  switch (set) {
    case 1: return "Intel/Sharp extended command set";
    case 2: return "AMD/Fujitsu standard command set";
    case 3: return "Intel standard command set";
    case 4: return "AMD/Fujitsu extended command set";
    case 6: return "Winbond command set";
    case 0x20: return "ST M58BW016 command set";
    case 0x100: return "Mitsubishi standard command set";
    case 0x101: return "Mitsubishi extended command set";
    case 0x102: return "SST Page Write command set";
    case 0x200: return "Intel Sibley command set";
    case 0x300: return "Spansion Eclipse command set";
    case 0x701: return "SST/Atmel command set";
    default: return nullptr;
  }
}

bool InterfaceFits(std::uint32_t code, const CfiGeometry& g) {
  switch (code) {
    case 0: return g.w == 1 && g.m == 1;
    case 1: return g.w == 2 && g.m == 1;
    case 2: return (g.w == 1 && g.m == 2) || (g.w == 2 && g.m == 1);
    case 3: return g.w == 4 && g.m == 1;
    case 5: return (g.w == 2 && g.m == 2) || (g.w == 4 && g.m == 1);
    default: return false;
  }
}

const char* InterfaceName(std::uint32_t code) {
  switch (code) {
    case 0: return "x8 async";
    case 1: return "x16 async";
    case 2: return "x8/x16 async";
    case 3: return "x32 async";
    case 5: return "x16/x32 async";
    default: return nullptr;
  }
}

std::uint64_t RegionBytes(const CfiRecord& r, std::uint32_t count, const CfiGeometry& g) {
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count && i < 16; ++i) {
    const std::uint64_t blocks = (r.region[i] & 0xFFFF) + 1;
    const std::uint64_t size = static_cast<std::uint64_t>(r.region[i] >> 16) * 256;
    total += blocks * size * g.b / std::max<std::uint32_t>(g.w, 1);
  }
  return total;
}

}  // namespace

std::uint64_t FLASH_CfiBusSize(const CfiRecord& record, const CfiGeometry& g) {
  if (record.sizeExponent >= 32) return 0xFFFFFFFFu;
  const std::uint64_t size = (static_cast<std::uint64_t>(g.b) << record.sizeExponent) / std::max<std::uint32_t>(g.w, 1);
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size;
}

CfiResult FLASH_CfiDecodeTable(const CfiReader& read, const CfiGeometry& g, CfiRecord& r, const CfiOutput& out) {
  const Reader q{read};
  auto say = [&](const std::string& text) {
    if (out.line) out.line(text);
  };
  auto detail = [&](const std::string& text) {
    if (out.detail) say(text);
  };
  r = CfiRecord{};
  // 1. The primary command set.
  r.commandSet = q.Value16(0x13);
  const char* name = SetName(r.commandSet);
  if (!name) {
    say(Format("Unknown Primary Vendor Command Set 0x%x, please call technical support", r.commandSet));
    return CfiResult::kUnknownCommandSet;
  }
  say(name);
  r.family = (r.commandSet == 1 || r.commandSet == 0x200 || r.commandSet == 0x300) ? 1 : FirstFamily(r.commandSet, g);

  // 2. Tables and geometry.
  r.primaryTable = q.Value16(0x15);
  say(Format("Primary table address at offset: 0x%x", r.primaryTable));
  const std::uint32_t alternate = q.Value16(0x17);
  say(Format("Alternate Vendor Command Set: 0x%x", alternate));
  if (alternate) {
    r.alternateTable = q.Value16(0x19);
    say(Format("Alternate table address at offset: 0x%x", r.alternateTable));
  }
  r.chipEraseExponent = q.Byte(0x22);
  detail(Format("Typical timeout for chip erase: %u ms", Power(r.chipEraseExponent)));
  r.sizeExponent = q.Byte(0x27);
  detail(Format("Device size: 0x%x Byte", Power(r.sizeExponent)));
  r.deviceInterface = q.Value16(0x28);
  if (const char* i = InterfaceName(r.deviceInterface)) detail(std::string("Device interface: ") + i);
  else detail(Format("Unknown device interface: 0x%x", r.deviceInterface));
  r.bufferExponent = q.Value16(0x2A);
  detail(Format("Maximum bytes in buffer write: 0x%x Byte", Power(r.bufferExponent)));

  // 3. Refinements by the buffer size and the chip erase.
  const std::uint32_t B = r.bufferExponent;
  const bool chipErase = r.chipEraseExponent != 0;
  if (r.commandSet == 1 || r.commandSet == 3) {
    if (g.w == 1 && B == 5) r.family = chipErase ? 0x1001E : 0x10029;
    else if (g.w == 2 && B == 5) r.family = chipErase ? 0x1001F : 0x1002A;
    else if (g.w == 2 && B == 6) r.family = 0x1002C;
  }
  if (r.commandSet == 0x200 && g.w == 2 && B == 10) r.family = 0x1003D;
  if (r.commandSet == 0x300 && g.w == 2 && B == 9) r.family = 0x10045;
  if (r.commandSet == 3 && g.w == 4 && B == 5) r.family = 0x1003B;
  if (r.family == 0x10005) r.family = B == 5 ? 0x10033 : B == 6 ? 0x10037 : B == 10 ? 0x1004A : r.family;
  else if (r.family == 0x10006) r.family = B == 5 ? 0x10034 : B == 6 ? 0x10038 : B == 10 ? 0x1004B : r.family;

  // 4. Erase block regions.
  r.regions = q.Byte(0x2C);
  say(Format("Number of erase block regions: %u", r.regions));
  if (r.regions > 16) {
    say(Format("Number of erase block regions too large: %u", r.regions));
    return CfiResult::kTooManyRegions;
  }
  for (std::uint32_t i = 0; i < r.regions; ++i) {
    r.region[i] = q.Value32(0x2D + 4 * i);
    detail(Format("Erase block region %u: %u x 0x%x Byte", i, (r.region[i] & 0xFFFF) + 1, (r.region[i] >> 16) * 256));
  }

  // 5. The primary vendor table.
  if (r.primaryTable) {
    if (r.family == 0x1003B && r.primaryTable == 0x35 && !q.Pri(0x35) && q.Pri(0x39)) {
      r.primaryTable = 0x39;
      say("Warning: ST M58B032 CFI bug detected, primary table offset corrected.");
    }
    if (!q.Pri(r.primaryTable)) {
      say("Warning: Error reading primary vendor specific extended query table.");
    } else {
      r.priMajor = q.Byte(r.primaryTable + 3);
      r.priMinor = q.Byte(r.primaryTable + 4);
      detail(Format("Primary table version number: %d.%d", static_cast<int>(r.priMajor) - '0',
                    static_cast<int>(r.priMinor) - '0'));
      const bool v13 = r.priMajor > '1' || (r.priMajor == '1' && r.priMinor >= '3');
      if (r.commandSet == 2 && v13) {
        r.technology = (q.Byte(r.primaryTable + 5) >> 2) & 0x3F;
        detail(Format("Process technology: 0x%x", r.technology));
        if (r.technology == 2) {
          switch (r.family) {
            case 0x10004: r.family = 0x10039; break;
            case 0x10005: r.family = 0x10035; break;
            case 0x10006: r.family = 0x10036; break;
            case 0x10033: r.family = 0x10030; break;
            case 0x10034: r.family = 0x10031; break;
            default: break;
          }
        } else if (r.technology > 7) {
          r.family = r.family == 0x10037 ? 0x10048 : 0;
        }
      }
      if (r.commandSet == 2) {
        r.protection = q.Byte(r.primaryTable + 9);
        detail(Format("Sector Protection scheme: %u", r.protection));
      }
    }
  }

  // 6. The family.
  if (r.family == 1) r.family = g.w == 1 ? 0x10008 : g.w == 2 ? 0x10009 : 0;
  if (r.family == 0) {
    say(Format("CFI command set 0x%x detected, could not map to Korvane flash family code.", r.commandSet));
    return CfiResult::kNoFamily;
  }
  r.familyFound = true;

  // 7. The interface.
  if (!InterfaceFits(r.deviceInterface, g)) {
    say("Command set does not match device interface information, probably wrong data bus width selected");
    return CfiResult::kWrongInterface;
  }
  detail(Format("Flash family code 0x%x detected", r.family));

  // 8. Errata: block counts that some devices give in 16 bits.
  if (r.family == 0x10037 && RegionBytes(r, r.regions, g) != FLASH_CfiBusSize(r, g)) {
    CfiRecord fixed = r;
    for (std::uint32_t i = 0; i < r.regions; ++i) {
      const std::uint32_t blocks = (read(0x2D + 4 * i, 0xFFFF) | (read(0x2E + 4 * i, 0xFFFF) << 8)) & 0xFFFF;
      fixed.region[i] = (r.region[i] & 0xFFFF0000u) | blocks;
    }
    if (RegionBytes(fixed, r.regions, g) == FLASH_CfiBusSize(r, g)) {
      r = fixed;
      say("Spansion CFI bug detected, number of blocks in erase block region corrected");
    }
  }
  return CfiResult::kOk;
}

CfiPlan FLASH_CfiPlan(const CfiRecord& r, const CfiGeometry& g, std::uint32_t start, std::uint32_t end,
                      std::uint32_t maxBlocks) {
  CfiPlan plan;
  std::uint64_t at = start;
  std::uint32_t blocksLeft = maxBlocks;
  for (std::uint32_t i = 0; i < r.regions && i < 16 && !plan.stopped; ++i) {
    const std::uint64_t blocks = (r.region[i] & 0xFFFF) + 1;
    const std::uint64_t size = static_cast<std::uint64_t>(r.region[i] >> 16) * 256 * g.b / std::max<std::uint32_t>(g.w, 1);
    if (size == 0 || size > 0xFFFFFFFFu) {
      plan.stopped = true;
      break;
    }
    // As many blocks as fit before the end, never more than the limit.
    const std::uint64_t room = at > end ? 0 : (static_cast<std::uint64_t>(end) - at + 1) / size;
    std::uint64_t n = std::min<std::uint64_t>(blocks, room);
    if (n < blocks) plan.stopped = true;
    if (n > blocksLeft) {
      n = blocksLeft;
      plan.stopped = true;
    }
    if (n == 0) break;
    const bool otp = r.otpRegion == static_cast<std::int32_t>(i);
    plan.runs.push_back({i, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(size),
                         static_cast<std::uint32_t>(n), otp});
    at += n * size;
    blocksLeft -= static_cast<std::uint32_t>(n);
    plan.last = static_cast<std::uint32_t>(at - 1);
  }
  if (!plan.stopped && at <= end) plan.shortRegions = true;
  return plan;
}
