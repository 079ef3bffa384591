// Writes the command tables of the program as the help database builder
// reads them: one line per command, group and window prefix that the root
// tables of the system devices reach, in table order.
//
//   kvn_helptables <output file>
//
// The owners of the tables register them as the program's entry does; no
// device is started.  Fields, separated by tabs: the level (0 for the rows
// of a root table), the dotted name as the softkeys spell it ("Data.dump"),
// the kind ("command", "group", "prefix"), the help key ("-" for none), the
// device's prompt, the short and the long spelling of the row's keyword
// ("-" for none).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "drivers/drv.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"
#include "symbols/load.h"
#include "tools/hostreg.h"
#include "views/loadrows.h"

namespace {

std::string Field(const char* text) {
  if (!text || !*text) return "-";
  std::string out;
  for (const char* p = text; *p; ++p) out += (*p == '\t' || *p == '\n') ? ' ' : *p;
  return out;
}

std::string TreeName(const char* label) {
  std::string out;
  for (const char* p = label; *p; ++p)
    if (*p != ' ') out += *p;
  return out;
}

void Walk(const CommandEntry* table, int level, const std::string& path, const std::string& prompt, std::ostream& out,
          int depth) {
  // Nested tables of a table are its own rows; a table that reaches itself
  // again is not followed.
  if (depth > 16) return;
  for (const CommandEntry* e = table; e && e->flags != 0; ++e) {
    if (!e->label || !*e->label) continue;
    const std::uint32_t kind = CBF_Kind(*e);
    if (kind == kCmdNested) {
      Walk(CBF_ValueTable(e->value), level, path, prompt, out, depth + 1);
      continue;
    }
    const char* kindName = kind == kCmdGroup                                 ? "group"
                           : kind == kCmdWindowPrefix                        ? "prefix"
                           : kind == kCmdCommand || kind == kCmdSubCommand ? "command"
                                                                             : nullptr;
    if (!kindName || (e->flags & kCmdHidden)) continue;
    const std::string name = path + TreeName(e->label);
    out << level << '\t' << name << '\t' << kindName << '\t' << Field(e->helpKey) << '\t' << prompt << '\t'
        << Field(e->shortName) << '\t' << Field(e->longName) << '\n';
    if (kind == kCmdGroup) Walk(CBF_ValueTable(e->value), level + 1, name + ".", prompt, out, depth + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kvn_helptables <output file>\n";
    return 1;
  }
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  LOAD_RegisterCommands();
  const std::string output = argv[1];
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < DEV_Count(); ++i) {
      const SystemDevice* d = DEV_At(i);
      if (!d || !d->rootTable) continue;
      Walk(d->rootTable, 0, "", Field(d->prompt), out, 0);
    }
    out.close();
    if (!out) {
      std::cerr << "kvn_helptables: cannot write " << temp << "\n";
      return 1;
    }
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    std::cerr << "kvn_helptables: cannot rename " << temp << "\n";
    return 1;
  }
  return 0;
}
