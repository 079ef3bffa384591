// Module function tables of a probe and an integrator for the tests of the
// timing-analyser compiler: the name lookups know a few lines, channels and
// words, and every image the compiler hands over is recorded.
//
// Probe: external lines "L0" to "L63" (lines 0..63), SOC lines "S32" to
// "S63" (lines 32..63; lines 32..47 have the SOC numbers 8..23), the group
// "G0", the words "NIB" (lines 0..3), "WIDE" (lines 4..11, two tables) and
// "HIGHW" (lines 40..43).
// Integrator: channels "CH" and the channel number in hex ("CH10000"), the
// words "BUS" (channels 0x10000..0x10003) and "SPAN" (0x10002..0x10005).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/trigger/zhta.h"

struct ZhtaModuleRecord {
  std::vector<std::uint8_t> ram;        // the last trigger RAM
  int ramDownloads = 0;
  std::vector<std::uint32_t> counters;  // the last counter arguments (13)
  std::vector<std::uint8_t> probeData;
  std::vector<std::vector<std::uint8_t>> dselBanks = std::vector<std::vector<std::uint8_t>>(5);
  int dselWrites = 0;
  std::vector<std::uint8_t> bmux;
  int bmuxDownloads = 0;
  std::vector<ZhtaSelectorRange> ranges;
  std::vector<ZhtaComparator> comparators;
  std::vector<std::uint32_t> deleted;  // types of the deletions
  int commits = 0;
  int switchedOff = 0;
  int takenOver = 0;
  int armed = 0;
  bool isArmed = false;
  std::vector<int> lookupModes;
  int settings[5] = {};
  // Source lines of the address comparators and ranges by type (32 << slot).
  int sourceLines[13] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<std::int32_t> simpleLines{-1};
  std::vector<std::int32_t> simpleModes{0};
  int transient[256] = {};  // classifier answer by bit number's channel - 0x10000
};

ZhtaModuleRecord& ZhtaModule();
void ZhtaModuleReset();
ZhExternalFunctionTable ZhtaProbeTable();
HvExternalFunctionTable ZhtaIntegratorTable();
