// Inside the demangler: the work area, the operator tables and the decoders
// shared by demangling and the lookup names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// ---- Operator tables ----------------------------------------------------------------------------

struct OperatorEntry {
  const char* code;
  const char* text;
  std::uint8_t textLength;  // filled by HLL_InitOperatorTables
};

enum class OperatorTableId { Arm, GnuDollar, Gnu, Itanium };

// Fills the text lengths of all tables (once).
void HLL_InitOperatorTables();
std::span<const OperatorEntry> HLL_OperatorTable(OperatorTableId id);
// Binary search by code in the ARM, GNU or GNU "$" table: a code matches
// only an entry of the same length.
const OperatorEntry* HLL_FindOperatorByCode(OperatorTableId id, std::string_view code);
// The table that the style's operator texts are taken from.
OperatorTableId HLL_OperatorTableOfStyle(std::uint32_t style);

// ---- Work area -----------------------------------------------------------------------------------

// The block allocated on the first enable: the output area, then the three
// candidate buffers of the lookup names.
inline constexpr std::size_t kDemangleWorkSize = 0xD000;
inline constexpr std::size_t kCandidateBufferA = 0x1000;
inline constexpr std::size_t kCandidateBufferB = 0x5000;
inline constexpr std::size_t kCandidateBufferC = 0x9000;

// The work area (allocated on first use) and its output area.
char* HLL_DemangleWorkArea();

// The qualifier separator of the last Q name decoded ("_", "B", or 0).
char HLL_LastQualifierSeparator();
