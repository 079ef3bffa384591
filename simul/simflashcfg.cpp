// The flash devices of the simulator's section of the configuration file.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "core/host/os.h"
#include "core/host/state.h"
#include "simul/simflash.h"

namespace {

// Limits that keep a mistyped line from taking the host's memory.
constexpr std::uint64_t kMaxChipSize = 16u << 20;
// Checked against the sum over all devices, counting each chip side by side, because every chip's
// array is allocated in full.
constexpr std::uint64_t kMaxTotalSize = 64u << 20;
constexpr std::size_t kMaxDevices = 16;
constexpr std::uint32_t kMinSectorSize = 256;  // the query gives sizes in units of 256

// Made on first use, after the bus's own tables, so that it goes before them
// at exit: the banks detach themselves from the bus when they go.
std::vector<SimulFlashDevice>& Devices() {
  static std::vector<SimulFlashDevice> devices;
  return devices;
}

// Destroying the entries runs the banks' destructors, which take them off the bus; their contents
// are lost with them.
void Reset() { Devices().clear(); }
KvnResetRegistration g_reset(&Reset);

std::uint32_t ClockMs() { return OS_GetTimeMs(); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words are views into text, so they are valid only as long as the line they came from. Runs
// of blanks produce no empty words.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    // Trailing blanks leave start at the end of the text, with no word to add.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// A number in hexadecimal (0x...) or decimal that fits 32 bits.
std::optional<std::uint64_t> Number(std::string_view w) {
  unsigned base = 10;
  // A bare "0x" is too short for this test, stays decimal and is refused at the 'x'.
  if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    base = 16;
    w.remove_prefix(2);
  }
  if (w.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : w) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = value * base + digit;
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit arithmetic cannot overflow however long the word is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return value;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // toupper is undefined for negative values other than EOF, which a plain char above
           // 0x7F may be; hence the casts.
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

constexpr std::string_view kKey = "FLASH=";

}  // namespace

// The key must start the line exactly, in capitals and without leading blanks. A shorter line
// simply compares unequal, as substr clamps the length.
bool SIMUL_IsFlashLine(std::string_view line) { return line.substr(0, kKey.size()) == kKey; }

// Runs every check before building anything, so a refused line leaves the bus and the list
// untouched. For example, "FLASH=AMD 0x10000000 0x800000 0x10000 2" places 16 MB, ending at
// 0x10FFFFFF.
std::string SIMUL_ConfigureFlash(std::string_view line) {
  if (!SIMUL_IsFlashLine(line)) return "not a flash line";
  const std::vector<std::string_view> w = Words(line.substr(kKey.size()));
  if (w.size() < 4 || w.size() > 5) return "FLASH=AMD|INTEL <base> <chip size> <sector size> [<chips>]";
  const bool amd = EqualNoCase(w[0], "AMD");
  if (!amd && !EqualNoCase(w[0], "INTEL")) return "command set AMD or INTEL expected";
  const auto base = Number(w[1]);
  const auto chipSize = Number(w[2]);
  const auto sectorSize = Number(w[3]);
  const auto chips = w.size() == 5 ? Number(w[4]) : std::optional<std::uint64_t>(1);
  if (!base || !chipSize || !sectorSize || !chips) return "number expected";
  if (*chips != 1 && *chips != 2 && *chips != 4) return "1, 2 or 4 chips";
  // Zero needs its own test, because it would pass the power-of-two test.
  if (*chipSize == 0 || *chipSize > kMaxChipSize || (*chipSize & (*chipSize - 1)) != 0)
    return "chip size is a power of two up to 16 MB";
  // The minimum is tested first, which also keeps a zero sector size from reaching the modulo.
  if (*sectorSize < kMinSectorSize || *sectorSize > *chipSize || *chipSize % *sectorSize != 0 ||
      *sectorSize % kMinSectorSize != 0)
    return "sector size is a multiple of 256 that divides the chip size";
  const std::uint64_t size = *chipSize * *chips;
  // Computed in 64 bits, so a device may end exactly at the top: base 0xFF000000 with 16 MB gives
  // 0x100000000 and is accepted.
  if (*base + size > 0x100000000ull) return "device passes the end of the address space";
  std::vector<SimulFlashDevice>& devices = Devices();
  std::uint64_t total = size;
  for (const SimulFlashDevice& d : devices) {
    total += d.size;
    // Both ranges are half-open, so a device may begin right where another ends.
    if (*base < std::uint64_t{d.base} + d.size && d.base < *base + size) return "device overlaps another flash device";
  }
  if (devices.size() >= kMaxDevices) return "too many flash devices";
  if (total > kMaxTotalSize) return "flash devices larger than 64 MB together";

  SimulFlashDevice d;
  d.base = static_cast<std::uint32_t>(*base);
  d.size = static_cast<std::uint32_t>(size);
  const auto chip = static_cast<std::uint32_t>(*chipSize);
  const auto sector = static_cast<std::uint32_t>(*sectorSize);
  const int count = static_cast<int>(*chips);
  if (amd) {
    // The bank lives on the heap, so the address that Attach hands to the bus stays good when d is
    // moved into the list and when the list grows.
    d.amd = std::make_unique<AmdChipBank>(chip, count, sector, &ClockMs);
    d.amd->Attach(d.base);
  } else {
    d.intel = std::make_unique<IntelChipBank>(chip, count, sector, &ClockMs);
    d.intel->Attach(d.base);
  }
  devices.push_back(std::move(d));
  return {};
}

// A later configured line can reallocate the list, so don't keep pointers or iterators to its
// entries across one.
const std::vector<SimulFlashDevice>& SIMUL_FlashDevices() { return Devices(); }
