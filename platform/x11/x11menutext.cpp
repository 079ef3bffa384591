// The texts of menu items (icon, key text, accelerator and mnemonic), the
// accelerator translation text of the main menu and the popup-menu cache.
#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/x11/x11int.h"

namespace {

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// The translation of an accelerator key text such as "CTRL+SHIFT+F5":
// "Ctrl Shift <Key>F5".  The key name goes into a translation table line,
// so control characters are dropped and only a key the X library knows
// gives a translation.
std::string Translation(std::string_view keyText) {
  std::string upper;
  for (char c : keyText)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string_view rest = upper;
  std::string modifiers;
  for (;;) {
    if (StartsWith(rest, "CTRL+")) {
      modifiers += "Ctrl ";
      rest.remove_prefix(5);
    } else if (StartsWith(rest, "SHIFT+")) {
      modifiers += "Shift ";
      rest.remove_prefix(6);
    } else if (StartsWith(rest, "ALT+")) {
      modifiers += "Meta ";
      rest.remove_prefix(4);
    } else {
      break;
    }
  }
  const std::string key(rest);
  if (key.empty() || key.find_first_of(" \t:,") != std::string::npos || XStringToKeysym(key.c_str()) == NoSymbol) return {};
  return modifiers + "<Key>" + key;
}

}  // namespace

X11MenuText X11_ProcessMenuText(std::string_view text, bool mainMenu, int kind) {
  X11MenuText r;
  std::string label(text);
  // 1. "[icon]rest": the icon name and a blank in front of the rest; "[["
  // stands for a literal "[".
  if (StartsWith(label, "[") && !StartsWith(label, "[[")) {
    const std::size_t close = label.find(']');
    if (close != std::string::npos) {
      r.icon = label.substr(1, close - 1);
      label = " " + label.substr(close + 1);
    }
  }
  // 2. A display-only key text after ";".
  if (const std::size_t semi = label.find(';'); semi != std::string::npos) {
    r.acceleratorText = label.substr(semi + 1);
    label.resize(semi);
  }
  // 3. An accelerator after "," in the main menu's push and toggle items.
  if (mainMenu && (kind == 2 || kind == 3)) {
    if (const std::size_t comma = label.find(','); comma != std::string::npos) {
      std::string_view key = std::string_view(label).substr(comma + 1);
      while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
      r.acceleratorText = std::string(key);
      r.translation = Translation(key);
      label.resize(comma);
    }
  }
  // 4. "&" marks the mnemonic; "&&" is a plain "&".
  if (const std::size_t amp = label.find('&'); amp != std::string::npos) {
    if (amp + 1 < label.size() && label[amp + 1] != '&') r.mnemonic = label[amp + 1];
    label.erase(amp, 1);
  }
  r.label = label;
  return r;
}

void X11AcceleratorText::Reset() { text_ = "#override\n"; }

bool X11AcceleratorText::Add(const std::string& translation, int identifier) {
  if (translation.empty()) return false;
  const std::string line = translation + ":\tMenuAccel(" + std::to_string(identifier + 256) + ")\n";
  if (text_.size() + line.size() >= kX11AcceleratorTextMax) return false;
  text_ += line;
  return true;
}

X11PopupCache::Slot* X11PopupCache::Find(const void* anchor, std::span<const std::uint8_t> items) {
  for (Slot& s : slots_) {
    if (s.menu && s.anchor == anchor && std::equal(s.items.begin(), s.items.end(), items.begin(), items.end())) {
      s.stamp = ++counter_;
      return &s;
    }
  }
  return nullptr;
}

void* X11PopupCache::Store(void* menu, const void* anchor, std::span<const std::uint8_t> items) {
  Slot* victim = &slots_[0];
  for (Slot& s : slots_)
    if (s.stamp < victim->stamp) victim = &s;
  void* old = victim->menu;
  victim->menu = menu;
  victim->anchor = anchor;
  victim->items.assign(items.begin(), items.end());
  victim->stamp = ++counter_;
  return old;
}

std::vector<void*> X11PopupCache::Forget(const void* anchor) {
  std::vector<void*> menus;
  for (Slot& s : slots_) {
    if (s.menu && s.anchor == anchor) {
      menus.push_back(s.menu);
      s = Slot{};
    }
  }
  return menus;
}
