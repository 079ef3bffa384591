// Reading the create-window request and placing new frames.
#include "platform/win32/display/winplace.h"

#include "platform/win32/display/winreader.h"

namespace {

using Stream = std::span<const std::uint8_t>;

}  // namespace

std::optional<Win32CreateRequest> WIN32_ReadCreateRequest(Stream s, std::size_t at) {
  Win32CreateRequest r;
  Win32RequestReader in(s, at);
  if (!in.Byte(r.number) || !in.Byte(r.show) || !in.Byte(r.icon)) return std::nullopt;
  if (r.icon == 255 && !in.Text(r.iconText)) return std::nullopt;
  if (!in.Word(r.flags) || !in.Byte(r.dropTarget) || !in.Byte(r.storedByte) || !in.Byte(r.scrollBars) ||
      !in.Byte(r.positionGiven) || !in.Byte(r.cellWidth) || !in.Byte(r.cellHeight) || !in.Byte(r.contentWidth) ||
      !in.Byte(r.contentHeight) || !in.Byte(r.storedPair[0]) || !in.Byte(r.storedPair[1]) || !in.Signed(r.x) ||
      !in.Signed(r.y) || !in.Byte(r.visibleColumns) || !in.Byte(r.visibleLines) || !in.Byte(r.columnOffset) ||
      !in.Byte(r.lineOffset))
    return std::nullopt;
  if (r.ElementArea() && !in.Byte(r.elementLines)) return std::nullopt;
  if (!in.Text(r.title) || !in.Byte(r.localButtons)) return std::nullopt;
  for (char& c : r.title)
    if (c == '\t') c = ' ';
  return r;
}

Win32Place WIN32_PlaceWindow(const Win32PlaceInput& in, int& cascade) {
  Win32Place p{in.x, in.y, in.width, in.height};
  const auto centre = [](int area, int size, int& at, int& extent) {
    at = (area - size) / 2;
    if (at < 0) {
      at = 0;
      extent = area;
    }
  };
  if (!in.xGiven) {
    if (in.centre) {
      centre(in.areaWidth, in.width, p.x, p.width);
    } else {
      int offset = cascade;
      if (offset + in.width > in.areaWidth || offset > 500) offset = 0;
      if (in.mdiChild) p.x = offset;
      else p.x = offset + (in.mainLeft < in.areaWidth / 2 ? in.mainLeft : 20);
      if (p.x + in.width > in.areaWidth) p.x = in.width > in.areaWidth ? 0 : in.areaWidth - in.width;
      cascade = offset + 10;
    }
  }
  if (!in.yGiven) {
    if (in.centre) {
      centre(in.areaHeight, in.height, p.y, p.height);
    } else {
      int offset = cascade;
      if (offset + in.height > in.areaHeight) offset = 0;
      p.y = offset % 100;
      if (!in.mdiChild) p.y += in.mainTop < in.areaHeight / 3 ? in.mainBottom + 30 : 20;
      if (p.y + in.height > in.areaHeight) p.y = in.height > in.areaHeight ? 0 : in.areaHeight - in.height;
      cascade = offset + 10;
    }
  }
  return p;
}

int WIN32_SnapCells(int extent, int cell) {
  if (cell <= 0 || extent <= 0) return 0;
  return (extent + cell / 2) / cell;
}
