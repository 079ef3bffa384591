// The main softkey row of the program on X: the holder of its keys (the
// window with fifty softkeys among its children), the keys shown left to
// right and their faces.  The program starts with "SYStem.Up".
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

class SoftkeyRowTest : public ProgramDisplayTest {
 protected:
  void SetUp() override {
    ProgramDisplayTest::SetUp();
    holder_ = HolderOf(main_);
  }
  std::vector<std::string> ProgramArguments() override {
    std::ofstream(dir_ + "/start.cmm") << "SYStem.Up\n";
    return {"-c", std::string(KVN_SOURCE_DIR "/sys/config.kvn,") + dir_ + "/start.cmm"};
  }
  // The holder of the main row: the window with fifty softkeys among its children.
  unsigned long HolderOf(unsigned long w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display(), w, &root, &parent, &children, &n)) return 0;
    unsigned long found = n >= 50 ? w : 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = HolderOf(children[i]);
    if (children) XFree(children);
    return found;
  }
  // The shown keys left to right: the narrow viewable children on the
  // holder's lowest line.
  std::vector<unsigned long> ShownKeys() {
    std::vector<std::pair<int, unsigned long>> keys;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    XSync(display(), False);
    if (!holder_ || !XQueryTree(display(), holder_, &root, &parent, &children, &n)) return {};
    XWindowAttributes whole{};
    XGetWindowAttributes(display(), holder_, &whole);
    int lowest = -1;
    std::vector<std::pair<XWindowAttributes, Window>> shown;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display(), children[i], &a) || a.map_state != IsViewable) continue;
      if (a.width < whole.width / 2) {
        shown.push_back({a, children[i]});
        lowest = std::max(lowest, a.y);
      }
    }
    if (children) XFree(children);
    for (const auto& [a, child] : shown)
      if (a.y == lowest) keys.push_back({a.x, child});
    std::sort(keys.begin(), keys.end());
    std::vector<unsigned long> out;
    for (const auto& k : keys) out.push_back(k.second);
    return out;
  }
  Image Face(unsigned long key) {
    const Geometry g = WindowGeometry(key);
    return Capture(key, 4, 4, g.width - 8, g.height - 8);
  }

  unsigned long holder_ = 0;
};
