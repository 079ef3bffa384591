// The place of the DWARF readers in their sections, which the errors and
// warnings of a load name: the sections are held in memory, so the file
// position says nothing about where a fault is.  Also the warnings of what
// the readers skip (units of later versions, operations they do not read),
// each given once with the place where it was first met.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/state.h"
#include "symbols/dwarf.h"
#include "symbols/dwinfoint.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

namespace {

DwarfPlace g_place;
// The operations already reported as not read in this load.
std::bitset<256> g_unknownWarned;
// The location code of values that are not available (-1: none yet).
std::int64_t g_notAvailableCode = -1;
// The location codes of the entry values of registers r0-r31 (-1: none yet).
std::array<std::int64_t, 32> g_entryOnlyCodes = [] {
  std::array<std::int64_t, 32> a{};
  a.fill(-1);
  return a;
}();
// Operations of the location byte code.
constexpr std::uint8_t kCodeEntryValue = 0xF3, kCodeStackValue = 0x9F;

void Reset() {
  g_place = DwarfPlace{};
  g_unknownWarned.reset();
  g_notAvailableCode = -1;
  g_entryOnlyCodes.fill(-1);
}
KvnResetRegistration g_reset(Reset);

const char* SectionName(DwarfSection section) {
  switch (section) {
    case DwarfSection::Info: return ".debug_info";
    case DwarfSection::Abbrev: return ".debug_abbrev";
    case DwarfSection::Loc: return ".debug_loc";
    case DwarfSection::Ranges: return ".debug_ranges";
    case DwarfSection::Line: return ".debug_line";
    case DwarfSection::Frame: return ".debug_frame";
    case DwarfSection::None: break;
  }
  return "";
}

}  // namespace

DwarfPlace& DWARF_Place() { return g_place; }

DwarfPlaceScope::DwarfPlaceScope(DwarfSection section, std::uint32_t offset, std::string subject)
    : section_(g_place.section),
      offset_(g_place.offset),
      subject_(std::move(g_place.subject)),
      subjectKind_(g_place.subjectKind),
      subjectName_(g_place.subjectName) {
  g_place.section = section;
  g_place.offset = offset;
  g_place.subject = std::move(subject);
  g_place.subjectKind = {};
  g_place.subjectName = {};
}

DwarfPlaceScope::DwarfPlaceScope(DwarfSection section, std::uint32_t offset, std::string_view kind,
                                 std::string_view name)
    : DwarfPlaceScope(section, offset) {
  g_place.subjectKind = kind;
  g_place.subjectName = name;
}

DwarfPlaceScope::~DwarfPlaceScope() {
  // The unit stays as it is.
  g_place.section = section_;
  g_place.offset = offset_;
  g_place.subject = std::move(subject_);
  g_place.subjectKind = subjectKind_;
  g_place.subjectName = subjectName_;
}

std::string DWARF_DescribePlace() {
  if (g_place.section == DwarfSection::None) return {};
  // In ".debug_info" the place is the entry being read.
  const std::uint32_t at = g_place.section == DwarfSection::Info ? DWARF_EntryStart() : g_place.offset;
  char offset[16];
  std::snprintf(offset, sizeof offset, " 0x%X", static_cast<unsigned>(at));
  std::string text = SectionName(g_place.section);
  text += offset;
  std::string subject = g_place.subject;
  if (subject.empty() && !g_place.subjectKind.empty())
    subject = std::string(g_place.subjectKind) + std::string(g_place.subjectName);
  if (subject.empty() && g_place.unit.empty()) return text;
  text += " (";
  text += subject;
  if (!subject.empty() && !g_place.unit.empty()) text += ", ";
  if (!g_place.unit.empty()) text += "unit " + g_place.unit;
  text += ")";
  return text;
}

void DWARF_WarnVersionNotRead(std::uint32_t version, const std::vector<std::string>& units) {
  if (units.empty()) return;
  constexpr std::size_t kNamesMax = 150;  // the rest of the text fits the message line
  std::vector<std::string> names;
  for (const std::string& unit : units) {
    const std::size_t slash = unit.find_last_of("/\\");
    std::string name = slash == std::string::npos ? unit : unit.substr(slash + 1);
    if (name.empty()) name = unit;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  std::string text = "!!";
  std::size_t shown = 0;
  for (const std::string& name : names) {
    if (shown > 0 && text.size() + name.size() > kNamesMax) break;
    if (shown > 0) text += ", ";
    text += name;
    ++shown;
  }
  if (shown < names.size()) text += " and " + std::to_string(names.size() - shown) + " more";
  text += ": DWARF version " + std::to_string(version) + " not read; compile with -gdwarf-" +
          std::to_string(kDwarfVersionMax);
  LOAD_Warning(text.c_str());
}

void DWARF_WarnRefusedLocation(const DwarfLocationFault& fault) {
  if (!fault.unknownOperation) {
    LOAD_WarnWrongLocation();
    return;
  }
  // An operation the reader does not read: once per load and operation,
  // with the first place it was met.
  if (g_unknownWarned[fault.opcode]) return;
  g_unknownWarned[fault.opcode] = true;
  std::string text = "!!";
  if (const char* name = DWARF_OperationName(fault.opcode)) {
    text += name;
  } else {
    char op[32];
    std::snprintf(op, sizeof op, "operation 0x%02X", static_cast<unsigned>(fault.opcode));
    text += op;
  }
  text += " not read at " + DWARF_DescribePlace() + ": where it is used the value is not available";
  LOAD_Warning(text.c_str());
}

DwarfLocation DWARF_NotAvailableLocation() {
  // A location program of its end byte alone locates nothing.
  if (g_notAvailableCode < 0) {
    const std::uint8_t end = 0;
    g_notAvailableCode = SYMLOAD_AddLocationCode(&end, 1);
  }
  DwarfLocation l;
  l.kind = kDwarfLocRegister;
  l.value = static_cast<std::uint32_t>(g_notAvailableCode) | 0x80000000u;
  return l;
}

DwarfLocation DWARF_EntryValueOnlyLocation(std::uint32_t reg) {
  if (reg >= g_entryOnlyCodes.size()) return DWARF_NotAvailableLocation();
  std::int64_t& index = g_entryOnlyCodes[reg];
  if (index < 0) {
    // Marked, the register's value at the entry, as the value itself.
    std::uint8_t code[] = {kLocationCodeEntryOnly, kCodeEntryValue, 0, 0, 0, 0, kCodeStackValue, 0};
    std::memcpy(code + 2, &reg, 4);  // in host order, as the byte code keeps its words
    index = SYMLOAD_AddLocationCode(code, sizeof code);
  }
  DwarfLocation l;
  l.kind = kDwarfLocRegister;
  l.value = static_cast<std::uint32_t>(index) | 0x80000000u;
  return l;
}

void DWARF_ResetLoadWarnings() {
  g_unknownWarned.reset();
  g_notAvailableCode = -1;
  g_entryOnlyCodes.fill(-1);
}
