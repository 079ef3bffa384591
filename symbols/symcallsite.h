// Call sites of the loaded programs: for each call that the debug
// information describes, its return address, the function it calls and the
// values its parameters had at the call, each as a location program run in
// the caller's frame.  An optimised function describes a parameter that no
// longer lives anywhere by its value at the function's entry; that value is
// found here through the return address of the function's frame.
#pragma once

#include <cstdint>
#include <vector>

struct ProgramRecord;

// A parameter of a call site is known by the register that carries it or,
// with this bit, by the entry index of the callee's parameter declaration.
inline constexpr std::uint32_t kCallSiteParameterRef = 0x80000000u;
// With this bit a register's key names the value at the address that the
// register carries (a pointer parameter whose target is known at the call).
inline constexpr std::uint32_t kCallSiteDataValue = 0x40000000u;

struct CallSiteRecord {
  std::uint32_t returnAddress = 0;
  std::uint32_t target = 0;  // the entry address of the called function; 0 unknown
  std::uint32_t callerEntry = 0;  // the entry address of the function that calls; 0 unknown
  std::uint32_t firstParameter = 0;
  std::uint32_t parameterCount : 8 = 0;  // a site keeps at most kCallSiteParameterMax
  std::uint32_t tailCall : 1 = 0;  // a jump: no frame returns to its address
  std::uint32_t programSlot : 23 = 0;  // of the program that describes it (in the table's list)
};
inline constexpr std::uint32_t kCallSiteParameterMax = 255;

// Building, by the debug-information readers, while a program is current.
// A load begins with SYMLOAD_BeginCallSites: the entry indexes of its
// targets are its own.
void SYMLOAD_BeginCallSites();
// A call site of the function at callerEntry; target is the entry index of
// the called function's entry (or -1 when the call is indirect).  Its
// parameters follow.
void SYMLOAD_AddCallSite(std::uint32_t returnAddress, std::int64_t targetIndex, bool tailCall,
                         std::uint32_t callerEntry = 0);
// A parameter of the last call site added: its key and its value as a
// location program that leaves the value (the program's end byte
// included).  Nothing without an open call site.
void SYMLOAD_AddCallSiteParameter(std::uint32_t key, const std::uint8_t* code, std::uint32_t length);
// The parameters that follow belong to no call site (one that is not kept).
void SYMLOAD_CloseCallSite();
// The function of an entry index has its code at entry: call sites that
// call it learn their target.
void SYMLOAD_NoteFunctionEntry(std::int64_t index, std::uint32_t entry);
// The entry index is a declaration of a function by its symbol name (the
// linkage name where there is one): a call of a function of another unit.
void SYMLOAD_NoteFunctionDeclaration(std::int64_t index, const char* name, std::uint32_t length);
// At the end of a load: call sites of declared functions learn their
// target from the program's function of that name.
void SYMLOAD_ResolveDeclaredCallTargets(const ProgramRecord* program);

// Forgets the call sites of one program, or of every program.
void SYM_ForgetCallSites(const ProgramRecord* program);
void SYM_ForgetAllCallSites();

// The call site whose return address is returnAddress; null when there is
// none, or when two programs describe one there differently.
const CallSiteRecord* SYM_FindCallSite(std::uint32_t returnAddress);
// The tail call by which the function at from jumps to the function at to:
// null when it has none, or when which calls lead there cannot be told (two
// such jumps, or a jump to a function that jumps on itself).
const CallSiteRecord* SYM_FindTailCall(std::uint32_t from, std::uint32_t to);
// The value program of a parameter of the call site (its length in
// *length), or null when the call site does not give it.
const std::uint8_t* SYM_CallSiteValue(const CallSiteRecord& site, std::uint32_t key, std::uint32_t* length);
// The number of call sites kept.
std::size_t SYM_CallSiteCount();
