// The request table of the screen stream and the lengths of its requests.
#include "platform/win32/display/winrequest.h"

#include <array>
#include <bit>

#include "platform/win32/display/windlglist.h"
#include "window/paintwalk.h"
#include "window/rendertable.h"

namespace {

using Stream = std::span<const std::uint8_t>;
using End = std::optional<std::size_t>;

constexpr std::array<std::uint8_t, 256> MakeKinds() {
  std::array<std::uint8_t, 256> k{};
  constexpr std::uint8_t C = static_cast<std::uint8_t>(Win32RequestKind::Continuing);
  constexpr std::uint8_t E = static_cast<std::uint8_t>(Win32RequestKind::Ending);
  for (int code : {5, 8, 17, 18, 19, 21, 31, 32, 33, 34, 37, 39, 44, 45, 49, 50, 56, 60, 61, 62, 66, 67, 68, 77})
    k[static_cast<std::size_t>(code)] = C;
  for (int code : {13, 14, 20, 22, 30, 35, 36, 38, 40, 41, 42, 43, 46, 47, 48, 51, 52, 53, 54, 55, 57, 58, 59, 63, 64,
                   65, 69, 70, 71, 72, 73, 74, 75, 76, 254, 255})
    k[static_cast<std::size_t>(code)] = E;
  return k;
}
constexpr std::array<std::uint8_t, 256> kKinds = MakeKinds();

End Bytes(Stream s, std::size_t at, std::size_t n) { return at + n <= s.size() ? End(at + n) : End(); }

// After a zero-terminated text.
End Text(Stream s, End at) {
  if (!at) return at;
  for (std::size_t i = *at; i < s.size(); ++i)
    if (s[i] == 0) return i + 1;
  return End();
}

// After a list of zero-terminated texts ended by an empty one.
End TextList(Stream s, End at) {
  while (at && *at < s.size() && s[*at] != 0) at = Text(s, at);
  return at && *at < s.size() ? End(*at + 1) : End();
}

// After a list of items ended by the byte `last` (each item `item` bytes).
End ItemsUntil(Stream s, End at, std::uint8_t last, std::size_t item) {
  while (at && *at < s.size() && s[*at] != last) at = Bytes(s, *at, item);
  return at && *at < s.size() ? End(*at + 1) : End();
}

std::array<std::uint8_t, 512> BuiltInKinds() {
  std::array<std::uint8_t, 512> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = WIN32_GraphicKindOf(SCR_DefaultRenderWord(static_cast<int>(i)));
  return k;
}
std::array<std::uint8_t, 512> g_kinds = BuiltInKinds();

int Bits(std::uint8_t v) { return std::popcount(static_cast<unsigned>(v)); }

// After the graphic cell of the kind that starts at `at`.
End Cell(Stream s, std::size_t at, std::uint8_t kind) {
  if (at >= s.size()) return End();
  const std::uint8_t h = s[at];
  std::size_t p = at + 1;
  const auto next = [&s, &p]() -> std::optional<std::uint8_t> {
    if (p >= s.size()) return std::nullopt;
    return s[p++];
  };
  if (kind == 1) {
    // Runs of count, blue, green and red up to a count of 0; an overlay
    // character after them with bit 7.
    for (;;) {
      const auto count = next();
      if (!count) return End();
      if (*count == 0) break;
      p += 3;
    }
    if (h & 0x80) ++p;
    return p <= s.size() ? End(p) : End();
  }
  if (kind >= 2 && kind <= 6) {
    const std::uint8_t mask = kind == 5 ? h : h & 0x0F;
    const std::uint8_t flags = kind == 5 ? 0 : h & 0xF0;
    for (int layer = 0; layer < 8; ++layer) {
      if (!(mask & (1u << layer))) continue;
      // Items up to 240: a start row and a count of column bytes (0: 16),
      // or 242 and up, a repeat of the last one.
      for (;;) {
        const auto c = next();
        if (!c) return End();
        if (*c == 240) break;
        if (*c <= 241) p += (*c & 15) ? (*c & 15) : 16;
      }
    }
    // Kind 5 has no flags, and so none of the bytes that they announce.
    if (kind == 5) return p <= s.size() ? End(p) : End();
    p += Bits(flags & 0xB0);  // overlay character, marker and stripe bytes
    if (!(flags & 0x40)) {
      const auto e = next();
      if (!e) return End();
      p += Bits(*e & 0x07) + ((*e & 0x08) ? 3 : 0) + ((*e & 0x10) ? 3 : 0);
    }
    return p <= s.size() ? End(p) : End();
  }
  // Waveform cells: layer bytes by the header's bits, in the long form an
  // extension byte that announces more.
  p += Bits(h & 0x07);
  if (h & 0x08) {
    p += Bits(h & 0xF0);
  } else {
    p += Bits(h & 0xE0);
    if (h & 0x10) {
      const auto x = next();
      if (!x) return End();
      p += ((*x & 0x04) ? 1 : 0) + Bits(*x & 0xF0);
    }
  }
  return p <= s.size() ? End(p) : End();
}

// The length walk of a row stream: only the graphic kind of each attribute
// matters, for the cells that it reads past.
class LengthSink : public ScrPaintSink {
 public:
  void Run(std::span<const std::uint8_t>) override {}
  void Attribute(std::uint16_t attribute) override { kind_ = WIN32_AttributeGraphicKind(attribute); }
  void Position(std::uint8_t, std::uint8_t) override {}
  bool Graphic() const override { return kind_ != 0; }
  std::size_t Cells(Stream s, std::size_t at, int) override {
    const End next = Cell(s, at, kind_);
    return next ? *next : kScrWalkCut;
  }

 private:
  std::uint8_t kind_ = 0;
};

}  // namespace

std::optional<std::size_t> WIN32_GraphicCellEnd(Stream stream, std::size_t at, std::uint8_t kind) {
  return Cell(stream, at, kind);
}

std::uint8_t WIN32_GraphicKindOf(std::uint32_t w) {
  const bool text = (w & 0x20) == 0;
  const bool glyphs = (w & 0x04) != 0;
  const bool alternate = (w & 0x08) != 0;
  if (w & 0x40) {
    if (text) return alternate ? 6 : 2;
    if (glyphs) return alternate ? 5 : 1;
    return alternate ? 4 : 3;
  }
  if (w & 0x80) {
    if (text) return 22;
    if (glyphs) return 25;
    return alternate ? 24 : 23;
  }
  return 0;
}

std::uint8_t WIN32_AttributeGraphicKind(std::uint16_t attribute) { return g_kinds[attribute % 512]; }

void WIN32_SetAttributeRender(int entry, std::uint32_t renderWord) {
  if (entry >= 0 && entry < 256) g_kinds[static_cast<std::size_t>(entry)] = WIN32_GraphicKindOf(renderWord);
}

void WIN32_ResetAttributeRender() { g_kinds = BuiltInKinds(); }

Win32RequestKind WIN32_RequestKind(std::uint8_t code) { return static_cast<Win32RequestKind>(kKinds[code]); }

End WIN32_PaintStreamEnd(Stream s, std::size_t at) {
  LengthSink sink;
  std::uint16_t high = 0;
  const std::size_t end = SCR_WalkPaintStream(s, at, sink, high);
  return end == kScrWalkCut ? End() : End(end);
}

End WIN32_RequestEnd(Stream s, std::size_t at, std::uint32_t streamLength) {
  if (at >= s.size()) return End();
  const std::size_t a = at + 1;  // the first argument
  switch (s[at]) {
    case 5: return WIN32_PaintStreamEnd(s, a);
    case 8: return Bytes(s, a, 1);
    case 17: return Bytes(s, a, streamLength > 4 ? 7 : 2);
    case 18: return Bytes(s, a, 4);
    case 19: return Text(s, Bytes(s, a, 1));
    case 21: {
      const End field = Bytes(s, a, 1);
      if (!field) return field;
      if (s[a] == 255) return ItemsUntil(s, Bytes(s, a, 2), 0, 1);
      return Text(s, Bytes(s, a, 2));
    }
    case 31: {
      const End window = Bytes(s, a, 1);
      return window ? WIN32_PaintStreamEnd(s, *window) : window;
    }
    case 32: return TextList(s, End(a));
    case 33: {
      // window, flags; with bit 5 the flags byte holds the arrow state and
      // the flags follow in the next byte
      End p = Bytes(s, a, 2);
      if (!p) return p;
      std::uint8_t flags = s[a + 1];
      if (flags & 0x20) {
        p = Bytes(s, *p, 1);
        if (!p) return p;
        flags = s[*p - 1];
      }
      if (flags & 0x80 || flags & 0x40) return p;
      return Bytes(s, *p, 6);
    }
    case 34: {
      const End p = Bytes(s, a, 2);
      if (!p) return p;
      const std::uint8_t flags = s[a + 1];
      return Bytes(s, *p, ((flags & 1) ? 1 : 0) + ((flags & 2) ? 1 : 0));
    }
    case 37: {
      const End p = Bytes(s, a, 1);
      return p ? WIN32_PaintStreamEnd(s, *p) : p;
    }
    case 39: {
      // window, then items (kind byte, two bytes, text) ended by 0
      End p = Bytes(s, a, 1);
      while (p && *p < s.size() && s[*p] != 0) p = Text(s, Bytes(s, *p, 3));
      return p && *p < s.size() ? End(*p + 1) : End();
    }
    case 44: {
      const End p = Bytes(s, a, 2);
      if (!p) return p;
      return (s[a + 1] & 0x80) ? Text(s, p) : p;
    }
    case 45: return TextList(s, Bytes(s, a, 1));
    case 49: {
      const auto build = WIN32_ReadDialogBuild(s, a);
      return build ? End(build->end) : End();
    }
    case 50: {
      // An entry of a kind without an update layout leaves the length unknown.
      const auto update = WIN32_ReadDialogUpdate(s, a);
      return update && !update->unknownKind ? End(update->end) : End();
    }
    case 56: return Text(s, End(a));
    case 60: return End(a);
    case 61: {
      const End p = Bytes(s, a, 1);
      if (!p) return p;
      return Text(s, s[a] == 254 ? Bytes(s, *p, 2) : p);
    }
    case 62: return ItemsUntil(s, Bytes(s, a, 1), 255, 1);
    case 66: return TextList(s, End(a));
    case 67: return Bytes(s, a, 1 + 256 * 3);
    case 68: return Text(s, Bytes(s, a, 6));
    case 77: return Text(s, Bytes(s, a, 2));
    default: return End();
  }
}
