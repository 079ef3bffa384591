// Dialog element lists as kvnview-win reads them: a build request, an
// update request or a common-dialog request (the first byte chooses),
// every element and entry read within the stream and in step with the
// request table, and the item lists, paths and texts made from what was
// read.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/win32/display/windlglist.h"
#include "platform/win32/display/winpending.h"
#include "platform/win32/display/winrequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] % 3 == 2) {
    // A common-dialog request from its kind byte.
    const std::span<const std::uint8_t> s(data + 1, size - 1);
    const auto d = WIN32_ReadCommonDialogRequest(s, 0, "C:\\work");
    // A file dialog's filter list always ends with an empty text.
    if (d && WIN32_IsFileDialogKind(d->kind) && (d->filter.size() < 2 || d->filter.back() != '\0')) __builtin_trap();
    if (d) WIN32_DialogResultEvent(d->kind, d->fileName);
    return 0;
  }
  // The first byte becomes the operation byte of the request.
  const bool build = (data[0] & 1) == 0;
  std::vector<std::uint8_t> request(data, data + size);
  request[0] = build ? 49 : 50;
  const std::span<const std::uint8_t> s(request);
  const auto tableEnd = WIN32_RequestEnd(s, 0, static_cast<std::uint32_t>(size));
  if (build) {
    const auto b = WIN32_ReadDialogBuild(s, 1);
    if (!b) {
      if (tableEnd) __builtin_trap();
      return 0;
    }
    if (!tableEnd || *tableEnd != b->end || b->end > size) __builtin_trap();
    const Win32DialogMetrics m;
    for (const Win32DialogElement& e : b->elements) {
      if (WIN32_DialogElementRect(e, m).x < m.margin) __builtin_trap();
      const Win32DialogKindInfo info = WIN32_DialogKindInfo(e.kind);
      if (info.control == Win32DialogControl::PullDown) WIN32_PullDownItems(e.text);
      if (info.control == Win32DialogControl::ListBox) {
        const auto items = WIN32_SplitDialogItems(e.text);
        if (!items.empty() && WIN32_DragListOrder(items, items.size() - 1, 0).size() != e.text.size() &&
            items.size() > 1)
          __builtin_trap();
      }
      if (info.control == Win32DialogControl::TwoState) WIN32_SplitTwoState(e.text);
    }
  } else {
    const auto u = WIN32_ReadDialogUpdate(s, 1);
    if (!u) {
      if (tableEnd) __builtin_trap();
      return 0;
    }
    if (u->unknownKind ? tableEnd.has_value() : (!tableEnd || *tableEnd != u->end)) __builtin_trap();
    for (const Win32DialogUpdateEntry& e : u->entries) {
      if (!WIN32_DialogUpdateKindKnown(e.kind)) __builtin_trap();
      if (e.kind == 20) WIN32_ComboItems(e.text);
      if (e.kind == 6 && WIN32_FromEditLineEnds(WIN32_ToEditLineEnds(e.text)) != WIN32_FromEditLineEnds(e.text))
        __builtin_trap();
    }
  }
  return 0;
}
