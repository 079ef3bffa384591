// The analyser's side of the instruction statistic: ISTAT mode opens the
// table, the idle sampler books its samples in it.
#pragma once

#include <cstdint>

#include "core/host/address.h"

void PERF_IstatOpen();
void PERF_IstatClose();
// Books one sample of the program counter: the record of the address gets
// flag bits 1 and 2 and one more sample, the record of the next address
// flag bit 2.  false when the table has no record there.
bool PERF_CountIstatSample(const AddressValue& pc);
