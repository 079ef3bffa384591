// A walk over the sections and symbols of an ELF file that loads nothing:
// the GDB back end reads the symbols of the target's dynamic linker and
// thread library with it.
#pragma once

#include <cstdint>
#include <functional>

#include "symbols/symrec.h"

struct BufferedFile;

// Called with (record, name, pointer to the section size) for every section
// and (record, name, null) for the object, function and untyped symbols;
// the record holds the address or value (and for symbols the access word).
// Answering 0 stops the walk.
using ElfWalkFunction = std::function<int(const SymbolRecord& record, const char* name, const std::uint32_t* size)>;

// Walks an opened file: the entry point when the symbol table was walked to
// its end or the function stopped at a symbol; 1 when it stopped at a
// section; 0 when the file has no section headers.  A damaged file ends the
// running command with "!!Wrong ELF file".
std::uint32_t SYMLOAD_ElfForEachSymbol(BufferedFile* file, const ElfWalkFunction& function);

// Finds and opens a file along the source search path (null: not found).
BufferedFile* SPATH_FindFileDefault(const char* name);
