// A program-flow frame encoder for tests and benchmarks: turns the program
// counters a program executed (a QEMU "-singlestep -d exec,nochain" log, one
// address per instruction) and the classes of its instructions (as
// nios2-elf-objdump -d names them) into the frames the on-chip trace of the
// processor records, and injects the faults a broken trace shows.
//
// Encoding rules:
// - A type-10 synchronisation frame at the first address (left out for the
//   form that starts at a known address instead).
// - Direct branches go into type-1 frames as 2-bit codes, the first in bits
//   0-1: 01 an unconditional branch, 10 a conditional branch not taken, 11 a
//   conditional branch taken; a frame is written when it holds 16 codes and
//   before any other frame, so a frame always closes the run of the branches
//   it codes.
// - A call (direct, with its target) is a type-8 frame when the options ask
//   for it, else a code like the other direct branches.
// - ret, callr, jmp, eret and bret are type-9 frames with the target.
// - A trap instruction followed by the exception vector is a type-2 frame
//   whose payload is the address after the trap.
// - Each data access given (address, value, read or write) becomes an
//   address frame (4 read, 5 write) and its value frame (6, 7) at the point
//   where the instruction ran; a pending code frame is written before it, so
//   the data frames of a run always come after the frame that closed the
//   run before.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace flowenc {

enum class Kind { Sequential, Conditional, Direct, Call, Indirect, Trap };

struct Instruction {
  Kind kind = Kind::Sequential;
  std::uint32_t target = 0;  // direct branches
  std::string mnemonic;
};

// The classes of a program's instructions by address.
using Program = std::map<std::uint32_t, Instruction>;

// Reads a disassembly of lines "address<TAB>word<TAB>mnemonic<TAB>operands"
// (hexadecimal address, a branch target as 0x and its digits).
Program ReadDisassembly(const std::string& path);
// Reads one hexadecimal address a line.
std::vector<std::uint32_t> ReadPcs(const std::string& path);

struct DataAccess {
  std::size_t index = 0;  // of the instruction in the executed addresses
  bool write = false;
  std::uint8_t width = 4;
  std::uint32_t address = 0;
  std::uint32_t value = 0;
};
// Reads lines "index r|w width address value" (index and width decimal).
std::vector<DataAccess> ReadDataAccesses(const std::string& path);

struct Frame {
  std::uint8_t type = 0;
  std::uint32_t payload = 0;
  bool operator==(const Frame&) const = default;
};

struct Options {
  bool synchronise = true;    // a type-10 frame first
  bool callFrames = false;    // type 8 for calls
};

struct Encoded {
  std::vector<Frame> frames;
  // For each frame, the index of the executed address that follows the
  // instructions decoded once the frame is read (the instruction the run
  // after it starts with).
  std::vector<std::size_t> next;
};

// Encodes the executed addresses pcs[0..end) (end clamped to the log).
// Throws std::runtime_error when the log leaves the program or contradicts
// its code (a sequential instruction followed by anything but the next one).
Encoded Encode(const Program& program, const std::vector<std::uint32_t>& pcs,
               const std::vector<DataAccess>& data = {}, const Options& options = {},
               std::size_t end = SIZE_MAX);

// The frame types that resynchronise after an error (2, 8, 9, 10), and
// those that close a run (1 too).
bool Resynchronises(std::uint8_t type);
bool IsFlowFrame(std::uint8_t type);

// What a fault at frame k spoils: the run of the flow frame before it (the
// run owner), up to the first frame after it that resynchronises (the
// frame count when there is none).
struct FaultSpan {
  std::size_t owner = 0;
  std::size_t resync = 0;
};
FaultSpan SpanOf(const Encoded& e, std::size_t k);

// Faults.  Each returns the index of the changed or inserted frame in the
// new stream, or SIZE_MAX when the stream has no place for it at or after
// frame from.
// The first code of a conditional branch (10 or 11) in a type-1 frame at
// or after from becomes 01, which contradicts the code.
std::size_t ContradictCode(Encoded& e, std::size_t from);
// A type-3 trace gap inserted before frame at.
std::size_t InsertGap(Encoded& e, std::size_t at);
// The address frame of the first address-value pair at or after from is
// removed, so its value frame stands alone.
std::size_t DropDataAddress(Encoded& e, std::size_t from);

// The executed addresses and data accesses of the passes through a loop:
// from the first arrival at head up to the last one, which ends the list (so
// that the branch back to head is encoded).  Empty when head is reached less
// than twice.
struct Loop {
  std::vector<std::uint32_t> pcs;
  std::vector<DataAccess> data;
};
Loop LoopOf(const std::vector<std::uint32_t>& pcs, const std::vector<DataAccess>& data, std::uint32_t head);
// The frames of a loop pass (encoded with its synchronisation frame first)
// repeated until there are at least count frames: one synchronisation frame,
// then the frames of the pass again and again.
std::vector<Frame> RepeatFrames(const Encoded& pass, std::size_t count);

// The content of an onchip trace file holding the frames as its records
// (numbered -n to -1, without times): magic, header, eight bytes, then one
// 48-byte record per frame with the payload and the frame control byte in
// the record's format words.
std::vector<std::uint8_t> OnchipFile(const std::vector<Frame>& frames);
// Writes it; false when the file cannot be written.
bool WriteOnchipFile(const std::string& path, const std::vector<Frame>& frames);

}  // namespace flowenc
