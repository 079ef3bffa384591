// The integrator's record readers: the live readers of both interface
// generations (250 MHz, 500 MHz, 2 GHz), the reader of its trace files and
// the packer that writes its records into them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trace/core/traceobj.h"

// Record formats of the integrator's files (header byte 7).
inline constexpr std::uint8_t kHslaFile250 = 0;
inline constexpr std::uint8_t kHslaFile500 = 1;
inline constexpr std::uint8_t kHslaFile2G = 2;
// Packed record sizes by file format: full, and the older form without the
// record bytes 0 and 6.
inline constexpr std::size_t kHslaPackedSize[3] = {45, 28, 12};
inline constexpr std::size_t kHslaPackedOldSize[3] = {43, 26, 11};

int HSLA_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int HSLA_Read250(TraceObject* object, std::int32_t record, TraceRecord* out);
int HSLA_Read500(TraceObject* object, std::int32_t record, TraceRecord* out);
int HSLA_Read2G(TraceObject* object, std::int32_t record, TraceRecord* out);
int HSLA_ReadFileRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// Packs a record by the object's file format; the size written.
std::size_t HSLA_PackRecord(const TraceObject* object, const TraceRecord& record, std::uint8_t* out);
// The file format of an object: the live sampling mode for the source, the
// file's format for a loaded object.
std::uint8_t HSLA_FileFormatOf(const TraceObject* object);
