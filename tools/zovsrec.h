// The EPROM simulator's own S-record (S1Record, S2Record, S3Record: load
// and save) and TekHex (load) formats.  They read and write records with
// the shared codec (symbols/srec.h) and move the data through the block
// writer and block source of the running load job: file address plus the
// format's OFFSET on load, memory address plus OFFSET on save.
#pragma once

#include <cstdint>

#include "symbols/load.h"

extern const LoadFormatDescriptor ZOV_S1Format, ZOV_S2Format, ZOV_S3Format, ZOV_TekHexFormat;

// The data bytes per saved record (RECORDLEN, 1 to 256, default 32) and
// the format's OFFSET, as the last format reset and options left them.
std::uint32_t ZOV_SrecRecordLength();
std::uint32_t ZOV_SrecOffset();
