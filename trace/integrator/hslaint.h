// What the live side of the integrator back-end shares beyond
// trace/integrator/hsla.h: the message helpers and the recording's cells.
#pragma once

#include <cstdint>
#include <memory>

#include "emu/emumsg.h"
#include "trace/integrator/hsla.h"

// A cleared message with the request header of the interface generation.
std::unique_ptr<EmuMessage> HSLA_NewRequest(std::uint8_t code, std::uint8_t sub = 0, std::uint8_t mode = 0);
// The largest block of a PLD or FPGA load.
inline constexpr std::size_t kHslaLinkBlock = 4096;
// Waits the given milliseconds (the module's settle times).
void HSLA_WaitMs(std::uint32_t ms);
// Sets the trace-changed bit of the update flags.
void HSLA_MarkChanged();
// The system runs without debug hardware (the built-in simulator).
bool HSLA_NoHardware();
// Applies a status reply to the state: the analog-present probe of the
// slots when their mask changed.
void HSLA_TakeAnalogPresent(std::uint16_t present);
// Tells the trace method the groups of its state window again when they
// changed (nothing before the method is registered).
void HSLA_UpdateStateGroups();
// The recording's cells of the source (first, last, REF).
struct HslaCells {
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t ref = TRACE_UNSET;
};
HslaCells& HSLA_Cells();
