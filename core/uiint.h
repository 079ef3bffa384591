// State of the UI dispatch shared by its source files (uidispatch.cpp,
// uipointer.cpp).  Not for other modules.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/ui.h"

struct WindowRecord;

inline constexpr std::uint8_t kUiMaximised = 0x1;
inline constexpr std::uint8_t kUiNotDrawn = 0x2;

struct UiState {
  // The pointer window and the window of the last pointer event, kept with
  // their numbers (a pointer is used only while the list still holds it).
  WindowRecord* pointerWindow = nullptr;
  int pointerNumber = -1;
  // Pointer-press state.
  int pressX = 0;
  int pressY = 0;
  int pressColumn = 0;
  bool buttonHeld = false;
  std::uint32_t dragStart = 0;  // press time + 300 ms; 0: no drag can start
  bool dragPending = false;
  // The text the window named when it offered a drag (code 107), "" none:
  // the drag then carries the pointed text.
  std::string dragText;
  // Click areas.
  int clickColumn = 0;
  int clickLine = 0;
  std::string helpKey;
  int previousSubCode = -1;
  int visibleSoftkeys = 12;
  WinMainGeometry mainGeometry;
  std::array<WinPopupHandler, 32> popupHandlers{};
};

UiState& UiStateRef();
// The window of a number, or null.
WindowRecord* UiWindow(int number);
// Calls the window's event handler; false in *gone when the window closed
// itself or stopped being current meanwhile.
int UiCall(WindowRecord& window, int code, bool* gone);
// The pointer event 0x620B.
void UiPointerEvent(WindowRecord& window, int state, int x, int y);
