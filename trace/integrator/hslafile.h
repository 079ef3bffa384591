// The integrator's trace files: I.LOAD and I.FILE, the offline reset and
// the trace core's SAVE services for integrator files.
#pragma once

#include <cstdint>

#include "trace/core/traceobj.h"

// I.LOAD (loadObject) and I.FILE; an empty name only closes the object.
// 1 loaded, -1 the unpacking failed; a wrong magic or layout raises
// "#ana_invmagic".
int HSLA_LoadFile(const char* name, bool runTrailer, bool loadObject);
// Makes the integrator present without the module for a loaded file.
void HSLA_FileReset();
int HSLA_FileState(TraceObject* object, const void* argument);
void HSLA_CloseObjectFile(TraceObject* object);
// The STOre writers of the integrator and its pods, whose lines end the
// files SAVE writes of the live recording.
void HSLA_SetStoreWriters(int (*setup)(std::uintptr_t), int (*pods)(std::uintptr_t));
// The packer, the header extension, the set-up block and the hand-over of
// the trace core's file reader (once at start-up).
void HSLA_RegisterFiles();
