// The trace part of the debugger device: the trace methods of this system,
// the Trace command group, the STOre writer of the analyzer and the services
// that run control calls in the trace methods and in context tracking.
#pragma once

// Registers the trace methods with run control and the debugger device;
// called once at start-up after EMU_RegisterDevice.
void TRACE_RegisterDevice();
