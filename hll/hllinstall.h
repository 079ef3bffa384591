// Start-up of the HLL services: the hooks through which the lower layers
// reach the evaluator's services.
#pragma once

// Registers the HLL services with their users; called once at start-up.
void HLL_InstallServices();
