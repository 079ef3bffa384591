// A decoder of screen request streams for tests.
//
// It reads operation streams as the display back end does and applies them to
// a virtual screen: a 256 x 256 cell grid per window (cells as the core keeps
// them: character in bits 0-7, attribute in bits 8-23; no tag), the main
// screen area, the message line, and the last state each operation set
// (creation record, scroll bars, header sizes, frame flags, show state ...).
// Every decoded operation is also kept in a log with its field bytes.
//
//   ScreenDecoder d;
//   for (const auto& r : ScreenRecorder::Requests()) d.Apply(r.stream);
//   EXPECT_EQ(d.RowText(w, line, 0, 10), "0000  1234");
//
// Graphic cells (attribute high byte 0xF0 or more) carry a payload instead of
// a character; how it is laid out depends on the window, so a test that sends
// them names the payload kind per window with SetGraphicKind. Their payload
// bytes are kept per cell (GraphicPayload).
//
// Element lists (operations 49 and 50) have kind-specific records; without
// an element parser (SetElementParser) the decoder stops at them and keeps
// the rest of the stream as the operation's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

class ScreenDecoder {
 public:
  static constexpr int kGrid = 256;

  enum class GraphicKind { None, ChartOneByte, ChartExtended, BitmapTrueColour, BitmapPlanes4, BitmapPlanes8 };

  struct ScrollBar {
    bool set = false;
    int mark = -1;      // 32 + fine-scroll step byte's low bits, -1 none
    int flags = 0;      // 'A', 'B', 0x81, 0x82, 1 or 2
    int total = 0, position = 0, size = 0;
  };

  struct Window {
    bool created = false;
    bool destroyed = false;
    int creations = 0;
    // The creation record (operation 30), fields as sent.
    int state = 0;
    int icon = 0;
    std::string iconName;
    int defineFlags = 0;  // low 16 bits
    int dropTarget = 0;
    int keepClipping = 0;
    int frame = 0;
    int placement = 0;
    int cellWidth = 0, cellHeight = 0;
    int contentWidth = 0, contentHeight = 0;
    int leftColumns = 0, topLinesMinus1 = 0;
    int x = 0, y = 0;
    int width = 0, height = 0;
    int shownLeft = 0, shownTop = 0;
    int dialogLines = -1;  // -1: not present
    std::string title;
    int headerItems = 0;
    // Later operations.
    int showState = -1;
    int showColumns = 0, showLines = 0;
    int frameFlags = -1;
    std::string frameTitle;
    int headerLeft = -1, headerTop = -1;
    ScrollBar hBar, vBar;
    std::vector<int> separators;
    int progress = -1;
    std::string progressText;
    std::vector<std::vector<std::uint8_t>> headerItemRecords;  // kind, 2 reserved, text
    std::vector<std::uint8_t> softkeys;                        // raw items of operation 45
    std::vector<std::uint32_t> cells = std::vector<std::uint32_t>(kGrid * kGrid, 0);
    std::vector<bool> written = std::vector<bool>(kGrid * kGrid, false);
  };

  struct LoggedOp {
    std::uint8_t op;
    std::vector<std::uint8_t> fields;  // the bytes after the operation code
  };

  ScreenDecoder();

  // Decodes one stream (the bytes after slot 0 and '#', or the bytes after a
  // driver request's length). Returns false when it met an error; the errors
  // are kept in Errors().
  bool Apply(std::span<const std::uint8_t> stream);

  void SetGraphicKind(int window, GraphicKind kind);
  using ElementParser = std::function<std::size_t(std::uint8_t op, std::span<const std::uint8_t> fields)>;
  void SetElementParser(ElementParser parser);

  const Window& WindowAt(int window) const { return windows_[static_cast<std::size_t>(window & 0x7F)]; }
  std::uint32_t Cell(int window, int column, int line) const;
  bool Written(int window, int column, int line) const;
  // The characters of a line of a window (count -1: up to the last written cell).
  std::string RowText(int window, int line, int first = 0, int count = -1) const;
  const std::vector<std::uint8_t>* GraphicPayload(int window, int column, int line) const;
  // The number of graphic payloads the window's rows carried (a payload
  // with a repeat count counts once).
  int GraphicItems(int window) const { return graphicItems_[static_cast<std::size_t>(window & 0x7F)]; }

  std::uint32_t MainCell(int column, int line) const { return main_[Index(column, line)]; }
  std::string MainRowText(int line, int first, int count) const;
  std::string MessageText() const;  // the message line's characters
  const std::vector<std::uint32_t>& MessageCells() const { return message_; }

  const std::vector<LoggedOp>& Log() const { return log_; }
  int CountOps(std::uint8_t op) const;
  const std::vector<std::string>& Errors() const { return errors_; }
  // Final operations followed by further bytes (the display ignores them).
  int TrailingBytes() const { return trailing_; }
  int StreamsApplied() const { return streams_; }

  // Last values of main-screen operations.
  int modeByte = -1;
  std::map<int, std::pair<int, std::string>> statusFields;  // field -> colour, text
  std::string mainTitle;
  std::string clipboard;

 private:
  static std::size_t Index(int column, int line) {
    return static_cast<std::size_t>((line & 0xFF) * kGrid + (column & 0xFF));
  }
  // Reads a row stream from pos into the given target; returns the position
  // after its end code, or npos on error.
  std::size_t DecodeRows(std::span<const std::uint8_t> s, std::size_t pos, int window, int target);
  std::size_t SkipPayload(std::span<const std::uint8_t> s, std::size_t pos, GraphicKind kind,
                          std::vector<std::uint8_t>* out);
  bool Fail(std::string text);

  std::array<Window, 128> windows_;
  std::array<GraphicKind, 128> graphic_{};
  std::map<std::pair<int, int>, std::vector<std::uint8_t>> payloads_[128];
  std::array<int, 128> graphicItems_{};
  std::vector<std::uint32_t> main_;
  std::vector<std::uint32_t> message_;
  ElementParser elementParser_;
  std::vector<LoggedOp> log_;
  std::vector<std::string> errors_;
  int trailing_ = 0;
  int streams_ = 0;
};
