// Java classes in the symbol database: the program "JAVA", the records one
// class becomes, the Java types and field descriptors, and the reader of the
// ".class" files that give a class its line numbers, local variables and
// source file.
//
// The readers of the virtual machines' class structures make the module, the
// class type and the methods through the builders below; a load runs between
// JAVA_BeginLoad and JAVA_EndLoad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/address.h"
#include "symbols/symrec.h"

struct CommandEntry;

// The access word of the Java class space ("J:").
inline constexpr AccessWord kJavaAccess = 0xB0000;
// The count words of array types: those of class-file descriptors and those
// met in KAFFE signatures.
inline constexpr std::uint32_t kJavaArrayWord = 0x90D01;
inline constexpr std::uint32_t kJavaKaffeArrayWord = 0xD1101;
// The location word of a Java local: relative to the local pointer LP.
inline constexpr std::uint32_t kJavaLocalPointer = 0x4000;
// The type kind of the references to classes and arrays.
inline constexpr std::uint8_t kJavaReferenceKind = 20;
// Array type names are built in a buffer of this size.
inline constexpr std::size_t kJavaTypeNameBuffer = 520;

// The diagnostic flag of the Java load commands (/DIAG).
bool JAVA_Diagnostics();
void JAVA_SetDiagnostics(bool on);

// The start and end of a load into the program "JAVA".
void JAVA_BeginLoad();
void JAVA_EndLoad();
// After a load error: no program current, the class cache freed.
void JAVA_AbandonLoad();

// A slot of the JAVA program's table of basic types.
TypeRecord* JAVA_BasicType(BasicType slot);
// The class type of a dotted class name (made when it does not exist).
TypeRecord* JAVA_ClassTypeByName(const char* name, std::size_t length);
// A reference (kind 20) to the type.
TypeRecord* JAVA_ReferenceTo(TypeRecord* target);
// The prototype of a method: a function type with that return type.
TypeRecord* JAVA_MethodPrototype(TypeRecord* returnType);
// The array type of elements of that type and the reference to it; null
// when the array's name would not fit the name buffer.
TypeRecord* JAVA_ArrayReference(TypeRecord* element, std::uint32_t arrayWord);
// Parses one field descriptor at the cursor and advances it; the "/" of
// class names are replaced by "." in place.  A malformed descriptor prints
// "malformed type signature" and gives void.
TypeRecord* JAVA_ParseSignature(char** cursor, std::uint32_t arrayWord);

// The module of a class: the current program's module with start word -1
// and the class address as end word.
ModuleRecord* JAVA_FindClassModule(std::uint32_t classAddress);
// Whether the class at that address is loaded already under that name (a
// module at the address with another name does not count).
bool JAVA_IsClassLoaded(std::string_view className, std::uint32_t classAddress);
ModuleRecord* JAVA_AddClassModule(std::string_view className, std::uint32_t classAddress);
// Inserts the class name and "." in front of the text in the buffer.
void JAVA_PrefixClassName(std::string& buffer, std::string_view className);
// A method with byte code: its function and the block under it; answers
// the block.
SymbolRecord* JAVA_AddMethod(ModuleRecord* module, std::string_view name, std::uint32_t codeAddress,
                             std::uint32_t codeLength, TypeRecord* prototype);

// The object header in front of a class's fields: "_class" and "_misc" of
// the J2ME virtual machines, "_vtable", "_lock" and "_finalizer" of KAFFE.
enum class JavaObjectHeader { J2me, Kaffe };
// A field of a class as the virtual machine's field table gives it: the bit
// offset of an instance field, the address of a static one.
struct JavaField {
  std::string_view name;
  TypeRecord* type = nullptr;
  std::uint16_t accessFlags = 0;
  std::uint32_t bitOffset = 0;
  std::uint32_t address = 0;
};
// Completes the class type as a structure of the instance size with the
// header members and one member per field; a static field also gets its
// global variable (class name "." field name) at its address, in the
// class address's access class.
void JAVA_CompleteClassType(TypeRecord* classType, std::uint32_t instanceSize, JavaObjectHeader header,
                            std::span<const JavaField> fields, ModuleRecord* module, AccessWord classAccess);

// The source file of a class at the path the class names (translated; its
// base name is the record's name), made and linked to the module.
SourceFileRecord* JAVA_AddClassSource(ModuleRecord* module, const char* path);
// A line record of the source file at the address; its end is completed by
// the line index unless the caller sets it.
LineRecord* JAVA_AddLine(SourceFileRecord* source, std::uint32_t address, std::uint32_t line);
// A local variable of a method, relative to the local pointer at the
// offset, live from codeStart for length bytes; it stands after previous
// (the method's block for the first local).  Answers the local.
struct JavaLocal {
  std::string_view name;
  TypeRecord* type = nullptr;
  std::uint32_t offset = 0;
  std::uint32_t codeStart = 0;
  std::uint32_t length = 0;
};
SymbolRecord* JAVA_AddLocal(SymbolRecord* block, SymbolRecord* previous, const JavaLocal& local);

// ---- The ".class" file -----------------------------------------------------------------------
// What a class file says of one method: its line table and its locals.
struct JavaLineEntry {
  std::uint16_t startPc = 0;
  std::uint16_t line = 0;
};
struct JavaLocalEntry {
  std::uint16_t startPc = 0;
  std::uint16_t length = 0;
  std::uint16_t slot = 0;
  std::string name;
  std::string descriptor;
};
struct JavaMethodDebugInfo {
  std::vector<std::vector<JavaLineEntry>> lineTables;
  std::vector<JavaLocalEntry> locals;
};
struct JavaClassDebugInfo {
  std::vector<JavaMethodDebugInfo> methods;
  bool hasSourceFile = false;
  std::string sourceFile;
};
enum class JavaClassStatus {
  Complete,
  WrongMagic,       // not 0xCAFEBABE
  WrongConstEntry,  // a constant pool tag that is not known
  Broken,           // a limit or reference of the file broken
  Truncated,        // the file ends inside the class
};
// Reads the bytes of a class file; what was read before a failure stays in
// info.
JavaClassStatus JAVA_ParseClassFile(std::span<const std::uint8_t> bytes, JavaClassDebugInfo& info);

// Reads the ".class" file of the class (dotted name) found along the source
// search path, and adds the line records, locals and source file to the
// methods' blocks (by position in the virtual machine's method table, null
// for a method without byte code).
void JAVA_ReadClassFile(std::string_view className, std::span<SymbolRecord* const> methodBlocks,
                        ModuleRecord* module);

// ---- The load commands -----------------------------------------------------------------------
// The class structures of the configured virtual machine: the reader of one
// class at an address, the walk over all classes, and the current class
// (the VM register CB).  Unset members read nothing (PEARL90 has no class
// structures).
struct JavaVmReader {
  void (*loadClass)(const AddressValue& classAddress) = nullptr;
  void (*walkClasses)() = nullptr;
  AddressValue (*currentClass)() = nullptr;
};
void JAVA_SetVmReader(const JavaVmReader& reader);

// Java.LOAD (0), Java.RELOAD (1) and Java.LOADCLASS.
int JAVA_CmdLoad(std::uintptr_t reload);
int JAVA_CmdLoadClass(std::uintptr_t);
// Enters the rows of the Java command group.
void JAVA_RegisterLoadCommands();
// Further rows of the Java group (the VM configuration and the address map).
void JAVA_AddGroupRows(const CommandEntry* rows);
