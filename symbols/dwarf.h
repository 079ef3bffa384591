// The DWARF 2/3 reader: what the readers of ".debug_info" (units,
// abbreviations, forms, scopes, modules, functions, variables), of the types
// and of the line tables share.
//
// The reader runs as states of the ELF loader's step function: the loader
// hands it the debugging sections (DWARF_SetSections), starts it with
// DWARF_StartInfo and calls DWARF_ReadInfoUnits until it answers 0.  All
// state lives in one set of statics for the load in progress; it is reset by
// DWARF_ResetReader at the start of every load.
//
// The sections come from outside: every value is checked against its unit
// and section, a fault is "#load_wrongitem" (an error that leaves the load)
// or a warning, never a read outside a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "symbols/symrec.h"

// ---- Sections -----------------------------------------------------------------------------------

// A section held in memory (empty: the file has none).
struct DwarfSpan {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  bool present = false;
};

// An entry of the overlay page table of ".debug_info": offset and page,
// sorted by offset, ended by the pair (0xFFFFFFFF, 0).
struct DwarfOverlayEntry {
  std::uint32_t offset = 0xFFFFFFFFu;
  std::uint32_t page = 0;
};

// The input of the reader, prepared by the ELF loader.  The spans must stay
// valid until the load ends.
struct DwarfSections {
  DwarfSpan info, abbrev, str, loc, ranges;
  // ".debug_line_str": read only for the names of units of later versions.
  DwarfSpan lineStr;
  bool bigEndian = false;
  std::uint32_t unitAlignment = 0;   // 0 none, else a power of two
  std::uint32_t referenceBias = 0;   // added to unit-relative references
  const DwarfOverlayEntry* overlays = nullptr;  // used when overlayState is 3
  std::uint8_t overlayState = 0;
  bool hasUnappliedRelocations = false;
};
void DWARF_SetSections(const DwarfSections& sections);
const DwarfSections& DWARF_Sections();

// ---- The place of a fault ------------------------------------------------------------------------

// Where the readers are: the section, the offset of the item they read in
// it (in ".debug_info" the entry reader's own), the compilation unit and
// what the item belongs to ("variable x").
// The errors and warnings of the load name it (DWARF_DescribePlace is the
// load's place describer); a section of None leaves them the file position.
enum class DwarfSection : std::uint8_t { None, Info, Abbrev, Loc, Ranges, Line, Frame };
struct DwarfPlace {
  DwarfSection section = DwarfSection::None;
  std::uint32_t offset = 0;
  std::string unit;
  std::string subject;
  // Without a subject: its kind and name as the item being read holds them
  // (the text is made only where a fault is reported).
  std::string_view subjectKind;
  std::string_view subjectName;
};
DwarfPlace& DWARF_Place();
// ".debug_loc 0x1E (variable x, unit a.c)"; "" outside the sections.
std::string DWARF_DescribePlace();
// Moves the place to another section for the scope's lifetime (the unit
// stays), then back.
class DwarfPlaceScope {
 public:
  DwarfPlaceScope(DwarfSection section, std::uint32_t offset, std::string subject = {});
  // The subject by its kind ("variable ") and name, which outlive the scope.
  DwarfPlaceScope(DwarfSection section, std::uint32_t offset, std::string_view kind, std::string_view name);
  ~DwarfPlaceScope();
  DwarfPlaceScope(const DwarfPlaceScope&) = delete;
  DwarfPlaceScope& operator=(const DwarfPlaceScope&) = delete;

 private:
  DwarfSection section_;
  std::uint32_t offset_;
  std::string subject_;
  std::string_view subjectKind_;
  std::string_view subjectName_;
};

// The versions of DWARF that the readers read; a unit of a later version
// is skipped whole and named in one warning at the end of its section.
inline constexpr std::uint32_t kDwarfVersionMax = 3;
// "a.c, b.c: DWARF version 5 not read; compile with -gdwarf-3" (names
// given once each, cut with "and n more" to fit the message line).
void DWARF_WarnVersionNotRead(std::uint32_t version, const std::vector<std::string>& units);

// ---- LEB128 --------------------------------------------------------------------------------------

// One LEB128 number at p, not beyond end; p moves past it.  Values keep 32
// bits; more than five value bytes are accepted only as the padding of a
// 64-bit encoding (bytes six to eight 0xFF, unsigned, or 0x80, signed, then
// at most two more bytes, the last one ending the number).  False (p
// unchanged) for a number that runs past end or has bad padding.
bool DWARF_DecodeULEB128(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t* value);
bool DWARF_DecodeSLEB128(const std::uint8_t*& p, const std::uint8_t* end, std::int32_t* value);
// 64-bit forms of DW_FORM_udata/sdata: at most 10 bytes.
bool DWARF_DecodeULEB128Wide(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t* value);
bool DWARF_DecodeSLEB128Wide(const std::uint8_t*& p, const std::uint8_t* end, std::int64_t* value);
// The same, ending the load with "#load_wrongitem" instead of answering false.
std::uint32_t DWARF_ULEB128(const std::uint8_t*& p, const std::uint8_t* end);
std::int32_t DWARF_SLEB128(const std::uint8_t*& p, const std::uint8_t* end);
// DWARF_ULEB128 with the number of one byte (most codes, forms and sizes)
// read in line.
inline std::uint32_t DWARF_ULEB128Short(const std::uint8_t*& p, const std::uint8_t* end) {
  if (p < end && *p < 0x80) return *p++;
  return DWARF_ULEB128(p, end);
}

// Multi-byte values in the file's byte order (no bounds check: the caller
// has checked the span).
inline std::uint16_t DWARF_U16(const std::uint8_t* p, bool bigEndian) {
  return static_cast<std::uint16_t>(bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
}
inline std::uint32_t DWARF_U32(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                   : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}
inline std::uint64_t DWARF_U64(const std::uint8_t* p, bool bigEndian) {
  const std::uint64_t a = DWARF_U32(p, bigEndian), b = DWARF_U32(p + 4, bigEndian);
  return bigEndian ? (a << 32 | b) : (b << 32 | a);
}

// ---- Locations --------------------------------------------------------------------------------------

// Location classes of a symbol (the class bits go into the symbol's flags).
inline constexpr std::uint8_t kDwarfLocNone = 0;
inline constexpr std::uint8_t kDwarfLocRegister = 0x10;  // register, register pieces or location code
inline constexpr std::uint8_t kDwarfLocBased = 0x20;     // register-relative
inline constexpr std::uint8_t kDwarfLocAddress = 0x40;   // address (for members: the offset)
inline constexpr std::uint8_t kDwarfLocConstant = 254;   // DW_AT_const_value
inline constexpr std::uint8_t kDwarfLocList = 255;       // a ".debug_loc" offset

// A register number that is not one of the first 32.
inline constexpr std::uint8_t kDwarfUnknownRegister = 83;
// The frame register after the producer detection.
inline constexpr std::uint8_t kDwarfDefaultFrameRegister = 82;

// The result of one translation of a location expression.
struct DwarfLocation {
  std::uint8_t kind = kDwarfLocNone;  // 0, 0x10, 0x20 or 0x40
  std::uint32_t value = 0;            // constant, address/offset or LocationWord
  std::uint8_t reg = 0;               // base register of kind 0x20
  std::uint8_t indirection = 0;       // 1 the location holds the object's address, 2 virtual base
  std::int32_t virtualBaseOffset = 0;
  std::uint8_t firstOpcode = 0;
};

// Why an expression was refused: an operation that this reader does not
// read (of later DWARF versions or a compiler's own, such as
// DW_OP_GNU_implicit_pointer; the value is not available where it is
// used), or else a malformed one.  In an expression of pieces such an
// operation costs only the piece that uses it: the expression is kept with
// that piece not available, and the fault tells so (piecesLost).
struct DwarfLocationFault {
  bool unknownOperation = false;
  std::uint8_t opcode = 0;
  bool piecesLost = false;
};
// Translates the expression [start, end): the position where translation
// stopped, or null when the expression is refused (nothing stored; the
// caller warns; fault, when given, tells why).  The general form is stored
// in the program's location-code table.  A kept expression with pieces
// lost leaves its fault for the caller to warn about too.
const std::uint8_t* DWARF_TranslateLocation(const std::uint8_t* start, const std::uint8_t* end, bool bigEndian,
                                            DwarfLocation* result, DwarfLocationFault* fault = nullptr);
// The location code of an expression that computes a value (a call site's
// value of a parameter): the code, its end byte included, leaves that
// value.  False when the expression is refused (fault tells why).
bool DWARF_TranslateValue(const std::uint8_t* start, const std::uint8_t* end, bool bigEndian,
                          std::vector<std::uint8_t>* code, DwarfLocationFault* fault = nullptr);
// A constant value that an expression computes and leaves as the object's
// value: a literal or constant operation and DW_OP_stack_value, or
// DW_OP_implicit_value of at most 8 bytes.  False for any other expression.
bool DWARF_StackValueConstant(const std::uint8_t* start, const std::uint8_t* end, bool bigEndian,
                              std::uint64_t* value);
// The base type that a typed operation (DW_OP_GNU_convert and the like)
// names by its entry: byte size and DW_ATE encoding.
struct DwarfBaseType {
  std::uint8_t size = 0;
  std::uint8_t encoding = 0;
};
// The base type of the entry at a unit-relative offset of the unit being
// read; false when the entry is no base type (or cannot be read).
bool DWARF_BaseTypeOfUnitEntry(std::uint32_t unitOffset, DwarfBaseType* out);
// The lookup the translation uses for the types of typed operations (the
// one above unless replaced, as the tests of expressions do); answers the
// one it replaces.
using DwarfBaseTypeResolver = bool (*)(std::uint32_t unitOffset, DwarfBaseType* out);
DwarfBaseTypeResolver DWARF_SetBaseTypeResolver(DwarfBaseTypeResolver resolver);
// "DW_OP_GNU_entry_value" and the like for the operations the translation
// refuses; null for an opcode without a name.
const char* DWARF_OperationName(std::uint8_t opcode);
// The base register of DW_OP_fbreg: the frame base of the current function.
void DWARF_SetFrameBaseRegister(std::uint8_t reg);
std::uint8_t DWARF_FrameBaseRegister();

// ---- Producers ------------------------------------------------------------------------------------

// Language bits of a loaded file.
inline constexpr std::uint32_t kDwarfLangC = 1;
inline constexpr std::uint32_t kDwarfLangCpp = 2;
inline constexpr std::uint32_t kDwarfLangModula2 = 4;
inline constexpr std::uint32_t kDwarfLangPascal = 8;
inline constexpr std::uint32_t kDwarfLangAda = 32;
inline constexpr std::uint32_t kDwarfLangJava = 64;
inline constexpr std::uint32_t kDwarfLangOther = 512;

// Records the loaded-file entry of a unit (language bit and producer text,
// null: none), switches the compiler-dependent behaviour and resets the
// program's default types.
void DWARF_SetProducer(std::uint32_t languageBit, const char* producer);
// The index of the loaded-file entry in use (stored in each unit's module).
std::uint32_t DWARF_CurrentLoadedFileIndex();
// The producer version digit of the last unit (0: none).
int DWARF_ProducerVersion();

// ---- Flags of the load ------------------------------------------------------------------------------

struct DwarfLoadFlags {
  bool cLanguage = false;        // the unit is C: "struct "/"enum " before tag names
  std::uint16_t unitVersion = 0; // the DWARF version of the unit being read
  bool gcc3 = false;             // Itanium C++ ABI names (option GCC3 or a GNU producer >= 3)
  std::uint32_t demanglingStyle = 1;
  bool declarationLinks = false; // declaration records or definition links were made
  bool readDwarf2 = false;       // ".debug_info" reading began
  bool cppUnit = false;          // a C++ or Java unit was seen
  bool adaUnit = false;
  bool unitsMerged = false;      // modules of one name were chained or merged
  bool signedFormSeen = false;   // DW_FORM_sdata was read
  bool sixteenBitAddresses = false;
  bool sixtyFourBitAddresses = false;
  std::uint32_t longNameSerial = 0;  // "@n" names
  std::uint32_t tagChunks = 0;
  std::uint16_t highestVersionRead = 0;  // of the units read (0: none)
};
DwarfLoadFlags& DWARF_Flags();

// ---- Entry attributes -------------------------------------------------------------------------------

inline constexpr std::uint32_t kDwarfNameBufferSize = 4080;
inline constexpr std::uint32_t kDwarfCompDirMax = 253;

// The attribute values of the entry being read.  The attribute reader
// stores only the attributes the entry has: a tag handler first resets the
// fields it will look at (DWARF_ResetAttributes gives every field its usual
// "absent" value).
struct DwarfEntryAttributes {
  // Name: written at nameBuffer (capacity nameCapacity, NUL-terminated);
  // the handler may point it behind a prefix.  0: no name.
  char* nameBuffer = nullptr;
  std::uint32_t nameCapacity = 0;
  std::uint32_t nameLength = 0;
  // Linkage name (DW_AT_MIPS_linkage_name): null buffer: the entry has no
  // place for one ("#load_wrongitem" when it comes).
  char* linkageBuffer = nullptr;
  std::uint32_t linkageLength = 0;
  // Unit entries only: directory and producer (null: not a unit entry).
  char* compDirBuffer = nullptr;
  std::uint32_t compDirLength = 0;
  char* producerBuffer = nullptr;
  std::uint32_t producerLength = 0;

  // Location (DW_AT_location, DW_AT_return_addr, DW_AT_data_member_location).
  std::uint8_t locationClass = kDwarfLocNone;
  DwarfLocation location;  // for classes 0x10, 0x20, 0x40 (and 0 with a literal)
  std::uint32_t locationListOffset = 0;  // class 255; for a member its byte offset
  bool hasLocation = false;

  std::uint32_t byteSize = 0;
  std::uint32_t bitOffset = 0;
  std::uint32_t bitSize = 0;
  std::uint32_t stmtList = 0xFFFFFFFFu;
  std::uint32_t lowAddress = 0xFFFFFFFFu;
  std::uint32_t highAddress = 0;
  AccessWord access = 0;  // the overlay page goes into the low 16 bits
  std::uint32_t language = 0;
  std::uint32_t constant[2] = {0, 0};  // DW_AT_const_value: low and high word
  std::uint32_t containingType = 0;    // raw reference value
  std::int32_t inlineCode = -1;
  std::uint32_t lowerBound = 0;
  std::uint32_t upperBound = 0xFFFFFFFFu;
  std::uint8_t lowerBoundForm = 0;  // the form the bound came in (0: absent)
  std::uint8_t upperBoundForm = 0;
  std::uint32_t startScope = 0;
  TypeRecord* abstractOrigin = nullptr;
  std::int64_t originIndex = -1;  // entry index of DW_AT_abstract_origin
  std::uint32_t callLine = 0;     // DW_AT_call_line of an inlined subroutine (0: none)
  // A call site: DW_AT_GNU_tail_call, and the expressions of a parameter's
  // value and of the value it points to (DW_AT_GNU_call_site_value and
  // DW_AT_GNU_call_site_data_value, in ".debug_info").
  bool tailCall = false;
  const std::uint8_t* callValue = nullptr;
  std::uint32_t callValueLength = 0;
  const std::uint8_t* callDataValue = nullptr;
  std::uint32_t callDataValueLength = 0;
  std::uint8_t accessBits = 2;  // bits 0-1: 0 public, 1 protected, 2 private; 0x04 virtual; 0x10 artificial
  bool accessGiven = false;     // DW_AT_accessibility was present
  bool objectPointer = false;   // DW_AT_object_pointer: a method with "this"
  std::uint32_t count = 0;
  bool hasCount = false;
  std::uint32_t declFile = 0;
  std::uint32_t declLine = 0;
  std::int32_t declaration = -1;
  std::uint32_t encoding = 0;
  std::uint32_t external = 0;
  std::uint32_t macroInfo = 0xFFFFFFFFu;
  std::int64_t specification = -1;  // entry index of the declaration
  TypeRecord* type = nullptr;
  std::uint32_t vtableSlot = 0;
  std::uint32_t rangesOffset = 0xFFFFFFFFu;
  // Frame base of a function (DW_AT_frame_base): register and offset, or a
  // location list read into the program's stack entries.
  bool hasFrameBase = false;
  std::uint8_t frameRegister = kDwarfDefaultFrameRegister;
  std::int32_t frameOffset = 0;
};
DwarfEntryAttributes& DWARF_Attributes();
// Gives every field its absent value and points the name at the entry's own
// buffer; the linkage-name, directory and producer buffers are withdrawn.
void DWARF_ResetAttributes();
// The entry's own name buffer and the linkage-name buffer (4,080 bytes each).
char* DWARF_EntryNameBuffer();
char* DWARF_LinkageNameBuffer();
// The block of the last block-form attribute (reused by the next block).
const std::uint8_t* DWARF_LastBlock(std::uint32_t* length);

// ---- Abbreviations and entries ----------------------------------------------------------------------

// An abbreviation as the reader hands it to a tag handler: the tag, the
// children flag and the attribute specifications, read straight from
// ".debug_abbrev".
struct DwarfAbbrev {
  const std::uint8_t* position = nullptr;  // the first byte of the tag
  std::uint32_t tag = 0;
  bool hasChildren = false;
  const std::uint8_t* attributes = nullptr;  // the attribute specifications
};
// Decodes the abbreviation whose tag starts at position.
DwarfAbbrev DWARF_DecodeAbbrev(const std::uint8_t* position);

// Reads the values of the entry at the current offset by the attribute
// specifications into DWARF_Attributes().
void DWARF_ReadAttributes(const std::uint8_t* specifications);

// Reads one entry (its code already read) and builds what its tag calls
// for; work is the builders' scratch space.  The type entries go to the type
// construction (symbols/dwtype.h); the reader has read nothing of the entry
// when it calls a tag handler.
void DWARF_ProcessEntry(std::uint8_t* work, std::uint32_t workSize, const std::uint8_t* abbrev,
                        std::uint32_t entryIndex);
// Reads one entry and all its descendants.
void DWARF_ProcessSubtree(std::uint8_t* work, std::uint32_t workSize, const std::uint8_t* abbrev,
                          std::uint32_t entryIndex);
// Reads the abbreviation code of the next child of an entry whose children
// a handler reads itself: the abbreviation, or null at the code 0 that
// ends the child list (consumed; the scope stack is not touched).  An
// unknown code is "#load_wrongitem".
const std::uint8_t* DWARF_ReadChildCode(std::uint32_t* entryIndex);

// The offset of the next byte to read in ".debug_info", the current unit's
// start and end.
std::uint32_t DWARF_CurrentOffset();
std::uint32_t DWARF_UnitStart();
std::uint32_t DWARF_UnitEnd();
// Turns a raw reference value (section offset) into an entry index.
std::int64_t DWARF_ReferenceIndex(std::uint32_t reference);

// ---- Scope stack --------------------------------------------------------------------------------------

inline constexpr std::uint8_t kScopeRoot = 8;
inline constexpr std::uint8_t kScopeUnit = 4;
inline constexpr std::uint8_t kScopeFunction = 1;         // with code
inline constexpr std::uint8_t kScopeFunctionNoCode = 17;  // also subroutine types
inline constexpr std::uint8_t kScopeInlineNoCode = 19;
inline constexpr std::uint8_t kScopeNamespace = 18;
inline constexpr std::uint8_t kScopeOther = 2;
inline constexpr int kDwarfScopeMax = 511;

struct DwarfScope {
  SymbolRecord* record = nullptr;    // where new locals are chained to (none: no symbols)
  SymbolRecord* function = nullptr;  // the function record of the body
  std::uint8_t kind = kScopeOther;
  std::uint32_t savedPrefixLength = 0;  // kind 18
};
// A push beyond depth 511 is "#load_wrongitem".
void DWARF_PushScope(const DwarfScope& scope);
DwarfScope& DWARF_TopScope();
int DWARF_ScopeDepth();
// The current function (restored from the scope stack when a scope is left).
SymbolRecord* DWARF_CurrentFunction();
void DWARF_SetCurrentFunction(SymbolRecord* function);

// The namespace prefix ("a::b::") put before type names.
char* DWARF_NamespacePrefix();
std::uint32_t DWARF_NamespacePrefixLength();
void DWARF_SetNamespacePrefixLength(std::uint32_t length);
inline constexpr std::uint32_t kDwarfPrefixMax = 4080;

// ---- Entry reference table ---------------------------------------------------------------------------

// The record in the slot of an entry index (null: empty).  An index at or
// beyond the section warns "#load_wwrongitem" and uses index 0.
TypeRecord* DWARF_EntrySlot(std::int64_t index);
void DWARF_SetEntrySlot(std::int64_t index, TypeRecord* type);
// The type of the entry at an index: the record of its slot, or a new
// placeholder (kind 15, size = index) that the entry completes in place when
// it is read.  0 gives "UNKNOWN"; a negative index (a reference out of the
// unit) is "#load_needglobt" with per-unit tables.
TypeRecord* DWARF_TypeAtOffset(std::int64_t index);
// True while the entry table covers the whole section.
bool DWARF_GlobalTypes();

// The allocator of type lists (members, dimensions, enumerators): the symbol
// arena.
void* DWARF_AllocTypeList(std::uint32_t size);

// ---- Modules of compilation units ------------------------------------------------------------------

// A function declaration line of a unit (for the line reader).
struct DwarfDeclLine {
  DwarfDeclLine* next = nullptr;
  std::uint32_t address = 0;
  std::uint32_t file = 0;
  std::uint32_t line = 0;
};

// The unit data behind the module record of a compilation unit.
struct DwarfUnitData {
  std::uint32_t lineTableOffset = 0xFFFFFFFFu;   // DW_AT_stmt_list
  std::uint32_t sourceInfoOffset = 0xFFFFFFFFu;  // version 1 only
  std::uint32_t macroOffset = 0xFFFFFFFFu;
  DwarfDeclLine* declLines = nullptr;
  const char* compDir = nullptr;   // null or empty: none
  const char* fullPath = nullptr;  // directory + name
  std::uint32_t zero = 0;
  std::uint32_t version1[2] = {0, 0};
  std::uint32_t language = 0;
  std::uint32_t placedAtZero = 0;  // also the absorbed flag of the post-load fix-ups
  std::uint32_t one = 1;           // set to 1 by the reader
  std::uint32_t hasRange = 0;
  std::uint32_t lowAddress = 0xFFFFFFFFu;
};

// Module records of compilation units carry this kind while loading
// (module kind | 0x20 marking a module range record); the fix-ups clear 0x20.
inline constexpr std::uint8_t kDwarfUnitModuleKind = 33;

struct DwarfModule : ModuleRecord {
  DwarfUnitData unit;
};
// The DWARF module of a module record, or null for other modules.
DwarfModule* DWARF_AsUnit(ModuleRecord* module);
// The module of the unit being read (null before the first unit).
DwarfModule* DWARF_CurrentModule();

// The load's tables of modules by name and by full path: the record, or null
// (the probe's free slot is kept for DWARF_EnterModule...).
ModuleRecord* DWARF_FindModule(const char* name, std::uint32_t length);
ModuleRecord* DWARF_FindModuleByPath(const char* path, std::uint32_t length);
void DWARF_EnterModule(ModuleRecord* module);        // at the slot of the last DWARF_FindModule miss
void DWARF_EnterModuleByPath(ModuleRecord* module);  // the same for DWARF_FindModuleByPath
void DWARF_FreeModuleTables();

// ---- Reader ---------------------------------------------------------------------------------------

// Once per load: scope stack, flags, module tables, abbreviations, the entry
// table in the layout the options choose, the type-list allocator, the
// predefined types and the producer of C.
void DWARF_ResetReader(std::uint32_t infoSize);
// Prepares the reading of ".debug_info" (the sections are set).
void DWARF_StartInfo();
// Reads units until the time slice has passed: 1 with units left, 0 when the
// section is done.
int DWARF_ReadInfoUnits(std::uint8_t* work, std::uint32_t workSize);
// After the last unit: frees the entry and abbreviation tables and forgets
// the ".debug_info", ".debug_loc" and ".debug_ranges" bytes, which the
// caller may then free; the module tables stay for the line reader.
void DWARF_EndInfo();
// Frees what the reader holds (abbreviation table, entry table, temporary
// file, module tables).
void DWARF_CloseReader();

// ---- Symbols of functions and enumerations --------------------------------------------------------

// The subprogram just read, for the type construction: its function type
// (null: none), access bits, name and linkage name as the symbol took them.
struct DwarfSubprogramInfo {
  TypeRecord* functionType = nullptr;
  std::uint8_t accessBits = 2;
  bool accessGiven = false;  // the entry stated its access
  std::uint32_t vtableSlot = 0;
  bool objectPointer = false;
  const char* name = "";
  std::uint32_t nameLength = 0;
  const char* linkageName = "";
  std::uint32_t linkageNameLength = 0;
};
const DwarfSubprogramInfo& DWARF_LastSubprogram();

// Stores the function symbol (kind 2) and its body block of the current
// subprogram from a template (start, end = high - 1, access, parent, flags).
FunctionRecord* DWARF_AddFunction(const SymbolRecord& tmpl, const char* name, std::uint32_t length,
                                  TypeRecord* functionType);

// Stores the enumerators as constants of a scope: the last symbol stored.
SymbolRecord* DWARF_AddEnumConstants(const TypeEnumerator* enumerators, std::uint32_t count, bool isUnsigned,
                                     SymbolRecord* scope);

// Module type ranges (PACK, FASTPACK).
void DWARF_StartModuleTypes(std::uint32_t firstIndex, const char* moduleName);
void DWARF_EndModuleTypes(std::uint32_t indexAfterModule);
// Merges what the scratch type pool still holds ("PACK", "FASTPACK").
void DWARF_FlushModuleTypes();
// Forgets a range left open by an earlier load (one ended by an error keeps
// pointers into a program that is gone); called as a load's reader starts.
void DWARF_ResetModuleTypes();

// ---- Post-load fix-ups ------------------------------------------------------------------------------

void DWARF_FixUpProgram();
const char* DWARF_ModuleBaseName(ModuleRecord* module, std::uint32_t* length);
