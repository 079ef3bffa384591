// Records of the symbol database.
//
// Every record of a program lives in the program's arena (a MemoryPool) and
// is freed only with the program; the builder (symbols/symbuild.h) is the
// only code that creates them.  The fields are those of the records' defined
// layout, ordered so that the native pointers leave no padding between
// them; arena carving is aligned to 8 bytes.
// Names are stored behind their record, NUL-terminated (the records of one
// location list share the first one's); a name pointer is never null (a
// record without a name points at an empty string).
#pragma once

#include <cstdint>

#include "core/host/address.h"

class MemoryPool;

// Symbol kinds.
inline constexpr std::uint8_t kSymKindModule = 1;
inline constexpr std::uint8_t kSymKindFunction = 2;
inline constexpr std::uint8_t kSymKindBlock = 4;
inline constexpr std::uint8_t kSymKindVariable = 8;
inline constexpr std::uint8_t kSymKindLabel = 16;
inline constexpr std::uint8_t kSymKindAbsoluteLabel = 17;
inline constexpr std::uint8_t kSymKindProgram = 64;
inline constexpr std::uint8_t kSymKindRange = 65;  // section or source file
inline constexpr std::uint8_t kSymKindNone = 0x80;

// Storage-class flags of a variable.
inline constexpr std::uint8_t kSymFlagGlobal = 0x01;
inline constexpr std::uint8_t kSymFlagStatic = 0x02;
inline constexpr std::uint8_t kSymFlagLocal = 0x04;
inline constexpr std::uint8_t kSymFlagRegister = 0x10;
inline constexpr std::uint8_t kSymFlagBased = 0x20;
inline constexpr std::uint8_t kSymFlagMemory = 0x40;
inline constexpr std::uint8_t kSymFlagParameter = 0x80;
// Programs, modules, sections and records made by command.
inline constexpr std::uint8_t kSymFlagsDefault = 0x41;

struct TypeRecord;
struct SourceFileRecord;
struct LineRecord;

// The head shared by programs, modules, functions, blocks, variables, labels,
// sections and source files.
struct SymbolRecord {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive; start - 1: no addresses
  AccessWord access = 0;
  std::uint16_t nameLength = 0;
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  const char* name = "";
  SymbolRecord* parent = nullptr;
  SymbolRecord* next = nullptr;
};

// A return point of a function: the address of its return instruction.
struct ReturnPoint {
  ReturnPoint* next = nullptr;
  std::uint32_t address = 0;
};

// Return-point states of a function (word 0 of its information record).
inline constexpr std::uint32_t kReturnsUnknown = 0;  // not looked for yet
inline constexpr std::uint32_t kReturnsNone = 1;     // no return instruction
inline constexpr std::uint32_t kReturnsKnown = 2;    // the chain holds them

// Words 1-4 of the record: the function's frame layout, as the stack
// unwinder reads it (the registers r16-r31 its prologue saves, the
// registers lost in the caller's frame, the flag word, and the lowest saved
// slot from sp with the frame size in the high half).
inline constexpr int kFunctionInfoSaved = 1;
inline constexpr int kFunctionInfoClobbered = 2;
inline constexpr int kFunctionInfoFlags = 3;
inline constexpr int kFunctionInfoLayout = 4;
inline constexpr std::uint32_t kFunctionFlagAlien = 0x2000;

struct FunctionInfoRecord {
  std::uint32_t words[8] = {};
  ReturnPoint* returnPoints = nullptr;  // with state kReturnsKnown
};

// Kind 2.
struct FunctionRecord : SymbolRecord {
  TypeRecord* type = nullptr;
  FunctionInfoRecord* information = nullptr;
  SymbolRecord* bodyBlock = nullptr;
};

// Global variables, labels and the records of other kinds in the global list.
struct GlobalRecord : SymbolRecord {
  TypeRecord* type = nullptr;
};

// Kind 4 in the local list.
struct BlockRecord : SymbolRecord {
  std::uint32_t reserved = 0;
};

// An entry of a local's location list after its first, in compact form:
// its code range, the head words that differ between the entries, and its
// storage class.  An entry of a constant (none of 0x70 in its flags) holds
// the constant's value in start (low word) and end (high word).
struct LocalEntry {
  std::uint32_t codeStart = 0;
  std::uint32_t codeEnd = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  AccessWord access = 0;
  std::uint8_t flags = 0;
};
// The further entries of a variable, behind their count.
struct LocalEntries {
  std::uint32_t count = 0;
  LocalEntry* begin() { return reinterpret_cast<LocalEntry*>(this + 1); }
  LocalEntry* end() { return begin() + count; }
  const LocalEntry* begin() const { return reinterpret_cast<const LocalEntry*>(this + 1); }
  const LocalEntry* end() const { return begin() + count; }
};

// Kind 8 in the local list.
struct LocalRecord : SymbolRecord {
  TypeRecord* type = nullptr;
  std::uint32_t codeStart = 0;
  std::uint32_t codeEnd = 0;
  // A variable of a function whose location list has several entries is
  // one record, its first entry, and the others in compact form (read as
  // records through symbols/symentry.h); null for one entry.
  LocalEntries* entries = nullptr;
};

// A local constant: the local form and the constant's value.
struct ConstantRecord : LocalRecord {
  std::uint32_t value[2] = {0, 0};
};

struct ModuleRecord : SymbolRecord {
  SourceFileRecord* primarySource = nullptr;
  std::uint32_t loadedFileIndex = 0;
  ModuleRecord* primaryPiece = nullptr;
  ModuleRecord* nextPiece = nullptr;
  std::uint32_t reserved = 0;
};

struct SourceFileRecord : SymbolRecord {
  void* lineTable = nullptr;
  std::uint8_t* lineFlags = nullptr;
  std::uint32_t lineTableCount = 0;
  std::uint32_t lineCount = 0xFFFFFFFFu;
  std::uint32_t embeddedPosition = 0xFFFFFFFFu;
  std::uint32_t embeddedLength = 0;
  std::uint32_t words[2] = {0, 0};
  std::uint32_t fileLength = 0;
  std::uint32_t fileExtent = 0;
  std::uint32_t textWord = 0xFFFFFFFFu;  // -1 not searched, -2 not found
  // Set while the text is not loaded: called with the source's line
  // records; -1 when the text cannot be loaded.
  int (*textCheck)(SourceFileRecord*, LineRecord**, std::uint32_t) = nullptr;
  char translatedPath[512] = {};
};

struct RangeRecord : SymbolRecord {
  std::uint32_t loaderWords[5] = {0, 0, 0, 0, 0};
};

// Row flags of a line record; 0 for a plain row, which begins a statement
// and gives its address its line.
// A row without is_stmt: the addresses from it on have its line, but steps
// and breakpoints by line do not stop there.
inline constexpr std::uint8_t kLineRowNotStatement = 0x01;
// The row does not give its address its line: a later row of its sequence
// starts there too, or its sequence ends there (or it is a function's
// declaration line).
inline constexpr std::uint8_t kLineRowSuperseded = 0x02;
// The row is at the last address of its sequence: its end is the
// sequence's end (none for a row where the sequence ends) and the
// completion of the line ranges leaves it; the addresses behind it up to
// the next sequence have no line.
inline constexpr std::uint8_t kLineRowSequenceEnd = 0x04;
// The record stands for several rows of one address, line and file (the
// compiler repeated the row with a new view number); set by the line
// reader, kept by the record that the line index keeps.
inline constexpr std::uint8_t kLineRowRepeated = 0x08;
// Kept by the builder: the record has the extended form (a LineRecordColumns).
inline constexpr std::uint8_t kLineRowColumns = 0x10;
// Kept by the builder: the record's place is one of the line index (else
// one of the lines of its program, being loaded).
inline constexpr std::uint8_t kLineRowIndexed = 0x20;

// The short form.  A record's next record is that of the line index, or of
// its program's lines while these are being loaded (SYM_NextLine): the
// record keeps its place there (kLinePlaceUnknown where it has none or the
// place does not fit).
inline constexpr std::uint32_t kLinePlaceUnknown = 0xFFFFFF;
struct LineRecord {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t firstLine = 0;
  std::uint32_t lastLine = 0;
  std::uint32_t textPosition = 0xFFFFFFFFu;
  std::uint32_t rowFlags : 8 = 0;
  std::uint32_t place : 24 = kLinePlaceUnknown;
  SourceFileRecord* source = nullptr;
};

// The extended form used while line columns are on: the access word of the
// line and its columns.
struct LineRecordColumns : LineRecord {
  AccessWord access = 0;
  std::uint16_t firstColumn = 0;
  std::uint16_t lastColumn = 0;
};

// The fields of the extended form; 0 for a record of the short form (whose
// access word is that of its source file).
inline AccessWord SYM_LineRecordAccess(const LineRecord* l) {
  return (l->rowFlags & kLineRowColumns) ? static_cast<const LineRecordColumns*>(l)->access : 0;
}
inline std::uint16_t SYM_LineFirstColumn(const LineRecord* l) {
  return (l->rowFlags & kLineRowColumns) ? static_cast<const LineRecordColumns*>(l)->firstColumn : 0;
}
inline std::uint16_t SYM_LineLastColumn(const LineRecord* l) {
  return (l->rowFlags & kLineRowColumns) ? static_cast<const LineRecordColumns*>(l)->lastColumn : 0;
}
// Sets the access word of a record of the extended form (a record of the
// short form keeps that of its source file).
inline void SYM_SetLineRecordAccess(LineRecord* l, AccessWord access) {
  if (l->rowFlags & kLineRowColumns) static_cast<LineRecordColumns*>(l)->access = access;
}

// The record after the line in the line index (or, while its program is
// being loaded, in its program's lines); null after the last.
LineRecord* SYM_NextLine(const LineRecord* line);

struct StackEntry {
  std::uint32_t address = 0;
  std::uint32_t frameWord = 0;
  StackEntry* next = nullptr;
  AccessWord access = 0;  // extended form only
};

// The rows of a program are kept by the builder in the order they were
// made (SYMLOAD_FrameRowsOf); rows of equal byte code share one copy.
struct FrameRow {
  std::uint32_t address = 0;
  AccessWord access = 0;
  const std::uint8_t* code = nullptr;  // NUL-terminated
};

struct AttributeEntry {
  std::uint32_t start = 0;
  std::uint32_t value = 0;
  AttributeEntry* next = nullptr;
  AccessWord access = 0;
};

struct MarkerEntry {
  std::uint32_t address = 0;
  std::uint32_t flagWord = 0;
  MarkerEntry* next = nullptr;
  std::uint32_t fourth = 0;
};

struct ProgramRecord;

struct MacroRecord {
  const char* name = "";
  std::uint16_t nameLength = 0;
  const char* content = nullptr;
  std::uint32_t contentLength = 0;
  std::uint32_t zero = 0;
  void* next = nullptr;  // MacroRecord*, after the merge the owning ProgramRecord*
};

inline constexpr std::uint32_t kLoadedRangeMapBit = 0x10000000u;

struct LoadedRangeEntry {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive
  std::uint32_t sequence = 0;
  LoadedRangeEntry* next = nullptr;
  AccessWord access = 0;
};

// An entry of the MAP load option.
struct MappedRangeEntry : LoadedRangeEntry {
  AddressValue virtualAddress;
  AddressValue physicalAddress;
};

struct CieRecord {
  std::uint32_t codeAlignment = 0;
  std::uint32_t dataAlignment = 0;
  const std::uint8_t* bytes = nullptr;
  std::uint32_t zero = 0;
};

struct TypeRecord {
  const char* name = "";
  std::uint16_t nameLength = 0;
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  void* first = nullptr;
  union {
    std::uint32_t count = 0;
    TypeRecord* containingClass;  // pointers to members (kinds 25, 26)
  };
  std::uint32_t size = 0;
  std::uint32_t link = 0;
  void* next = nullptr;  // TypeRecord*, after the merge the owning ProgramRecord*
};

// Side records of types.
struct TypeDimension {  // arrays (kind 4)
  std::uint32_t lower = 0;
  std::uint32_t upper = 0xFFFFFFFFu;
  TypeRecord* element = nullptr;
  std::uint32_t reserved = 0;
};
struct BitArrayDimension : TypeDimension {  // bit arrays (kind 27)
  std::uint32_t words[2] = {0, 0};
  std::uint32_t bitWidth = 0;
};
struct TypeBounds {  // subranges (kinds 14, 24)
  std::uint32_t lower = 0;
  std::uint32_t upper = 0xFFFFFFFFu;
  TypeRecord* indexType = nullptr;
};
struct TypeEnumerator {
  std::uint32_t value = 0;
  const char* name = "";
  std::uint16_t nameLength = 0;
};
// The count word of an enumeration (kind 9): the number of its enumerators
// in the low 24 bits, and bit 25 set when it is unsigned.  Every reader of
// the list takes its length from SYM_EnumeratorCount.
inline constexpr std::uint32_t kEnumCountMask = 0xFFFFFFu;
inline constexpr std::uint32_t kEnumUnsigned = 0x2000000u;
inline std::uint32_t SYM_EnumeratorCount(const TypeRecord* type) { return type->count & kEnumCountMask; }
inline bool SYM_EnumIsUnsigned(const TypeRecord* type) { return (type->count & kEnumUnsigned) != 0; }
// Member access bits.
inline constexpr std::uint8_t kMemberStatic = 0x08;
inline constexpr std::uint8_t kMemberDeclaredOnly = 0x20;
struct TypeMember {
  union {
    std::uint32_t bitPosition;
    const SymbolRecord* staticVariable;  // a static member
    const char* qualifiedName;           // a member declared only
  };
  const char* name = "";
  std::uint16_t nameLength = 0;
  std::uint8_t access = 0;
  std::int8_t bitSize = 0;
  TypeRecord* type = nullptr;
  TypeMember() : bitPosition(0) {}
};

// A method of a C++ class.
struct MethodEntry {
  const char* name = "";
  const char* linkageName = "";
  std::uint16_t nameLength = 0;
  std::uint16_t linkageNameLength = 0;
  std::uint8_t access = 0;
  std::uint16_t vtableSlot = 0;
  TypeRecord* type = nullptr;  // the function type
  std::uint32_t zero = 0;
};
// The C++ class header right in front of the member list of a type with
// flag 0x08; the base classes are the first members.
struct ClassHeader {
  std::uint16_t baseCount = 0;
  std::uint16_t methodCount = 0;
  std::uint16_t vptrIndex = 0xFFFF;  // the virtual-table pointer member
  std::uint8_t mode = 0;
  std::uint8_t extraSlots = 0;  // member entries reserved behind the members
  TypeRecord* vptrClass = nullptr;  // the class holding the virtual-table pointer (null: itself)
  MethodEntry* methods = nullptr;
};
// The class header of a type with flag 0x08 whose members start at first.
inline ClassHeader* SYM_ClassHeaderOf(void* firstMember) {
  return reinterpret_cast<ClassHeader*>(firstMember) - 1;
}

// Type flags.
inline constexpr std::uint8_t kTypeFlagPooled = 0x01;
inline constexpr std::uint8_t kTypeFlagResolved = 0x02;
inline constexpr std::uint8_t kTypeFlagNamed = 0x04;
inline constexpr std::uint8_t kTypeFlagClassHeader = 0x08;
inline constexpr std::uint8_t kTypeFlagComplete = 0x10;
inline constexpr std::uint8_t kTypeFlagBasic = 0x40;

// A list of a program: head, tail and count.
template <class T>
struct SymList {
  T* head = nullptr;
  T* tail = nullptr;
  std::uint32_t count = 0;
};

// A patch that tagging placed in code: where it lies, its length and the
// bytes that it replaced (carved from the program's arena).
struct TagPatchRecord {
  std::uint32_t address = 0;
  AccessWord access = 0;
  std::uint32_t length = 0;
  const std::uint8_t* replaced = nullptr;
  TagPatchRecord* next = nullptr;
};

struct ProgramRecord : SymbolRecord {
  MemoryPool* arena = nullptr;  // parked arena while not being loaded
  SymList<TypeRecord> types;
  SymList<SymbolRecord> globals;
  SymList<SymbolRecord> further;
  SymList<SymbolRecord> locals;
  SymList<ModuleRecord> modules;
  SymList<SourceFileRecord> sources;
  SymList<LineRecord> lines;
  SymList<StackEntry> stack;
  SymList<FrameRow> frames;
  SymList<AttributeEntry> attributes;
  SymList<MarkerEntry> markers;
  SymList<TypeRecord> typeAliases;
  std::uint32_t reserved1[3];
  SymList<LoadedRangeEntry> loadedRanges;
  SymList<MacroRecord> macros;
  SymList<RangeRecord> sections;
  std::uint32_t reserved2 = 0;
  std::uint32_t mergeStart = 0;
  const char* task = nullptr;
  std::uint32_t reserved3 = 0;
  const char* description = nullptr;
  const char* directory = nullptr;
  char formatTag[340] = {};
  char programName[256] = {};
  char descriptionText[4200] = {};
  char directoryText[512] = {};
  SymList<TagPatchRecord> patches;  // of the tag program, in the order they were placed
};

// The basic types of a loaded file, in this order.
enum class BasicType : std::uint8_t {
  Void, Bool, Character, Char, Short, Int, Long, LongLong,
  UnsignedChar, UnsignedShort, UnsignedInt, UnsignedLong, UnsignedLongLong,
  Float, Double, VoidPointer, LanguagePointer,
};
inline constexpr int kBasicTypeCount = 17;
using BasicTypeTable = TypeRecord* [kBasicTypeCount];

struct LoadedFileEntry {
  std::uint32_t languageBits = 0;
  std::uint32_t reserved = 0;
  BasicTypeTable basicTypes = {};
  ProgramRecord* program = nullptr;
  char name[50] = {};
  char text[258] = {};
};

// One piece of a register-held location.
struct LocationPiece {
  std::uint8_t kind = 0;   // 16 register, 0 absent, 255 end
  std::uint8_t width = 0;  // register width in bytes
  std::uint32_t reg = 0;
};
inline constexpr std::uint8_t kPieceRegister = 16;
inline constexpr std::uint8_t kPieceAbsent = 0;
inline constexpr std::uint8_t kPieceEnd = 255;
inline constexpr int kLocationPieceMax = 5;

// An entry of the location-code table: the owning program, then the byte code.
struct LocationCode {
  ProgramRecord* program = nullptr;
  std::uint32_t length = 0;
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

// The location-code entry of a location-code word (pieces untouched), or
// null after writing the register pieces of any other word.
LocationCode* SYM_DecodeLocation(std::uint32_t word, LocationPiece* pieces);

// The type of a value of the byte code's typed operations (conversions,
// typed registers, loads and constants), in one byte: 0 the generic type
// (an integer of the address size); else the size in bytes (1, 2, 4 or 8)
// in bits 0-3 and the kind in bits 4-5.
inline constexpr std::uint8_t kLocationTypeGeneric = 0;
inline constexpr std::uint8_t kLocationTypeSigned = 0x10;
inline constexpr std::uint8_t kLocationTypeUnsigned = 0x20;
inline constexpr std::uint8_t kLocationTypeFloat = 0x30;
inline constexpr std::uint8_t kLocationTypeKind = 0x30;
inline constexpr std::uint8_t kLocationTypeSize = 0x0F;
// The first operation of a program that gives a parameter's value at its
// function's entry where nothing tells its value at the place: the value
// is the entry value, marked as such where it is shown.
inline constexpr std::uint8_t kLocationCodeEntryOnly = 0xF8;
// Whether a location word is a location-code program that locates nothing
// (a variable not available there), and whether it gives only an entry
// value.
bool SYM_LocationNotAvailable(std::uint32_t word);
bool SYM_LocationEntryOnly(std::uint32_t word);
