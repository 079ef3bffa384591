// State of the menu system shared by its source files (menuload.cpp,
// menusend.cpp, menucmd.cpp).  Not for other modules.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "window/menu.h"

struct MenuBlockMemory {
  void operator()(void* block) const;
};

// One loaded menu file: one allocation holding a header entry, the entries
// in file order, a terminating entry and the strings.
struct MenuBlock {
  std::unique_ptr<void, MenuBlockMemory> memory;
  MenuEntry* entries = nullptr;  // header, entries, terminator
  int count = 0;                 // entries between header and terminator
  MenuEntry* top = nullptr;      // the file's first top-level entry
  bool Holds(const MenuEntry* e) const { return e >= entries && e < entries + count + 2; }
  const char* Name() const { return entries ? entries[0].text : ""; }
};

struct MenuState {
  std::array<std::unique_ptr<MenuBlock>, kMenuSlots> slots;
  MenuEntry* top = nullptr;  // the base file's top-level list, with merged entries
  SystemDevice* device = nullptr;
  bool autoDevice = false;
  std::string added;  // the text kept by MENU.AddMenu and MENU.AddTool
  int nextId = 256;
  // The context menu shown last and the window that owns it.
  std::vector<MenuEntry> context;
  WindowRecord* contextOwner = nullptr;
  int contextOwnerNumber = -1;
  bool toolbarSwitch = true;
  bool statusBarSwitch = true;
  std::vector<std::pair<const CommandEntry*, std::string>> tableBlocks;
  int lastLine = 0;
};

MenuState& MenuStateRef();
// Forgets the last context menu (its entries may point into a menu file).
void MenuForgetContext();
// The owner of the last context menu while it still exists.
WindowRecord* MenuContextOwner();
// The first top-level block of the base list with that kind and name.
MenuEntry* MenuFindBlock(std::uint32_t kind, const char* name);
