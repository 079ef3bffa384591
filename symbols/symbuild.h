// The symbol database builder.
//
// Loaders, object formats and the symbol commands add records to the current
// program through these calls; each record is carved from the program's
// arena.  The builder sorts and indexes nothing: a finished load is merged
// into the global indexes afterwards.
//
// Every call that allocates abandons the load with LOAD_OutOfMemory when the
// arena cannot grow; counts and lengths that do not fit the records are
// refused the same way before anything is copied.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "symbols/symrec.h"

// ---- Program and arena ----------------------------------------------------------------------
ProgramRecord* SYMLOAD_NewProgram();
ProgramRecord* SYM_CurrentProgram();
// Parks the active arena in the current program; no program is current then.
void SYMLOAD_CloseProgram();
// Frees every program, its arena and the shared tables built so far.
void SYMLOAD_FreeAll();
// Frees a program, its arena and its record, and takes it out of the
// program array; a program not in the array is left alone.
void SYMLOAD_FreeProgram(ProgramRecord* program);
// Makes a parked program current again with its arena active.
void SYMLOAD_ReopenProgram(ProgramRecord* program);
int SYM_ProgramCount();
ProgramRecord* SYM_ProgramAt(int index);  // null past the end

void* SYMLOAD_Alloc(std::uint32_t size);
void* SYMLOAD_AllocInProgram(const SymbolRecord* record, std::uint32_t size);
std::uint16_t SYMLOAD_StoreBytes(const char** out, const char* source, std::uint32_t length);
MacroRecord* SYMLOAD_AddMacro(const char* name, std::uint32_t nameLength, const char* content,
                              std::uint32_t contentLength);

// A patch record of the current program (the tag program): the bytes
// that the patch at the address replaced are copied into its arena.
TagPatchRecord* SYMLOAD_AddTagPatch(const AddressValue& address, const std::uint8_t* replaced,
                                    std::uint32_t length);

// ---- Symbols -------------------------------------------------------------------------------
SymbolRecord* SYMLOAD_AddGlobal(const SymbolRecord& head, const char* name, std::uint32_t length);
SymbolRecord* SYMLOAD_AddGlobalHashed(const SymbolRecord& head, const char* name, std::uint32_t length);
SymbolRecord* SYMLOAD_AddLocal(const LocalRecord& tmpl, const char* name, std::uint32_t length);
LocalRecord* SYMLOAD_AddScopedLocal(const LocalRecord& tmpl, const char* name, std::uint32_t length,
                                    SymbolRecord* scope);
LocalRecord* SYMLOAD_InsertLocalAfter(LocalRecord* record);
ConstantRecord* SYMLOAD_AddConstant(const ConstantRecord& tmpl, const char* name, std::uint32_t length);
// A variable of a function whose location list has count entries (in the
// list's order): the record of the first (a constant where the entry is
// one: no place in its flags, the value in its start and end words) with
// the kind, scope and type of the template, the further entries in compact
// form behind it (symbols/symentry.h).
SymbolRecord* SYMLOAD_AddLocalList(const LocalRecord& tmpl, const char* name, std::uint32_t length,
                                   const LocalEntry* entries, std::uint32_t count);
// A variable or constant of the local list named as a record made before it
// (the entries of one location list): the name is stored once.
SymbolRecord* SYMLOAD_AddLocal(const LocalRecord& tmpl, const SymbolRecord& named);
ConstantRecord* SYMLOAD_AddConstant(const ConstantRecord& tmpl, const SymbolRecord& named);
FunctionRecord* SYMLOAD_MakeFunctionRecord(const SymbolRecord& symbol);
ModuleRecord* SYMLOAD_AddModule(const ModuleRecord& tmpl, const char* name, std::uint32_t length);
ModuleRecord* SYMLOAD_AddModuleCopy(const ModuleRecord& tmpl, const char* name, std::uint32_t length,
                                    std::uint32_t extra);
ModuleRecord* SYMLOAD_AddGlobalModule();
SourceFileRecord* SYMLOAD_AddSourceFile(const SourceFileRecord& tmpl, const char* path, std::uint32_t length);
SourceFileRecord* SYMLOAD_GetSourceFile(const SourceFileRecord& tmpl, const char* path, const char* translated);
RangeRecord* SYMLOAD_AddRangeRecord(const RangeRecord& tmpl, const char* name, std::uint32_t length);
// A line of the current program: of the short form, or of the extended one
// while line columns are on.
LineRecord* SYMLOAD_AddLine(const LineRecordColumns& tmpl);
// The same without access word and columns.
LineRecord* SYMLOAD_AddLine(const LineRecord& tmpl);
// The lines of the current program while it is being loaded: in the order
// they were added until they are placed in an order of their own (some may
// be left out), the program's list following; the merge takes them for the
// line index.
std::uint32_t SYMLOAD_LoadedLineCount();
LineRecord* SYMLOAD_LoadedLine(std::uint32_t index);  // null past the last
// The same lines for a walk over all of them, valid until a line is added.
inline constexpr std::uint32_t kLoadedLineChunk = 1024;  // records
struct LoadedLineView {
  const std::vector<LineRecord*>* order = nullptr;  // once placed
  char* const* chunks = nullptr;
  std::uint32_t recordSize = 0;
  std::uint32_t count = 0;
  LineRecord* operator[](std::uint32_t i) const {
    if (order) return (*order)[i];
    return reinterpret_cast<LineRecord*>(chunks[i / kLoadedLineChunk] +
                                         static_cast<std::size_t>(i % kLoadedLineChunk) * recordSize);
  }
};
LoadedLineView SYMLOAD_LoadedLineView();
void SYMLOAD_PlaceLoadedLines(std::vector<LineRecord*> order);
std::vector<LineRecord*> SYMLOAD_TakeLoadedLines();
// The line after one of the current program's lines being loaded; null at
// the end or for a line that is not one of them.
LineRecord* SYMLOAD_NextLoadedLine(const LineRecord* line);
StackEntry* SYMLOAD_AddStackEntry(const StackEntry& tmpl);
FrameRow* SYMLOAD_AddFrameRow(std::uint32_t address, AccessWord access, const std::uint8_t* bytes,
                              std::uint32_t length);
// The frame rows of a program in the order they were made; those of the
// current program made since its last merge (which takes them for the
// frame index); and a test of whether a row is one of a program's.
std::vector<FrameRow*> SYMLOAD_FrameRowsOf(const ProgramRecord* program);
std::vector<FrameRow*> SYMLOAD_TakeNewFrameRows();
std::function<bool(const FrameRow*)> SYMLOAD_FrameRowTest(const ProgramRecord* program);
CieRecord* SYMLOAD_NewCieRecord(std::uint32_t codeAlignment, std::uint32_t dataAlignment,
                                const std::uint8_t* bytes, std::uint32_t length);
void SYMLOAD_SetCieRecord(CieRecord* cie, std::uint32_t codeAlignment, std::uint32_t dataAlignment,
                          const std::uint8_t* bytes, std::uint32_t length);
AttributeEntry* SYMLOAD_AddAttribute(const AttributeEntry& tmpl);
MarkerEntry* SYMLOAD_AddMarker(const MarkerEntry& tmpl);
void SYMLOAD_AddLoadedRange(const AddressValue& address, std::uint32_t length);
void SYMLOAD_AddMemoryMapEntry(const AddressValue& address, const AddressValue& virtualAddress,
                               const AddressValue& physicalAddress, std::uint32_t length);
std::uint32_t SYMLOAD_AddLocationCode(const std::uint8_t* bytes, std::uint32_t length);
LocationCode* SYM_LocationCodeAt(std::uint32_t index);

// ---- External declarations -----------------------------------------------------------------
// Declared variables with their types, kept apart from the program in a
// pool of their own until the load resolves them against its globals and
// frees them.
void SYMLOAD_InitExternals();
LocalRecord* SYMLOAD_AddExternal(const LocalRecord& tmpl, const char* name, std::uint32_t length);
void SYMLOAD_FreeExternals();
const SymList<SymbolRecord>& SYMLOAD_Externals();
// Matches the externals by name against the current program's globals:
// a label takes the kind, type and size of the variable declared for it.
void SYMLOAD_ResolveExternals();
// The same for stabs: labels named "...__name" against the externals.
void SYMLOAD_ResolveStabsExternals();

// ---- Return points ---------------------------------------------------------------------------
// The return points of a function are looked for once, by the run control,
// and kept with the function in its program's arena.  A record that is not
// a function, or whose program is gone, answers kReturnsUnknown and keeps
// nothing.
std::uint32_t SYM_ReturnPointState(const SymbolRecord* function);
const ReturnPoint* SYM_ReturnPoints(const SymbolRecord* function);
// Stores the points (count 0: none) and returns the new state.
std::uint32_t SYM_SetReturnPoints(const SymbolRecord* function, const std::uint32_t* addresses, std::uint32_t count);

// ---- Types ---------------------------------------------------------------------------------
TypeRecord* SYMLOAD_AddType(const TypeRecord& tmpl);
TypeRecord* SYMLOAD_AddNamedType(const TypeRecord& tmpl, const char* name, std::uint32_t length);
TypeRecord* SYMLOAD_AddTypeName(const char* name, std::uint32_t length);
void SYMLOAD_SetTypeName(TypeRecord* type, const char* name, std::uint32_t length);

// ---- Hashes --------------------------------------------------------------------------------
void SYMLOAD_InitSymbolHash(std::uint32_t expected);
void SYMLOAD_FreeSymbolHash();
std::uint32_t SYMLOAD_HashOverflowCount();
// A record that found no free slot in a hash.
void SYMLOAD_CountHashOverflow();
void SYMLOAD_ClearHashOverflow();

// ---- The loader type table -----------------------------------------------------------------
void SYMLOAD_InitTypeTable(std::uint32_t capacity);  // 0: 100000 entries
TypeRecord* SYMLOAD_AddTypeEntry(const TypeRecord& tmpl, const char* name, std::uint32_t length);
TypeRecord* SYMLOAD_AddTypeEntryName(const char* name, std::uint32_t length);
void* SYMLOAD_AllocTypeEntry(std::uint32_t size);
std::uint32_t SYMLOAD_TypeTableFill();
// The entries of the loader type table and their count (null without table).
TypeRecord* SYMLOAD_TypeTableEntries(std::uint32_t* count);
void SYMLOAD_ResetScratch();
void SYMLOAD_FreeTypeTable();

// ---- Builder switches ----------------------------------------------------------------------
void SYMLOAD_SetRangeRecording(bool on);
void SYMLOAD_EnableColumns(bool on);
bool SYMLOAD_ColumnsEnabled();
void SYMLOAD_SetSpaceQualified(bool on);
bool SYMLOAD_SpaceQualified();
void SYMLOAD_SetLoadedFileIndex(std::uint32_t index);
std::uint32_t SYMLOAD_LoadedFileIndex();
AccessWord SYMLOAD_DefaultProgramAccess();
