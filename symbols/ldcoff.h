// The COFF loader: Data.LOAD.COFF reads a little-endian object file in the
// Common Object File Format.  Like the ELF loader it is one restartable
// step function driven by a load-state byte: the headers, the string table,
// the section contents, the DWARF sections (through the DWARF readers), the
// COFF symbol table and the COFF line numbers, each in slices of bounded
// time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "symbols/load.h"
#include "symbols/symrec.h"

struct BufferedFile;

extern const LoadFormatDescriptor COFF_Format;

void COFF_ResetOptions();
void COFF_ParseOptions();
int COFF_Load();
void COFF_Close();

// "RELOC <section> AT <address>" or "RELOC <section> AFTER <section>".
struct CoffPlacement {
  std::string section;
  bool after = false;
  std::string otherSection;
  std::uint32_t address = 0;
};
inline constexpr std::size_t kCoffPlacementMax = 64;
inline constexpr std::size_t kCoffSectionNameMax = 63;

// The settings of the COFF options.
struct CoffLoadSettings {
  bool mcs2 = false, icc = false, int16 = false, short8 = false, pack = false, allLines = false;
  bool anySymbol = false, gnuCpp = false, gcc3 = false, cfront = false, ghills = false, logLoad = false;
  bool funcLine = false, coffOnly = false, modulePath = false;
  std::vector<CoffPlacement> placements;
};
CoffLoadSettings& COFF_Settings();

// ---- Support routines ------------------------------------------------------------------------------
// "PACK": re-points the pointers of the current module (its symbol map,
// the types of the globals and locals it added) that refer to an entry of
// the loader type table to the record resolved gives for that entry (null:
// the pointer stays).  Answers 0.
int COFF_FixPendingTypeRefs(TypeRecord* table, TypeRecord* const* resolved, std::uint32_t count);
// Decodes ".XX" escapes (two digits or upper-case hexadecimal letters) of
// source into destination (which may be source itself): the decoded text
// with its zero byte; answers where in the source the decoding ended.
const char* COFF_UnescapeName(char* destination, const char* source);
// The offsets of ".text", ".data" and ".bss" a placed load moved them by.
struct CoffStabOffsets {
  std::uint32_t text = 0, data = 0, bss = 0;
};
CoffStabOffsets& COFF_StabOffsets();
// A stab value moved by the offset of the section its stab type names.
std::uint32_t COFF_RelocateStab(std::uint32_t value, std::uint32_t stabType);
// The input file is the COFF file again after a phase that read the
// loader's temporary file.
void COFF_RestoreInputFile();
// Makes file the input of the load, the COFF file kept for the restore.
void COFF_ReplaceInputFile(BufferedFile* file);
