// Data.IMAGE on the built-in simulator: JPEG pictures made by cjpeg decode
// to exactly the pixels of djpeg -rgb, raw frames to those of ffmpeg, the
// pixel formats and options of the format table, and the errors of bad
// sizes and bad data (tests/views/fixtures/make_image.sh makes the files).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "tests/support/load_fixture.h"
#include "views/dataimage.h"
#include "window/chart.h"
#include "window/jpeg.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kArea = 0x10010000;

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<int, 3>;

Bytes FileBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/image/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Ppm {
  int width = 0, height = 0;
  Bytes pixels;
  Rgb At(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

Ppm ReadPpm(const std::string& name) {
  const Bytes b = FileBytes(name);
  const std::string text(b.begin(), b.end());
  std::smatch m;
  Ppm p;
  if (!std::regex_search(text, m, std::regex("^P6\\s+(\\d+)\\s+(\\d+)\\s+255\\s"))) {
    ADD_FAILURE() << name << " is no PPM";
    return p;
  }
  p.width = std::stoi(m[1]);
  p.height = std::stoi(m[2]);
  p.pixels.assign(b.begin() + m.length(0), b.end());
  EXPECT_EQ(p.pixels.size(), 3u * static_cast<std::size_t>(p.width * p.height)) << name;
  return p;
}

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

class DataImageTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    Up();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    LoadTest::TearDown();
  }

  // "Data.IMAGE D:<area> <width>. <height>. <options>": the error key.
  static std::string Image(int width, int height, const std::string& options, const std::string& at = "D:" + Hex(kArea)) {
    return Run("Data.IMAGE " + at + " " + std::to_string(width) + ". " + std::to_string(height) + ". " + options);
  }
  static WindowRecord* Window() {
    WindowRecord* w = WIN_At(0);
    return w && IMAGE_IsImageWindow(*w) ? w : nullptr;
  }
  // Draws the picture window to the end; the last status.
  static int Draw(WindowRecord& w) {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      WIN_SetCurrent(&w);
      status = w.draw(w);
      if (status != 4) return status;
    }
    ADD_FAILURE() << "the drawing never completed";
    return status;
  }
  static int Drawn() {
    WindowRecord* w = Window();
    if (!w) {
      ADD_FAILURE() << "no picture window";
      return 0;
    }
    return Draw(*w);
  }
  // Pixel (x, y) of the bitmap as red, green, blue: true colour as it
  // stands, planes through the window's palette (one plane: 0 black, 1 white).
  static Rgb Pixel(int x, int y) {
    WindowRecord& w = *Window();
    const int W = CHART_CellWidth(w), H = CHART_CellHeight(w);
    const std::uint8_t* g = CHART_CellGlyph(w, x / W, y / H);
    if (!g) return {-1, -1, -1};
    if (w.bytesPerCell == 384) {
      const std::uint8_t* p = g + (y % H) * 3 * W + 3 * (x % W);
      return {p[2], p[1], p[0]};
    }
    const int planes = w.bytesPerCell == 128 ? 8 : w.bytesPerCell == 76 ? 4 : w.bytesPerCell == 60 ? 3 : 1;
    int index = 0;
    for (int p = 0; p < planes; ++p)
      if (g[16 * p + y % H] >> (W - 1 - x % W) & 1) index |= 1 << p;
    if (planes == 1) return index ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    if (planes == 8 && w.screen.palette.size() == 768) {
      const std::size_t i = 3 * static_cast<std::size_t>(index);
      return {w.screen.palette[i], w.screen.palette[i + 1], w.screen.palette[i + 2]};
    }
    return {index, index, index};
  }
  // The first line of the window's body as text.
  static std::string BodyText() {
    WindowRecord& w = *Window();
    std::string text;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const std::size_t at = static_cast<std::size_t>(w.bufferTop) * static_cast<std::size_t>(w.bufferWidth) +
                             static_cast<std::size_t>(w.bufferLeft + i);
      if (at >= w.cells.size()) break;
      text += static_cast<char>(w.cells[at] & 0xFF);
    }
    text = text.substr(0, text.find_first_of('\x1A'));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // Every pixel against the reference, each component within `tolerance`.
  static void ExpectPicture(const Ppm& p, int tolerance, const std::string& what) {
    int bad = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const Rgb got = Pixel(x, y), want = p.At(x, y);
        for (int k = 0; k < 3; ++k)
          if (std::abs(got[static_cast<std::size_t>(k)] - want[static_cast<std::size_t>(k)]) > tolerance) {
            if (++bad < 4)
              ADD_FAILURE() << what << " pixel " << x << "," << y << " component " << k << ": "
                            << got[static_cast<std::size_t>(k)] << " not " << want[static_cast<std::size_t>(k)];
          }
      }
    EXPECT_EQ(bad, 0) << what;
  }
};

TEST_F(DataImageTest, JpegPicturesGiveThePixelsOfDjpeg) {
  struct Case {
    const char* jpeg;
    const char* reference;
  };
  const Case cases[] = {{"card.jpg", "card.djpeg.ppm"},
                        {"card_grey.jpg", "card_grey.djpeg.ppm"},
                        {"card_prog.jpg", "card_prog.djpeg.ppm"}};
  for (const Case& c : cases) {
    Fill(kArea, Bytes(0x4000, 0));
    Fill(kArea, FileBytes(c.jpeg));
    const Ppm reference = ReadPpm(c.reference);
    ASSERT_EQ(Image(reference.width, reference.height, "/JPEG"), "") << c.jpeg;
    EXPECT_EQ(Drawn(), 1) << c.jpeg;
    ExpectPicture(reference, 0, c.jpeg);
    WIN_Close(*Window());
  }
  // The first half of the data, zeros after it: the top part of the picture.
  const Ppm whole = ReadPpm("card.djpeg.ppm");
  Fill(kArea, Bytes(0x4000, 0));
  Fill(kArea, FileBytes("card_half.jpg"));
  ASSERT_EQ(Image(whole.width, whole.height, "/JPEG"), "");
  Drawn();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < whole.width; ++x) ASSERT_EQ(Pixel(x, y), whole.At(x, y)) << x << "," << y;
}

TEST_F(DataImageTest, CorruptJpegShowsLibjpegTextAndTheNextDrawingDecodesAgain) {
  Bytes bad = FileBytes("card.jpg");
  bad[3] ^= 0x5A;  // the first marker after SOI is damaged
  Fill(kArea, Bytes(0x4000, 0));
  Fill(kArea, bad);
  const Ppm reference = ReadPpm("card.djpeg.ppm");
  // Wide enough for libjpeg's texts.
  ASSERT_EQ(Image(400, reference.height, "/JPEG"), "");
  EXPECT_EQ(Drawn(), -1);
  EXPECT_EQ(BodyText(), "Unsupported marker type 0xba");
  // Zero bytes are no JPEG file either.
  Fill(kArea, Bytes(0x4000, 0));
  EXPECT_EQ(Drawn(), -1);
  EXPECT_EQ(BodyText(), "Not a JPEG file: starts with 0x00 0x00");
  // A good picture in the same place decodes with the same decoder.
  Fill(kArea, FileBytes("card.jpg"));
  EXPECT_EQ(Drawn(), 1);
  ExpectPicture(reference, 0, "after the errors");
  // The decoder reads no byte beyond width * height * 4 (here 100 * 1 * 4,
  // inside the Huffman tables of the header): the stream ends there, and
  // the 13 cells of the window show the start of "Bogus Huffman table
  // definition".
  WIN_Close(*Window());
  ASSERT_EQ(Image(100, 1, "/JPEG"), "");
  EXPECT_EQ(Drawn(), -1);
  EXPECT_EQ(BodyText(), "Bogus Huffman");
}

// The decoder alone, fed by a callback: empty data, a cut stream, reuse.
struct Feed {
  Bytes data;
  std::size_t limit = 0;
  int calls = 0;
  static int Read(void* user, std::uint32_t position, std::uint8_t* buffer, std::uint32_t n) {
    Feed& f = *static_cast<Feed*>(user);
    ++f.calls;
    if (position >= f.limit) return 0;
    const std::size_t count = std::min<std::size_t>(n, f.limit - position);
    std::copy_n(f.data.begin() + position, count, buffer);
    return static_cast<int>(count);
  }
};

TEST(JpegDecoder, EmptyCutAndFailedReadsLeaveTheDecoderUsable) {
  std::vector<std::uint64_t> memory(JPEG_StateSize() / 8 + 1);
  auto* state = reinterpret_cast<JpegDecoderState*>(memory.data());
  char message[kJpegMessageSize];
  Feed feed;
  ASSERT_EQ(JPEG_Create(state, &Feed::Read, &feed, message), 1);
  JpegPicture picture;
  // No byte at all.
  EXPECT_EQ(JPEG_Start(state, &picture), -1);
  EXPECT_STREQ(message, "Empty input file");
  // A read that fails: -1 and no text.
  auto failing = [](void*, std::uint32_t, std::uint8_t*, std::uint32_t) { return -1; };
  // The whole stream, then its first half, which ends with the end marker
  // and gives the rows djpeg gives of it.
  feed.data = FileBytes("card.jpg");
  const Ppm references[] = {ReadPpm("card.djpeg.ppm"), ReadPpm("card_half.djpeg.ppm")};
  for (const std::size_t limit : {feed.data.size(), feed.data.size() / 2}) {
    const Ppm& reference = references[limit == feed.data.size() ? 0 : 1];
    feed.limit = limit;
    ASSERT_EQ(JPEG_Start(state, &picture), 1) << message;
    EXPECT_EQ(picture.width, 61u);
    EXPECT_EQ(picture.height, 150u);
    EXPECT_EQ(picture.rowBytes, 3u * 61u);
    int rows = 0, got = 0;
    const std::uint8_t* row = nullptr;
    while ((got = JPEG_ReadRow(state, &row)) == 0) {
      ASSERT_TRUE(std::equal(row, row + picture.rowBytes, reference.pixels.begin() + rows * 3 * 61)) << rows;
      ++rows;
    }
    EXPECT_EQ(got, 1) << message;
    EXPECT_EQ(rows, 150);
  }
  EXPECT_STREQ(message, "Premature end of JPEG file");
  EXPECT_EQ(JPEG_Destroy(state), 1);
  Feed none;
  ASSERT_EQ(JPEG_Create(state, failing, &none, message), 1);
  EXPECT_EQ(JPEG_Start(state, &picture), -1);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(JPEG_Destroy(state), 1);
}

TEST_F(DataImageTest, FormatTable) {
  struct Case {
    const char* options;
    int width, height;
    Bytes bytes;
    int x, y;
    Rgb rgb;
  };
  const Case cases[] = {
      {"/RGB565", 2, 1, {0xF8, 0x00, 0x00, 0x1F}, 0, 0, {255, 0, 0}},
      {"/RGB565", 2, 1, {0xF8, 0x00, 0x00, 0x1F}, 1, 0, {0, 0, 255}},
      {"/RGB565LE", 1, 1, {0xE0, 0x07}, 0, 0, {0, 255, 0}},
      {"/RGB555", 1, 1, {0x00, 0x1F}, 0, 0, {0, 0, 255}},
      {"/RGB555", 1, 1, {0x7C, 0x00}, 0, 0, {255, 0, 0}},
      {"/RGB555LE", 1, 1, {0xE0, 0x03}, 0, 0, {0, 255, 0}},
      {"/RGB24", 1, 1, {1, 2, 3}, 0, 0, {1, 2, 3}},
      {"/BGR24", 1, 1, {1, 2, 3}, 0, 0, {3, 2, 1}},
      {"/RGB32", 2, 1, {1, 2, 3, 9, 4, 5, 6, 9}, 1, 0, {4, 5, 6}},
      {"/RGBX888LE", 1, 1, {1, 2, 3, 9}, 0, 0, {3, 2, 1}},
      // Packed YUV: black and white of the studio range.
      {"/YUV422P", 2, 1, {16, 128, 235, 128}, 0, 0, {0, 0, 0}},
      {"/YUV422P", 2, 1, {16, 128, 235, 128}, 1, 0, {255, 255, 255}},
      {"/YUV422PS", 2, 1, {128, 235, 128, 16}, 0, 0, {255, 255, 255}},
      // Planar: Y plane of 2 x 1, then U and V of one byte each.
      {"/YUV422", 2, 1, {235, 16, 128, 128}, 0, 0, {255, 255, 255}},
      {"/YUV420", 2, 2, {16, 16, 235, 235, 128, 128}, 0, 1, {255, 255, 255}},
      {"/YUV422W", 2, 1, {235, 235, 128, 128}, 1, 0, {255, 255, 255}},
      // MONO of width 10 reads 2 bytes a line; CGA of width 5 reads 3.
      {"/MONO", 10, 2, {0x00, 0x40, 0x80, 0x00}, 9, 0, {255, 255, 255}},
      {"/MONO", 10, 2, {0x00, 0x40, 0x80, 0x00}, 0, 1, {255, 255, 255}},
      {"/MONO", 10, 2, {0x00, 0x40, 0x80, 0x00}, 8, 0, {0, 0, 0}},
      {"/CGA", 5, 2, {0x00, 0x00, 0x00, 0xF0, 0x00, 0x00}, 0, 1, {15, 15, 15}},
      {"/CGA", 5, 2, {0x12, 0x34, 0x50, 0x00, 0x00, 0x00}, 3, 0, {4, 4, 4}},
      {"/RGB", 2, 1, {0x0F, 0x05}, 0, 0, {7, 7, 7}},
      // The grey ramp, numbers and a six-bit table in target memory.
      {"/GS8", 1, 1, {200}, 0, 0, {200, 200, 200}},
      {"/P256 1. 2. 3. 4. 5. 6.", 1, 1, {1}, 0, 0, {4, 5, 6}},
      // BOTTOMUP with 20 lines: memory line 0 is pixel row 31.
      {"/RGB24 /BOTTOMUP", 1, 20, {9, 8, 7}, 0, 31, {9, 8, 7}},
      {"/RGB24 /BOTTOMUP", 1, 20, {9, 8, 7}, 0, 0, {0, 0, 0}},
      // A stride below the line length: the natural length.
      {"/RGB24 /STRIDE 2.", 1, 2, {1, 1, 1, 7, 7, 7}, 0, 1, {7, 7, 7}},
      {"/RGB24 /STRIDE 6.", 1, 2, {1, 1, 1, 7, 7, 7, 5, 5, 5}, 0, 1, {5, 5, 5}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.options) + " " + std::to_string(c.x) + "," + std::to_string(c.y);
    Fill(kArea, Bytes(0x100, 0));
    Fill(kArea, c.bytes);
    ASSERT_EQ(Image(c.width, c.height, c.options), "") << what;
    ASSERT_EQ(Drawn(), 1) << what;
    EXPECT_EQ(Pixel(c.x, c.y), c.rgb) << what;
    WIN_Close(*Window());
  }
  EXPECT_EQ(IMAGE_LineBytes(ImageFormat::Mono, 10), 2u);
  EXPECT_EQ(IMAGE_LineBytes(ImageFormat::Cga, 5), 3u);
}

TEST_F(DataImageTest, PaletteFromTargetMemoryIsReadAtEveryDrawing) {
  constexpr std::uint32_t kPalette = kArea + 0x1000;
  Fill(kArea, {0, 1});
  // Six bits: 0x3F white, bits 6 and 7 ignored; 0x30 red.
  Fill(kPalette, {0xFF, 0x30});
  ASSERT_EQ(Image(2, 1, "/P256X6 D:" + Hex(kPalette)), "");
  ASSERT_EQ(Drawn(), 1);
  EXPECT_EQ(Pixel(0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(Pixel(1, 0), (Rgb{255, 0, 0}));
  Fill(kPalette, {0x0C, 0x03});
  ASSERT_EQ(Drawn(), 1);
  EXPECT_EQ(Pixel(0, 0), (Rgb{0, 255, 0}));
  EXPECT_EQ(Pixel(1, 0), (Rgb{0, 0, 255}));
  WIN_Close(*Window());
  // Twelve and twenty-four bits in the target's byte order (little endian).
  Fill(kPalette, {0x0F, 0x0F, 0x00, 0x00, 0x21, 0x43, 0x65, 0x00});
  ASSERT_EQ(Image(2, 1, "/P256X12 D:" + Hex(kPalette)), "");
  ASSERT_EQ(Drawn(), 1);
  EXPECT_EQ(Pixel(0, 0), (Rgb{255, 0, 255}));
  WIN_Close(*Window());
  ASSERT_EQ(Image(2, 1, "/P256X24 D:" + Hex(kPalette)), "");
  ASSERT_EQ(Drawn(), 1);
  EXPECT_EQ(Pixel(1, 0), (Rgb{0x65, 0x43, 0x21}));
}

TEST_F(DataImageTest, SizesOutsideTheRangeAreRefused) {
  EXPECT_EQ(Image(2049, 10, "/RGB565"), "##cbf_valtoolarge");
  EXPECT_EQ(Image(10, 0, "/RGB565"), "##cbf_valtoosmall");
  EXPECT_EQ(Image(0, 10, "/RGB565"), "##cbf_valtoosmall");
  EXPECT_EQ(Image(10, 2049, "/RGB565"), "##cbf_valtoolarge");
  EXPECT_EQ(Window(), nullptr);
  EXPECT_EQ(Image(2048, 2048, "/MONO"), "");
  EXPECT_NE(Window(), nullptr);
}

TEST_F(DataImageTest, RawFramesGiveThePixelsOfFfmpeg) {
  struct Case {
    const char* file;
    const char* options;
    int tolerance;  // ffmpeg widens 5 and 6 bits by repeating the high bits
  };
  const Case cases[] = {{"frame.rgb565le", "/RGB565LE", 1},
                        {"frame.rgb555le", "/RGB555LE", 1},
                        {"frame.gray", "/GS8", 0},
                        {"frame.monob", "/MONO", 0}};
  for (const Case& c : cases) {
    Fill(kArea, FileBytes(c.file));
    const Ppm reference = ReadPpm(std::string(c.file) + ".ppm");
    ASSERT_EQ(Image(reference.width, reference.height, c.options), "") << c.file;
    ASSERT_EQ(Drawn(), 1) << c.file;
    ExpectPicture(reference, c.tolerance, c.file);
    WIN_Close(*Window());
  }
}

}  // namespace

namespace {

TEST_F(DataImageTest, UnreadableMemoryRestartsThePicture) {
  // A page the memory image never held cannot be read.
  struct Case {
    std::string options;
    std::string at;
  };
  const Case cases[] = {{"/RGB565", "VM:0x700000"}, {"/JPEG", "VM:0x700000"}, {"/P256X6 VM:0x700000", "D:" + Hex(kArea)}};
  for (const Case& c : cases) {
    ASSERT_EQ(Image(400, 16, c.options, c.at), "") << c.options;
    EXPECT_EQ(Drawn(), -1) << c.options;
    // The target access layer's text stands in the window.
    const std::string shown = BodyText();
    EXPECT_EQ(shown, "VM contents not valid") << c.options;
    // Still failing, and never drawn as done, at the next drawing.
    EXPECT_EQ(Drawn(), -1) << c.options;
    WIN_Close(*Window());
  }
}

TEST_F(DataImageTest, LargePicturesAreDrawnInSlices) {
  // 60 cell rows of 16 lines: the 100 ms slice ends long before them on the
  // tests' clock, which moves on at every look.
  std::vector<std::uint8_t> bytes(1280u * 960u / 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  Fill(kArea, bytes);
  ASSERT_EQ(Image(320, 960, "/RGB24"), "");
  WindowRecord& w = *Window();
  WIN_SetCurrent(&w);
  int status = w.draw(w);
  int draws = 1;
  while (status == 4 && draws < 1000) {
    WIN_SetCurrent(&w);
    status = w.draw(w);
    ++draws;
  }
  EXPECT_EQ(status, 1);
  EXPECT_GT(draws, 1);
  const int last = 959;
  const std::size_t i = 3 * (static_cast<std::size_t>(last) * 320 + 319);
  if (CHART_BodyPixelHeight(w) > last) {
    EXPECT_EQ(Pixel(319, last), (Rgb{bytes[i], bytes[i + 1], bytes[i + 2]}));
  }
  // With FULLUPDATE it is drawn in one go.
  WIN_Close(w);
  ASSERT_EQ(Image(320, 960, "/RGB24 /FULLUPDATE"), "");
  EXPECT_EQ(Window()->draw(*Window()), 1);
}

}  // namespace

namespace {

TEST_F(DataImageTest, ARunOfTheTargetStartsThePictureAgain) {
  // A picture drawn in slices; its first line changes after the first slice.
  for (const bool ran : {false, true}) {
    std::vector<std::uint8_t> bytes(320u * 960u * 3u / 4u, 0x11);
    Fill(kArea, bytes);
    ASSERT_EQ(Image(320, 960, "/RGB24"), "");
    WindowRecord& w = *Window();
    WIN_SetCurrent(&w);
    ASSERT_EQ(w.draw(w), 4);
    Fill(kArea, std::vector<std::uint8_t>(3, 0x77));
    // (the write itself marks memory as changed: only the run counts here)
    EMU_CoreState().updateFlags &= ~(kUpdRan | kUpdMemory);
    if (ran) EMU_CoreState().updateFlags |= kUpdRan;
    IMAGE_Refresh(w);
    EMU_CoreState().updateFlags &= ~kUpdRan;
    EXPECT_EQ(Draw(w), 1);
    // Continued, the top keeps what was read; started again, it is new.
    EXPECT_EQ(Pixel(0, 0), ran ? (Rgb{0x77, 0x77, 0x77}) : (Rgb{0x11, 0x11, 0x11})) << ran;
    WIN_Close(w);
  }
}

}  // namespace
