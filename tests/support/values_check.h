// Variables at stops against nios2-elf-gdb: the transcripts that
// tests/symbols/fixtures/optstep/values.ref.sh writes (gdb on QEMU,
// breakpoints at addresses, for each stop the backtrace and, for the first
// frames, "info args", "info locals" and "print NAME"), and the check that
// the debugger, stopped at the same breakpoints, shows the same in the
// frame window (Var.Frame) and, after Register.Up to each frame, in
// Var.WRITE.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace valuescheck {

inline constexpr const char* kOptimizedOut = "<optimized out>";

struct GdbVariable {
  std::string name;
  std::string value;       // gdb's text; kOptimizedOut where it has none
  std::string entryValue;  // the backtrace's "name@entry=..." ("" without)
  bool available() const { return value != kOptimizedOut; }
};

struct GdbFrame {
  int level = 0;
  std::uint32_t pc = 0;
  std::string function;                 // as the backtrace names it ("geo::walk")
  std::vector<GdbVariable> backtraceArgs;  // "name=value" of the backtrace line
  std::vector<GdbVariable> args;        // info args
  std::vector<GdbVariable> locals;      // info locals, the innermost of a name only
  // "print NAME" of the transcript: the names and gdb's values ("" where
  // gdb has no symbol of the name).
  std::vector<std::pair<std::string, std::string>> prints;
};

struct GdbStop {
  std::uint32_t pc = 0;
  std::vector<GdbFrame> frames;  // those of the backtrace, with their details
};

struct Transcript {
  std::uint32_t end = 0;                  // breakpoint 1: the end of the program
  std::vector<std::uint32_t> breakpoints;  // the others
  std::vector<GdbStop> stops;
};

// Reads a NAME.values file; false when it holds no stop.
bool ReadTranscript(const std::string& path, Transcript* out);

// Replaces gdb's value of a variable in a frame of the stops at a PC (its
// arguments, locals and the backtrace's): for a place where the debugger
// knowingly gives more than gdb.  The number of variables replaced.
int Amend(Transcript* transcript, std::uint32_t pc, int level, const std::string& name, const std::string& value);

// The debugger's side: commands (an empty answer on success, else the
// error's key), the wait for the stop after a Go, the directory for the
// output of Var.WRITE.
struct Debugger {
  std::function<std::string(const std::string&)> run;
  std::function<bool()> waitStopped;
  std::string directory;
};

// Runs the program (stopped at its entry, with the symbols loaded) through
// the transcript's stops and compares: the PC of each stop; in Var.Frame
// /Locals each frame's level and function, its arguments (gdb's value, "?"
// where gdb has none, "name@entry = value" where gdb knows only the entry
// value) and the locals gdb shows with a value (those without one left
// out); after Register.Up to each of the first frames the frame level,
// the PC and the function the window shows first (and the level and PC
// after Register.Down back to the stop's frame), and in Var.WRITE every
// argument and local of gdb's "info args" and "info locals" (the same value,
// or one whose every leaf is "?" where gdb says <optimized out>), the
// names gdb prints (an error where gdb knows no symbol of the name) and
// the arguments and locals of the other frames of the stop that gdb does
// not list in the frame (an error: the programs' locals share no name with
// their globals).  The differences, each a line of text.
std::vector<std::string> Compare(const Debugger& debugger, const Transcript& transcript, int frames = 4);

}  // namespace valuescheck
