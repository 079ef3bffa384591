// Data.LOAD and Data.SAVE of the EPROM simulator: the tool's load job, with
// its address argument, its block writer into ZOV memory and its block
// source out of it, run through the load framework.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "symbols/load.h"

int ZOV_DataLoad(std::uintptr_t value);
int ZOV_DataSave(std::uintptr_t value);

// The tool's load job and its descriptor tables.
LoadJob& ZOV_LoadJob();
const LoadDescriptorTable& ZOV_LoadDescriptors();
const LoadDescriptorTable& ZOV_SaveDescriptors();

// The access word that a load or save address takes (the tool's default
// access class; a module-half class names that half directly).
void ZOV_SetDefaultAccess(AccessWord access);
AccessWord ZOV_DefaultAccess();

// The block writer and block source of the job.
int ZOV_LoadWriteBlock(int space, std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
int ZOV_SaveReadBlock(int space, AddressValue* out, std::uint8_t* destination, std::uint32_t* length);

// ZOV memory through the map: mapped addresses go to the module halves,
// unmapped ones read as DE AD DE AD and take no writes.  The status (1 done).
int ZOV_ReadMemoryBlock(std::uint32_t address, AccessWord access, std::uint8_t* buffer, std::uint32_t count);
int ZOV_WriteMemoryBlock(std::uint32_t address, AccessWord access, const std::uint8_t* buffer, std::uint32_t count,
                         bool verify);

// Puts Data.LOAD and Data.SAVE into the tool's command table.
void ZOV_RegisterLoadCommands();
