// The back end of the trace analyzer's trigger compiler: the trigger-RAM
// image (one block of 0x4000 32-bit words per level), the 56-byte selector
// descriptor with the multiplexer selections, data comparators and counter
// reloads, the program information for the displays, and their download
// (ANA_WriteTriggerMemory: kind 1 the image, kind 0 the descriptor).
//
// The back end reads what the passes collected in a FanaBackEndInput: the
// levels, the counter slots, the data values of the two comparators, the
// command lists of pass 2, the multiplexer selections and the command-usage
// flags.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/trigger/trigcode.h"

inline constexpr std::uint32_t kFanaWordsPerLevel = 0x4000;
inline constexpr std::uint32_t kFanaPresetWord = 0xF00100;
inline constexpr std::size_t kFanaDescriptorSize = 56;
inline constexpr int kFanaMaxLevels = 8;
inline constexpr int kFanaMuxCount = 10;
inline constexpr int kFanaPreMuxCount = 6;
inline constexpr int kFanaCounterSlots = 4;

using TriggerDescriptor = std::array<std::uint8_t, kFanaDescriptorSize>;

// The word layout and keys of the trace analyzer's level code.
const TriggerCodeSpec& FANA_CodeSpec();

// The count and restart bits of counter slots 0 to 3.
inline constexpr int kFanaCountBit[kFanaCounterSlots] = {28, 30, 16, 18};
inline constexpr int kFanaRestartBit[kFanaCounterSlots] = {27, 29, 31, 17};

// Width tokens of DATA declarations.
enum FanaWidth : int {
  kFanaWidthB = 270, kFanaWidthB0 = 271, kFanaWidthB1 = 272, kFanaWidthB2 = 273, kFanaWidthB3 = 274,
  kFanaWidthL0 = 326, kFanaWidthT0 = 371, kFanaWidthT1 = 372,
  kFanaWidthW = 380, kFanaWidthW0 = 381, kFanaWidthW1 = 382, kFanaWidthW2 = 383,
};

struct FanaCounterInput {
  std::string name;  // empty: the slot is free
  int kind = 0;      // 304 event counter, 375 time counter
  int mode = 0;
  bool pair = false;
  int partner = -1;
  std::uint64_t reload = 0;
};

struct FanaDataInput {
  bool used = false;
  int width = 0;           // the width token
  bool bitmask = false;    // the value was given as a bit mask
  std::uint64_t value = 0;
  std::uint64_t mask = 0;  // bit mask: the don't-care bits
};

struct FanaBackEndInput {
  int allocatedLevels = 8;  // 4 or 8 by the trigger hardware
  int usedLevels = 0;       // labels of the program (0: one level)
  int startLevel = 0;
  std::array<std::string, kFanaMaxLevels> levelNames;  // empty: not used
  std::array<FanaCounterInput, kFanaCounterSlots> counters;
  std::array<FanaDataInput, 2> data;  // by comparator
  TriggerProgramLists lists;
  // The multiplexer selections: the input-line index (token - 512) each
  // selects, -1 when not used.
  std::array<int, kFanaMuxCount> muxLine;
  std::array<int, kFanaPreMuxCount> preMuxLine;
  // The command-usage flags of pass 2.
  bool sampleUsed = false, markUsed = false, breakProgramUsed = false, breakTraceUsed = false;
  std::array<bool, kFanaCounterSlots> controlled{};

  FanaBackEndInput() {
    muxLine.fill(-1);
    preMuxLine.fill(-1);
  }
};

// Where the back end sends (ANA_WriteTriggerMemory unless replaced; null
// sends nothing, for a compile up to the finished image).
using FanaDownload = int (*)(int kind, const std::uint8_t* data, std::size_t length);
void FANA_SetDownload(FanaDownload download);

// The back end: the level code, the program information, the image and its
// download, the descriptor and its download, the copy of the program text
// (from source start to its NUL; null keeps the stored copy) and the debug
// files "TM" and "TM2" with diagnostic option bit value 2.
void FANA_RAM_Prog(const FanaBackEndInput& in, const char* sourceStart);
// Its steps.
void FANA_SetGlobD(const FanaBackEndInput& in);
void FANA_ProgRAM(const FanaBackEndInput& in, const std::vector<TriggerLevelCode>& code);
void FANA_ProgData(const FanaBackEndInput& in, TriggerDescriptor& d);
void FANA_ProgCounters(const FanaBackEndInput& in, TriggerDescriptor& d);
void FANA_ProgStart(const FanaBackEndInput& in, TriggerDescriptor& d);
// The level code of every used level, and one level's run over the image.
std::vector<TriggerLevelCode> FANA_MkForMain(const FanaBackEndInput& in);
void FANA_CodeInterpreter(const TriggerLevelCode& code);

// The selector byte of a multiplexer (0-9) or pre-multiplexer (0-5) for an
// input-line index; -1 when it cannot select that line.
int FANA_MuxSelection(int mux, int line);
int FANA_PreMuxSelection(int premux, int line);
// The lane map of a width (entry 1 unused, k >= 2 byte k - 2); false for an
// unknown width.
bool FANA_LaneMap(int width, int map[4]);

// The last image built (allocated levels x 0x4000 words) and descriptor.
const std::vector<std::uint32_t>& FANA_Image();
const TriggerDescriptor& FANA_Descriptor();
// Levels sent by the previous download that the analyzer took (0 before
// the first, after an analyzer reset and after a download not taken, when
// every allocated level is sent).
int FANA_DownloadedLevels();
void FANA_ForgetDownloadedLevels();
// The stored program text (empty: none).
const std::string& FANA_StoredText();
void FANA_ClearStoredText();
// The level field of a command-bits word.
void FANA_SetNextLevel(int level, std::uint32_t* bits);
