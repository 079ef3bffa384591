// TASK.STacK: the stacks of the tasks, their stack pointers and how much of
// each stack was ever used, found by scanning for the fill pattern (or for
// written bytes in the flag memory) piece by piece within a time budget
// per redraw.
#pragma once

#include <cstdint>
#include <vector>

#include "core/host/address.h"

struct CommandEntry;
struct WindowRecord;

// The TASK.STacK group (VIEW, ADD, ReMove, PATtern, DIRection, RESet).
extern CommandEntry TASK_StackTable[];
int TASK_CmdStackView(std::uintptr_t);

inline constexpr std::uint32_t kTaskStackWindowId = 0x5453544Bu;
inline constexpr std::uint32_t kTaskStackSelectId = 0x5453454Cu;
inline constexpr std::size_t kTaskStackMax = 1024;
inline constexpr int kTaskStackPatternMax = 15;

// One line of the window.  Ends in 64 bits: low + size never wraps.
struct TaskStackEntry {
  bool used = false;
  std::uint32_t magic = 0;
  bool boundsKnown = false;
  std::uint32_t extId = 0;
  std::uint64_t low = 0;
  AccessWord lowClass = 0;
  std::uint64_t high = 0;
  AccessWord highClass = 0;
  bool spKnown = false;
  std::uint32_t sp = 0;
  bool scanDone = false;
  std::uint64_t scan = 0;
  AccessWord scanClass = 0;
};

// The module settings.
struct TaskStackSettings {
  bool growsUp = false;
  int patternMode = 2;  // 2 undecided, 1 pattern scan, 0 written-flag scan
  std::uint8_t pattern[kTaskStackPatternMax] = {};
  int patternLength = 1;
  int continueLine = 0;
};
TaskStackSettings& TASK_StackSettings();
// The pattern of ORTI's FILLPATTERN (and of the extension's stack service).
void TASK_SetStackPattern(const std::uint8_t* bytes, int length);

// (value - low) * 100 / (high - low) growing up, (high - value) * 100 /
// (high - low) growing down; for value in [low, high] and high > low.
std::uint32_t TASK_StackPercent(std::uint64_t value, std::uint64_t low, std::uint64_t high);
// The bounds and saved stack pointer of a task, from the first source that
// knows them (the definition, the extension's stack services, then ORTI);
// false when none does.
bool TASK_StackBoundsOfTask(TaskStackEntry& entry);

// The entries of the open window (empty without one), for the tests.
const std::vector<TaskStackEntry>& TASK_StackEntries();
