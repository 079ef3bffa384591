// Run control for target calls from expressions.
#pragma once

// Hands the evaluator the run control that its target calls use; called
// once at start-up.
void EMU_InstallTargetCalls();
