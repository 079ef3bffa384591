// The trigger programs of the analyzers: the stored trigger program is
// compiled into trigger memory images and downloaded.
//
// The rebuild runs the compiler that an analyzer installed (none by
// default): the breakpoint planner asks for one when the flag memory codes
// that trigger programs refer to change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Recompiles and downloads the stored trigger program; a failure raises
// its error (TrapJump).
void ANA_RebuildTriggerProgram();

// The compiler that a rebuild runs (null: nothing is stored, nothing to do).
using TriggerRebuildHook = void (*)();
void ANA_SetTriggerRebuildHook(TriggerRebuildHook hook);
// The number of rebuilds asked for since the last reset.
int ANA_TriggerRebuildCount();

// What the trigger-program compiler learned of the stored program, for the
// trace, analyzer and profiler displays: the level of the label START, the
// four counter slots, the names of the used levels (copied into the name
// text) and the program's file name.  Known is false until a program was
// compiled.
struct TriggerCounterInfo {
  const char* name = nullptr;  // null: the slot is free
  int kind = 0;                // 304 event counter, 375 time counter
  int mode = 0;
  bool pair = false;
  int partner = -1;            // the other slot of a pair (-1 none)
  std::uint64_t reload = 0;
};
struct TriggerProgramInfo {
  static constexpr std::size_t kNameText = 2048;
  bool known = false;
  int startLevel = 0;
  TriggerCounterInfo counters[4];
  const char* levelNames[8] = {};  // null: the level is not used
  char nameText[kNameText] = {};   // the names the pointers point into
  std::string fileName;            // the trigger program file (empty: none)

  TriggerProgramInfo() = default;
  TriggerProgramInfo(const TriggerProgramInfo&) = delete;  // the names point into nameText
  TriggerProgramInfo& operator=(const TriggerProgramInfo&) = delete;
  // Forgets the program (the file name too).
  void Clear();
  // Copies a name into the name text; null when it does not fit.
  const char* AddName(std::string_view name);

 private:
  std::size_t used_ = 0;
};
// The record the displays read: that of the trace-analyzer compiler, or,
// while the debug interface runs its own trace preprocessor (bit 15 of the
// system mode flags), the ICD compiler's program shown in the same form
// (its time counters with kind 375, the file name shared).
const TriggerProgramInfo& ANA_TriggerProgramInfo();
// The record for the compiler and the commands that load programs (the
// program file name is kept here for both compilers).
TriggerProgramInfo& ANA_EditTriggerProgramInfo();

// Whether the debug interface runs its own trace preprocessor: its analyzer
// is programmed by the ICD compiler.
bool ANA_IcdMode();

// The program information of the ICD compiler: three counter slots, two
// flags, up to four levels, the names in a text area of 2048 bytes, and the
// flags byte (bits 0-2: counter slot switched on somewhere, bit 4:
// SAMPLE.ON used).  Cleared before every compilation.
struct IcdCounterInfo {
  const char* name = nullptr;  // null: an empty slot
  int kind = 0;                // 304 event counter, 402 time counter, 0 empty
  int mode = 0;
  bool range = false;
  int partner = -1;
  std::uint64_t value = 0;     // the compare value
};
struct IcdTriggerProgramInfo {
  static constexpr std::size_t kTextArea = 2048;
  bool known = false;  // set by a compilation
  IcdCounterInfo counters[3];
  const char* flagNames[2] = {};
  int levelCount = 0;
  const char* levelNames[4] = {};
  char text[kTextArea] = {};
  std::uint8_t flags = 0;
  int startLevel = 0;

  IcdTriggerProgramInfo() = default;
  IcdTriggerProgramInfo(const IcdTriggerProgramInfo&) = delete;  // the names point into text
  IcdTriggerProgramInfo& operator=(const IcdTriggerProgramInfo&) = delete;
  void Clear();
  // Copies a name into the text area; null when it does not fit.
  const char* AddName(std::string_view name);

 private:
  std::size_t used_ = 0;
};
const IcdTriggerProgramInfo& ANA_IcdTriggerProgramInfo();
IcdTriggerProgramInfo& ANA_EditIcdTriggerProgramInfo();
