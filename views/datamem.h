// The Data commands that work on ranges of target memory: Data.ComPare,
// Data.Find, Data.COPY and Data.Test, and the "Goto Location" and "Find in
// Memory" dialogs of the data windows.  Every access goes through the
// memory access layer.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"

int DATA_CompareCommand(std::uintptr_t value);
int DATA_FindCommand(std::uintptr_t value);
int DATA_CopyCommand(std::uintptr_t value);
int DATA_TestCommand(std::uintptr_t value);

// The search of Data.Find as the dialog shows it.
struct FindSetup {
  bool hasRange = false;
  AddressValue start;
  AddressValue end;
  std::uint8_t pattern[30] = {};
  int length = 0;     // 0: no pattern
  int itemWidth = 1;  // 1, 2, 3 or 4
  std::uint8_t back = 0;  // 1 backwards
  std::int64_t position = -1;  // the last hit, -1 when no search is under way
};
FindSetup& DATA_FindSetup();

// The pattern as "Find in Memory" shows it: a width prefix ("%Word ",
// "%TByte ", "%Long ", none for bytes) and each item as "0x" and its value.
std::string DATA_FindPatternText();
// The range text of the dialog ("" when none is set).
std::string DATA_FindRangeText();

// The dialogs (window identifier "FIOF"; opening one closes the other).  A
// given range becomes the search range; start may be null for none.
void DATA_OpenGotoDialog(const AddressValue* start, const AddressValue& end);
void DATA_OpenFindDialog(const AddressValue* start, const AddressValue& end);
// The dialogs' hold on the search: a new range, and the place the next
// search goes on from.
void DATA_SetFindRange(const AddressValue& start, const AddressValue& end);
void DATA_SetFindPosition(const AddressValue& at);
// The text typed into the "Address" field of "Goto Location".
const std::string& DATA_GotoText();
// The commands the "Find in Memory" elements run (exposed for the dialog's
// callers): the "Data" and "Range" fields, the direction buttons, "Find
// Next" and "Find First".
std::string DATA_FindDataCommand(const std::string& text);
std::string DATA_FindRangeCommand(const std::string& text);
std::string DATA_FindDirectionCommand(bool up);
std::string DATA_FindNextCommand();
std::string DATA_FindFirstCommand();
// "Clear": forgets direction, pattern and range.
void DATA_ClearFind();
