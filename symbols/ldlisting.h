// Assembler listings as source-level information for a module, and the
// choice of the current language after a load.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CommandEntry;

// The four listing dialects; the value is the command row's value word.
enum class ListingDialect : std::uint8_t { Hp = 0, Hp2 = 1, Iar = 2, Ghills = 3 };

// A listing line that carries a source line number and a code address.
struct ListingLine {
  std::uint32_t line = 0;
  std::uint32_t address = 0;       // as written in the listing (without base)
  std::uint32_t textPosition = 0;  // where the pending text starts in text
};

struct ListingResult {
  std::string text;                // the source part of the listing lines
  std::vector<ListingLine> lines;
  // Every copied line: its source line number and its position in text.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> textLines;
  // The byte offset in the listing of a malformed line number or address;
  // -1 when the listing was read to its end.
  long errorPosition = -1;
  bool interrupted = false;  // the user broke off the reading
};

// Longest listing line; the rest of a longer line is dropped.
inline constexpr std::size_t kListingLineMax = 1000;

// Reads a whole listing in one dialect.  Lines between a "KVN-OFF" and a
// "KVN-ON" comment make no line records (the HP dialects copy no text of
// them either).  textBase is added to every text position; stop, when
// given, is asked between lines whether the user broke off.
ListingResult SYM_ReadListing(ListingDialect dialect, std::string_view listing, std::uint32_t textBase = 0,
                              bool (*stop)() = nullptr);

// Chooses the current language entry among the loaded files: C++ first,
// then the further language bits in a fixed order, else entry 0.
void SYM_SelectDefaultLanguage();

// The rows "LSTLOAD" and "LOAD" of the sYmbol group.
extern CommandEntry SYM_ListingCommandRows[];
