// The simulator's recording as the trace sees it: its bus-cycle ring is the
// analyzer's trace layer and its port-state ring the port analyzer's
// recorder, both registered at start-up.
#pragma once

// Registers both layers (called once at start-up, and by tests that need
// them after another layer was put in their place).
void ANA_RegisterSimulatorLayers();
