// The host device "::": its root command table and its system commands.
#pragma once

#include <cstdint>

struct CommandEntry;

// The root table of the host device: the device-prefix rows, the script
// commands and the system commands that every device shares.
extern CommandEntry COM_HostTable[];

// The handler of the host's device-prefix rows: "::" becomes current and
// the rest of the line runs against its root table.
int COM_HostSwitch(std::uintptr_t value);

// The host device's init hook.
void COM_HostInit();

// Eval <expression>: the value (or text) for EVAL() and the InterCom
// evaluation.
int COM_Eval(std::uintptr_t value);

// RADIX [Hex | Decimal | Classic]: shows and sets the radix mode.
int COM_Radix(std::uintptr_t value);
