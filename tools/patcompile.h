// The pattern program language and its compiler.  One language feeds two
// generators: the probe's pattern generator (9-bit patterns, 10 ns steps)
// and the stimuli generator's (64-bit patterns over the pins A0 to H7,
// 20 ns steps).  A program is compiled into at most 256 steps; each step
// drives its pattern, or counts down a delay, waits for the trigger, stops
// or restarts.
//
// The text is read line by line with the command parser: keywords are
// case-insensitive and may be abbreviated, values are the parser's values
// (numbers, bit masks with don't-care bits, times, strings).  Errors are
// raised with CBF_Error at the failing statement; PAT_ErrorLine and
// PAT_ErrorColumn tell where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class PatBuild : std::uint8_t { Probe, Stimuli };

inline constexpr int kPatSteps = 256;
inline constexpr int kPatRepeatDepth = 10;
inline constexpr std::uint32_t kPatRepeatMax = 8192;
// Step times in time units of 1/12.8 ns.
inline constexpr std::uint64_t kPatProbeStepTime = 128;    // 10 ns
inline constexpr std::uint64_t kPatStimuliStepTime = 256;  // 20 ns

// Step flags of the probe's generator.
namespace patprobe {
inline constexpr std::uint32_t kSet = 0x01;
inline constexpr std::uint32_t kRestart = 0x02;
inline constexpr std::uint32_t kShortDelay = 0x04;
inline constexpr std::uint32_t kLongDelay = 0x08;  // the first word of the pair carries 0x0C
inline constexpr std::uint32_t kWait = 0x10;
inline constexpr std::uint32_t kStop = 0x20;
inline constexpr std::uint32_t kTrigger = 0x40;
}  // namespace patprobe

// Step flags of the stimuli generator's.
namespace patjex {
inline constexpr std::uint32_t kSet = 0x100;  // only while compiling; not stored
inline constexpr std::uint32_t kRestart = 0x04;
inline constexpr std::uint32_t kDelay = 0x08;  // every delay step
inline constexpr std::uint32_t kWait = 0x01;
inline constexpr std::uint32_t kStop = 0x02;
inline constexpr std::uint32_t kBusA = 0x10;
}  // namespace patjex

// A delay still to be emitted with the step that ends the statement group
// (only while compiling, both builds).
inline constexpr std::uint32_t kPatDelayPending = 0x200;

struct PatStep {
  std::uint64_t pattern = 0;  // probe: 9 bits; stimuli generator: 64 bits
  std::uint32_t delay = 0;    // probe: the delay byte or 16-bit count; stimuli: the count field
  std::uint8_t flags = 0;
  std::uint64_t time = 0;     // time units of 1/12.8 ns
};

// A channel named in SET or STANDBY: its bits are (mask << shift).
struct PatChannel {
  int shift = 0;
  std::uint64_t mask = 0;
};
// Looks up an upper-case channel name; false when there is none.
using PatChannelLookup = bool (*)(std::string_view name, PatChannel& channel);

// The probe's channel names: the pattern channels "P.0" to "P.8" (also
// written "PATTERN.n" or "n") and the user names that NAME gave them.
bool PAT_ProbeChannel(std::string_view name, PatChannel& channel);
// The stimuli generator's: a pin A0..H7 is one bit, a group A..H eight
// bits, AB, CD, EF, GH sixteen, ABCD and EFGH thirty-two, ABCDEFGH all.
bool PAT_JexChannel(std::string_view name, PatChannel& channel);

// What a compile leaves: the steps emitted (also those before an error)
// and the stand-by pattern (stimuli generator).
struct PatProgram {
  PatBuild build = PatBuild::Probe;
  std::vector<PatStep> steps;
  std::uint64_t standby = 0;
  std::uint64_t StepTime() const { return build == PatBuild::Probe ? kPatProbeStepTime : kPatStimuliStepTime; }
};

// Compiles a program text (errors raised with CBF_Error; run it under a
// parser trap).  The probe build's channel names come from lookup (null:
// PAT_ProbeChannel).
void PAT_CompileText(PatProgram& program, std::string_view text, PatChannelLookup lookup = nullptr);
// Checks one line as the editor's line check does: the line is parsed with
// compiling off (no steps are made, no buffer is checked).
void PAT_CheckLine(PatBuild build, std::string_view line, PatChannelLookup lookup = nullptr);
// Runs PAT_CompileText under a parser trap: true when it compiled.
bool PAT_TryCompile(PatProgram& program, std::string_view text, PatChannelLookup lookup = nullptr);
bool PAT_TryCheckLine(PatBuild build, std::string_view line, PatChannelLookup lookup = nullptr);

// Where the last error was raised: the line (from 1; 0 none) and the column
// in it (from 1).
int PAT_ErrorLine();
int PAT_ErrorColumn();

// The 16-bit word of a probe step as the download sends it.
std::uint16_t PAT_ProbeWord(const PatStep& step);
// The probe's delay encoding of a count of steps (for tests and tools):
// the delay steps (flags and delay field; pattern and time left 0).
std::vector<PatStep> PAT_ProbeDelaySteps(std::uint64_t count);
