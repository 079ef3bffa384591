// The recursive program of the stepping tests (tests/emu_live/fixtures:
// fib.c with fib_start.s, compiled with -g -O0; regen.sh rebuilds it,
// fib.lst lists it).  Loaded raw at 0x10000000 with the entry there; run()
// computes fib(10) with
//
//   int fib(int n) {             5  0x10000018  prologue: addi sp, sp, -20
//     if (n < 2)                 6  0x1000002c
//       return n;                7  0x10000038  (the base case only)
//     int a = fib(n - 1);        8  0x10000040  call fib at 0x1000004c
//     int b = fib(n - 2);        9  0x10000054  call fib at 0x10000060
//     return a + b;             10  0x10000068
//   }                           11  0x10000074  ret at 0x10000084
//
// The expected values are what nios2-elf-gdb shows against QEMU
// (fixtures/fib_gdbref.sh prints them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fibprog {

inline constexpr std::uint32_t kBase = 0x10000000;
inline constexpr std::uint32_t kFib = 0x10000018;
inline constexpr std::uint32_t kFibEnd = 0x10000087;
inline constexpr std::uint32_t kLine8 = 0x10000040;      // int a = fib(n - 1);
inline constexpr std::uint32_t kFirstCall = 0x1000004C;  // call fib (n - 1)
inline constexpr std::uint32_t kAfterFirstCall = 0x10000050;
inline constexpr std::uint32_t kLine9 = 0x10000054;
inline constexpr std::uint32_t kBaseCase = 0x10000038;   // return n; (n < 2)
inline constexpr std::uint32_t kFibRet = 0x10000084;
inline constexpr std::uint32_t kRun = 0x10000088;
inline constexpr std::uint32_t kRunAfterCall = 0x100000A0;  // behind run()'s call of fib(10)

// gdb, stopped at kFirstCall in fib(10) (the first time it is reached):
//   nexti   pc 0x10000050, sp 0x1003ffe4 (unchanged), r2 0x22 (fib(9))
//   next    pc 0x10000054, sp 0x1003ffe4, r2 0x22
//   finish  pc 0x100000a0, sp 0x1003fff8, r2 0x37 (fib(10))
inline constexpr std::uint32_t kFib10BodySp = 0x1003FFE4;
inline constexpr std::uint32_t kFib10EntrySp = 0x1003FFF8;
inline constexpr std::uint32_t kFib9 = 0x22;
inline constexpr std::uint32_t kFib10 = 0x37;
// gdb, stopped at kFirstCall the fifth time (in fib(6), n - 1 = 5 in r4):
//   nexti   pc 0x10000050, sp 0x1003ff94 (unchanged), r2 5 (fib(5))
//   finish  pc 0x10000050 (in fib(7)), sp 0x1003ffa8, r2 8 (fib(6))
inline constexpr std::uint32_t kFib6BodySp = 0x1003FF94;
inline constexpr std::uint32_t kFib6EntrySp = 0x1003FFA8;
inline constexpr std::uint32_t kFib5 = 5;
inline constexpr std::uint32_t kFib6 = 8;
// gdb, at the entry of the first fib(1) (the deepest call, from fib(2)):
//   sp 0x1003ff44, ra 0x10000050; finish: pc 0x10000050, sp 0x1003ff44, r2 1
inline constexpr std::uint32_t kDeepestEntrySp = 0x1003FF44;

// The program's words (little endian), read from fixtures/fib.bin.
std::vector<std::uint32_t> Words();
std::string ImagePath();
// "Data.Set" command lines that put the program into target memory.
std::vector<std::string> LoadCommands();
// Adds the functions fib and run and the line records of fib.c to the
// symbol database.
void AddSymbols();

}  // namespace fibprog
