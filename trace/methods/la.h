// The LA trace method: logic-analyzer data that reaches the system as files.
//
// The LA source has no recording hardware: it keeps an empty buffer of the
// configured size and never learns a hardware state, so its own range stays
// empty.  Data comes in through three commands:
//   - LOAD reads an LA file ("korvane LA data") into the LOAD object, which
//     then is the current trace;
//   - FILE reads any saved trace file of the system (analyzer, onchip,
//     integrator, Jaxtel, Wexlantor or LA magic) into the FILE object;
//   - IMPORT reads an export-data file (32-byte export records, as written
//     by EXPORT) into the LOAD object.
// Each stored record is read as the 32-byte export record layout: flags,
// lane byte, address, data and a time in ns.
//
// States: 0 OFF, 1 ARM, 4 DISABLE; bit 0x10 while a file is loaded.
#pragma once

#include <cstdint>

#include "trace/core/traceobj.h"

struct CommandEntry;

inline constexpr std::uint8_t kLaOff = 0;
inline constexpr std::uint8_t kLaArm = 1;
inline constexpr std::uint8_t kLaDisable = 4;
inline constexpr std::uint8_t kLaLoaded = 0x10;
inline constexpr std::int64_t kLaMaxCapacity = 16777216;
inline constexpr char kLaFileMagic[] = "korvane LA data               \x1a";

extern CommandEntry* const LA_CommandTable;
int LA_CmdGroup(std::uintptr_t value);

void LA_RegisterMethod();
void LA_Reset();
// 4 DISABLE, 0 OFF, 1 ARM; -1 and -2 only refresh.
void LA_SetState(int value);
int LA_StateFn(TraceObject* object, const void* argument);
int LA_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int LA_ReadFileRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// The buffer entry of a record number, -1 outside the capacity.
std::int64_t LA_EntryOfRecord(std::int32_t record);
// LOAD (0), FILE (1) and IMPORT (2) of a file name.
int LA_Load(const char* path, int kind);

std::uint8_t LA_State();
std::int64_t LA_Capacity();
TraceSource& LA_Source();
TraceObject& LA_FileObject();
TraceObject& LA_LoadObject();
TraceObject* LA_Current();
