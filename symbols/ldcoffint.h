// The state the COFF loader's passes share (the headers and sections of
// symbols/ldcoff.cpp, the symbol-table pass of symbols/ldcoffsym.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "symbols/symrec.h"

struct BufferedFile;

namespace coff {

inline constexpr std::uint32_t kSymbolSize = 18;
inline constexpr std::uint32_t kSymbolMax = 0x1000000;

struct DebugSection {
  std::uint32_t offset = 0, size = 0, address = 0, relocations = 0, relocationCount = 0;
  bool present = false;
};

// The words of a section's range record kept for the later passes.
inline constexpr int kWordAttributes = 0;
inline constexpr int kWordLineCount = 1;
inline constexpr int kWordLineOffset = 2;
inline constexpr int kWordContents = 4;

struct Load {
  std::uint8_t state = 0;
  std::uint32_t deadline = 0;
  std::uint32_t fileLength = 0;
  std::uint32_t sectionCount = 0, symbolOffset = 0, symbolCount = 0;
  std::uint32_t stringOffset = 0;
  std::vector<char> strings;  // the table and a zero byte
  std::uint32_t stringsRead = 0;
  std::uint32_t sectionHeaderOffset = 20;
  std::vector<RangeRecord*> sections;  // by section number
  std::vector<std::uint8_t> codeSection;
  std::uint32_t index = 0;  // next section or symbol entry
  RangeRecord* copyRecord = nullptr;
  std::uint32_t copyAddress = 0, copyRemaining = 0;
  bool copying = false;
  // Line numbers.
  std::uint32_t lineSection = 0, lineEntry = 0;
  SourceFileRecord* lineSource = nullptr;
  std::uint32_t lineBase = 0;
  bool lineBaseSet = false;
  // DWARF sections.
  DebugSection info, abbrev, loc, str, line, frame;
  std::vector<char> abbrevBytes, strBytes, locBytes, infoBytes;
  std::vector<std::uint8_t> dwarfWork;
  bool infoStarted = false, linesStarted = false, framesStarted = false;
  ModuleRecord* lastModuleBeforeDwarf = nullptr;
  // "RELOC": the offset each section was moved by (relocation mode).
  bool relocating = false;
  std::vector<std::uint32_t> sectionOffsets;
  // The relocated copies of the sections the readers read from a file.
  BufferedFile* temp = nullptr;
  std::uint32_t tempEnd = 0;
};
Load& State();

bool DeadlinePassed();
void Seek(std::uint32_t offset);
void ReadExact(void* buffer, std::uint32_t n);
std::uint32_t U16(const std::uint8_t* p);
std::uint32_t U32(const std::uint8_t* p);
// A name of the string table; "#load_wrongitem" beyond it or over max.
std::string_view TableString(std::uint32_t offset, std::uint32_t max);

// The symbol-table pass.
void BeginSymbols(std::uint32_t count);
void BeginModule();
// One slice: true when the table is done.
bool ReadSymbols();
void EndSymbols();
void FreeSymbols();
// The line base of a line-number entry with line 0 (a function's or a
// file's): false when the symbol index leads to none.
bool LineBaseOf(std::uint32_t index, SourceFileRecord** source, std::uint32_t* line, std::uint32_t* address,
                bool* function);
bool HasDwarf();
// A value of a section moved by the section's offset in relocation mode.
std::uint32_t Relocated(std::uint32_t section, std::uint32_t value);

}  // namespace coff
