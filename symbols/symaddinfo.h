// The tables of the symbol database that the user or a loader fills by hand
// and that survive the deletion of programs: the AddInfo entries (extra
// information attached to types and symbols by name), the scaling records
// (value conversions), the autoload entries (address ranges whose program is
// loaded on first use) and the overlay sections (address ranges shared by
// several code pages).  Only the database reset empties them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/host/address.h"

struct SoftFloat;

// ---- AddInfo ---------------------------------------------------------------------------------------

inline constexpr std::uint32_t kAddInfoAttachType = 0x010000;
inline constexpr std::uint32_t kAddInfoAttachSymbol = 0x020000;

struct AddInfoEntry {
  AddInfoEntry* chain = nullptr;  // the next entry of the same name and attachment
  std::optional<std::string> name;  // none: deleted
  std::optional<std::string> text;
  std::uint32_t patternFlag = 0;      // the name holds "?"
  std::uint32_t patternPosition = 0;  // of the "?"
  std::uint32_t patternTail = 0;      // characters behind it
  std::uint32_t kindWord = 0;         // kind in the low byte, attachment in bits 16 to 23
  std::optional<std::string> secondName, secondText;
  std::array<std::uint32_t, 12> values{};  // values[1] is the last sort key
};

// Null when memory runs out.
AddInfoEntry* SYM_AppendAddInfo(std::uint32_t kind, const char* name, const char* text);
void SYM_RebuildAddInfoIndex();
void SYM_FreeAddInfoEntry(AddInfoEntry* entry);
void SYM_DeleteAddInfo(const char* name);
void SYM_ResetAddInfo();
// The index: the entries with a name, sorted; the first entry of a name
// (null: none) and its chain.
const std::vector<AddInfoEntry*>& SYM_AddInfoIndex();
const AddInfoEntry* SYM_FindAddInfo(const char* name, std::uint32_t attachment);

// ---- Scaling ---------------------------------------------------------------------------------------

struct ScalingRecord {
  ScalingRecord* next = nullptr;
  std::uint32_t zero1 = 0;
  std::array<std::uint32_t, 6> callerA{};
  std::uint32_t kind = 0;
  std::uint32_t zero2 = 0;
  std::array<std::uint32_t, 10> callerB{};
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  AccessWord access = 0;
  // How the scaled value is shown ("%6.2 mV"); none: the plain number.
  std::optional<std::string> text;
};

// A factor or offset of a scaling as its three words (mantissa low and high,
// then exponent, sign and class).
void SYM_StoreScalingFloat(std::uint32_t* words, const SoftFloat& value);

ScalingRecord* SYM_NewScaling(std::uint32_t kind, const AddressValue& start, std::uint32_t end);
// The records by ascending start (after the last index rebuild); the first
// of the chain.
const ScalingRecord* SYM_FirstScaling();

// ---- Autoload --------------------------------------------------------------------------------------

struct AutoLoadEntry {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive
  AccessWord access = 0;
  std::optional<std::string> loadCommand;
  std::optional<std::string> programName;
  std::optional<std::string> secondText;
  std::uint32_t keyValue = 0;
  std::uint32_t loaded = 0;
  std::uint32_t kindWord = 2;
  std::uint32_t keyWord = 0;
};

// The ten fields of the template are copied, then the texts.  Null when
// memory runs out.
AutoLoadEntry* SYM_AppendAutoLoadEntry(const AutoLoadEntry& tmpl, const char* loadCommand, const char* programName,
                                       const char* secondText);
void SYM_FreeAutoLoadEntry(AutoLoadEntry* entry);
void SYM_ResetAutoLoad();
void SYM_DeleteAutoLoadRange(std::uint32_t start, std::uint32_t end);
void SYM_RebuildAutoLoadIndex();
void SYM_RefreshAutoLoadFlags();
// The index (entries with a load command, by start; by space, then start
// with space-qualified addresses).
const std::vector<AutoLoadEntry*>& SYM_AutoLoadIndex();
// The entry whose range holds the address, or null.
AutoLoadEntry* SYM_FindAutoLoadEntry(const AddressValue& address);

// ---- Overlay sections ------------------------------------------------------------------------------

inline constexpr std::size_t kOverlayNameMax = 103;
inline constexpr std::size_t kOverlayPageTextMax = 100;

struct OverlaySection {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t id = 0;
  std::uint32_t active = 0;
  AddressValue contents{};  // the section's contents elsewhere in memory
  AddressValue idAddress{};
  std::uint32_t idValue = 0;
  std::string name;
  std::vector<std::string> pageTexts;
};

// Adds or updates the section of the template's name; with a page text:
// null when the section has that text already.
OverlaySection* SYM_AddOverlaySection(const OverlaySection& tmpl, const char* pageText);
// The id of a section defined by a loader (see the source); the section is
// added.
std::uint32_t SYM_DefineOverlaySection(OverlaySection tmpl, std::uint32_t firstFree);
void SYM_SortOverlays();
int SYM_IsOverlaySection(const char* name);
void SYM_ResetOverlays();
// The sections, sorted by SYM_SortOverlays.
const std::vector<OverlaySection*>& SYM_OverlaySections();
