#include "emu/emusym.h"

// Minimal for now: the symbol database is not there yet, so no name is found.
int SYM_CopySymbolName(char*, const AddressValue&, std::uint32_t, int, int) { return 0; }

// Minimal for now: no Java methods are loaded and the J: space is recognised
// by the decoder itself.
int JAVA_IsBytecodeAddress(const AddressValue&) { return 0; }
