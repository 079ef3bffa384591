// The options of the "SCREEN=" section and the face switches.
#include "platform/win32/display/winoptions.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "drivers/cfg.h"
#include "window/rendertable.h"

namespace {

constexpr char kLucida[] = "Lucida Console";
constexpr int kLucidaSlots[] = {0, 1, 2, 9, 10, 13, 14, 15, kWin32SmallSysFace};

using Ws = Win32DisplaySettings;
using Result = Win32OptionResult;

void SetFace(Win32FaceSlot& slot, std::string_view face) { slot.face = std::string(face.substr(0, 31)); }

int Number(std::string_view v) { return static_cast<int>(CFG_ParseNumber(std::string(v).c_str())); }

Result Error(std::size_t column) { return Result{false, static_cast<std::uint16_t>(column), kWin32EffectNone, -1}; }

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at `at` (at least one); their value, kept in 32 bits.
std::optional<std::uint32_t> Decimal(std::string_view line, std::size_t& at) {
  if (at >= line.size() || !Digit(line[at])) return std::nullopt;
  std::uint32_t v = 0;
  while (at < line.size() && Digit(line[at])) v = v * 10 + static_cast<std::uint32_t>(line[at++] - '0');
  return v;
}

// "n = " after the key: the number n; `at` moves past the blank after "=",
// or `error` names the column that broke the form.
std::optional<std::uint32_t> Index(std::string_view line, std::size_t& at, std::size_t& error) {
  const auto n = Decimal(line, at);
  if (!n) return error = at, std::nullopt;
  constexpr std::string_view kEquals = " = ";
  for (std::size_t k = 0; k < kEquals.size(); ++k)
    if (at + k >= line.size() || line[at + k] != kEquals[k]) return error = at + k, std::nullopt;
  at += kEquals.size();
  return n;
}

Result Attr(std::string_view line, Ws& s) {
  std::size_t at = 5;
  std::size_t error = 0;
  const auto n = Index(line, at, error);
  if (!n) return Error(error);
  if (*n >= kWin32ConfiguredAttributes) return Error(5);
  const auto v = Decimal(line, at);
  if (!v) return Error(at);
  if (at != line.size()) return Error(at);
  s.renderWords[*n] = *v;
  return Result{true, 0, kWin32EffectRender, static_cast<int>(*n)};
}

bool Separator(char c) { return c == ' ' || c == ','; }

Result Palette(std::string_view line, Ws& s) {
  std::size_t at = 8;
  std::size_t error = 0;
  const auto n = Index(line, at, error);
  if (!n) return Error(error);
  struct Colour {
    std::uint32_t r, g, b;
  };
  std::vector<Colour> colours;
  for (;;) {
    std::uint32_t c[3] = {};
    for (int i = 0; i < 3; ++i) {
      if (i > 0) {
        if (at >= line.size() || !Separator(line[at])) return Error(at);
        ++at;
      }
      const auto v = Decimal(line, at);
      if (!v) return Error(at);
      c[i] = *v;
    }
    if (*n + colours.size() >= kWin32ConfiguredColours) return Error(at);
    colours.push_back({c[0], c[1], c[2]});
    if (at >= line.size() || !Separator(line[at])) break;
    ++at;
  }
  for (std::size_t i = 0; i < colours.size(); ++i) {
    Win32PaletteEntry& e = s.palette[*n + i];
    e.systemIndex = -1;
    e.red = static_cast<std::uint16_t>(colours[i].r & 0xFF);
    e.green = static_cast<std::uint16_t>(colours[i].g & 0xFF);
    e.blue = static_cast<std::uint16_t>(colours[i].b & 0xFF);
    e.colour = static_cast<std::uint32_t>(e.red) | static_cast<std::uint32_t>(e.green) << 8 |
               static_cast<std::uint32_t>(e.blue) << 16;
  }
  return Result{true, 0, kWin32EffectPaletteSet, -1};
}

enum class Match { Exact, Prefix };

struct Option {
  const char* key;
  Match match;
  Result (*apply)(std::string_view line, std::string_view value, Ws& s);
};

Result Done(unsigned effects = kWin32EffectNone) { return Result{true, 0, effects, -1}; }

// A face value must not be empty.
template <void (*Set)(Ws&, std::string_view)>
Result Face(std::string_view line, std::string_view v, Ws& s) {
  if (v.empty()) return Error(line.size());
  Set(s, v);
  return Done();
}

// The options in the order they are compared.
const Option kOptions[] = {
    {"COLUMNS=", Match::Prefix,
     [](std::string_view, std::string_view v, Ws& s) {
       s.screenColumns = ((Number(v) + 3) & ~3) & 0xFF;
       return Done();
     }},
    {"LINES=", Match::Prefix, [](std::string_view, std::string_view v, Ws& s) { return s.screenLines = Number(v) & 0xFF, Done(); }},
    {"VCOLUMNS=", Match::Prefix, [](std::string_view, std::string_view v, Ws& s) { return s.windowColumns = Number(v), Done(); }},
    {"VLINES=", Match::Prefix, [](std::string_view, std::string_view v, Ws& s) { return s.windowLines = Number(v), Done(); }},
    {"VICON", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.showFlags |= 1, Done(); }},
    {"VFULL", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.showFlags |= 2, Done(); }},
    {"INVISIBLE", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.invisible = true, Done(); }},
    {"HEADER=", Match::Prefix,
     [](std::string_view, std::string_view v, Ws& s) {
       s.caption = std::string(v.substr(0, 255));
       return Done(kWin32EffectCaption);
     }},
    {"FONT=SMALL", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.fontSize = -2, Done(); }},
    {"FONT=MEDIUM", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.fontSize = -3, Done(); }},
    {"FONT=LARGE", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.fontSize = -4, Done(); }},
    {"FONT=CLEARTYPE", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return WIN32_UseLucidaFaces(s), Done(); }},
    {"FONT=NOCLEARTYPE", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.lucida = 0, Done(); }},
    {"FONT=", Match::Prefix, &Face<&WIN32_SetAllFaces>},
    {"TEXTFONT=", Match::Prefix, &Face<&WIN32_SetTextFaces>},
    {"MINCHO", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return WIN32_SetJapaneseFaces(s), Done(); }},
    {"LANGUAGE=JP", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return WIN32_SetJapaneseFaces(s), Done(); }},
    {"LANGUAGE=RU", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return WIN32_SetRussian(s), Done(); }},
    {"LOCALE=", Match::Prefix, [](std::string_view, std::string_view v, Ws& s) { return s.locale = std::string(v), Done(); }},
    {"CHARSET=", Match::Prefix,
     [](std::string_view, std::string_view v, Ws& s) {
       s.charset = s.charset2 = Number(v);
       return Done();
     }},
    {"FONTSIZE=", Match::Prefix,
     [](std::string_view, std::string_view v, Ws& s) {
       s.cellHeight = s.fontSize = Number(v);
       s.cellWidth = 0;
       return Done();
     }},
    {"MWI", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.mdiMode = false, Done(); }},
    {"MDI", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.mdiMode = true, Done(); }},
    {"NOESCAPE", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.noEscape = true, Done(); }},
    {"NOBITMAP", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.bitmaps = false, Done(); }},
    {"NOGRADIENT", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.noGradient = true, Done(); }},
    {"NORICHEDIT", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.richEditAvailable = false, Done(); }},
    {"NONCPAINTFIX", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.ncPaintFix = false, Done(); }},
    {"NCPAINTFIX", Match::Exact, [](std::string_view, std::string_view, Ws& s) { return s.ncPaintFix = true, Done(); }},
    {"ATTR ", Match::Prefix, [](std::string_view line, std::string_view, Ws& s) { return Attr(line, s); }},
    {"PALETTE", Match::Exact,
     [](std::string_view, std::string_view, Ws& s) {
       s.palette = Ws::DefaultPalette();
       return Done(kWin32EffectPaletteReset);
     }},
    {"PALETTE ", Match::Prefix, [](std::string_view line, std::string_view, Ws& s) { return Palette(line, s); }},
};

struct PaletteDefault {
  int first, last;
  std::int32_t system;  // -1: the colour below
  std::uint8_t r, g, b;
};

constexpr std::int32_t Sys(Win32SysColour c) { return static_cast<std::int32_t>(c); }
constexpr std::int32_t kText = Sys(Win32SysColour::WindowText);
constexpr std::int32_t kHiText = Sys(Win32SysColour::HighlightText);

constexpr PaletteDefault kPaletteDefaults[] = {
    {0, 0, kText, 0, 0, 0},           {1, 1, Sys(Win32SysColour::Window), 0, 0, 0},
    {2, 2, Sys(Win32SysColour::ButtonFace), 0, 0, 0},
    {3, 3, -1, 128, 128, 128},        {4, 4, -1, 55, 136, 136},     {5, 6, -1, 160, 0, 0},
    {7, 7, -1, 255, 255, 160},        {8, 9, -1, 0, 0, 128},        {10, 10, -1, 64, 64, 128},
    {11, 12, -1, 0, 0, 128},          {13, 13, -1, 128, 128, 0},    {14, 14, kText, 0, 0, 0},
    {15, 15, -1, 255, 255, 255},      {16, 16, Sys(Win32SysColour::ButtonShadow), 0, 0, 0},
    {17, 17, -1, 160, 160, 96},       {18, 18, Sys(Win32SysColour::ButtonShadow), 0, 0, 0},
    {19, 23, kHiText, 0, 0, 0},       {24, 24, -1, 128, 0, 0},      {25, 26, kHiText, 0, 0, 0},
    {27, 27, -1, 192, 192, 192},      {28, 28, kHiText, 0, 0, 0},   {29, 30, Sys(Win32SysColour::Highlight), 0, 0, 0},
    {31, 31, kHiText, 0, 0, 0},       {32, 32, -1, 230, 230, 172},  {33, 33, -1, 234, 211, 123},
    {34, 34, -1, 240, 177, 60},       {35, 35, -1, 255, 128, 0},    {36, 36, -1, 255, 0, 160},
    {37, 37, -1, 64, 64, 255},        {38, 38, -1, 0, 128, 0},      {39, 39, -1, 128, 0, 96},
    {40, 40, -1, 0, 128, 0},          {41, 41, -1, 155, 193, 193},  {42, 48, kText, 0, 0, 0},
    {49, 49, -1, 128, 96, 0},         {50, 63, kText, 0, 0, 0},
};

constexpr std::uint8_t kStandard[32][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},     {128, 0, 128},
    {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
    {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}, {192, 128, 0},   {128, 192, 0},
    {192, 128, 128}, {128, 192, 128}, {192, 192, 128}, {0, 128, 192},   {192, 192, 192}, {192, 128, 255},
    {240, 130, 0},   {192, 255, 0},   {255, 192, 192}, {192, 255, 192}, {255, 255, 128}, {128, 192, 255},
    {192, 192, 255}, {192, 255, 255},
};

Win32PaletteEntry ByValue(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Win32PaletteEntry{-1, static_cast<std::uint32_t>(r | g << 8 | b << 16), r, g, b};
}

// The components of a resolved colour.
struct Rgb {
  int r, g, b;
};
Rgb Split(std::uint32_t c) {
  return Rgb{static_cast<int>(c & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c >> 16 & 0xFF)};
}
std::uint32_t Join(Rgb c) {
  const auto part = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return part(c.r) | part(c.g) << 8 | part(c.b) << 16;
}
// a + percent % of (b - a), per component, truncated toward zero.
Rgb Towards(Rgb a, Rgb b, int percent, int divisor = 100) {
  return Rgb{a.r + (b.r - a.r) * percent / divisor, a.g + (b.g - a.g) * percent / divisor,
             a.b + (b.b - a.b) * percent / divisor};
}

}  // namespace

std::array<Win32FaceSlot, kWin32FaceSlots> Win32DisplaySettings::DefaultFaces() {
  std::array<Win32FaceSlot, kWin32FaceSlots> f{};
  f[0] = {"kvnsys", 1, false, false};
  f[1] = {"kvncod", 2, false, false};
  f[2] = {"kvnsys", 0, false, true};
  f[9] = {"kvnsys", 1, false, false};
  f[10] = {"kvnsysb", 1, true, false};
  f[13] = {"kvnhll", 1, false, true};
  f[14] = {"kvnhllb", 1, true, true};
  f[15] = {"kvncodb", 2, true, false};
  f[kWin32SmallSysFace] = {"kvnssys", 1, false, false};
  return f;
}

std::array<std::uint32_t, 512> Win32DisplaySettings::DefaultRenderWords() {
  std::array<std::uint32_t, 512> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = SCR_DefaultRenderWord(static_cast<int>(i));
  return t;
}

Win32Palette Win32DisplaySettings::DefaultPalette() {
  Win32Palette p{};
  for (const PaletteDefault& d : kPaletteDefaults)
    for (int i = d.first; i <= d.last; ++i) {
      Win32PaletteEntry& e = p[static_cast<std::size_t>(i)];
      e = ByValue(d.r, d.g, d.b);
      e.systemIndex = d.system;
      if (d.system >= 0) e.red = e.green = e.blue = 0;
    }
  for (std::size_t i = 0; i < 32; ++i) p[64 + i] = ByValue(kStandard[i][0], kStandard[i][1], kStandard[i][2]);
  return p;
}

Win32OptionResult WIN32_ApplyScreenOption(std::string_view line, Win32DisplaySettings& s) {
  for (const Option& o : kOptions) {
    const std::string_view key = o.key;
    const bool hit = o.match == Match::Exact ? line == key : line.substr(0, key.size()) == key;
    if (hit) return o.apply(line, line.substr(key.size()), s);
  }
  return Error(0);
}

void WIN32_ResolveFontMode(Win32DisplaySettings& s) {
  if (s.lucida != -1) return;
  if (s.clearTypeActive && s.clearTypeActive()) WIN32_UseLucidaFaces(s);
  else s.lucida = 0;
}

void WIN32_UseLucidaFaces(Win32DisplaySettings& s) {
  for (int slot : kLucidaSlots) SetFace(s.faces[static_cast<std::size_t>(slot)], kLucida);
  s.facesReplaced = true;
  s.lucida = 1;
}

void WIN32_SetRussian(Win32DisplaySettings& s) {
  WIN32_UseLucidaFaces(s);
  s.language = "RU";
  s.charset = s.charset2 = 204;
}

void WIN32_SetAllFaces(Win32DisplaySettings& s, std::string_view face) {
  WIN32_ResolveFontMode(s);
  for (Win32FaceSlot& slot : s.faces) SetFace(slot, face);
  s.facesReplaced = true;
  s.lucida = 0;
}

void WIN32_SetTextFaces(Win32DisplaySettings& s, std::string_view face) {
  WIN32_ResolveFontMode(s);
  for (int slot : {2, 13, 14}) SetFace(s.faces[static_cast<std::size_t>(slot)], face);
  s.lucida = 0;
}

void WIN32_SetJapaneseFaces(Win32DisplaySettings& s) {
  WIN32_ResolveFontMode(s);
  s.language = "JP";
  // Before Windows 2000 the faces are known by their Shift-JIS names only.
  const std::string gothic = s.win2000OrLater ? "MS GOTHIC" : "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
  const std::string serif = s.win2000OrLater ? "MS MINCHO" : "\x82\x6C\x82\x72 \x96\xBE\x92\xA9";
  for (int slot : {0, 1, 2, 9, 10, 15, kWin32SmallSysFace}) SetFace(s.faces[static_cast<std::size_t>(slot)], gothic);
  for (int slot : {13, 14}) SetFace(s.faces[static_cast<std::size_t>(slot)], serif);
  for (int slot : {0, 9, 10}) s.faces[static_cast<std::size_t>(slot)].secondCharset = true;
  s.facesReplaced = true;
  s.charset = s.charset2 = 128;
}

void WIN32_ComputePalette(Win32Palette& p, const std::function<std::uint32_t(Win32SysColour)>& sysColour) {
  for (Win32PaletteEntry& e : p)
    e.colour = e.systemIndex < 0 ? Join(Rgb{e.red, e.green, e.blue})
                                 : sysColour(static_cast<Win32SysColour>(e.systemIndex));
  const Rgb f = Split(sysColour(Win32SysColour::ButtonFace));
  const Rgb t = Split(sysColour(Win32SysColour::WindowText));
  const Rgb w = Split(sysColour(Win32SysColour::Window));
  const Rgb shadow = Split(sysColour(Win32SysColour::ButtonShadow));
  const auto derive = [&p](std::size_t i, Rgb c) {
    if (p[i].systemIndex >= 0) p[i].colour = Join(c);
  };
  derive(42, Towards(f, t, 15));
  derive(43, Towards(f, t, 30));
  derive(44, Towards(f, t, 45));
  derive(45, Towards(f, t, 60));
  derive(46, t);
  derive(47, Towards(w, Split(p[8].colour), 1, 20));
  derive(48, Towards(w, Split(p[3].colour), 1, 5));
  const Rgb c1 = Split(p[1].colour);
  const Rgb g50 = Towards(c1, Split(p[27].colour), 30);
  derive(50, Rgb{(c1.r + c1.g + c1.b) / 3, g50.g, g50.b});
  const Rgb g51 = Towards(f, shadow, 30);
  derive(51, Rgb{(f.r + f.g + f.b) / 3, g51.g, g51.b});
}
