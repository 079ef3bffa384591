// The class structures of the Java virtual machines in target memory, read
// into the program "JAVA": the types their keys and indexes name, and the
// reader of one class for each kind of machine.  Target memory is
// untrusted: every count and chain is bounded, and a failed read of a class
// structure, a table entry, a name or a type ends the load with the pending
// target error.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct TypeRecord;

// The type of a J2ME_CLDC type key (array depth in bits 13-15).
TypeRecord* JAVA_CldcTypeByKey(std::uint32_t key);
// The type of a J2ME_CDC field type index (array depth in bits 13-15).
TypeRecord* JAVA_CdcTypeByIndex(std::uint32_t index);
// The type of the KAFFE field descriptor (a counted name) at the address.
TypeRecord* JAVA_KaffeTypeAt(const AddressValue& address);

// Read the class at the address and make its records (a class loaded
// already under its name is skipped).
void JAVA_LoadClassCldc(const AddressValue& classAddress);
void JAVA_LoadClassCdc(const AddressValue& classAddress);
void JAVA_LoadClassKaffe(const AddressValue& classAddress);

// Makes these readers the ones of the Java load commands.
void JAVA_InstallVmReader();
