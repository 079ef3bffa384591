// Overlays of the ELF loader: code sections that share addresses get page
// numbers, and the section ".debug_overlay" tells which parts of the
// debugging sections belong to which page.  Used by the ELF loader only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "symbols/dwarf.h"
#include "symbols/symrec.h"

struct BufferedFile;

inline constexpr std::uint8_t kElfStateOverlaySections = 26;
inline constexpr std::uint8_t kElfStateOverlayEntries = 27;

// What the overlay steps read of the file.
struct ElfOverlayFile {
  BufferedFile* file = nullptr;
  std::uint32_t length = 0;
  bool bigEndian = false;
  std::uint32_t phOffset = 0, phEntrySize = 0, phCount = 0;
  // Per section index: the range record of an allocated section, or null.
  const std::vector<RangeRecord*>* sections = nullptr;
  std::uint32_t sectionCount = 0;
};

// A new load: no overlay table.
void ELF_ResetOverlayTables();
// The section ".debug_overlay" of the section pass.
void ELF_NoteOverlayTable(std::uint32_t offset, std::uint32_t size, std::uint32_t entrySize);
// 0 none, 2 ".debug_overlay" found, 3 tables ready.
std::uint8_t ELF_OverlayState();
// State 26: the overlaying code sections with their pages.
void ELF_DefineOverlaySections(const ElfOverlayFile& f, std::uint32_t loadOffset, AccessWord programClass);
// The page of a section index (0: none).
std::uint32_t ELF_OverlayPage(std::uint32_t sectionIndex);
// State 27: the entries of ".debug_overlay" into the tables of the
// information, line and frame sections, whose section indexes are given;
// with bit 0x400 of "MISC" the tables are written to "OvlDebugPages.txt".
void ELF_ReadOverlayEntries(const ElfOverlayFile& f, std::uint32_t infoIndex, std::uint32_t lineIndex,
                            std::uint32_t frameIndex);
void ELF_WriteOverlayPages(const std::string& loadedFile, bool dwarf2, bool line2);
// The tables (0 information, 1 line, 2 frame), ended by the offset all
// ones; null before state 3.
const DwarfOverlayEntry* ELF_OverlayTable(int which);
