// The sYmbol.AddInfo commands, the ASAP2 reader behind sYmbol.AddInfo.LOADASAP2
// and the script function Y.EXIT.
#pragma once

#include <string>
#include <vector>

struct AddInfoEntry;
struct CommandEntry;

// The format column of the AddInfo list ("ZSTRING", "Scaled *0.5 +10 \"mV\"" ...).
std::string SYM_AddInfoFormatText(const AddInfoEntry& entry);
// The rows of the AddInfo list: the name records in index order, then the
// address records.
std::vector<std::string> SYM_AddInfoListRows();
// sYmbol.AddInfo.LOADASAP2: the scaling records of an ASAP2 description
// (symbols/ldasap2.cpp).
void SYM_LoadAsap2(const char* path);
// Y.EXIT(function): the address of the function's one return point.
void SYM_ExitAddressFunction(void* result, const void* const* args);

extern CommandEntry SYM_AddInfoCommandRows[];
