// The create-window request of kvnview-win read as plain bytes, and where a
// new window frame goes: the cascade of text windows and the centring of
// dialogs inside the placement area.  Plain C++: no Win32 calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct Win32CreateRequest {
  std::uint8_t number = 0;
  std::uint8_t show = 0;        // bit 0 hidden, bit 1 minimised, bit 2 maximised
  std::uint8_t icon = 0;        // 0 none, 255 the icon text, else a built-in icon
  std::string iconText;
  std::uint16_t flags = 0;
  std::uint8_t dropTarget = 0;
  std::uint8_t storedByte = 0;
  std::uint8_t scrollBars = 0;  // bit 0 horizontal, bit 1 vertical
  std::uint8_t positionGiven = 0;  // bit 0 x, bit 1 y
  std::uint8_t cellWidth = 0, cellHeight = 0;
  std::uint8_t contentWidth = 0, contentHeight = 0, storedPair[2] = {};
  std::int16_t x = 0, y = 0;
  std::uint8_t visibleColumns = 0, visibleLines = 0, columnOffset = 0, lineOffset = 0;
  std::uint8_t elementLines = 0;
  std::string title;            // tabs already turned into blanks
  std::uint8_t localButtons = 0;

  bool Dialog() const { return ((flags >> 3) & 0x0F) == 0; }
  bool Editor() const { return (flags & 0x10) != 0; }
  bool Centred() const { return (flags & 0x80) != 0; }
  bool NeverMdi() const { return (flags & 0x1000) != 0; }
  bool EditorButtonBar() const { return (flags & 0x200) != 0; }
  bool ElementArea() const { return !Dialog() && (flags & 0x04) != 0; }
};

// Reads the arguments of the create request that follow its code at `at`;
// nothing when a field runs past the end.
std::optional<Win32CreateRequest> WIN32_ReadCreateRequest(std::span<const std::uint8_t> stream, std::size_t at);

struct Win32PlaceInput {
  int areaWidth = 0, areaHeight = 0;  // the placement area
  int width = 0, height = 0;          // the outer size of the frame
  bool centre = false;                // a dialog, or a text window that asks for it
  bool mdiChild = true;
  int mainLeft = 0, mainTop = 0, mainBottom = 0;  // the main window, for top-level windows
  bool xGiven = false, yGiven = false;
  int x = 0, y = 0;
};

struct Win32Place {
  int x = 0, y = 0, width = 0, height = 0;
};

// The place of a new frame; `cascade` is the running cascade offset, moved
// on by 10 for each axis placed by the cascade.
Win32Place WIN32_PlaceWindow(const Win32PlaceInput& in, int& cascade);

// The number of whole cells that a client extent snaps to (half a cell
// counts upwards).
int WIN32_SnapCells(int extent, int cell);
