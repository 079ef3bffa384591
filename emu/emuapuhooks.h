// The debugger of an auxiliary processor, which lives above run control:
// it is reset with the system, learns of every change of the system, and
// polls its processor while the program idles.
#pragma once

#include <string>

struct EmuApuHooks {
  void (*reset)() = [] {};
  void (*notifyChange)() = [] {};
  void (*poll)() = [] {};
  // The field of the status line while an APU is configured (false: none).
  bool (*stateField)(std::string& text, int& attribute) = [](std::string&, int&) { return false; };
};
void EMU_RegisterApuHooks(const EmuApuHooks& hooks);
const EmuApuHooks& EMU_Apu();
