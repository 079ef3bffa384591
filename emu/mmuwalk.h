// The target's page tables and TLB, read for the translation table.
//
// A walker translates one logical address through a two-level table in
// target memory (first level: bits 22-31, second level: bits 12-21, 4 KB
// pages); a scan turns a whole table into translation entries; the clean-up
// removes redundant and overlapping entries; the per-address walk serves the
// table-walk scan mode.  The TLB views read the processor's TLB entries from
// the debug special space.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/host/address.h"

// Page-table formats.
inline constexpr int kMmuFormatStd = 0;
inline constexpr int kMmuFormatLinux = 1;
inline constexpr int kMmuFormatLinux26 = 5;

struct MmuFormatSettings {
  int code = kMmuFormatStd;
  AddressValue kernelBase{};  // offset 0 when not given
  bool hasDefault = false;
  AddressValue defaultStart{}, defaultEnd{};
  AddressValue defaultPhysStart{}, defaultPhysEnd{};
};
MmuFormatSettings& MMU_Format();

// A block cache of table words.
struct MmuWalkBlock {
  std::uint32_t address = 0xFFFFFFFFu;
  std::vector<std::uint32_t> words;
};

struct MmuWalker {
  bool singleTable = false;
  bool byTask = false;
  int firstIndex = -1;
  int format = kMmuFormatStd;
  std::uint32_t spaceId = 0;
  AddressValue base{};
  std::uint32_t blockSize = 16;
  MmuWalkBlock first, second;
  // After each step.
  bool mapped = false;
  bool readFirst = false, readSecond = false;
  std::uint32_t firstIndexRead = 0, secondIndexRead = 0;
  std::uint32_t firstTable = 0, secondTable = 0;
  std::uint32_t firstEntry = 0, secondEntry = 0;
  std::uint32_t flags = 0;
  std::uint32_t physical = 0;
  std::uint32_t step = 0x1000;
};

// Prepares a walk; 1, or 116 (reported) when a by-task space id has no
// table.
int MMU_WalkerInit(MmuWalker& walker, std::uint32_t blockSize, const AddressValue& base, std::uint32_t spaceId,
                   int firstIndex, int format, bool byTask);
// Translates one address; 1 or the status of the memory read.
int MMU_WalkerStep(MmuWalker& walker, const AddressValue& logical, AddressValue* physical);
// The per-address walk: 1 translated, 0 not mapped, -1 refused (nested too
// deep).  The range is [start, end) with end 0 for the top of the space.
int MMU_WalkTranslate(const AddressValue& in, AddressValue* out, std::uint32_t* start, std::uint32_t* end);
void MMU_ResetWalkDepth();
// Scans one table into translation entries (raises the read error).
void MMU_ScanTable(const AddressValue& start, std::uint32_t end, const AddressValue& base, std::uint32_t spaceId,
                   int firstIndex, int format, bool byTask);
void MMU_ScanAll();
void MMU_Cleanup();
void MMU_AddScannedEntry(const AddressValue& ls, const AddressValue& le, const AddressValue& ps,
                         const AddressValue& pe);
void MMU_SetCommonDefault();

// The space-id list.
struct MmuSpaceRecord {
  std::uint16_t spaceId = 0;
  std::uint32_t tableBase = 0;
  bool active = true;
};
void MMU_CreateSpaceId(std::uint16_t spaceId, std::uint32_t tableBase);
void MMU_DeleteSpaceId(std::uint16_t spaceId);
void MMU_ClearSpaceIds();
// The active records sorted by space id.
std::vector<const MmuSpaceRecord*> MMU_ActiveSpaceIds();
std::uint32_t MMU_SpaceIdOfTable(std::uint32_t tableBase, std::uint32_t defaultId);

// The TLB views.
struct TlbEntry {
  bool read = false;
  bool valid = false;
  bool filled = false;
  bool global = false;
  std::uint8_t cacheCode = 0;
  AddressValue logicalStart{}, logicalEnd{};
  AddressValue physicalStart{}, physicalEnd{};
  std::uint32_t ctl8 = 0, ctl9 = 0, ctl10 = 0;
  // Entries from the context tracking's TLB model: bits 0, 1 and 2 of the
  // model entry's state, and its address-space number.
  std::array<std::uint8_t, 3> stateBits{};
  std::uint32_t space = 0;
};
struct TlbView {
  bool valid = false;
  bool fromCts = false;  // the entries were filled by the context tracking
  std::uint8_t kind = 0;
  std::uint8_t status = 1;
  int count = 0;
  std::vector<TlbEntry> entries;
};
// The MMU configuration word (bit 31: the core has an MMU).
std::uint32_t MMU_ConfigWord();
// The MMU revision of the core (3 and above: one TLB for both).
int MMU_Revision();
void MMU_InitViews();
void MMU_InvalidateViews();
// Gives one TLB view an entry count; the view loses its entries when the
// count changes.
void TLB_BindView(TlbView& view, int entries);
TlbView& MMU_View(int kind);
// Fills one entry; 1 or a status code.
int MMU_ReadTlbEntry(int kind, int index);
void MMU_ReadAllTlbs();

// Registers the walker with the translation table (start-up).
void MMU_InstallWalker();
