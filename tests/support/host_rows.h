// The host device's command table for test programs below the host tools.
// The tools own the host's table (COM_RegisterHost); without them a command
// line finds no device prefix and every command is invalid.  This table
// holds the host's rows that the command language itself has, in the tools'
// order: the device prefixes, the script events, AREA and the file commands.
#pragma once

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/filecmd.h"
#include "core/zev.h"

// Registers the table as the host device's (a registration of the host
// tools replaces it).
inline void KvnTest_RegisterHostRows() {
  static CommandEntry rows[] = {
      {kCmdNested, nullptr, nullptr, " devices ", CBF_TableValue(DEV_PrefixRows), nullptr, nullptr},
      {kCmdNested, nullptr, nullptr, "zevorant ", CBF_TableValue(ZEV_CommandTable), nullptr, nullptr},
      {kCmdGroup, "AREA", nullptr, "  AREA   ", CBF_TableValue(AREA_CommandTable), &CBF_SubCommand, ":area"},
      {kCmdNested, nullptr, nullptr, "  files  ", CBF_TableValue(COM_FileCommands), nullptr, nullptr},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  SystemDeviceOwner host;
  host.rootTable = rows;
  DEV_RegisterOwner(DEV_Host(), host);
}
