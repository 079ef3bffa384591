// Every place where the code of a function begins: the start of its own
// (out-of-line) copy and the entry of every copy of it that the compiler
// inlined into other functions.  A breakpoint on a function stops at all of
// them.
#pragma once

#include <string>
#include <vector>

#include "core/host/address.h"

struct SymbolRecord;

struct FunctionCodeLocation {
  AddressValue address;
  // The function an inlined copy lies in; null for the function's own code.
  const SymbolRecord* inlinedInto = nullptr;
};

struct FunctionCode {
  // The name names a function, with or without code.
  bool function = false;
  std::string name;  // as the function's records name it
  std::vector<FunctionCodeLocation> locations;  // by address, each address once
};

// The code of the function that a symbol path names.  A path that resolves
// to a function gives its own code and the inlined copies of the function
// of that name in the same program; a plain name that no symbol has gives
// the inlined copies of that name in every program.  function is false for
// anything else (variables, labels, addresses, unknown names).  The entry
// of an inlined copy is the start of its first range that holds code, in
// the order the debugging information lists its ranges.
FunctionCode SYM_FunctionCode(const std::string& path);

// The function into which a copy of the named function is inlined that
// begins at the address (the outermost such copy); null when none does.
const SymbolRecord* SYM_InlinedCopyAt(const AddressValue& address, const std::string& name);
