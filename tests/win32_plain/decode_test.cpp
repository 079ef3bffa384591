// The decoders of kvnview-win's outside input that are plain C++: the
// screen-request table and stream lengths, and the file-system driver's
// request records.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/display/winrequest.h"
#include "platform/win32/services/winfsrecord.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Win32RequestTable, KindsOfEveryCode) {
  const std::vector<int> continuing = {5, 8, 17, 18, 19, 21, 31, 32, 33, 34, 37, 39, 44, 45, 49, 50,
                                       56, 60, 61, 62, 66, 67, 68, 77};
  const std::vector<int> ending = {13, 14, 20, 22, 30, 35, 36, 38, 40, 41, 42, 43, 46, 47, 48, 51, 52, 53,
                                   54, 55, 57, 58, 59, 63, 64, 65, 69, 70, 71, 72, 73, 74, 75, 76, 254, 255};
  for (int code = 0; code < 256; ++code) {
    Win32RequestKind want = Win32RequestKind::Unknown;
    for (int c : continuing)
      if (c == code) want = Win32RequestKind::Continuing;
    for (int e : ending)
      if (e == code) want = Win32RequestKind::Ending;
    EXPECT_EQ(WIN32_RequestKind(static_cast<std::uint8_t>(code)), want) << code;
  }
}

TEST(Win32RequestTable, LengthsOfContinuingRequests) {
  struct Case {
    Bytes stream;
    std::uint32_t streamLength;
    std::optional<std::size_t> end;
  };
  const Case cases[] = {
      {{8, 0x10}, 2, 2},
      {{17, 80, 25, 0, 0, 0, 0, 255}, 4, 3},   // a short stream: columns and lines
      {{17, 80, 25, 0, 0, 0, 0, 255}, 8, 8},   // place and show state too
      {{18, 0, 0, 4, 0}, 5, 5},
      {{19, 1, 'a', 0}, 4, 4},
      {{19, 1, 'a'}, 3, std::nullopt},           // no end of the text
      {{5, 'a', 0, 1, 1, 247, 0, 1, 2, 3, 4, 3, 5, 'x', 4}, 15, 15},
      {{5, 'a', 1}, 3, std::nullopt},
      {{60}, 1, 1},
      {{67, 3}, 2, std::nullopt},                // a palette of 768 bytes that did not come
      {{4}, 1, std::nullopt},                    // not a continuing request
      // Scroll bars: the arrow state in the flags byte, the flags after it.
      {{33, 1, 0x21, 0x02, 9, 0, 3, 0, 2, 0}, 10, 10},
      {{33, 1, 0x21, 0x81}, 4, 4},
      {{33, 1, 0x21}, 3, std::nullopt},
      // Local buttons: kind, two bytes the core keeps (zero here), label.
      {{39, 2, 0x81, 0, 0, 'O', 'K', 0, 7, 1, 0, 0, 0}, 13, 13},
      {{39, 2, 0x81, 0, 0, 'O', 'K'}, 7, std::nullopt},
      // Dialog elements: kind, four coordinates, text; 255 continues.
      {{49, 3, 6, 20, 4, 0, 0, 'a', 0, 9, 0, 10, 0, 0, 'x', ',', 'y', 0, 255}, 19, 19},
      {{49, 3, 6, 20, 4, 0}, 6, std::nullopt},
      // Dialog values: none for buttons, two bytes for a bar, else a text.
      {{50, 3, 1, 5, 0, 1, 8, 6, 0, 0, 0, 2, 6, 7, 0, 0, 'v', 0, 0}, 19, 19},
      {{50, 3, 8, 6, 0, 0, 0}, 7, std::nullopt},  // the bar's two bytes did not come
      {{50, 3, 4, 1, 0, 0, 0}, 7, std::nullopt},  // a kind that is never updated
  };
  for (const Case& c : cases)
    EXPECT_EQ(WIN32_RequestEnd(c.stream, 0, c.streamLength), c.end) << int(c.stream[0]) << " " << c.stream.size();
}

TEST(Win32RequestTable, GraphicKindsOfRenderWords) {
  struct Case {
    std::uint32_t word;
    std::uint8_t kind;
  };
  const Case cases[] = {{0x01800000, 0}, {0x40, 2}, {0x48, 6}, {0x64, 1}, {0x6C, 5}, {0x60, 3}, {0x68, 4},
                        {0x80, 22}, {0xA4, 25}, {0xA0, 23}, {0xA8, 24}, {0x1E9F0010, 0}};
  for (const Case& c : cases) EXPECT_EQ(WIN32_GraphicKindOf(c.word), c.kind) << std::hex << c.word;
  EXPECT_EQ(WIN32_AttributeGraphicKind(0), 0);
  EXPECT_EQ(WIN32_AttributeGraphicKind(240), 22);
  EXPECT_EQ(WIN32_AttributeGraphicKind(251), 1);
  EXPECT_EQ(WIN32_AttributeGraphicKind(255), 5);
  EXPECT_EQ(WIN32_AttributeGraphicKind(0x1F8), 0) << "entry 504: text";
  EXPECT_EQ(WIN32_AttributeGraphicKind(0x2F8), 2) << "the entry of the attribute modulo 512";
}

// Rows whose attributes draw graphic cells: the cells' bytes, whatever
// their values, are read by the cell layouts of their kind.
TEST(Win32RequestTable, RowsWithGraphicCells) {
  struct Case {
    const char* what;
    Bytes stream;
    std::optional<std::size_t> end;
  };
  const Case cases[] = {
      // Pixel cell (kind 2): layer 0 from row 0 with two column bytes 1 and
      // 4, the end of the list, no marks.
      {"pixel cell", {5, 1, 248, 0x41, 0x02, 0x01, 0x04, 0xF0, 4, 14}, 9},
      // The same with a repeat item, a marker byte and extra marks (E = 0x09:
      // a column byte, then a column byte and a row mask).
      {"pixel cell with marks", {5, 1, 248, 0x11, 0x01, 0x03, 0xF3, 0xF0, 0x02, 0x09, 0x01, 0x02, 0x00, 0x00, 4}, 15},
      // Kind 5: all eight bits are layers.
      {"eight layers", {5, 1, 255, 0x82, 0xF0, 0xF0, 4}, 7},
      // True-colour cell (kind 1): runs of count, blue, green, red to 0.
      {"true colour", {5, 1, 251, 0x40, 2, 0, 4, 1, 1, 3, 2, 4, 0, 4}, 14},
      // Waveform cells: short form (layer 0), long form with an extension.
      {"waveform short", {5, 1, 240, 0x09, 0x04, 4}, 6},
      {"waveform long", {5, 1, 240, 0x11, 0x02, 0x14, 0x01, 0x03, 4}, 9},
      // A repeat of a cell, a literal cell, then back to text.
      {"repeat and literal", {5, 1, 240, 3, 5, 0x09, 0x00, 0, 0x01, 0x00, 1, 0, 'a', 4}, 14},
      // A 16-bit attribute selects the entry of its low 9 bits.
      {"wide graphic", {5, 1, 247, 0xF8, 0x00, 0x41, 0x01, 0x04, 0xF0, 4}, 10},
      {"wide text", {5, 1, 247, 0xF8, 0x01, 0x41, 'b', 4}, 8},
      // Cut inside a cell.
      {"cut pixel cell", {5, 1, 248, 0x41, 0x02, 0x01}, std::nullopt},
      {"cut true colour", {5, 1, 251, 0x40, 2, 0}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(WIN32_RequestEnd(c.stream, 0, 1), c.end) << c.what;
  // The display configuration makes another attribute draw cells.
  // (As text the cell's bytes 3 4 4 are a repeat and the next 4 ends the row.)
  const Bytes row = {5, 1, 7, 0x41, 0x03, 0x04, 0x04, 0x04, 0xF0, 4};
  WIN32_SetAttributeRender(7, 0x40);
  EXPECT_EQ(WIN32_RequestEnd(row, 0, 1), 10u);
  WIN32_ResetAttributeRender();
  EXPECT_EQ(WIN32_RequestEnd(row, 0, 1), 8u) << "text again";
}

Bytes Record(std::uint8_t op, const Bytes& args) {
  Bytes r = {static_cast<std::uint8_t>((args.size() + 1) & 0xFF), static_cast<std::uint8_t>((args.size() + 1) >> 8), op};
  r.insert(r.end(), args.begin(), args.end());
  return r;
}

// The decoded texts and data point into the record, which stays.
TEST(Win32FsRecords, DecodeTheArgumentsOfEachForm) {
  const Bytes openRecord = Record(24, {0x10, 0x05, 'a', '.', 't', 0});
  auto open = WIN32_DecodeFsRequest(openRecord);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->mode, 0x0510);
  EXPECT_EQ(open->path, "a.t");
  const Bytes readRecord = Record(26, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0});
  auto read = WIN32_DecodeFsRequest(readRecord);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->handle, 1u);
  EXPECT_EQ(read->position, kFsNoSeek);
  EXPECT_EQ(read->count, 16u);
  const Bytes read32Record = Record(18, {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0});
  auto read32 = WIN32_DecodeFsRequest(read32Record);
  ASSERT_TRUE(read32);
  EXPECT_EQ(read32->position, kFsNoSeek) << "-1 in the 32-bit form";
  const Bytes writeRecord = Record(19, {2, 0, 0, 0, 8, 0, 0, 0, 2, 0, 'h', 'i'});
  auto write = WIN32_DecodeFsRequest(writeRecord);
  ASSERT_TRUE(write);
  EXPECT_EQ(write->position, 8u);
  EXPECT_EQ(std::string(write->data.begin(), write->data.end()), "hi");
  const Bytes blockRecord = Record(22, {2, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x9C, 1, 0, 'x'});
  auto block = WIN32_DecodeFsRequest(blockRecord);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->count, 0x19C40u) << "the block's first two bytes are the upper half";
  EXPECT_EQ(block->data.size(), 3u);
  const Bytes renameRecord = Record(21, {'a', 0, 'b', 0});
  auto rename = WIN32_DecodeFsRequest(renameRecord);
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->path, "a");
  EXPECT_EQ(rename->second, "b");
  const Bytes lineRecord = Record(2, {'E', 'O', 'L', '=', 'C', 'R', '\n', 'x'});
  auto line = WIN32_DecodeFsRequest(lineRecord);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->path, "EOL=CR");
  const Bytes pipeRecord = Record(81, {0, 0, 3, 0, 0, 0});
  auto pipe = WIN32_DecodeFsRequest(pipeRecord);
  ASSERT_TRUE(pipe);
  EXPECT_EQ(pipe->handle, 3u);
}

TEST(Win32FsRecords, RefuseArgumentsThatRunPastTheRecord) {
  const std::vector<Bytes> cut = {
      Record(24, {0x10, 0x05, 'a'}),                        // no end of the path
      Record(26, {1, 0, 0, 0, 0, 0}),                       // no count
      Record(19, {1, 0, 0, 0, 0, 0, 0, 0, 200, 0}),
      Record(21, {'a', 0, 'b'}),
      Record(53, {1}),
      Record(83, {1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 'a'}),
  };
  for (const Bytes& r : cut) EXPECT_FALSE(WIN32_DecodeFsRequest(r)) << int(r[2]);
  // A length field larger than the record.
  Bytes longer = Record(20, {'a', 0});
  longer[0] = 40;
  EXPECT_FALSE(WIN32_DecodeFsRequest(longer));
  // A 64-bit write whose data is not in the record: the file layer's
  // transfer area has it.
  const Bytes bare = Record(27, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 'a'});
  const auto write = WIN32_DecodeFsRequest(bare);
  ASSERT_TRUE(write);
  EXPECT_FALSE(write->dataInRecord);
  EXPECT_TRUE(write->data.empty());
  // Operations without arguments, and unknown ones, decode.
  for (std::uint8_t op : {0, 1, 3, 48, 52, 99}) EXPECT_TRUE(WIN32_DecodeFsRequest(Record(op, {}))) << int(op);
}

}  // namespace
