// Members of structs, unions and C++ classes as HLL expressions see them:
// data members (through anonymous members, bases and virtual bases), static
// members, methods with their overload choice and virtual dispatch through
// the object's virtual table, base-class qualifiers, and pointers to data
// members and to member functions.
//
// Every operation raises its error key through the evaluator's error exit;
// an inconsistent class layout (a member index past the members, a cycle
// of bases) raises "#hll_faterr".
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct HllArgument;
struct HllValue;
struct MethodEntry;
struct SymbolRecord;
struct TypeRecord;

// The function symbol of the last method value and the function pointer of
// the last virtual dispatch; the selection of the variable windows clears
// them before an evaluation and names the function from them afterwards.
extern const SymbolRecord* HllLastMethodSymbol;
extern HllValue* HllLastVirtualTarget;

// The data member or method called name of *object (through pointers and
// references); arguments (count of them, or none) choose among overloaded
// methods.  *object becomes the subobject that was finally used (a base,
// adjusted for a virtual call); *isStatic is set for a static method.
// errorKey is raised with the name when the object is no struct or class.
// isMethod, when given, tells a method from a data member.  direct (a
// name qualified by its class, obj.Base::f) takes a virtual method itself
// instead of its overrider.
// ranked, when given, holds the arguments as the overload choice ranks them
// (null pointer constants and enumerators marked).
HllValue* HLL_SelectMember(HllValue** object, HllValue** arguments, std::int32_t count, const char* name,
                           bool* isStatic, const char* errorKey, bool* isMethod = nullptr, bool direct = false,
                           const HllArgument* ranked = nullptr);

// The member called name of v without arguments (the object as it was
// given stays unchanged).
HllValue* HLL_SelectMember(HllValue* v, const char* name, const char* errorKey);

// Searches of one class whose object lies byteOffset into object.  Modes:
// 0 the class itself, 1 a base (hidden members skipped), 2 a base whose own
// bases are not searched.  None when nothing matched.
HllValue* HLL_FindField(const char* name, HllValue* object, std::int32_t byteOffset, TypeRecord* cls, int mode);
HllValue* HLL_FindMethod(const char* name, HllValue** object, HllValue** arguments, std::int32_t count,
                         std::int32_t byteOffset, bool* isStatic, TypeRecord* cls);
// The base subobject of that name (direct or indirect), or none.
HllValue* HLL_FindBaseByName(const char* name, HllValue* object, std::int32_t byteOffset, TypeRecord* cls);

HllValue* HLL_MemberValue(HllValue* object, std::int32_t byteOffset, std::uint32_t index, const TypeRecord* cls);
HllValue* HLL_MemberValueAt(HllValue* object, std::uint32_t index);
HllValue* HLL_StaticMemberValue(const TypeRecord* cls, std::uint32_t index);
// Class::name without an object: the static data member or the method of
// that name of the class or its bases (a virtual method itself, not an
// overrider); none when there is neither.
HllValue* HLL_ClassScopedValue(TypeRecord* cls, const char* name);
// The virtual base of entry baseIndex; none when the entry is no virtual
// base or its pointer cannot be found.
HllValue* HLL_VirtualBaseValue(TypeRecord* cls, std::uint32_t baseIndex, HllValue* object, std::int32_t byteOffset);

// Applies the qualifier names (obj.A::B::m) to *object: it becomes the base
// subobject they name; answers how many names were used.
std::int32_t HLL_ApplyBaseQualifier(HllValue** object, const char* const* names, std::int32_t count);

HllValue* HLL_MethodValue(TypeRecord* cls, const MethodEntry* table, std::uint32_t index);
HllValue* HLL_VirtualMethodValue(HllValue** object, const MethodEntry* table, std::uint32_t index, TypeRecord* cls);
TypeRecord* HLL_FindVptrClass(TypeRecord* cls);

// &Class::name with the expected type (or none); none when the class has
// no member of that name.
HllValue* HLL_MemberPointerConstant(TypeRecord* cls, TypeRecord* expected, const char* name);
// The function that a pointer to member function calls for the object
// *objectPointer points to; *objectPointer is adjusted to the "this" of
// the call.
HllValue* HLL_MethodPointerTarget(HllValue* methodPointer, HllValue** objectPointer);

// Encodings of pointers to members.
std::int32_t HLL_BytesToMemberOffset(const TypeRecord* type, const std::uint8_t* bytes, std::int32_t* second,
                                     int littleEndian);
std::int32_t HLL_ValueAsMemberPointer(HllValue* value, std::int32_t* second);
// The virtual-table index, or -1 for a direct function at *address.
std::int32_t HLL_BytesToMethodPointer(const TypeRecord* type, const std::uint8_t* bytes, std::uint32_t* address,
                                      std::int32_t* adjust, std::int32_t* vbaseOffset, int littleEndian);
HllValue* HLL_MakeMethodPointer(TypeRecord* type, std::int32_t index, std::uint32_t address, std::int32_t adjust,
                                std::int32_t vbaseOffset);
HllValue* HLL_MakeMemberPointer(TypeRecord* type, std::int32_t offset, std::int32_t second);
// The layout of a pointer-to-member-function type (0 GNU/MRI, 1 simple, 2
// code pointer and adjustment, 3 with a virtual-base offset as well).
int HLL_MethodPointerLayout(const TypeRecord* type);

// Whether a pointer value lies in the ranges that pointers may hold
// (SETUP.VarPtr); the owner of those ranges registers it at start-up,
// without one every value is taken.  A virtual-base offset is read only
// through a valid virtual-table address.  Answers the validator it replaces.
using HllPointerValidator = int (*)(std::uint32_t pointerValue);
HllPointerValidator HLL_SetPointerValidator(HllPointerValidator validator);

// "~" and the class's name: true; "~" and another name raises "#hll_invdstr".
bool HLL_IsDestructorName(const char* name, const TypeRecord* cls);
