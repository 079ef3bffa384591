// The state windows of the small trace methods (ONCHIP, LA) opened by their
// STATE command when the group is used directly: the state radio buttons,
// the command buttons, the AutoArm/AutoInit/SelfArm check boxes, the size
// field and the used count with its fill bar, and the method's own rows.
#pragma once

#include <cstdint>
#include <string>

struct MethodStateModel {
  const char* prefix = "";            // command prefix: "O", "LA"
  int (*state)() = nullptr;           // the state byte
  std::int64_t (*used)() = nullptr;   // records in use
  std::int64_t (*size)() = nullptr;   // the buffer size
  bool (*usedShown)() = nullptr;      // the used count and bar are shown
  bool (*flag)(int which) = nullptr;  // 0 AutoArm, 1 AutoInit, 2 SelfArm, 3 STACK mode
  std::string (*listCommand)() = nullptr;
  void (*refresh)() = nullptr;        // before each redraw
  bool modeRow = false;               // the Fifo/Stack row (LA)
  bool onchipRows = false;            // CLOCK, ACCESS and TDelay (ONCHIP)
  std::int64_t (*tdelay)() = nullptr;
};

enum class MethodStateWindow { Onchip, La };
// Opens the window of a method (the model is kept by reference).
int TRACE_OpenMethodStateWindow(MethodStateWindow which, const MethodStateModel& model);
// The fill bar in 1/200 steps: at least 1 when anything is used, at most
// 199 until the buffer is full.
int TRACE_MethodFillBar(std::int64_t used, std::int64_t size);
