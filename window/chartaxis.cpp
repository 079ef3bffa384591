// Value axes and value scroll bars of graphic windows and charts.
#include "window/chartaxis.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/host/fmt.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

constexpr int kScaleTextColumns = 15;  // the name column's label field
constexpr int kRulerTextMax = 10;      // ruler labels are shorter than this
constexpr std::int64_t kMillion = 1000000;
// Labels one axis can hold at most (a safety bound: labels are two lines
// or ten cells apart, so a real axis has far fewer).
constexpr int kLabelMax = 4096;

SoftFloat Float(std::int64_t v) { return MATH_Int64ToFloat(v); }
SoftFloat Add(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatAdd(a, b); }
SoftFloat Sub(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatSub(b, a); }  // a - b
SoftFloat Mul(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatMul(a, b); }
SoftFloat Div(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatDiv(b, a); }  // a / b
bool Less(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatLess(a, b) != 0; }
bool Finite(const SoftFloat& f) { return f.cls >= 0 || f.cls == kFloatZero; }
bool Positive(const SoftFloat& f) { return f.cls >= 0 && f.sign == 0; }

// The integer part of x, toward zero.  Values of 2^63 and more are whole
// numbers already.
SoftFloat Truncate(const SoftFloat& x) {
  if (x.cls < 0) return x;
  const SoftFloat limit = MATH_FloatLdexp(62, Float(1));
  if (!Less(MATH_FloatAbs(x), limit)) return x;
  return Float(MATH_FloatToI64(x));
}

// A pixel distance: truncated toward zero, saturated to the int range.
std::int64_t Pixels(const SoftFloat& d) {
  const std::int64_t v = MATH_FloatToI64(d);
  return std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// The largest power of two not above a positive finite value.
SoftFloat PowerOfTwoBelow(SoftFloat s) {
  MATH_FloatNormalize(s);
  return MATH_FloatLdexp(s.exponent + 63, Float(1));
}

// The labels of one axis over an extent of pixels: calls label(value,
// distance) for every label from the bottom or left edge on.
template <typename Label>
void ForEachLabel(const SoftFloat& offset, const SoftFloat& valuePerPixel, const SoftFloat& step, int extent,
                  Label&& label) {
  if (!Positive(step) || !Positive(valuePerPixel) || !Finite(offset) || extent <= 0) return;
  const SoftFloat nudge = MATH_FloatLdexp(-56, step);
  const SoftFloat base = Mul(Truncate(Div(offset, step)), step);
  SoftFloat up = Add(base, nudge), down = Sub(base, nudge);
  SoftFloat distanceUp = Div(Sub(up, offset), valuePerPixel);
  SoftFloat distanceDown = Div(Sub(down, offset), valuePerPixel);
  const SoftFloat advance = Div(step, valuePerPixel);
  for (int n = 0; n < kLabelMax; ++n) {
    const SoftFloat& value = MATH_FloatIsNegative(up) ? down : up;
    const std::int64_t distance = Pixels(MATH_FloatIsNegative(distanceUp) ? distanceDown : distanceUp);
    if (distance >= extent) return;
    if (distance >= 0) label(value, static_cast<int>(distance));
    up = Add(up, step);
    down = Add(down, step);
    distanceUp = Add(distanceUp, advance);
    distanceDown = Add(distanceDown, advance);
  }
}

int VisibleLines(const WindowRecord& w) { return CHART_BodyPixelHeight(w) / CHART_CellHeight(w); }
int VisibleColumns(const WindowRecord& w) { return CHART_BodyPixelWidth(w) / CHART_CellWidth(w); }

// Sets one bar: total 1000000, the visible share and the position as the
// millionths of the range that the span and the offset cover.
void SetBar(bool vertical, int bits, const SoftFloat& range, bool isSigned, bool noBar, SoftFloat offset,
            const SoftFloat& span) {
  if (noBar || !Positive(range)) return;
  if (isSigned && bits > 0 && bits <= 64) offset = Add(offset, MATH_FloatLdexp(bits - 1, Float(1)));
  const SoftFloat million = Float(kMillion);
  constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
  const std::int64_t visible = std::clamp<std::int64_t>(MATH_FloatToI64(Div(Mul(million, span), range)), 1, kIntMax);
  const SoftFloat from = vertical ? Sub(Sub(range, offset), span) : offset;
  const std::int64_t position = std::clamp<std::int64_t>(MATH_FloatToI64(Div(Mul(million, from), range)), 0, kIntMax);
  if (vertical)
    WIN_SetLineScrollRaw(static_cast<int>(kMillion), static_cast<int>(position), static_cast<int>(visible));
  else
    WIN_SetColumnScrollRaw(static_cast<int>(kMillion), static_cast<int>(position), static_cast<int>(visible));
}

}  // namespace

SoftFloat CHART_ValueLabelStep(const ChartAxisKind& axis, const SoftFloat& span) {
  SoftFloat step = span;
  if (Positive(span) && span.cls != kFloatInf) {
    if (axis.decimal) {
      // The largest power of ten not above the span, then 2, 5 or 10 times it.
      const SoftFloat ten = Float(10);
      SoftFloat t = Float(1);
      for (int i = 0; i < 10000 && !Less(span, Mul(t, ten)); ++i) t = Mul(t, ten);
      for (int i = 0; i < 10000 && Less(span, t); ++i) t = Div(t, ten);
      const SoftFloat m = Div(span, t);
      step = Mul(t, Float(Less(Float(5), m) ? 10 : Less(Float(2), m) ? 5 : 2));
    } else {
      step = MATH_FloatLdexp(1, PowerOfTwoBelow(span));
    }
  }
  if (axis.bits != 0 && Less(step, Float(1))) step = Float(1);
  return step;
}

int CHART_ValueLabelText(char* text, const ChartAxisKind& axis, const SoftFloat& value, const SoftFloat& step,
                         bool vertical) {
  const SoftFloat v = axis.log ? MATH_FloatExp10(value) : value;
  int n = 0;
  if (axis.bits != 0) {
    char buffer[64];
    const bool negative = MATH_FloatIsNegative(v) && !MATH_FloatIsZero(v);
    if (axis.timeLabels) {
      const std::int64_t i = MATH_FloatToI64(v);
      const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 256;
      n = FMT_Time(buffer, std::clamp(i, -limit, limit) * 256);
    } else if (axis.decimal) {
      n = FMT_SignedDecWideDot(buffer, MATH_FloatToI64(v));
    } else {
      // Negative values of signed axes as "-" and the magnitude; others (and
      // values beyond 2^63) as unsigned hexadecimal.
      const bool minus = axis.isSigned && negative;
      const std::uint64_t u = minus ? MATH_FloatToUInt64(MATH_FloatAbs(v)) : MATH_FloatToUInt64(v);
      if (minus) buffer[0] = '-';
      n = (minus ? 1 : 0) +
          FMT_Hex64Prefixed(buffer + (minus ? 1 : 0), static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(u >> 32));
    }
    n = std::clamp(n, 0, static_cast<int>(sizeof buffer));
    if (!vertical || (n > 0 && n <= kScaleTextColumns)) {
      n = std::min(n, kFloatTextMax);
      std::memcpy(text, buffer, static_cast<std::size_t>(n));
      return n;
    }
  }
  // The floating-point form; what is tiny against the step is 0.
  if (Less(MATH_FloatAbs(v), MATH_FloatDiv(Float(1000), step))) {
    text[0] = '0';
    return 1;
  }
  // At most the digits of a value typed in: the label's nudge and the
  // rounding of the steps lie below them.
  SoftFloat shown = v;
  if (shown.cls > kFloatPrecText) shown.cls = kFloatPrecText;
  return std::clamp(MATH_FormatFloatValue(text, shown), 0, kFloatTextMax);
}

void CHART_DrawValueScale(WindowRecord& window, const ChartAxisKind& axis, const SoftFloat& offset,
                          const SoftFloat& valuePerPixel, std::span<std::uint8_t> rowAttributes) {
  const int H = CHART_CellHeight(window);
  const int lines = VisibleLines(window);
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(0xC400);
  for (int line = 0; line < lines; ++line) {
    WIN_GoTo(0, line);
    WIN_ClearToEol(0xC400 | ' ');
  }
  std::fill(rowAttributes.begin(), rowAttributes.begin() + std::clamp<std::ptrdiff_t>(lines, 0, std::ssize(rowAttributes)), 0);
  const SoftFloat step = CHART_ValueLabelStep(axis, Mul(valuePerPixel, Float(2 * H)));
  ForEachLabel(offset, valuePerPixel, step, lines * H, [&](const SoftFloat& value, int distance) {
    const int line = lines - 1 - distance / H;
    const int row = distance % H;  // from the line's bottom
    char text[kFloatTextMax];
    const int n = CHART_ValueLabelText(text, axis, value, step, true);
    WIN_GoTo(0, line);
    if (n <= kScaleTextColumns) {
      WIN_SetColumn(kScaleTextColumns - n);
      WIN_PutText(text, n);
    }
    WIN_SetColumn(kScaleTextColumns);
    WIN_PutCell(0x0C00 | static_cast<std::uint32_t>(0x67 + H - row));
    if (line >= 0 && line < std::ssize(rowAttributes))
      rowAttributes[static_cast<std::size_t>(line)] = static_cast<std::uint8_t>(0x80 + (H - 1 - row));
  });
}

void CHART_DrawValueRuler(WindowRecord& window, const ChartAxisKind& axis, const SoftFloat& offset,
                          const SoftFloat& valuePerPixel, std::span<std::uint8_t> columnAttributes) {
  const int W = CHART_CellWidth(window);
  const int columns = VisibleColumns(window);
  std::fill(columnAttributes.begin(),
            columnAttributes.begin() + std::clamp<std::ptrdiff_t>(columns, 0, std::ssize(columnAttributes)), 0);
  const SoftFloat step = CHART_ValueLabelStep(axis, Mul(valuePerPixel, Float(10 * W)));
  ForEachLabel(offset, valuePerPixel, step, columns * W, [&](const SoftFloat& value, int distance) {
    const int column = distance / W;
    const int pixel = distance % W;
    char text[kFloatTextMax];
    const int n = CHART_ValueLabelText(text, axis, value, step, false);
    if (n < kRulerTextMax) {
      WIN_GoTo(column - n / 2, 0);
      WIN_PutText(text, n);
    }
    if (column < std::ssize(columnAttributes))
      columnAttributes[static_cast<std::size_t>(column)] = static_cast<std::uint8_t>(8 + pixel);
    WIN_GoTo(column, 1);
    WIN_PutCell(0xCA00 | static_cast<std::uint32_t>(0x60 + pixel));
  });
}

void CHART_SetValueScrollBar(WindowRecord& window, int bits, const SoftFloat& range, bool isSigned, bool noBar,
                             const SoftFloat& offset, const SoftFloat& valuePerPixel) {
  const SoftFloat span = Mul(valuePerPixel, Float(VisibleLines(window) * CHART_CellHeight(window)));
  SetBar(true, bits, range, isSigned, noBar, offset, span);
}

void CHART_SetValueHScroll(WindowRecord& window, int bits, const SoftFloat& range, bool isSigned, bool noBar,
                           const SoftFloat& offset, const SoftFloat& valuePerPixel) {
  const SoftFloat span = Mul(valuePerPixel, Float(VisibleColumns(window) * CHART_CellWidth(window)));
  SetBar(false, bits, range, isSigned, noBar, offset, span);
}

SoftFloat CHART_ValueScrollOffset(WindowRecord& window, bool vertical, int bits, const SoftFloat& range, bool isSigned,
                                  std::int64_t position, const SoftFloat& valuePerPixel) {
  // vertical: position = 1000000 (range - offset - span) / range;
  // horizontal: position = 1000000 offset / range; solved for the offset.
  const SoftFloat at = Div(Mul(range, Float(std::clamp<std::int64_t>(position, 0, kMillion))), Float(kMillion));
  SoftFloat offset = at;
  if (vertical) {
    const SoftFloat span = Mul(valuePerPixel, Float(VisibleLines(window) * CHART_CellHeight(window)));
    offset = Sub(Sub(range, at), span);
  }
  if (isSigned && bits > 0 && bits <= 64) offset = Sub(offset, MATH_FloatLdexp(bits - 1, Float(1)));
  return offset;
}
