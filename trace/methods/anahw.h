// The analyzer hardware control as the analyzer commands and settings see
// it: the facts the detection learned about the analyzer (feature bits,
// depth, units and capabilities) and the operations that switch it off,
// clear it, arm it and poll it.
//
// The detection fills the record (ANA_Present() tells whether an analyzer
// answers at all).  Without an analyzer every operation leaves the state
// alone, so that the commands that only work on files go on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"

struct AnalyzerHardware {
  // What the detection found on the module bus or in the back-end.
  bool present = false;            // an analyzer answers ("A.CONFIG", "ANALYZER")
  bool hardwareAnalyzer = false;   // analyzer hardware of the debug box (input of the bring-up)
  std::uint32_t flagWord = 0;      // the hardware flag word of the bring-up
  bool ombrelquin = false;         // the Ombrelquin trace unit (flag word bit 15)
  bool qorn = false;               // the QORN analyzer (flag word bit 6)
  bool glandoverFlag = false;      // "A.CONFIG.GLANDOVER" (true only without the Ombrelquin flag)
  int glandoverId = 0;             // module id of the Glandover module: 0 none, 19 to 23
  int secondGlandover = 0;         // 2 when a second Glandover module was found
  bool secondOmbrelquin = false;   // a second Ombrelquin unit ("A.CONFIG.OMBRELQUIN2")
  std::int32_t secondUnitSelect = -1;
  int oq2Modules = 0;
  bool oq2Present = false;
  std::uint16_t unitMask[2] = {0xFFFF, 0xFFFF};  // module select masks of the two Glandover units
  std::uint16_t integratorMask = 0xFFFF;
  int integrator = 0;              // 0 none, 1, 2 the second generation with the new interface
  bool newInterface = false;
  bool probe = false;
  bool jaxtel = false;             // the Jaxtel probe (module type 85)
  bool longRecords = false;        // 40-byte QORN records
  int sampleSize = 16;             // Glandover bytes per sample: 16 one unit, 32 two
  int readMode = 7;                // the top byte of the block-read address
  int portCode = 3;
  int variantByte = 2;             // of the analyzer source: 1 QORN, 2 none, 3 host, 4/5 Glandover, 7 Ombrelquin
  int clusterSize = 2;             // blocks read ahead
  // The rest of the analyzer set-up.
  std::uint32_t features = 0;      // feature bits (0x10 simulated, 0x40/0x400 prestore variants ...)
  std::uint32_t variantFlags = 0;  // the analyzer set-up's variant flags (0x40, 0x400)
  std::int32_t maxDepth = 0x10000; // records of the trace memory
  std::int32_t blockSize = 16;     // records of one record block
  bool wideBlock = false;          // blocks of eight record blocks
  bool secondFamily = false;       // the second hardware family
  bool htUnit = false;
  bool focus = false;              // the focus hardware of the input calibration
  bool breakLine = false;          // the multi-analyzer break line
  bool flow = false;               // can record flow trace
  bool clockTrace = false;
  bool prestore = false;           // the prestore capability
  bool joz = false;                // the JOZ unit
  bool wez = false, vuk5 = false, xik = false, zq480 = false, jq480 = false;
  bool additionalUnit = false;     // the set-up reports its additional unit
  bool thresholdDac = false;       // threshold hardware
  bool reportsBreak = false;       // the model reports a stop by a break
  std::uint8_t setupFeatures = 0;  // the three feature flags of the set-up elements (bits 0-2)
  int units = 1;                   // analyzer units present
  int timingEntries = 0;           // configured entries of the timing-correction table
  // The revision of the trigger unit: from 4 on it has 8 levels and data
  // comparators, below 4 levels.
  int triggerRevision = 0;
  bool flowReplay = false;         // the analyzer runs in flow replay mode
};
AnalyzerHardware& ANA_Hardware();

// An analyzer answers (the detection record).
bool ANA_Present();
// The state byte without the "file shown" bit.
int ANA_StateValue();

// The operations of the analyzer control (trace/analyzer/anacontrol.cpp).
// Stops a recording; from the disabled state the analyzer is set up again.
// hold nonzero: the caller keeps the trace-enable control of the debug
// hardware (result 0x80000000), else the result of switching it off.
std::int32_t ANA_Off(int hold = 0);
// Stops, clears the trace memory and empties the analyzer's trace object.
std::int32_t ANA_Init();
// Starts a recording (hold as for ANA_Off; 0x80000000 without an analyzer).
std::int32_t ANA_Arm(int hold = 0);
// DISable: switches the analyzer off and keeps it off; returns value.
std::intptr_t ANA_EnsureOff(std::intptr_t value = 0);
// Brings the hardware in line with the settings.
std::int32_t ANA_UpdateState();
// Reads the depth of the trace memory again and re-initialises it.
void ANA_ReinitTraceDepth();
// (The list columns of the analyzer variant: ANA_SetupListColumns, trace/items.)
// Hands the thresholds to the trace unit and takes back what it applied
// (trace/analyzer/anathreshold.cpp); the message status, 0 when nothing
// was sent.
int ANA_SetThreshold();
// The first hardware set-up (the first reset after start-up): the start-up
// of the analyzer hardware.
void ANA_HardwareSetup();
// The poll of a recording analyzer (the hardware's counter, or the
// simulator's report that its recording ended).
void ANA_PollRecording();
// The status re-read of the state window.
void ANA_ReadStatus();
// The sample set-up: parses its part of the SAMPLE arguments and gives a
// handle (negative: there is no sampler), and applies a sampling value.
int ANA_SampleSetup();
void ANA_ApplySample(int handle, std::int64_t value);
std::int64_t ANA_SampleValue();
// The program counter derived from the trace (trace/analyzer/anatracepc.cpp):
// the address of the last program record, 1 when one was found.  Reading
// it ends the recording: the analyzer is cleared and armed again.
int ANA_GetTracePC(AddressValue* out);
// A counter value of the buffer state (trace/analyzer/anacounter.cpp):
// Ombrelquin rows 0-2 and flags 3-4, QORN rows 0-3.  The kind: 1 event
// counter, 2 time counter, 4 flag; 0 (and value 0) when the analyzer has
// no such counter.
int ANA_GetBufferValue(int index, std::int64_t* out);
// Flow processing of FLOWSTART (0) and FLOWPROCESS (1), and its refresh.
void ANA_FlowProcessing(int which);
void ANA_RefreshFlow();
// The timing-correction table of the trace inputs.
std::vector<std::int64_t>& ANA_TimingCorrection();
