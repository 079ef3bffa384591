// The back end of the ICD trigger compiler: the level code of every level,
// the code machine that runs it over the level's 128 trigger-memory words,
// the 4096-byte trigger memory, the program information and the counter
// set-up, and their download (trace/trigger/icdimage.cpp).
//
// The trigger memory holds four levels of 128 little-endian 64-bit words;
// the word of level n at index a is what the analyzer does in level n
// while its seven level inputs (bits 0-2 the counter zero detectors, bits
// 3-6 the multiplexer outputs) form a.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trace/analyzer/anadownload.h"

inline constexpr std::size_t kIcdImageBytes = 4096;
inline constexpr int kIcdWordsPerLevel = 128;

// The level code: 32-bit words; an instruction is its opcode and a zero
// word, followed by a 64-bit operand (low word first) for the opcodes that
// take one.
class IcdLevelCode {
 public:
  void Write(std::uint32_t opcode, bool hasOperand = false, std::uint64_t operand = 0);
  std::size_t Size() const { return words_.size(); }
  const std::vector<std::uint32_t>& Words() const { return words_; }
  void Assign(std::vector<std::uint32_t> words) { words_ = std::move(words); }

 private:
  std::vector<std::uint32_t> words_;
};

// The code of every used level (a program without labels counts as one).
std::vector<IcdLevelCode> ANAICD_MakeFormularMain();
// Appends the code of a condition (up to its zero word or its end).
void ANAICD_RpnToCode(IcdLevelCode& code, const std::vector<std::int32_t>& rpn);
// Runs a level's code over the image (words counted from the image start;
// the word pointer of opcode 19 is a word number plus 1).
void ANAICD_CodeInterpreter(const IcdLevelCode& code, std::vector<std::uint64_t>& image);
void ANAICD_SetGlobalData();
void ANAICD_ProgRAM(const std::vector<IcdLevelCode>& code);
void ANAICD_WriteCounterSetup();
void ANAICD_ClearProgramInfo();

// The last image (512 words) and counter set-up built.
const std::vector<std::uint64_t>& ANAICD_Image();
const CounterPresets& ANAICD_CounterSetup();

// The downloads (the trace unit's message 83 with the download sub-code
// and message 84); the tests replace them.  Null: nothing is sent.
struct IcdDownload {
  int (*triggerRam)(const std::uint8_t* block, int sub) = &ANA_SendTriggerRam;
  int (*counterSetup)(const CounterPresets& presets) = &ANA_SendCounterPresets;
};
IcdDownload& ANAICD_Download();
