// Data.IMAGE: the picture window and its pixel formats.
#include "views/dataimage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "views/datawin.h"
#include "views/perargs.h"
#include "window/chart.h"
#include "window/jpeg.h"
#include "window/scr.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Also keeps the size arithmetic within 32 bits: 2048 * 2048 * 4 is 16777216.
constexpr int kSizeMax = 2048;
// Upper limit for reading several lines at once; a longer line is still read whole, on its own.
constexpr std::uint32_t kBatchBytes = 4096;
// Drawing time after which DrawRun::Yield asks to stop, unless full update is on.
constexpr std::uint32_t kSliceMs = 100;
constexpr std::uint32_t kPlainCell = 0x7E1A;

// Lives in the window's private memory and carries a drawing from one call of IMAGE_Draw to the
// next. In a JPEG window the decoder state follows it in the same block, at StateOffset().
struct ImageWindowContext {
  AddressValue address;
  int width = 0;
  int height = 0;
  std::uint32_t stride = 0;
  std::uint32_t limit = 0;  // JPEG: the decoder reads no byte beyond address + limit
  ImageFormat format = ImageFormat::Mono;
  bool fullUpdate = false;
  bool bottomUp = false;
  int progress = 0;         // the cell row at which decoding continues
  std::uint32_t cellWord = 0;
  AddressValue paletteAddress;
  int paletteFormat = 0;
  // Filled by the JPEG decoder. When it is empty after a failure, Fail() shows the emulator's last
  // message instead.
  char message[kJpegMessageSize] = {};
  bool decoderFailed = false;
  bool decoding = false;    // the JPEG decoder is made (for one decode)
  // Asks the next successful draw to wipe the whole body before the picture cells are written.
  bool clearBody = false;
  // Set when the picture has to be built anew and cleared when a draw reaches its end; meanwhile
  // IMAGE_Draw returns 4 for a partial picture.
  bool restart = false;
  JpegPicture jpeg;
  // Counts single colour components, three to a palette entry, not entries.
  int paletteCount = 0;
  std::array<std::array<std::uint32_t, 3>, 256> palette{};
};

// Rounds the context size up to the decoder's alignment: 100 bytes with alignment 16 give 112. The
// window's allocation and Decoder() both use it, so they agree on the place.
std::size_t StateOffset() {
  const std::size_t a = JPEG_StateAlignment();
  return (sizeof(ImageWindowContext) + a - 1) / a * a;
}
ImageWindowContext& Context(WindowRecord& w) { return w.PrivateAs<ImageWindowContext>(); }
// Valid for JPEG windows only, since the others are allocated without room for the decoder.
JpegDecoderState* Decoder(WindowRecord& w) {
  return reinterpret_cast<JpegDecoderState*>(static_cast<std::uint8_t*>(w.Private()) + StateOffset());
}

// These formats go into the bitmap as colour indexes split into bit planes; the rest go in as
// three bytes per pixel.
bool Indexed(ImageFormat f) { return f == ImageFormat::Mono || f == ImageFormat::Rgb111 || f == ImageFormat::Cga || f == ImageFormat::Indexed; }

// Body kind and define flags of a format.
void BodyOf(ImageFormat f, std::uint32_t& kind, std::uint32_t& flags) {
  switch (f) {
    case ImageFormat::Mono: kind = kChartOnePlane; flags = 0x80022; return;
    case ImageFormat::Rgb111: kind = kChartThreePlanes; flags = 0xA0022; return;
    case ImageFormat::Cga: kind = kChartFourPlanes; flags = 0x480022; return;
    case ImageFormat::Indexed: kind = kChartEightPlanes; flags = 0x880022; return;
    default: kind = kChartTrueColour; flags = 0x2080022; return;
  }
}

// Flattens the palette to 768 bytes, three for each of the 256 entries, and marks it for
// redrawing.
void SendPalette(WindowRecord& w, ImageWindowContext& c) {
  w.screen.palette.resize(768);
  for (std::size_t i = 0; i < 256; ++i)
    for (std::size_t k = 0; k < 3; ++k) w.screen.palette[i * 3 + k] = static_cast<std::uint8_t>(c.palette[i][k]);
  w.redraw |= kRedrawPalette;
}

// The palette in target memory; false when it could not be read.
bool ReadPalette(WindowRecord& w, ImageWindowContext& c) {
  // The palette format is also the size of an entry in bytes: 1, 2 or 4, so 256, 512 or 1024 bytes
  // are read. The last branch below reads four bytes per entry.
  const std::uint32_t bytes = 256u * static_cast<std::uint32_t>(c.paletteFormat);
  std::vector<std::uint8_t> raw(bytes);
  if (EMU_ReadMemoryWidth(&c.paletteAddress, bytes, 0, raw.data()) != 1) return false;
  const bool big = EMU_IsLittleEndian() == 0;
  std::array<std::array<std::uint32_t, 3>, 256> p{};
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint8_t* e = raw.data() + i * static_cast<std::size_t>(c.paletteFormat);
    std::uint32_t v = 0;
    if (c.paletteFormat == 1) {
      v = e[0];
      // Two bits per component, scaled by 85 so that 3 becomes 255. The byte 0x1B gives 85, 170,
      // 255; the top two bits are ignored.
      p[i] = {(v >> 4 & 3) * 85, (v >> 2 & 3) * 85, (v & 3) * 85};
    } else if (c.paletteFormat == 2) {
      v = big ? (e[0] << 8 | e[1]) : (e[1] << 8 | e[0]);
      // Four bits per component, scaled by 17 so that 15 becomes 255: 0x0F80 gives 255, 136, 0.
      p[i] = {(v >> 8 & 15) * 17, (v >> 4 & 15) * 17, (v & 15) * 17};
    } else {
      v = big ? (static_cast<std::uint32_t>(e[0]) << 24 | e[1] << 16 | e[2] << 8 | e[3])
              : (static_cast<std::uint32_t>(e[3]) << 24 | e[2] << 16 | e[1] << 8 | e[0]);
      p[i] = {v >> 16 & 255, v >> 8 & 255, v & 255};
    }
  }
  // The palette is read again on each draw, so it is sent and the contents invalidated only when a
  // colour has really changed.
  if (p != c.palette) {
    c.palette = p;
    SendPalette(w, c);
    WIN_InvalidateContents(w);
  }
  return true;
}

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }
// Masks its own argument, so callers may pass a shifted pixel with higher bits still set. The
// scaling maps 31 to 255 and 16 to 131.
std::uint8_t Five(unsigned v) { return static_cast<std::uint8_t>((v & 31) * 255 / 31); }
std::uint8_t Six(unsigned v) { return static_cast<std::uint8_t>((v & 63) * 255 / 63); }

// Where the pixels of one line go: cell by cell into the bitmap.
struct Canvas {
  WindowRecord& w;
  int W, H, B, columns;  // columns: the visible cell columns of the picture
  bool trueColour;
  int planes;

  // Clears whole cells. The last cells of a picture may reach beyond its right or lower edge, and
  // what no line overwrites stays 0.
  void ClearRow(int cellRow) {
    for (int col = 0; col < columns; ++col)
      if (std::uint8_t* g = CHART_CellGlyph(w, col, cellRow)) std::memset(g, 0, static_cast<std::size_t>(B));
  }
  // Blue, green, red of n pixels.
  void PutTrue(int y, const std::uint8_t* bgr, int n) {
    // Cuts the line at the visible columns.
    n = std::min(n, columns * W);
    const int cellRow = y / H, r = y % H;
    for (int x0 = 0; x0 < n; x0 += W) {
      std::uint8_t* g = CHART_CellGlyph(w, x0 / W, cellRow);
      if (!g) return;
      const int k = std::min(W, n - x0);
      // A cell holds its lines one after another, 3 * W bytes each. The last cell of a line may
      // get fewer than W pixels.
      std::memcpy(g + static_cast<std::size_t>(r) * 3 * static_cast<std::size_t>(W), bgr + 3 * x0, static_cast<std::size_t>(3 * k));
    }
  }
  // Colour indexes of n pixels.
  void PutIndexes(int y, const std::uint8_t* index, int n) {
    n = std::min(n, columns * W);
    const int cellRow = y / H, r = y % H;
    for (int x0 = 0; x0 < n; x0 += W) {
      std::uint8_t* g = CHART_CellGlyph(w, x0 / W, cellRow);
      if (!g) return;
      const int k = std::min(W, n - x0);
      // Bit p of the index goes to plane p, and a plane takes 16 bytes of the cell, one per pixel
      // line. With W 8, index 5 in the leftmost pixel sets bit 7 in planes 0 and 2.
      for (int p = 0; p < planes; ++p) {
        std::uint8_t bits = 0;
        for (int i = 0; i < k; ++i)
          if (index[x0 + i] >> p & 1) bits = static_cast<std::uint8_t>(bits | 1u << (W - 1 - i));
        g[16 * p + r] = bits;
      }
    }
  }
};

// Converts one line of w pixels: src the line, u and v the chroma lines of
// the planar YUV forms (n bytes each).  Indexed formats give one colour
// index per pixel, the others blue, green, red.
template <class Pixel>
void EachPixel(int w, Pixel pixel) {
  for (int x = 0; x < w; ++x) pixel(x);
}

void ConvertLine(ImageFormat f, const std::uint8_t* s, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t chroma,
                 int w, std::uint8_t* out) {
  // A missing chroma line or an index past its end reads as 128, which is no colour. With a width
  // of 5 the chroma line has 2 bytes, so pixel 4 asks for byte 2 and comes out grey.
  auto chromaAt = [&](const std::uint8_t* line, std::uint32_t i) -> int { return line && i < chroma ? line[i] : 128; };
  // The source has red first, the bitmap blue first.
  auto rgb = [&](int x, const std::uint8_t* p) { out[3 * x] = p[2], out[3 * x + 1] = p[1], out[3 * x + 2] = p[0]; };
  // Blue sits in the lowest five bits in both layouts. With six green bits, green starts at bit 5
  // and red at bit 11; with five, red starts at bit 10.
  auto sixteen = [&](bool le, bool six) {
    EachPixel(w, [&](int x) {
      const unsigned p = le ? (s[2 * x + 1] << 8 | s[2 * x]) : (s[2 * x] << 8 | s[2 * x + 1]);
      std::uint8_t* o = out + 3 * x;
      o[0] = Five(p);
      if (six) {
        o[1] = Six(p >> 5), o[2] = Five(p >> 11);
      } else {
        o[1] = Five(p >> 5), o[2] = Five(p >> 10);
      }
    });
  };
  switch (f) {
    // The highest bit is the leftmost pixel: x 9 reads bit 6 of byte 1.
    case ImageFormat::Mono: EachPixel(w, [&](int x) { out[x] = s[x / 8] >> (7 - x % 8) & 1; }); break;
    case ImageFormat::Rgb111: EachPixel(w, [&](int x) { out[x] = s[x] & 7; }); break;
    // Two pixels to a byte, the left one in the upper half.
    case ImageFormat::Cga: EachPixel(w, [&](int x) { out[x] = x % 2 ? s[x / 2] & 15 : s[x / 2] >> 4; }); break;
    case ImageFormat::Indexed: std::memcpy(out, s, static_cast<std::size_t>(w)); break;
    case ImageFormat::Rgb24:
    case ImageFormat::Jpeg: EachPixel(w, [&](int x) { rgb(x, s + 3 * x); }); break;
    case ImageFormat::Bgr24: std::memcpy(out, s, 3 * static_cast<std::size_t>(w)); break;
    case ImageFormat::Rgb32: EachPixel(w, [&](int x) { rgb(x, s + 4 * x); }); break;
    case ImageFormat::Bgr32: EachPixel(w, [&](int x) { std::memcpy(out + 3 * x, s + 4 * x, 3); }); break;
    case ImageFormat::Yuv422:
    case ImageFormat::Yuv420:
      EachPixel(w, [&](int x) {
        const auto i = static_cast<std::uint32_t>(x) / 2;
        IMAGE_YuvToBgr(s[x], chromaAt(u, i), chromaAt(v, i), out + 3 * x);
      });
      break;
    case ImageFormat::Yuv422P:
      EachPixel(w, [&](int x) {
        // Four bytes hold two pixels as Y0 U Y1 V, so both pixels share one U and one V. Pixel 3
        // takes its Y from byte 6 and its chroma from bytes 5 and 7.
        const std::uint8_t* q = s + 4 * (x / 2);
        IMAGE_YuvToBgr(q[x % 2 ? 2 : 0], q[1], q[3], out + 3 * x);
      });
      break;
    case ImageFormat::Yuv422PS:
      EachPixel(w, [&](int x) {
        // The same pairs in the order U Y0 V Y1.
        const std::uint8_t* q = s + 4 * (x / 2);
        IMAGE_YuvToBgr(q[x % 2 ? 3 : 1], q[0], q[2], out + 3 * x);
      });
      break;
    case ImageFormat::Yuv422W:
    case ImageFormat::Yuv422WS: {
      const bool swapped = f == ImageFormat::Yuv422WS;
      EachPixel(w, [&](int x) {
        // Here one chroma line holds U and V in turn, one pair for two pixels: pixels 4 and 5 both
        // use bytes 4 and 5. The swapped form has V before U.
        const std::uint32_t even = static_cast<std::uint32_t>(x) & ~1u;
        const int first = chromaAt(u, even), second = chromaAt(u, even + 1);
        IMAGE_YuvToBgr(s[x], swapped ? second : first, swapped ? first : second, out + 3 * x);
      });
      break;
    }
    case ImageFormat::Rgb555: sixteen(false, false); break;
    case ImageFormat::Rgb555Le: sixteen(true, false); break;
    case ImageFormat::Rgb565: sixteen(false, true); break;
    case ImageFormat::Rgb565Le: sixteen(true, true); break;
  }
}

// Lines per read of the formats held in memory line after line.
int BatchLines(std::uint32_t stride, std::uint32_t L, int H) {
  // Lines with large gaps between them are read one by one, so that the gaps are not fetched
  // along.
  if (!((stride <= 256 || stride <= 2 * L) && stride <= kBatchBytes)) return 1;
  int n = static_cast<int>(kBatchBytes / stride);
  // Makes batches fit the cell rows, because drawing can stop and resume only where y is a
  // multiple of H. With H 16, a stride of 100 allows 40 lines and gives 32; a dense stride of 300
  // allows 13 and gives 8.
  if (n > H) return n - n % H;
  while (n > 1 && H % n != 0) --n;
  return std::max(n, 1);
}

// What DrawJpeg and DrawMemory share for one call of IMAGE_Draw.
struct DrawRun {
  WindowRecord& w;
  ImageWindowContext& c;
  Canvas& canvas;
  int r;                 // visible cell rows of the picture
  std::uint32_t start;   // when the drawing began
  int Target(int n) const { return c.bottomUp ? r * canvas.H - 1 - n : n; }
  // At a cell-row boundary: whether drawing is to stop here.
  bool Yield() const {
    // A full update is never cut short, but lets WIN_Service run at each cell row.
    if (c.fullUpdate) {
      WIN_Service();
      return false;
    }
    return OS_TimeoutReached(start + kSliceMs) != 0;
  }
};

// Frees the decoder of a decode that ended; the result given.
int EndDecode(WindowRecord& w, ImageWindowContext& c, int result) {
  // The flag guards the decoder state, so calling this without a running decode is harmless.
  // IMAGE_Close relies on that.
  if (c.decoding) JPEG_Destroy(Decoder(w));
  c.decoding = false;
  return result;
}

// -1 after a failed read or a decoder error, else the new progress.
int DrawJpeg(DrawRun& d, int first, int end) {
  ImageWindowContext& c = d.c;
  const int H = d.canvas.H;
  // The decoder is made for each decode and freed when the picture ends,
  // so that a window holds none of its memory between two draws.
  if (first == 0) {
    // A decode that was cut off and then restarted from the top still holds its decoder; it is
    // freed before a new one is made in the same memory.
    if (c.decoding) JPEG_Destroy(Decoder(d.w));
    c.decoding = JPEG_Create(Decoder(d.w), &IMAGE_ReadJpegData, &d.w, c.message) == 1;
    if (!c.decoding) {
      // The flag stays set, so later draws of this window stop at the out-of-memory notice without
      // trying again.
      c.decoderFailed = true;
      return -1;
    }
    if (JPEG_Start(Decoder(d.w), &c.jpeg) != 1) return EndDecode(d.w, c, -1);
  }
  std::vector<std::uint8_t> line(3 * static_cast<std::size_t>(c.width));
  // The picture in the JPEG data may differ in width from the window's: a wider one is cut and a
  // narrower one leaves the rest of the cells cleared.
  const int n = static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(c.width), c.jpeg.width));
  for (int y = first; y < end; ++y) {
    // The test y != first lets every call finish at least one cell row, so the picture advances
    // even when the time is already up.
    if (y % H == 0 && y != first && d.Yield()) return y / H;
    const std::uint8_t* row = nullptr;
    const int got = JPEG_ReadRow(Decoder(d.w), &row);
    if (got < 0) return EndDecode(d.w, c, -1);
    // Rounding up keeps the cell row that the picture has partly filled: if it ends at y 20 with H
    // 16, clearing starts at cell row 2.
    if (got == 1) {
      // The picture ended: clear the cell rows below it.
      for (int cr = (y + H - 1) / H; cr < d.r; ++cr) d.canvas.ClearRow(d.Target(cr * H) / H);
      return EndDecode(d.w, c, 0);
    }
    // Clearing happens at the first line of a cell row only; later it would wipe lines already
    // drawn in it.
    if (y % H == 0) d.canvas.ClearRow(d.Target(y) / H);
    ConvertLine(ImageFormat::Jpeg, row, nullptr, nullptr, 0, n, line.data());
    d.canvas.PutTrue(d.Target(y), line.data(), n);
  }
  return 0;
}

// Returns like DrawJpeg: -1 for a failed read, the cell row to go on with when time ran out, 0
// when the last visible line is done.
int DrawMemory(DrawRun& d, int first, int end) {
  ImageWindowContext& c = d.c;
  const int H = d.canvas.H;
  const auto w = static_cast<std::uint32_t>(c.width);
  const std::uint32_t L = IMAGE_LineBytes(c.format, w);
  // A stride shorter than a line, including 0 for none given, means that the lines follow each
  // other directly.
  const std::uint32_t stride = c.stride > L ? c.stride : L;
  const int batch = BatchLines(stride, L, H);
  // Size of the luma plane, at the end of which the chroma data begins.
  const std::uint32_t plane = w * static_cast<std::uint32_t>(c.height);
  const bool wide = c.format == ImageFormat::Yuv422W || c.format == ImageFormat::Yuv422WS;
  const bool planar = c.format == ImageFormat::Yuv422 || c.format == ImageFormat::Yuv420 || wide;
  // Bytes per chroma line: the interleaved forms hold U and V in one line of w bytes, the planar
  // ones have w / 2 for each.
  const std::uint32_t chroma = wide ? w : w / 2;
  std::vector<std::uint8_t> data, u, v;
  std::vector<std::uint8_t> pixels(3 * static_cast<std::size_t>(w));
  auto read = [&](std::uint32_t offset, std::uint32_t bytes, std::vector<std::uint8_t>& into) {
    into.assign(bytes, 0);
    AddressValue a = c.address;
    a.offset += offset;
    return EMU_ReadMemoryWidth(&a, bytes, 0, into.data()) == 1;
  };
  for (int y = first; y < end;) {
    if (y % H == 0 && y != first && d.Yield()) return y / H;
    const int n = std::min(batch, end - y);
    // Stops at the end of the last line and leaves out the gap after it: 3 lines of 80 bytes at
    // stride 100 take 280 bytes.
    if (!read(static_cast<std::uint32_t>(y) * stride, static_cast<std::uint32_t>(n - 1) * stride + L, data)) return -1;
    // The chroma lines of the batch (YUV420: each for two luma lines).
    std::uint32_t chromaFirst = 0;
    if (planar && chroma > 0) {
      const bool half = c.format == ImageFormat::Yuv420;
      chromaFirst = static_cast<std::uint32_t>(half ? y / 2 : y);
      const std::uint32_t lines = static_cast<std::uint32_t>(half ? (y + n - 1) / 2 : y + n - 1) - chromaFirst + 1;
      // The V plane follows the U plane. For YUV420 at 64 x 48 the luma takes 3072 bytes and U
      // 768, so V begins at 3840. The interleaved forms have no V plane and do not read one.
      const std::uint32_t vPlane = plane + (wide ? 0 : half ? chroma * static_cast<std::uint32_t>(c.height) / 2
                                                            : chroma * static_cast<std::uint32_t>(c.height));
      if (!read(plane + chromaFirst * chroma, lines * chroma, u)) return -1;
      if (!wide && !read(vPlane + chromaFirst * chroma, lines * chroma, v)) return -1;
    }
    for (int i = 0; i < n; ++i) {
      const int line = y + i;
      if (line % H == 0) d.canvas.ClearRow(d.Target(line) / H);
      const std::uint8_t* uLine = nullptr;
      const std::uint8_t* vLine = nullptr;
      if (planar && chroma > 0) {
        // Turns the picture's chroma line into a line of the batch buffer, which starts at
        // chromaFirst.
        const std::uint32_t k = static_cast<std::uint32_t>(c.format == ImageFormat::Yuv420 ? line / 2 : line) - chromaFirst;
        uLine = u.data() + k * chroma;
        if (!wide) vLine = v.data() + k * chroma;
      }
      ConvertLine(c.format, data.data() + static_cast<std::size_t>(i) * stride, uLine, vLine, chroma, c.width, pixels.data());
      if (Indexed(c.format))
        d.canvas.PutIndexes(d.Target(line), pixels.data(), c.width);
      else
        d.canvas.PutTrue(d.Target(line), pixels.data(), c.width);
    }
    y += n;
  }
  return 0;
}

// Writes the cell word into the c x r cells of the picture.
void FillPicture(WindowRecord& w, std::uint32_t word, int columns, int rows) {
  for (int row = 0; row < rows; ++row) {
    const std::size_t at = static_cast<std::size_t>(w.bufferTop + row) * static_cast<std::size_t>(w.bufferWidth) +
                           static_cast<std::size_t>(w.bufferLeft);
    // Stops at the first row that would run past the cell buffer.
    if (at + static_cast<std::size_t>(columns) > w.cells.size()) break;
    std::fill_n(w.cells.begin() + static_cast<std::ptrdiff_t>(at), columns, word);
  }
}

// Makes the next draw start from the top on a cleared body, then reports the cause: the decoder's
// message when there is one, else the emulator's.
void Fail(WindowRecord& w, ImageWindowContext& c) {
  c.clearBody = c.restart = true;
  c.progress = 0;
  if (c.message[0]) {
    WIN_ShowContentNotice(w, c.message, false);
  } else {
    EMU_ShowLastMessage();
  }
}

}  // namespace

// Bytes of one line without any gap, with partly used units rounded up: a Mono line of 10 pixels
// takes 2 bytes, a Cga line of 5 takes 3, a Yuv422P line of 5 takes 12. The planar forms count
// their luma only, and JPEG has no fixed line size.
std::uint32_t IMAGE_LineBytes(ImageFormat f, std::uint32_t w) {
  switch (f) {
    case ImageFormat::Mono: return (w + 7) / 8;
    case ImageFormat::Cga: return (w + 1) / 2;
    case ImageFormat::Rgb24:
    case ImageFormat::Bgr24: return 3 * w;
    case ImageFormat::Rgb32:
    case ImageFormat::Bgr32: return 4 * w;
    case ImageFormat::Yuv422P:
    case ImageFormat::Yuv422PS: return 4 * ((w + 1) / 2);
    case ImageFormat::Rgb555:
    case ImageFormat::Rgb555Le:
    case ImageFormat::Rgb565:
    case ImageFormat::Rgb565Le: return 2 * w;
    case ImageFormat::Jpeg: return 0;
    default: return w;
  }
}

// Fixed-point arithmetic with 16 fraction bits. The constants take in the offsets of 16 for y and
// 128 for u and v, plus half a unit for rounding: 16, 128, 128 leaves 32768 in each sum and gives
// black, and y 235 gives 255. Results outside 0 to 255 are clamped.
void IMAGE_YuvToBgr(int y, int u, int v, std::uint8_t* bgr) {
  bgr[0] = Clamp((76284 * y + 132252 * u - 18116032) >> 16);
  bgr[1] = Clamp((76284 * y - 53281 * v - 25625 * u + 8912192) >> 16);
  bgr[2] = Clamp((76284 * y + 104595 * v - 14575936) >> 16);
}

// The draw handler identifies the window, and the size test makes sure that its private memory can
// hold the context.
bool IMAGE_IsImageWindow(const WindowRecord& w) {
  return w.draw == &IMAGE_Draw && w.privateSize >= sizeof(ImageWindowContext);
}

// Data source of the decoder: returns the number of bytes delivered, 0 at the end of the allowed
// data and -1 on failure.
int IMAGE_ReadJpegData(void* window, std::uint32_t position, std::uint8_t* buffer, std::uint32_t n) {
  // Called from inside libjpeg: nothing may unwind through it.
  try {
    WindowRecord& w = *static_cast<WindowRecord*>(window);
    ImageWindowContext& c = Context(w);
    if (position >= c.limit) return 0;
    // Shortens the last read to the limit: with limit 1000 and position 900, a request for 4096
    // bytes gets 100.
    const std::uint32_t count = std::min(n, c.limit - position);
    AddressValue a = c.address;
    a.offset += position;
    if (EMU_ReadMemoryWidth(&a, count, 0, buffer) != 1) return -1;
    return static_cast<int>(count);
  } catch (...) {
    return -1;
  }
}

// Prints one cell of the picture. The low 7 bits of the cell word give the window number, and the
// place of data inside that window's bitmap tells which cell it is.
void IMAGE_PrintCell(void* output, int column, int line, std::uint32_t cell, const std::uint8_t* data) {
  auto* out = static_cast<WinPrintCellOutput*>(output);
  WindowRecord* w = WIN_ByNumber(static_cast<int>(cell & 0x7F));
  if (!out || !data || !w || w->draw != &IMAGE_Draw || w->bytesPerCell <= 0) return;
  const ImageWindowContext& c = Context(*w);
  const int W = CHART_CellWidth(*w), H = CHART_CellHeight(*w);
  // The cell's place in the body: the picture begins at its top left.
  const std::size_t bpc = static_cast<std::size_t>(w->bytesPerCell);
  const std::ptrdiff_t at = data - w->graphicCurrent.data();
  // Accepts only a pointer to the start of a whole cell in this bitmap; for anything else nothing
  // is printed.
  if (at < 0 || static_cast<std::size_t>(at) % bpc != 0 || static_cast<std::size_t>(at) + bpc > w->graphicCurrent.size())
    return;
  const std::ptrdiff_t index = at / static_cast<std::ptrdiff_t>(bpc);
  const int cellColumn = static_cast<int>(index % w->bufferWidth) - w->bufferLeft;
  const int cellRow = static_cast<int>(index / w->bufferWidth) - w->bufferTop;
  // 384 bytes are 16 lines of 8 pixels with 3 bytes each, and 128 bytes are eight planes of 16
  // bytes. Cells with fewer planes go to the general chart printing.
  const bool trueColour = w->bytesPerCell == 384;
  const bool eightPlanes = w->bytesPerCell == 128;
  if (!trueColour && !eightPlanes) {
    CHART_PrintCell(output, column, line, cell, data);
    return;
  }
  // The pixels in red, green and blue; those beyond the picture blank.
  std::array<std::uint8_t, 16 * 8 * 3> rgb;
  rgb.fill(0xFF);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Pixels right of or below the picture keep the white set above.
      if (cellColumn * W + x >= c.width || cellRow * H + y >= c.height) continue;
      std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)) * 3;
      if (trueColour) {
        const std::uint8_t* bgr = data + (static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)) * 3;
        p[0] = bgr[2], p[1] = bgr[1], p[2] = bgr[0];
      } else {
        int entry = 0;
        // Collects the colour index from the eight planes, the reverse of Canvas::PutIndexes.
        for (int plane = 0; plane < 8; ++plane) entry |= ((data[16 * plane + y] >> (W - 1 - x)) & 1) << plane;
        for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(c.palette[static_cast<std::size_t>(entry)][static_cast<std::size_t>(k)]);
      }
    }
  if (out->colour) {
    out->colour(out->context, rgb.data(), W, H);
    return;
  }
  // Without colour: the dark pixels as dots.
  if (!out->bitmap) return;
  std::array<std::uint8_t, 16> rows{};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)) * 3;
      // The weights add up to 1000, so the limit is a brightness of 128: grey 127 sums to 127000
      // and becomes a dot, grey 128 does not. The leftmost pixel is the highest bit.
      if (p[0] * 299 + p[1] * 587 + p[2] * 114 < 128000) rows[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
    }
  out->bitmap(out->context, rows.data(), W, H);
}

// Draws the picture or its next part and returns -1 on failure, 4 when a restarted picture is not
// finished yet, and 1 otherwise.
int IMAGE_Draw(WindowRecord& w) {
  ImageWindowContext& c = Context(w);
  const int W = CHART_CellWidth(w), H = CHART_CellHeight(w);
  const int visibleColumns = CHART_BodyPixelWidth(w) / W, visibleLines = CHART_BodyPixelHeight(w) / H;
  if (visibleColumns <= 0 || visibleLines <= 0) return 1;
  if (c.decoderFailed) {
    WIN_ShowContentNotice(w, "out of memory", false);
    return -1;
  }
  // Comes before the pixels, so a palette changed in target memory applies to this draw already. A
  // failed read makes the next draw begin again at the top.
  if (c.paletteFormat != 0 && !ReadPalette(w, c)) {
    c.clearBody = c.restart = true;
    c.progress = 0;
    EMU_ShowLastMessage();
    return -1;
  }
  // Partly covered cells count as whole: a width of 100 with W 8 takes 13 columns, if that many
  // are visible.
  const int columns = std::min((c.width + W - 1) / W, visibleColumns);
  const int rows = std::min((c.height + H - 1) / H, visibleLines);
  const bool trueColour = !Indexed(c.format);
  const int planes = c.format == ImageFormat::Mono ? 1 : c.format == ImageFormat::Rgb111 ? 3 : c.format == ImageFormat::Cga ? 4 : 8;
  Canvas canvas{w, W, H, w.bytesPerCell, columns, trueColour, planes};
  DrawRun run{w, c, canvas, rows, OS_GetTimeMs()};
  // Progress counts cell rows, so drawing resumes at the first pixel line of one.
  const int first = c.progress * H;
  // Lines held in memory: the picture's own, as far as visible.
  const int end = std::min(c.height, rows * H);
  // Cleared only at the start of a picture, so that an old message is not shown for a new failure.
  if (first == 0) c.message[0] = '\0';
  const int progress = c.format == ImageFormat::Jpeg ? DrawJpeg(run, first, end) : DrawMemory(run, first, end);
  if (progress < 0) {
    Fail(w, c);
    return -1;
  }
  c.progress = progress;
  // Progress 0 after a draw means that the end was reached.
  if (c.progress == 0) c.restart = false;
  // Has to come before FillPicture, because filling the body would overwrite the picture's cell
  // words. It waits for a successful draw, so a failure leaves the request standing.
  if (c.clearBody) {
    CHART_FillBody(w, kPlainCell);
    c.clearBody = false;
  }
  // Toggling makes the cell words differ from those of the draw before, although the same cells
  // are filled.
  c.cellWord ^= kChartToggle;
  FillPicture(w, c.cellWord, columns, rows);
  return c.progress > 0 && c.restart ? 4 : 1;
}

void IMAGE_Refresh(WindowRecord& w) {
  ImageWindowContext& c = Context(w);
  w.redraw |= kRedrawPartial;
  // Only when the target ran or memory changed does the picture start again; other updates let a
  // partial drawing continue where it stopped.
  if (EMU_UpdateFlags() & (kUpdRan | kUpdMemory)) {
    c.clearBody = c.restart = true;
    c.progress = 0;
  }
}

int IMAGE_Event(WindowRecord&, int) { return 0; }

void IMAGE_Close(WindowRecord& w) {
  ImageWindowContext& c = Context(w);
  // Only JPEG windows have the decoder area behind the context.
  if (c.format == ImageFormat::Jpeg) EndDecode(w, c, 0);
}

void IMAGE_ReleaseDecoders() { WIN_ForEachWithDrawHandler(&IMAGE_Draw, &IMAGE_Close); }

int DATA_ImageCommand(std::uintptr_t) {
  // 1. The option state.
  ImageOptions& o = DATA_ImageOptions();
  // The option table writes into this shared object, so values from an earlier command have to go
  // first.
  o = ImageOptions{};
  // 2. Address, width and height.
  CBF_GetAddressArgument(0x200100);
  AddressValue address = EMU_ResultAddress();
  EMU_ResolveDataAccess(&address);
  const auto width = static_cast<int>(perargs::NumberIn(1, kSizeMax));
  const auto height = static_cast<int>(perargs::NumberIn(1, kSizeMax));
  // 3. Options.
  CBF_Options(DATA_ImageOptionTable);
  CBF_EndOfArgs();
  // In preview the arguments and options are parsed in full, but no window is made.
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  // 4. Body kind.
  const auto format = static_cast<ImageFormat>(o.format);
  std::uint32_t kind = 0, flags = 0;
  BodyOf(format, kind, flags);
  const bool jpeg = format == ImageFormat::Jpeg;
  // 5. The window.
  WindowRecord* w = WIN_Define(flags, 0, 1, 0, 0, jpeg ? StateOffset() + JPEG_StateSize() : sizeof(ImageWindowContext));
  if (!w) return 1;
  // Builds the context in the window's raw private memory; nothing may call Context() on this
  // window before that.
  ImageWindowContext& c = *new (w->Private()) ImageWindowContext{};
  // 6. Senders, size, handlers and fields.
  CHART_StandardHandlers(*w);
  w->graphicPrint = &IMAGE_PrintCell;
  // A printout holds the picture on blank paper.
  w->blankFiller = true;
  const int W = CHART_CellWidth(*w), H = CHART_CellHeight(*w);
  // Rounds up to whole cells, so a picture of 100 x 50 pixels in cells of 8 x 16 asks for 13
  // columns and 4 rows.
  w->requestedWidth = (width + W - 1) / W;
  w->requestedHeight = (height + H - 1) / H;
  w->draw = &IMAGE_Draw;
  w->update = &IMAGE_Refresh;
  w->elementCommand = &IMAGE_Event;
  w->close = &IMAGE_Close;
  w->helpKey = "emu:d.image";
  c.cellWord = CHART_BodyWord(*w, kind);
  c.address = address;
  c.width = width;
  c.height = height;
  c.stride = o.stride;
  // Allows four bytes per pixel for the compressed data: 100 x 50 gives 20000 bytes.
  c.limit = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 4;
  c.format = format;
  c.paletteAddress = o.paletteAddress;
  // Format 0 keeps IMAGE_Draw from reading a palette, so for other picture formats the option has
  // no effect.
  c.paletteFormat = format == ImageFormat::Indexed ? o.paletteFormat : 0;
  if (format == ImageFormat::Indexed && o.grey) {
    for (std::uint32_t i = 0; i < 256; ++i) c.palette[i] = {i, i, i};
  } else if (format == ImageFormat::Indexed) {
    c.paletteCount = static_cast<int>(std::min(o.palette.size(), kImagePaletteMax));
    // The option holds a flat list of components, three per entry: value 4 is the second component
    // of entry 1. Entries not given stay black.
    for (std::size_t i = 0; i < static_cast<std::size_t>(c.paletteCount); ++i) c.palette[i / 3][i % 3] = o.palette[i] & 0xFF;
  }
  c.fullUpdate = o.fullUpdate;
  c.bottomUp = o.bottomUp;
  c.progress = 0;
  // The first draw then clears the body and counts as a restart.
  c.clearBody = c.restart = true;
  // 7. The decoder is made when the picture is decoded.
  // 8. Palette, bitmap, open.
  if (format == ImageFormat::Indexed) SendPalette(*w, c);
  CHART_ClearBitmap(*w);
  const int opened = WIN_Open();
  if (jpeg) WIN_StateMessage("JPEG decoding based on work of the Independent JPEG Group");
  return opened;
}
