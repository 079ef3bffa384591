// The window records and the display state of the Windows layer.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/display/winoptions.h"

inline constexpr int kWin32WindowRecords = 128;
inline constexpr int kWin32WindowWordBase = 256;  // window word 0 = number + 256

struct Win32DialogImageEntry {
  HBITMAP bitmaps[3] = {};
  HICON icon = nullptr;
  HIMAGELIST imageList = nullptr;
  std::uint32_t value = 0;
  std::string label;
};

struct Win32WindowRecord {
  std::uint32_t flags = 0;
  std::uint32_t dropTargetEnabled = 0;
  std::uint32_t storedByteA = 0;
  std::uint32_t layoutReady = 0;
  std::uint32_t scrollBarFlags = 0;
  std::uint32_t titleFlags = 0;
  std::uint32_t captionActive = 0;
  HWND frame = nullptr;
  std::int32_t leftPaneWidth = 0, topPaneHeight = 0;
  std::int32_t columns = 0, lines = 0;
  std::int32_t paneScrollX = 0, paneScrollY = 0;
  std::uint32_t leftPaneEnabled = 0, topPaneEnabled = 0;
  HWND contentArea = nullptr;
  HWND inlineEdit = nullptr;
  HWND hScrollBar = nullptr, vScrollBar = nullptr;
  HWND paneControls[11] = {};
  std::uint32_t arrowState = 0;
  HICON icon = nullptr;
  HBITMAP iconBitmaps[2] = {};
  char iconText[300] = {};
  std::uint32_t showState = 0;
  std::uint32_t minimised = 0;
  std::int32_t cellWidth = 0, cellHeight = 0, fontAscent = 0;
  std::int32_t elementAreaHeight = 0;
  HWND elementArea = nullptr;
  std::uintptr_t dropTargetObject[3] = {};
  HWND pendingEdit = nullptr;
  std::uint32_t pendingElement = 0;
  HWND defaultButton = nullptr, defaultEdit = nullptr;
  std::uint32_t defaultIsCombo = 0, focusDefaultEdit = 0;
  HWND buttonBar = nullptr;
  std::uint32_t localButtonCount = 0, buttonBarHeight = 0;
  HWND localButtonWindows[50] = {};
  HBITMAP buttonBitmaps[3][50] = {};
  HICON buttonIcons[50] = {};
  HIMAGELIST buttonImageLists[50] = {};
  std::int32_t buttonBarLayout[7] = {};
  HWND editorBar = nullptr;
  std::uint32_t editorBarPresent = 0, editorBarMode = 0, editorFields = 0;
  HWND editorScale = nullptr;
  HWND editorButtons[50] = {};
  std::uint32_t editorButtonFlags[50] = {};
  HWND columnMarkers[50] = {};
  HBRUSH paletteBrushes[256] = {};
  std::int32_t scaleValue = -1;
  char scaleText[64] = {};
  std::uint32_t dialogImageCount = 0;
  std::array<Win32DialogImageEntry, 1000> dialogImages{};
};

// Front-end state word: who waits for input.
enum class Win32FrontEnd : std::uint32_t { Running = 0, Waiting = 1, Busy = 2 };

struct Win32DisplayState {
  HINSTANCE instance = nullptr;
  HWND frame = nullptr;
  HWND owner = nullptr;  // of message boxes: the frame, or the window of request 58
  HWND mdiClient = nullptr;
  // The record table and the layer's scratch buffer, allocated once.
  std::unique_ptr<std::array<Win32WindowRecord, kWin32WindowRecords>> records;
  int recordCount = kWin32WindowRecords;
  std::vector<std::uint8_t> scratch;
  int creatingNumber = -1;
  int creatingMdi = 0;
  // Text-window frames: the cascade of automatic places, the last active
  // top-level text window, the window whose focus is being restored and the
  // request to give the focus back to the command line at the next wait.
  int cascade = 0;
  HWND lastActive = nullptr;
  HWND focusRestore = nullptr;
  bool focusCommandLine = false;
  // Start-up facts.
  std::uint32_t majorVersion = 0;
  bool isWin9x = false, isNtFamily = false, isWin95Family = false;
  OSVERSIONINFOA version{};
  bool isWin98OrLater = false, isWin2000OrLater = false, isXpOrLater = false, isVistaOrLater = false;
  bool mdiMode = true, richEditAvailable = true, layoutPending = true, toolbarIcons16 = true;
  bool displayOff = false, invisible = false;
  std::string caption = "KORVANE";
  int columns = 0, lines = 0;       // VCOLUMNS=, VLINES= (0: not given)
  int startState = 0;               // 1 minimised, 2 maximised (VFULL)
  int cellWidth = 8, cellHeight = 16;
  // Front-end state and the host driver's wait-for-input flag.
  Win32FrontEnd frontEnd = Win32FrontEnd::Running;
  bool waitForInput = false;
  // Mode state of request 8.
  bool busy = false, pickMode = false, caretHidden = false;
  // Request 60: the frame was flashed since its last activation.
  bool frameFlashed = false;
  bool toolbarShown = true, statusbarShown = true;
  // The frame update for the next event wait (RDW_ flags; 0: none).
  UINT frameUpdate = 0;
  int editorTabWidth = 8;
  UINT findReplaceMessage = 0;
  // The settings of the "SCREEN=" section.
  Win32DisplaySettings settings;
  // The frame's timers, the command area and the keyboard cues.
  int commandAreaHeight = 65;
  UINT idleInterval = 100;
  int socketNotices[2] = {};
  std::uint32_t hostValue = 0;  // what operation 38 of the host driver stored last
  bool keyCapture = false;
  int keyboardCues = 0;
  HWND commandArea = nullptr;
  HWND prompt = nullptr, commandLine = nullptr, messageLine = nullptr;
  WNDPROC commandLinePrevious = nullptr;
  std::vector<std::uint8_t> messageRows;  // the last message-line data, for repaints
  WNDPROC mdiPrevious = nullptr;
};

Win32DisplayState& WIN32_Display();
// The record of a window number (null outside 0..127 or before the table).
Win32WindowRecord* WIN32_Record(int number);
// The record of a Win32 frame by its window word 0 (null: none).
Win32WindowRecord* WIN32_RecordOfFrame(HWND frame);
// Allocates and clears the record table (first call only).
void WIN32_CreateRecordTable();
// Clears a record, as a window's creation does.
void WIN32_ClearRecord(int number);
