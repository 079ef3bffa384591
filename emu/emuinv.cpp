// The hardware inventory (see emu/emuinv.h).
#include "emu/emuinv.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "drivers/link.h"
#include "emu/emubox.h"
#include "emu/emuboot.h"
#include "emu/emumsg.h"
#include "emu/verlist.h"

namespace {

constexpr int kKindRevision = 1, kKindSerial = 3, kKindDate = 4, kKindOrder = 5, kKindType = 6, kKindTime = 7;
// The width of the whole heading line, indent and name included.
constexpr std::size_t kHeadingWidth = 38;
// Record lengths are one byte, so data can reach 255 bytes; text is cut here.
constexpr std::size_t kTextMax = 253;
constexpr int kDefaultTraceMiB = 256;
constexpr const char* kSeparator = "   -----------------------------------";

// The serial lines are read once and kept until the next reset.
struct InventoryState {
  // No value means not read yet; an empty string means read and nothing to list. The difference
  // keeps an absent serial from being looked up on every listing.
  std::optional<std::string> traceSerial;
  std::optional<std::string> debugSerial;
};
InventoryState g_inv;
void InventoryReset() { g_inv = InventoryState{}; }
KvnResetRegistration g_inventoryReset(InventoryReset);

// Only an answer of 1 counts as a successful read; everything else is a failure to the callers.
bool ReadEe(std::uint32_t address, std::uint8_t* out, std::uint32_t count) {
  return EMU_ReadControllerMemoryCached(address, out, count) == 1;
}

std::uint8_t BoxKind() {
  std::uint8_t info[kLinkBoxInfoSize] = {};
  LINK_GetBoxInfo(info);
  return info[0];
}
bool DebugSerialBox() {
  const std::uint8_t kind = BoxKind();
  return kind == 0x25 || kind == 0x27;
}

// The text of the first record of the kind in the area; none when absent.
std::optional<std::string> FirstRecord(std::uint32_t area, int kind) {
  // A record that exists but has no text yields an empty string, not nullopt.
  for (const InfoRecord& r : EMU_ReadInfoRecords(area))
    if (r.kind == kind) return r.Text();
  return std::nullopt;
}

// Any of these values in the kind byte ends the walk through an area.
bool IsEnd(std::uint8_t kind) { return kind == 0 || kind == 255 || kind == 222; }

std::string Hex(unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Board-specific labels of the module records (kinds from 128 on).
constexpr const char* kModuleLabels[] = {"Processor",    "Processor Speed", "DRAM Size",      "Frequency",
                                         "Trace Depth",  "Mapper Size",     "Monitor Size",   "Break ROM Size",
                                         "Bondout Type"};

}  // namespace

// Stops at the first zero byte, so padding is dropped. Binary data such as the operating time must
// be read from data instead.
std::string InfoRecord::Text() const {
  std::string text;
  for (std::uint8_t c : data) {
    if (c == 0 || text.size() >= kTextMax) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// Reads one record, laid out as a kind byte, a length byte and the data, and moves position to the
// next one. With the head bytes 3 and 5 at position 0, the data is at 2 to 6 and position becomes
// 7. A position of 0 on return means the end or a failed read, which is unambiguous since a good
// record moves it by at least 2.
InfoRecord EMU_ReadInfoRecord(std::uint32_t area, std::uint32_t& position) {
  InfoRecord record;
  // The area number is the upper half of the address: area 2 starts at 0x20000.
  const std::uint32_t base = area << 16;
  std::array<std::uint8_t, 2> head{};
  if (position + 2 > kInfoAreaBytes || !ReadEe(base + position, head.data(), 2)) {
    position = 0;
    return record;
  }
  position += 2;
  const std::uint32_t length = head[1];
  // Position is already behind the head here. The data must end before the last byte of the area,
  // so a corrupt length cannot lead the read into the next area.
  if (IsEnd(head[0]) || position + length > kInfoAreaBytes - 1) {
    position = 0;
    return record;
  }
  record.data.resize(length);
  // A length of 0 is a valid record and needs no read. On failure a new record is returned, so the
  // buffer already sized is not handed out.
  if (length && !ReadEe(base + position, record.data.data(), length)) {
    position = 0;
    return InfoRecord{};
  }
  record.kind = head[0];
  position += length;
  return record;
}

std::vector<InfoRecord> EMU_ReadInfoRecords(std::uint32_t area) {
  std::vector<InfoRecord> records;
  std::uint32_t position = 0;
  do {
    InfoRecord r = EMU_ReadInfoRecord(area, position);
    // Tested before storing, so the empty record that marks the end stays out of the list. Records
    // read before a failure are kept.
    if (position == 0) break;
    records.push_back(std::move(r));
  } while (position != 0);
  return records;
}

// ---- Line builders ------------------------------------------------------------------------------

void INV_AddHeading(const std::string& name) {
  std::string line = "   -------- " + name + " ";
  // Pads with dashes only: "TRACE" makes 18 characters and gets 20 more, while a name too long for
  // the width is left whole.
  if (line.size() < kHeadingWidth) line.append(kHeadingWidth - line.size(), '-');
  COM_AddListLine(line.c_str());
}

void INV_AddItem(const std::string& label, const std::string& text) {
  // Room for the longest record text: 3 + 18 + 2 characters in front of at most 253 make 276.
  char line[300];
  std::snprintf(line, sizeof line, "   %-18s: %s", label.c_str(), text.c_str());
  COM_AddListLine(line);
}

void INV_AddStandardRecord(const InfoRecord& record) {
  switch (record.kind) {
    case kKindRevision: INV_AddItem("Revision", record.Text()); return;
    case kKindSerial: INV_AddItem("SerialNo", record.Text()); return;
    case kKindDate: INV_AddItem("Date", record.Text()); return;
    case kKindOrder: INV_AddItem("OrderNo", record.Text()); return;
    case kKindTime: {
      std::uint32_t seconds = 0;
      // The seconds are stored high byte first, and missing bytes count as 0. The bytes 00 01 86
      // A0 are 100000 seconds, shown as "1 days, 3:46:40".
      for (std::size_t i = 0; i < 4; ++i) seconds = (seconds << 8) | (i < record.data.size() ? record.data[i] : 0);
      char text[64];
      std::snprintf(text, sizeof text, "%u days, %u:%02u:%02u", seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60,
                    seconds % 60);
      INV_AddItem("Operating Time", text);
      return;
    }
    // Kinds without a case of their own land here, including kKindType, which callers must catch
    // first if they want another label.
    default: INV_AddItem("Comment", record.Text()); return;
  }
}

void INV_AddController() {
  INV_AddHeading("CONTROLLER");
  for (const InfoRecord& r : EMU_ReadInfoRecords(kInfoAreaController)) {
    if (r.kind == kKindTime) continue;
    // From 128 on a kind's meaning depends on the area, so these are handled here and not in
    // INV_AddStandardRecord.
    if (r.kind == 128) {
      INV_AddItem("PCB Version", r.Text());
    } else if (r.kind == 129) {
      INV_AddItem("PCB Serial", r.Text());
    } else {
      INV_AddStandardRecord(r);
    }
  }
}

void INV_AddBoards() {
  const auto board = [](const char* heading, std::uint32_t area, const char* typeLabel) {
    INV_AddHeading(heading);
    bool typed = false;
    for (const InfoRecord& r : EMU_ReadInfoRecords(area)) {
      // Only the first type record gets the board's label; a further one is listed as a comment.
      if (r.kind == kKindType && !typed) {
        typed = true;
        INV_AddItem(typeLabel, r.Text());
      } else {
        INV_AddStandardRecord(r);
      }
    }
  };
  board("Memory Board", kInfoAreaMemoryBoard, "RAM Type");
  board("FPGA Board", kInfoAreaFpgaBoard, "EPLD Type");
  COM_AddListLine(kSeparator);
}

// Returns the size in MiB, or -1 when the bytes cannot be read or make no sense. ecc is written
// only on success, so the caller must initialise it.
int INV_TraceRamSize(std::uint32_t eeAddress, bool& ecc) {
  std::array<std::uint8_t, 32> spd{};
  if (!ReadEe(eeAddress, spd.data(), static_cast<std::uint32_t>(spd.size()))) return -1;
  // Bytes of 13 and 10 give a shift of 6; with 2 in byte 5 and 4 in byte 17 the size is 2 * (4 <<
  // 6) = 512 MiB. An all-zero block gives -17 and is rejected below.
  const int shift = spd[3] + spd[4] - 17;
  // Address bits of real memories: a shift outside this range is no record.
  if (shift < 0 || shift > 24) return -1;
  // Needs 64 bits: the largest bytes with a shift of 24 exceed a 32-bit product. The next line
  // then keeps the result within int.
  const std::uint64_t mib = static_cast<std::uint64_t>(spd[5]) * (static_cast<std::uint64_t>(spd[17]) << shift);
  if (mib > 0x7FFFFFFF) return -1;
  ecc = spd[6] == 0x48;
  return static_cast<int>(mib);
}

void INV_AddTraceBoard() {
  INV_AddHeading("TRACE");
  // Used unless a record of kind 135 or a measured size replaces it.
  int size = kDefaultTraceMiB;
  for (const InfoRecord& r : EMU_ReadInfoRecords(kInfoAreaTrace)) {
    const std::string text = r.Text();
    switch (r.kind) {
      case kKindTime: break;
      case 128: INV_AddItem("PCB Version", text); break;
      case 129: INV_AddItem("PCB Serial", text); break;
      case 130: INV_AddItem("PLD Type", text); break;
      case 131: INV_AddItem("Speed Grade", text); break;
      case 132:
        // Text that is zero or does not start with a number adds no line.
        if (std::strtol(text.c_str(), nullptr, 10) != 0) INV_AddItem("PLL", text);
        break;
      case 133: INV_AddItem("PLD Code", text); break;
      case 134: INV_AddItem("SRAM Type", text); break;
      case 135:
        if (!text.empty() && text[0] == '1') size = 512;
        break;
      default: INV_AddStandardRecord(r); break;
    }
  }
  bool ecc1 = false, ecc2 = false;
  const int first = INV_TraceRamSize(kTraceSpdAddress, ecc1);
  const int second = INV_TraceRamSize(kTraceSpdAddress, ecc2);
  const bool measured = first >= 0 && second >= 0;
  if (measured) size = first + second;
  char text[48];
  if (size < 1024) {
    std::snprintf(text, sizeof text, "%i MiB", size);
  } else {
    std::snprintf(text, sizeof text, "%i GiB", size / 1024);
  }
  std::string shown = text;
  // The ECC flags say nothing when the size was not measured, so the note is left out then.
  if (measured && (!ecc1 || !ecc2)) shown += " (no ECC)";
  INV_AddItem("Trace-RAM Size", shown);
  COM_AddListLine(kSeparator);
}

void INV_AddTraceSerial() {
  if (!g_inv.traceSerial) {
    const std::optional<std::string> serial = FirstRecord(kInfoAreaTrace, kKindSerial);
    g_inv.traceSerial = serial ? "   Serial: C" + *serial : std::string();
  }
  if (!g_inv.traceSerial->empty()) COM_AddListLine(g_inv.traceSerial->c_str());
}

void INV_AddDebugSerial() {
  if (!g_inv.debugSerial) {
    std::optional<std::string> serial;
    // Other box kinds store an empty line, so neither the box kind nor the area is asked again
    // before the reset.
    if (DebugSerialBox()) serial = FirstRecord(kInfoAreaController, kKindSerial);
    g_inv.debugSerial = serial ? "   Serial: E" + *serial : std::string();
  }
  if (!g_inv.debugSerial->empty()) COM_AddListLine(g_inv.debugSerial->c_str());
}

std::string INV_ModuleName(std::uint8_t kind) {
  switch (kind) {
    case 1: return "DEBUG MODULE";
    case 12: return "TRIGGER MODULE";
    case 28: return "PROBE MODULE";
    case 48: return "QORN MODULE";
    case 136: return "ANALYZER MODULE";
    case 254: return "POWER MODULE";
    default: return "MODULE " + Hex(kind);
  }
}

namespace {

// The back-ends' lines by module kind (kept over the general reset: the
// back-ends register once).
std::array<InvModuleLines, 256>& ModuleLines() {
  // Built on the first call, so a back-end may register during static initialisation, whatever the
  // order of the source files.
  static std::array<InvModuleLines, 256> lines{};
  return lines;
}

void AddLines(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    // Without a further newline find answers npos, which min turns into the end of the text. A
    // final newline adds no empty line, but two in a row do.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    COM_AddListLine(text.substr(start, end - start).c_str());
    start = end + 1;
  }
}

}  // namespace

// The index is a byte, so it always fits the 256 entries; a second registration for a kind
// replaces the first.
void INV_RegisterModuleLines(std::uint8_t kind, const InvModuleLines& lines) { ModuleLines()[kind] = lines; }

void INV_AddModuleVersions() {
  std::array<bool, 256> listed{};
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t kind = EMU_ModuleTypeAt(i);
    if (kind == kModuleNone) break;
    // Tests and marks in one step: two modules of the same kind print their version lines once.
    if (std::exchange(listed[kind], true)) continue;
    if (const InvModuleLines& m = ModuleLines()[kind]; m.version) AddLines(m.version());
  }
}

void INV_AddModules(bool details) {
  // Advances with each module, so the module at place i reads its records from
  // kInfoAreaFirstModule + i. The area must move on even when no details are listed for a module.
  std::uint32_t area = kInfoAreaFirstModule;
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t kind = EMU_ModuleTypeAt(i);
    if (kind == kModuleNone) break;
    INV_AddHeading(INV_ModuleName(kind));
    if (const InvModuleLines& m = ModuleLines()[kind]; m.hardware) AddLines(m.hardware());
    if (details) {
      for (const InfoRecord& r : EMU_ReadInfoRecords(area)) {
        // Kinds 128 to 136 pick one of the nine labels, so 130 is "DRAM Size"; std::size keeps the
        // bound in step with the table.
        if (r.kind >= 128 && r.kind < 128 + static_cast<int>(std::size(kModuleLabels))) {
          INV_AddItem(kModuleLabels[r.kind - 128], r.Text());
        } else {
          INV_AddStandardRecord(r);
        }
      }
    }
    ++area;
  }
}

bool INV_HasSecondBoard() {
  int modules = 0;
  while (modules < 8 && EMU_ModuleTypeAt(modules) != kModuleNone) ++modules;
  // Needs at least two modules and a trace area that begins with a record; a failed read answers
  // false.
  if (modules <= 1) return false;
  std::uint8_t first = 0;
  return ReadEe(kInfoAreaTrace << 16, &first, 1) && !IsEnd(first);
}

void INV_AddHardwareLines(bool details) {
  const std::uint32_t flags = EMU_ModeFlags();
  INV_AddDebugSerial();
  if (details) {
    INV_AddController();
    INV_AddBoards();
  }
  // The same flag decides whether EMU_TraceSerial has an answer.
  if (flags & 0x8000u) {
    INV_AddTraceSerial();
    if (details) INV_AddTraceBoard();
  }
  INV_AddModules(details);
}

// ---- Serial numbers ------------------------------------------------------------------------------

std::string EMU_DebugSerial() {
  if (!(EMU_ModeFlags() & 0x800020u)) return {};
  if (LINK_Started()) {
    LinkInterfaceInfo info = LINK_InterfaceInfo();
    LINK_ReadInterfaceInfo(info);
    // The serial from the link wins and is returned without a prefix. Only when it is empty, or
    // the link is not started, is the controller's record used, with "E" or "C" in front by box
    // kind.
    if (!info.serial.empty()) return info.serial;
  }
  const std::optional<std::string> serial = FirstRecord(kInfoAreaController, kKindSerial);
  if (!serial) return {};
  return (DebugSerialBox() ? "E" : "C") + *serial;
}

std::string EMU_TraceSerial() {
  if (!(EMU_ModeFlags() & 0x8000u)) return {};
  // Looks the record up on each call and does not use the line kept in g_inv, which carries the
  // listing's label.
  const std::optional<std::string> serial = FirstRecord(kInfoAreaTrace, kKindSerial);
  return serial ? "C" + *serial : std::string();
}

// An unknown serial gives the script an empty text, not an error.
void EMU_FnVersionSerialDebug(void* result, const void* const*) { ZevResultText(result, EMU_DebugSerial()); }
void EMU_FnVersionSerialTrace(void* result, const void* const*) { ZevResultText(result, EMU_TraceSerial()); }
