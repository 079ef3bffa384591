// The Java virtual machines that the system knows, where their tables lie in
// target memory (Java.CONFIG), the readers of their names, and the walks
// that find every class structure of the configured machine.  Everything
// read from target memory is untrusted: chains are bounded and end with a
// diagnostic line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cpu/javavm.h"
#include "core/host/address.h"


struct JavaVmConfig {
  AddressValue names{};         // CLDC: word pointing to the name table; CDC: first name segment
  AddressValue classes{};       // CLDC: word pointing to the class table; CDC: ROM class table; KAFFE: hash table
  AddressValue methodTypes{};   // CDC: first method-type segment
  AddressValue fieldTypes{};    // CDC: first field-type segment
  AddressValue romClassCount{}; // CDC: the 32-bit number of ROM classes
  AddressValue roots{};         // CDC: the roots record
  std::uint32_t bucketCount = 0;  // KAFFE: slots of the class hash table
};
JavaVmConfig& JAVA_Config();

// The most entries a chain of target structures (bucket chain, segment
// chain, frame or chunk chain) is followed for before the walk of that chain
// ends with a diagnostic line; target memory may hold a cycle.
inline constexpr std::uint32_t kJavaChainLimit = 0x10000;

// Target data at base + offset (the base's access word) through the
// target-memory cache, and its 16-bit and 32-bit values in target byte
// order.
bool JAVA_Fetch(const AddressValue& base, std::uint32_t offset, std::uint8_t* buffer, std::uint32_t n);
std::uint32_t JAVA_Half(const std::uint8_t* bytes, std::size_t at);
std::uint32_t JAVA_Word(const std::uint8_t* bytes, std::size_t at);
// Ends the running load with the pending target error.
[[noreturn]] void JAVA_ReadFailed();

// Names in target memory.  A name that cannot be read gives false.
bool JAVA_ReadCountedName(const AddressValue& address, std::uint32_t lengthAt, std::string& name);
bool JAVA_ReadCString(const AddressValue& address, std::string& name);
// The name of a key of the J2ME_CLDC name table ("unknown name" when it has
// none); a failed read ends the load.
std::string JAVA_CldcNameByKey(std::uint32_t key);
// "package.Class" from the counted names (package address 0: none).
bool JAVA_CldcClassName(std::uint32_t packageAddress, std::uint32_t classAddress, std::string& name);
// The entry of an index in a chain of J2ME_CDC segments (name, method-type
// or field-type segments), at most maxSegments long; a failed read ends the
// load.
enum class JavaSegmentFind { Found, OutOfSegment, EndOfChain, TooLongChain };
JavaSegmentFind JAVA_CdcSegmentEntry(const AddressValue& first, std::uint32_t index, std::uint32_t entrySize,
                                     std::uint32_t maxSegments, AddressValue& entry);
// The name of a J2ME_CDC name index ("unknown name" with a diagnostic line
// when there is none); a failed read ends the load.
std::string JAVA_CdcNameByIndex(std::uint32_t index);

// One class structure found by a walk: its address and its name ("." for
// "/"; empty for a J2ME_CDC class block without a name, which the class
// reader skips); the class reader of the machine's kind makes its records.
struct JavaClassFound {
  AddressValue address{};
  std::string name;
};
using JavaClassSink = std::function<void(const JavaClassFound&)>;

enum class JavaWalkResult { Done, Interrupted, ReadFailed };
// Walks the classes of the configured machine, with progress and the user
// break between classes; diag adds the lines of the /DIAG option.
JavaWalkResult JAVA_WalkClasses(const JavaClassSink& sink, bool diag = false);

// The type of a J2ME_CLDC type key; the records of the J2ME_CLDC class
// structure at that address (a failed read raises the emulator's error).
struct TypeRecord;
TypeRecord* JAVA_CldcTypeByKey(std::uint16_t key);
void JAVA_LoadClassCldc(const AddressValue& classAddress);

// Java.CONFIG's kind rows (the handler of each kind).
int JAVA_CmdConfig(std::uintptr_t kind);
struct CommandEntry;
extern CommandEntry JAVA_ConfigTable[];
