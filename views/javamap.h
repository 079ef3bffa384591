// The Java address map: which native code is the virtual machine's
// interpreter, where it stops between two byte codes, which memory holds
// byte code, and where the interpreter keeps the VM registers.  The ranges
// always cover the whole address space without gaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"

// Attribute flags of a range.
inline constexpr std::uint32_t kJavaVm = 0x1;
inline constexpr std::uint32_t kJavaVmStop = 0x2;
inline constexpr std::uint32_t kJavaBytecode = 0x4;
inline constexpr std::uint32_t kJavaIp = 0x10;
inline constexpr std::uint32_t kJavaSp = 0x20;
inline constexpr std::uint32_t kJavaCp = 0x40;
inline constexpr std::uint32_t kJavaLp = 0x80;
inline constexpr std::uint32_t kJavaFp = 0x100;
inline constexpr std::uint32_t kJavaIpBase = 0x200;
inline constexpr std::uint32_t kJavaMb = 0x400;
inline constexpr std::uint32_t kJavaCb = 0x800;
inline constexpr std::uint32_t kJavaRegisterBits = 0xFF0;
// Every start and end access word of the map (matches every class).
inline constexpr AccessWord kJavaMapAccess = 0x3F100000u;

enum class JavaLocationKind : std::uint32_t { None = 0, Register = 1, Frame = 2, Static = 3, Variable = 4 };

// Where a VM register lives: a register, a word at a register plus an
// offset, a static word, or an expression not resolved yet.
struct JavaLocation {
  JavaLocationKind kind = JavaLocationKind::None;
  std::int32_t reg = 0;        // Register and Frame
  std::uint32_t value = 0;     // the offset (Frame) or the address (Static)
  AccessWord access = 0;       // of the Static address
};

// The slots of the locations, in this order; slot i belongs to the
// register attribute kJavaIp << i.
inline constexpr int kJavaLocations = 8;
enum class JavaRegister : int { Ip = 0, Sp, Cp, Lp, Fp, IpBase, Mb, Cb };

struct JavaMapRange {
  AddressValue start{};
  AddressValue end{};          // inclusive
  std::uint32_t flags = 0;
  std::uint32_t changed = 0;
  std::uint32_t inUse = 0;
  JavaLocation locations[kJavaLocations];
};

// The flags of the range that holds the address (0 when none does); the
// range becomes the current one.  With toEnd, the bytes from the address
// to the range's end (0x40000000 for more or for a range to the top).
std::uint32_t JAVA_MapLookup(const AddressValue& address, std::uint32_t* toEnd = nullptr);
// The range of the last lookup that found one, or null.
const JavaMapRange* JAVA_CurrentMapRange();
int JAVA_IsVmAddress(const AddressValue& address);
int JAVA_IsVmStopAddress(const AddressValue& address);
// 1 for every address of the J: class, else whether it lies in a BYTECODE
// range while the awareness is on.
int JAVA_IsBytecodeAddress(const AddressValue& address);
// Whether a byte-code instruction starts at the address, while the
// awareness is on: in the interpreter, the start of a VMSTOP range (where it
// takes up the next byte code, as the byte-code step's breakpoints are
// placed); in memory that holds byte code, every address executed.  0 with
// the awareness off.
int JAVA_IsBytecodeBoundary(const AddressValue& address);

void JAVA_MapReset();
// Sets (value = attribute) or clears (value = 0) an attribute over the
// range [start, end]; a register attribute being set takes the location.
void JAVA_MapSetRange(std::uint32_t attribute, std::uint32_t value, std::uint32_t start, std::uint32_t end,
                      const JavaLocation& location = {});
void JAVA_MapAddRange(const JavaMapRange& contents, std::uint32_t start, std::uint32_t end);
void JAVA_MapSort();
void JAVA_MapUpdate();
// The ranges in use, sorted by start.
std::vector<const JavaMapRange*> JAVA_MapRanges();
// Whether some range has the attribute (bits ORed: any of them).
bool JAVA_MapAttributeInUse(std::uint32_t attribute);
// The lines of the Java.MAP.List window: the header first, then one line
// per range.
std::vector<std::string> JAVA_MapListLines();

// Rebuilds the map from the attribute records of the symbol database
// (Java.MAP.LOADATTR): only BYTECODE ranges and ranges without flags stay.
void JAVA_MapLoadAttributes();

// The Java awareness (0 off, the initial state; 1 on).
int JAVA_AwarenessOn();
void JAVA_SetAwareness(int on);

// The rows of the Java.MAP group.
struct CommandEntry;
extern CommandEntry JAVA_MapTable[];
