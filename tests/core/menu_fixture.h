// The menu texts and helpers shared by the menu tests of the core, the
// drivers and the views.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "tests/core/ui_fixture.h"
#include "window/menu.h"
#include "window/scrproto.h"
#include "window/win.h"

namespace menutest {

class MenuTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    UseRecorder();  // identifiers are given when menus are sent
  }
  static MenuEntry* Block(std::uint32_t kind, const char* name) {
    for (MenuEntry* e = MENU_TopList(); e; e = e->next)
      if (e->kind == kind && e->text && std::string(e->text) == name) return e;
    return nullptr;
  }
  static MenuEntry* Child(MenuEntry* list, const char* text) {
    for (MenuEntry* e = list; e; e = e->next)
      if (e->text && MENU_TextMatches(e->text, text)) return e;
    return nullptr;
  }
  // The texts of a list, edit markers shown as "|".
  static std::vector<std::string> Texts(MenuEntry* list) {
    std::vector<std::string> out;
    for (MenuEntry* e = list; e; e = e->next) out.emplace_back(MENU_IsMarker(*e) ? "|" : (e->text ? e->text : ""));
    return out;
  }
  static int Count(MenuEntry* list) {
    int n = 0;
    for (MenuEntry* e = list; e; e = e->next) {
      ++n;
      if (MENU_IsSubmenu(*e) || e->kind == kMenuBar || e->kind == kMenuToolbar) n += Count(e->child);
    }
    return n;
  }
  void InstallShippedMenu() {
    std::filesystem::copy_file(KVN_SOURCE_DIR "/sys/kvn.men", systemDir_ + "/kvn.men",
                               std::filesystem::copy_options::overwrite_existing);
  }
  static void Pick(const MenuEntry& e) { Dispatch({static_cast<std::uint16_t>(0x4200 + e.identifier)}); }
};

constexpr const char* kBase =
    "MENU\n"
    "(\n"
    "  POPUP \"&File\"\n"
    "  (\n"
    "    MENUITEM \"Open\" \"Data.dump 1\"\n"
    "    MENUITEM \"Close\" \"Data.dump 2\"\n"
    "    ADDHERE\n"
    "    MENUITEM \"Exit\" \"Data.dump 3\"\n"
    "  )\n"
    ")\n";

}  // namespace menutest
