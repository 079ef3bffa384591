// The reference transcripts of nios2-elf-gdb's "step" and "next" on QEMU
// (tests/symbols/fixtures/optstep/*.steps, made by steps.ref.sh) and the
// debugger's stops in the same form, for the tests that compare line steps
// stop for stop on the simulator and on QEMU.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace steptx {

// One stop: its number in the walk (0 the breakpoint's), the PC, the
// function of frame 0 (an inlined one included) and "file:line" ("-"
// without a line).
struct Stop {
  int n = 0;
  std::uint32_t pc = 0;
  std::string function;
  std::string where;
};
std::string Describe(const Stop& s);

// The stops of one walk: from the first stop at the breakpoint, the
// commands ("step" or "next").
struct Walk {
  std::string command;
  std::string breakpoint;
  std::vector<Stop> stops;
};
// The walks of the transcript of a fixture program ("c-o2" ...).
std::vector<Walk> ReadWalks(const std::string& program);
// The path of a fixture file of the folder, and its bytes.
std::string FixturePath(const std::string& name);
std::string FixtureBytes(const std::string& name);
// The entry point of the bytes of an ELF file (little-endian, 32 bits).
std::uint32_t ElfEntry(const std::string& elf);

// The debugger's stop at the current PC: the function its frames show
// first and the line the stop stands on.
Stop CurrentStop(int n);

// The command line that runs to the walk's breakpoint: Go to the function
// by its name (its stop is the walk's first, compared with gdb's), to a
// line by the address of gdb's first stop.
std::string GoCommand(const Walk& walk);

// Runs the walk from the stop at its breakpoint: each of its commands, as
// Step.Hll or Step.Over; run(line) runs a command line and answers "" on
// success, waitStopped waits for the target to stop.  The differences from
// gdb's stops, at most the first of the walk ("" when none); a step that
// leaves the target running is one.
std::string CompareWalk(const Walk& walk, std::string (*run)(const std::string& line), bool (*waitStopped)());

}  // namespace steptx
