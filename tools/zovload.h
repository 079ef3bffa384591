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

// The block writer and block source of the job, through the tool's memory
// service (tools/zov.h).
int ZOV_LoadWriteBlock(int space, std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
int ZOV_SaveReadBlock(int space, AddressValue* out, std::uint8_t* destination, std::uint32_t* length);
