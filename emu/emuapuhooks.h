// The debugger of an auxiliary processor, which lives above run control:
// it is reset with the system, learns of every change of the system, and
// polls its processor while the program idles.
#pragma once

struct EmuApuHooks {
  void (*reset)() = [] {};
  void (*notifyChange)() = [] {};
  void (*poll)() = [] {};
};
void EMU_RegisterApuHooks(const EmuApuHooks& hooks);
const EmuApuHooks& EMU_Apu();
