// The lines of the "SCREEN=" section: the frame's size and start state, the
// caption and the display options.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "drivers/cfg.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winrequest.h"
#include "platform/win32/display/winscreen.h"

namespace {

enum class Match { Exact, Prefix };

struct Option {
  const char* key;
  Match match;
  void (*apply)(Win32DisplayState& d, std::string_view value);
};

int Number(std::string_view value) { return static_cast<int>(CFG_ParseNumber(std::string(value).c_str())); }
void Keep(Win32DisplayState&, std::string_view) {}

// The options in the order they are compared; those of the fonts, the
// palette and the attributes are taken here and used by the painting.
const Option kOptions[] = {
    {"COLUMNS=", Match::Prefix, &Keep},
    {"LINES=", Match::Prefix, &Keep},
    {"VCOLUMNS=", Match::Prefix, [](Win32DisplayState& d, std::string_view v) { d.columns = Number(v); }},
    {"VLINES=", Match::Prefix, [](Win32DisplayState& d, std::string_view v) { d.lines = Number(v); }},
    {"VICON", Match::Exact, [](Win32DisplayState& d, std::string_view) { d.startState |= 1; }},
    {"VFULL", Match::Exact, [](Win32DisplayState& d, std::string_view) { d.startState |= 2; }},
    {"INVISIBLE", Match::Exact, [](Win32DisplayState& d, std::string_view) { d.invisible = true; }},
    {"HEADER=", Match::Prefix,
     [](Win32DisplayState& d, std::string_view v) {
       d.caption = std::string(v);
       if (d.frame) SetWindowTextA(d.frame, d.caption.c_str());
     }},
    {"FONT=SMALL", Match::Exact, &Keep},
    {"FONT=MEDIUM", Match::Exact, &Keep},
    {"FONT=LARGE", Match::Exact, &Keep},
    {"FONT=CLEARTYPE", Match::Exact, &Keep},
    {"FONT=NOCLEARTYPE", Match::Exact, &Keep},
    {"FONT=", Match::Prefix, &Keep},
    {"TEXTFONT=", Match::Prefix, &Keep},
    {"MINCHO", Match::Exact, &Keep},
    {"LANGUAGE=JP", Match::Exact, &Keep},
    {"LANGUAGE=RU", Match::Exact, &Keep},
    {"LOCALE=", Match::Prefix, &Keep},
    {"CHARSET=", Match::Prefix, &Keep},
    {"FONTSIZE=", Match::Prefix, &Keep},
    {"MWI", Match::Exact, [](Win32DisplayState& d, std::string_view) { d.mdiMode = false; }},
    {"MDI", Match::Exact, [](Win32DisplayState& d, std::string_view) { d.mdiMode = true; }},
    {"NOESCAPE", Match::Exact, &Keep},
    {"NOBITMAP", Match::Exact, &Keep},
    {"NOGRADIENT", Match::Exact, &Keep},
    {"NORICHEDIT", Match::Exact, [](Win32DisplayState& d, std::string_view) { d.richEditAvailable = false; }},
    {"NONCPAINTFIX", Match::Exact, &Keep},
    {"NCPAINTFIX", Match::Exact, &Keep},
    {"ATTR ", Match::Prefix,
     [](Win32DisplayState&, std::string_view v) {
       int entry = -1;
       unsigned int word = 0;
       if (std::sscanf(std::string(v).c_str(), "%d = %u", &entry, &word) == 2) WIN32_SetAttributeRender(entry, word);
     }},
    {"PALETTE", Match::Exact, &Keep},
    {"PALETTE ", Match::Prefix, &Keep},
};

}  // namespace

void WIN32_ScreenConfigLine(std::string_view line, DrvRecord reply) {
  Win32DisplayState& d = WIN32_Display();
  for (const Option& o : kOptions) {
    const std::string_view key = o.key;
    const bool hit = o.match == Match::Exact ? line == key : line.substr(0, key.size()) == key;
    // A face name must not be empty.
    if (hit && o.match == Match::Prefix && (key == "FONT=" || key == "TEXTFONT=") && line.size() == key.size()) break;
    if (hit) {
      o.apply(d, line.substr(key.size()));
      DrvReplyEmpty(reply);
      return;
    }
  }
  constexpr char kSyntax[] = "syntax error";
  if (!DrvReplySet(reply, 32)) return;
  std::uint8_t* data = DrvReplyData(reply);
  std::memset(data, 0, 32);
  std::memcpy(data + 2, kSyntax, sizeof kSyntax);
}
