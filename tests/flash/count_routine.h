// A NIOS II flash routine for the tests: it keeps its "flash" in RAM and
// counts its runs per command in a RAM table (kCountTable + 4 * command).
// The lines are given to the line assembler (Data.Assemble) one per word.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace flashtest {

inline constexpr std::uint32_t kCountTable = 0x10300000;

// The routine: counts the command at kCounters + 4 * command, copies the
// data for command 1, fills with 0xFF for command 2, reports the checksum
// for command 10, answers 141 (not implemented) to every other command.  Branch targets are line numbers;
// the line assembler reads numbers in hex.
struct RoutineLine {
  const char* text;
  int target;  // -1: none
};
inline constexpr RoutineLine kCountRoutine[] = {
    {"ldw r2,0x1C(r4)", -1},  {"slli r3,r2,0x2", -1},     {"orhi r5,r0,0x1030", -1}, {"add r5,r5,r3", -1},
    {"ldw r6,0(r5)", -1},   {"addi r6,r6,1", -1},     {"stw r6,0(r5)", -1},      {"movi r3,1", -1},
    {"beq r2,r3,", 12},     {"movi r3,2", -1},        {"beq r2,r3,", 22},        {"br ", 35},
    {"ldw r5,0x10(r4)", -1},  {"ldw r6,0x14(r4)", -1},    {"addi r7,r4,0x20", -1},     {"beq r6,r0,", 33},
    {"ldbu r8,0(r7)", -1},  {"stb r8,0(r5)", -1},     {"addi r7,r7,1", -1},      {"addi r5,r5,1", -1},
    {"addi r6,r6,-1", -1},  {"br ", 15},              {"ldw r5,0x10(r4)", -1},     {"ldw r6,0x14(r4)", -1},
    {"movi r8,-1", -1},     {"beq r6,r0,", 33},       {"stb r8,0(r5)", -1},      {"addi r5,r5,1", -1},
    {"addi r6,r6,-1", -1},  {"br ", 25},              {"movi r2,0x8D", -1},       {"stw r2,0x1C(r4)", -1},
    {"ret", -1},            {"stw r0,0x1C(r4)", -1},    {"ret", -1},
    // 35: command 10, the checksum: sum, xor, rotate-xor and rotated sum of
    // the sector's words; "holds data" (181), erased flash reads 0xFF.
    {"movi r3,0xA", -1},    {"beq r2,r3,", 39},       {"br ", 30},              {"nop", -1},
    {"ldw r5,0x10(r4)", -1}, {"ldw r6,0x14(r4)", -1}, {"add r9,r0,r0", -1},     {"add r10,r0,r0", -1},
    {"add r11,r0,r0", -1},  {"add r12,r0,r0", -1},    {"beq r6,r0,", 58},       {"ldw r7,0(r5)", -1},
    {"add r9,r9,r7", -1},   {"xor r10,r10,r7", -1},   {"srli r13,r11,0x1F", -1}, {"roli r11,r11,0x1", -1},
    {"xor r11,r11,r7", -1}, {"beq r13,r0,", 54},      {"roli r12,r12,0x1", -1}, {"add r12,r12,r7", -1},
    {"addi r5,r5,0x4", -1}, {"addi r6,r6,-4", -1},    {"br ", 45},              {"movi r2,-1", -1},
    {"stw r2,0x20(r4)", -1}, {"stw r9,0x24(r4)", -1}, {"stw r10,0x28(r4)", -1}, {"stw r11,0x2C(r4)", -1},
    {"stw r12,0x30(r4)", -1}, {"movi r2,0xB5", -1},   {"stw r2,0x1C(r4)", -1},  {"ret", -1},
};


// The Data.Assemble lines that put the routine at the address.
inline std::vector<std::string> AssembleCountRoutine(std::uint32_t at) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < std::size(kCountRoutine); ++i) {
    char line[96];
    const RoutineLine& l = kCountRoutine[i];
    const auto here = at + 4 * static_cast<std::uint32_t>(i);
    if (l.target >= 0)
      std::snprintf(line, sizeof line, "Data.Assemble P:0x%X %s0x%X", here, l.text,
                    at + 4 * static_cast<std::uint32_t>(l.target));
    else
      std::snprintf(line, sizeof line, "Data.Assemble P:0x%X %s", here, l.text);
    lines.emplace_back(line);
  }
  return lines;
}

inline std::uint32_t CountRoutineBytes() { return 4 * static_cast<std::uint32_t>(std::size(kCountRoutine)); }

}  // namespace flashtest
