// Internal state of the screen-driver client, shared by its source files
// (scrclient.cpp, scrredraw.cpp, scrrequest.cpp).  Not for other modules.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "window/scr.h"
#include "window/win.h"

inline constexpr int kScrProgressNone = -1;
inline constexpr int kScrProgressBar = -2;
inline constexpr int kScrNoSelection = -1;
inline constexpr int kScrSelectionNoWindow = -257;

struct ScrTooltip {
  int window = -1;
  int flags = 0;
  int lastColumn = 0, lastLine = 0, firstColumn = 0, firstLine = 0;
  std::string text;
  int state = 0;      // 0 nothing to send, 1 send it, 2 remove the old one first
  int oldWindow = -1; // the window whose tooltip state 2 removes
};

struct ScreenClientState {
  std::uint16_t modeWord = 0;
  int lastMode = -1;
  int idleMode = 0;
  bool busy = false;
  bool sync = false;
  int pending = 0;

  // Progress of the status bar.
  int progress = kScrProgressNone;
  int progressShown = kScrProgressNone;
  std::string progressText;
  int barStart = 0;
  int barStep = 5;

  // Caches of what the display shows.
  bool statusValid = false;
  std::string statusText;
  bool softkeysValid = false;
  std::vector<ScrSoftkeyField> softkeys;  // texts, attributes and widths shown
  bool messageValid = false;
  std::vector<std::uint32_t> messageCells;
  bool buttonsValid = false;
  bool buttonsRefresh = true;
  std::vector<WinButton> buttons;
  bool historyValid = false;
  std::vector<std::string> history;

  ScrSoftkeyPainter softkeyPainter = nullptr;
  ScrButtonSource buttonSource = nullptr;
  std::uint32_t softkeyHold = 0;
  bool softkeyHoldSet = false;

  // A selection text waiting for the display.
  int selectionWindow = kScrNoSelection;
  std::string selectionText;
  ScrTooltip tooltip;

  ScrDialogCompletion dialogCompletion = nullptr;
  // The text of the last dialog answer (a chosen file or directory name).
  std::string dialogText;

  // Settings taken at start.
  int beepSetting = 1;
  int displaySetting = 0;
  int setting3 = 2;
  int setting4 = 3;
  std::uint16_t mouseValue = 0;
  ScrGlyphSet glyphs{'[', ']', ']', '>', '>', ' ', 0x27};
  std::uint32_t updatePeriod = 100;
  std::uint32_t lastUpdate = 0;
  std::uint32_t remoteContext = 0;
};

ScreenClientState& SCR_ClientState();

// The glyph set of a driver level.
ScrGlyphSet SCR_GlyphsForLevel(int level);
// Sets the busy mark for the life of the object and restores it after.
class ScrBusyScope {
 public:
  ScrBusyScope() : saved_(SCR_IsBusy()) { SCR_SetBusy(1); }
  ~ScrBusyScope() { SCR_SetBusy(saved_ ? 1 : 0); }
  ScrBusyScope(const ScrBusyScope&) = delete;
  ScrBusyScope& operator=(const ScrBusyScope&) = delete;

 private:
  bool saved_;
};
// Starts a new request when fewer than n bytes are left in the current one.
void SCR_EnsureSpace(std::size_t n);
