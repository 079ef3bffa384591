// Data.TAG, Data.TAGFunc, Data.UNTAGFunc and Data.ReRoute: patches in
// program code.
#pragma once

#include <cstdint>

// Data.TAG <address> <address> <address> [/INTR] [/Parameter]
int DATA_TagCommand(std::uintptr_t value);
// Data.TAGFunc <function>|<range> <address> [<address> [<address>]] [/INTR] [/Parameter]
int DATA_TagFuncCommand(std::uintptr_t value);
// Data.UNTAGFunc: the bytes that the patches of the tag program replaced go
// back, the tag program goes.
int DATA_UntagFuncCommand(std::uintptr_t value);
// Data.ReRoute <function>|<range> <old target> <new target> [<function>|<range>]
// Redirects the direct branches, jumps and calls in the range (less the
// range to leave out) whose target is the old target to the new one.
int DATA_ReRouteCommand(std::uintptr_t value);
