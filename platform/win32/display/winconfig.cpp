// The lines of the "SCREEN=" section: each changes the display settings
// (platform/win32/display/winoptions.cpp); what has to follow on the
// screen, a new caption or new paint objects, follows here.
#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/display/winoptions.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winrequest.h"
#include "platform/win32/display/winscreen.h"

void WIN32_ScreenConfigLine(std::string_view line, DrvRecord reply) {
  Win32DisplayState& d = WIN32_Display();
  Win32DisplaySettings& s = d.settings;
  const Win32OptionResult r = WIN32_ApplyScreenOption(line, s);
  if (!r.ok) {
    constexpr char kSyntax[] = "syntax error";
    if (!DrvReplySet(reply, 32)) return;
    std::uint8_t* data = DrvReplyData(reply);
    std::memset(data, 0, 32);
    data[0] = static_cast<std::uint8_t>(r.column);
    data[1] = static_cast<std::uint8_t>(r.column >> 8);
    std::memcpy(data + 2, kSyntax, sizeof kSyntax);
    return;
  }
  // The fields that the start-up and the requests read.
  d.columns = s.windowColumns;
  d.lines = s.windowLines;
  d.startState = s.showFlags;
  d.invisible = s.invisible;
  d.caption = s.caption;
  d.mdiMode = s.mdiMode;
  d.richEditAvailable = d.richEditAvailable && s.richEditAvailable;
  const bool objects = !WIN32_PaintObjects().brushes.empty();
  if ((r.effects & kWin32EffectCaption) && d.frame) SetWindowTextA(d.frame, d.caption.c_str());
  if ((r.effects & kWin32EffectPaletteReset) && objects) WIN32_ComputePalette();
  if ((r.effects & (kWin32EffectPaletteReset | kWin32EffectPaletteSet)) && objects) WIN32_CreatePaintObjects();
  if (r.effects & kWin32EffectRender) WIN32_SetAttributeRender(r.renderEntry, s.renderWords[static_cast<std::size_t>(r.renderEntry)]);
  DrvReplyEmpty(reply);
}
