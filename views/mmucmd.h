// The MMU command group: translation on and off, the translation table
// edited by hand, page-table scans, and the windows of the table, the
// space-id list, the page tables and the TLB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;
extern CommandEntry MMU_CommandTable[];

// The group handler: locks the rows by the MMU configuration, then parses
// the sub-command.
int MMU_CmdGroup(std::uintptr_t table);
// The state line "mmu translation: ...".
std::string MMU_StateText();
void MMU_ShowState();
// The script function MMU(): always an error quoting its argument.
void MMU_FnMmu(void* result, const void* const* args);

// The lines of the windows (header first), as drawn.
std::vector<std::string> MMU_TableListLines(bool physical);
std::vector<std::string> MMU_SpaceIdLines();
std::vector<std::string> MMU_TlbLines(int kind);
// The page-table dump (one row per page) or list (runs of pages) over the
// kernel table of MMU.FORMAT.
std::vector<std::string> MMU_PageTableLines(std::uint32_t start, std::uint32_t end, bool list);

// Registers the group, the walker and the translation hooks (start-up).
void MMU_InstallCommands();
