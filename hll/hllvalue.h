// Values of HLL expressions and the host names that expressions may use.
//
// Every result of the evaluator is an HllValue: a typed object in target
// memory, in a register of a stack frame, in host memory, or only in the
// node itself.  The node carries a window of up to 128 cached bytes of the
// object in target byte order, so that large objects can be shown piece by
// piece.  Nodes come from the evaluation arena of the current context and
// are never freed one by one.
//
// Host names are the built-in script functions (written "\STRING_LEN" for
// STRING.LEN) and the host variables of the script language; each is
// described by an HllHostRecord.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "hll/hllformat.h"

struct TypeRecord;
struct ScriptFunctionEntry;
struct SoftFloat;
struct HllHostRecord;

enum class HllValueKind : std::uint32_t {
  Immediate = 0,     // the value only in the node; the access word is for dereferencing
  TargetMemory = 1,  // at address + offset in target memory
  Register = 2,      // in a register (or a packed location) of the value's frame
  HostMemory = 3,    // host: a host record whose data pointer plus offset is the object
};

inline constexpr std::int32_t kHllCacheMax = 128;

// Fetch states (status) besides the EmuStatusCode values of failed reads.
inline constexpr std::uint8_t kHllStatusReadable = 0;
inline constexpr std::uint8_t kHllStatusNotValid = 37;    // memory (or register) not valid
inline constexpr std::uint8_t kHllStatusNoContents = 46;  // a value that only carries a type

struct HllValue {
  HllValueKind kind = HllValueKind::Immediate;
  AddressValue address;
  std::int32_t size = 0;          // byte size of the object
  std::int32_t cacheStart = 0;    // object position of cache[0]
  std::int32_t cacheLength = 0;   // valid bytes in cache; 0 = nothing could be read
  std::int32_t offset = 0;        // added to address to reach the object
  std::int32_t bitWidth = 0;      // bit-field width code, 0 = no bit field
  std::int32_t bitPosition = 0;   // first bit of the field in its first byte (0..7)
  TypeRecord* type = nullptr;
  std::int32_t registerNumber = -1;  // Register values: register or packed location word
  std::int32_t frameLevel = -1;      // -1 = none or the current frame
  std::uint8_t refetch = 0;          // non-zero: fetch the window before use
  std::uint8_t status = 0;           // outcome of the last fetch (0, 1 readable)
  std::uint8_t littleEndian = 1;     // byte order of cache
  std::uint8_t displayFlags = 0;     // AddInfo flags of the symbol, type or member
  // Non-zero: the value is a parameter's value at its function's entry, the
  // one known where the current one is not (shown marked as such).
  std::uint8_t entryValue = 0;
  // HostMemory values: the host record (a host address is wider than the
  // offset of address, which stays 0).
  HllHostRecord* host = nullptr;
  // The window.  Always the full 128 bytes, whatever the size: copies of a
  // node can never run past its block.
  std::uint8_t cache[kHllCacheMax] = {};
};

// A host name: a built-in script function or a host variable.  A host
// variable's record is valid while generation equals the generation of the
// symbol database (SYM_SymbolGeneration) it was made in; built-in functions
// are made per lookup with generation 0.
struct HllHostRecord {
  std::uint32_t generation = 0;
  HllValue* templateValue = nullptr;  // its type is the type of the host name's value
  void* data = nullptr;               // the bytes of a host variable
  const ScriptFunctionEntry* row = nullptr;  // built-in functions: the row of the function table
};

// HLL_FindHostName and HLL_FindBuiltinFunction are in hll/hllsym.h.

// The name matching of built-in functions: the table name ("STRING.LEN")
// against the name of the expression in capitals without its backslash
// ("STRING_LEN"): first letters equal, then every character, a "." of the
// table matching "_", both ending together.
bool HLL_MatchFunctionName(const char* tableName, const char* name);

// The owner of the host variables (the script variables made for
// expressions) answers a name with its record, or null; without a finder
// there are none.  The finder looks in the script's name table (the current
// frame, the frames below it, then the global scope).  Answers the finder
// it replaces.
using HllHostVariableFinder = HllHostRecord* (*)(const char* name);
HllHostVariableFinder HLL_SetHostVariableFinder(HllHostVariableFinder finder);


// ---- Creation (from the evaluation arena) ---------------------------------------------------
// A node of the type: Immediate, address 0:0, size the type's size (a
// negative size raises "#hll_negsized"), window [0, size), no register, no
// frame, valid.
HllValue* HLL_NewValue(TypeRecord* type, int littleEndian);
HllValue* HLL_NewValueOfType(TypeRecord* type);  // in the target byte order
void HLL_InitValue(HllValue* value, TypeRecord* type, int littleEndian);
HllValue* HLL_MakeInteger(TypeRecord* type, std::int32_t v);
HllValue* HLL_NewInteger(TypeRecord* type, int littleEndian, std::int32_t v);
HllValue* HLL_MakeInteger64(TypeRecord* type, std::uint32_t lo, std::uint32_t hi);
HllValue* HLL_NewInteger64(TypeRecord* type, int littleEndian, std::uint32_t lo, std::uint32_t hi);
// type must be real ("#hll_nonumber" otherwise).
HllValue* HLL_MakeFloat(TypeRecord* type, const SoftFloat& v);
HllValue* HLL_NewFloat(TypeRecord* type, int littleEndian, const SoftFloat& v);
// A TargetMemory value at the address, to be fetched.
// A value made inside another object (a member, an element, a field)
// lies where the object lies: its kind, address, host record, register and
// frame are copied from the object.
void HLL_CopyPlace(HllValue* to, const HllValue* from);
HllValue* HLL_MakeLvalue(TypeRecord* type, std::uint32_t addressOffset, AccessWord accessWord);
// An Immediate pointer holding address.offset + add with the address's
// access word; its type is a new pointer to type, or type itself when add
// is -1 (then nothing is added).
HllValue* HLL_MakeAddressValue(TypeRecord* type, int littleEndian, const AddressValue& address, std::int32_t add);
HllValue* HLL_MakePointer(TypeRecord* type, const AddressValue& address, std::int32_t add);
// A value that only carries its type: zeroed window, length 0, status 46.
HllValue* HLL_MakeZeroValue(TypeRecord* type, HllValueKind kind);

// While above 0, fetches of target memory and registers and target reads
// read nothing and give zeroed bytes (walks that only compute types).
extern std::int32_t HLL_TargetAccessBlocked;

// The number format word of a real type.
std::uint32_t HLL_RealFormat(const TypeRecord* real);

// ---- Reading --------------------------------------------------------------------------------------
// Refills the window from position on (length 0 and access width 0: to the
// end, in any width).
int HLL_ValueFetch(HllValue* value, std::int32_t position, std::int32_t length, int accessWidth);
std::int32_t HLL_ValueToInt32(const TypeRecord* type, const std::uint8_t* bytes, int littleEndian);
std::int64_t HLL_ValueToInt64(const TypeRecord* type, const std::uint8_t* bytes, int littleEndian);
// The object's bytes as a software float: a real by its number format (the
// image in host order, every width up to the 12-byte extended formats),
// unsigned integers as unsigned, every other type through its 32-bit number.
SoftFloat HLL_BytesToFloat(const TypeRecord* type, const std::uint8_t* bytes, int littleEndian);
// Writes a value into the bytes of a real type by its number format;
// "#hll_nonumber" for other types.
void HLL_FloatToBytes(const TypeRecord* type, std::uint8_t* bytes, int littleEndian, const SoftFloat& value);
AddressValue HLL_ValueToAddress(const TypeRecord* type, const std::uint8_t* bytes, int littleEndian,
                                AccessWord access);
std::int32_t HLL_ValueAsInt32(HllValue* value);
std::int64_t HLL_ValueAsInt64(HllValue* value);
AddressValue HLL_ValueAsAddress(HllValue* value);

// ---- Writing into a node ----------------------------------------------------------------------------
void HLL_ValueStoreInteger(HllValue* value, const TypeRecord* type, std::int32_t v);
void HLL_StoreInteger64(HllValue* value, const TypeRecord* type, std::uint32_t lo, std::uint32_t hi);
void HLL_StoreAddress(HllValue* value, const TypeRecord* type, const AddressValue& address, std::int32_t add);

// ---- Target access of the evaluator ----------------------------------------------------------------
// 1 done; the soft failures 16, 17, 22, 37, 62, 114, 115 and 116 are
// returned; any other failure raises the key the message layer recorded.
int HLL_ReadTargetMemory(std::uint32_t offset, AccessWord access, std::uint8_t* buffer, std::uint32_t length,
                         int accessWidth);
int HLL_ReadTargetMemoryOrFail(std::uint32_t offset, AccessWord access, std::uint8_t* buffer, std::uint32_t length,
                               int accessWidth);
int HLL_WriteTargetMemory(std::uint32_t offset, AccessWord access, const std::uint8_t* buffer, std::uint32_t length,
                          int accessWidth);
// What evaluations touched since the user cleared it: 2 target memory, 4 registers.
extern std::uint32_t HllTargetAccessFlags;

