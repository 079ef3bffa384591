// Internal interface of the item tables (trace/items only): the rows of the
// top level of the master and keyword tables, the variant cuts and the
// run-time channel tables.
#pragma once

#include <string>

#include "trace/items/listitem.h"

// Rows of the top level of the master table and of the keyword table.
enum ItemTopRow : int {
  kTopAccept = 0,
  kTopLabel = 1,
  kTopFormats = 2,
  kTopOptions = 3,
  kTopDefault = 4,
  kTopAll = 5,
  kTopCpu = 6,
  kTopLines = 7,
  kTopList = 8,
  kTopTrigger = 9,
  kTopPort = 10,
  kTopExt = 11,
  kTopSoc = 12,
  kTopIntegrator = 13,
  kTopJaxtel = 14,
  kTopPattern = 15,
  kTopNode = 16,
  kTopWord = 17,
  kTopGroup = 18,
  kTopTime = 19,
  kTopClocks = 20,
  kTopLevel = 21,
  kTopFlags = 22,
  kTopMark = 23,
  kTopEnergy = 24,
  kTopPower = 25,
  kTopAt = 26,
  kTopSample = 31,
  kTopSpare = 35,
  kTopRange = 38,
  kTopRecord = 39,
  kTopScale = 40,
  kTopRowCount = 41
};

ListItem* ANA_MasterTopRow(int row);
// Applies the variant cuts and hangs the run-time channel tables into the
// master table (the first steps of ANA_SetupListColumns).
void ANA_PrepareMasterTables();
// The user word and group tables (256 rows and the ending row).
ListItem* ANA_UserItemTable(bool groups);
// The label of a row without its blanks and column name.
std::string ANA_ItemLabel(const ListItem& item);
// The keyword-table row of a top-level master row.
CommandEntry* ANA_KeywordTopRow(int row);

// The handlers of the keyword rows (the parser's): an item, a group (value:
// null-ended list), a default set (value: 18 lists), a sub-table (value: the
// keyword sub-table).
int ANA_ItemKeywordHandler(std::uintptr_t value);
int ANA_GroupKeywordHandler(std::uintptr_t value);
int ANA_DefaultSetKeywordHandler(std::uintptr_t value);
int ANA_SubTableKeywordHandler(std::uintptr_t value);
// The lists of all channels of the modules (0 Integrator, 1 Probe, 2 pattern
// generator, 3 Jaxtel).
const ListItem* const* ANA_ModuleChannelList(int module);
