// The registers of caller frames for the HLL evaluator.
#pragma once

// Hands the evaluator the registers of caller frames; called once at start-up.
void VAR_InstallFrameProvider();
