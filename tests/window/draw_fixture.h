// Fixture for the tests of drawing and the redraw pass: a display of level
// 74 behind the recording screen driver, the window system started on it,
// and helpers to open windows with a text draw handler and to compare the
// decoded virtual screen with the windows' visible cells.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/dev.h"
#include "tests/support/screen_fixture.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"
#include "window/winout.h"

// Element records of operations 49 and 50 as the display reads them.
struct DecodedElement {
  int kind = 0;
  int lastHalf = 0, lastQuarter = 0, firstHalf = 0, firstQuarter = 0;
  std::string text;
};
struct DecodedState {
  int kind = 0;
  int index = 0;
  int state = 0;
  std::vector<std::uint8_t> extra;  // meter bytes
  std::string text;
};

class DrawTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    StartWindows(160, 60);
  }

  void StartWindows(int columns, int lines) {
    WIN_Init();
    WIN_SetDisplayMaximum(columns, lines, 8, 16);
    WIN_SetScreenSize(columns, lines);
    DEV_SetCurrent(DEV_Debugger());
    decoder_.SetElementParser([this](std::uint8_t op, std::span<const std::uint8_t> f) { return ParseElements(op, f); });
  }

  // Defines and opens a window of the given visible size whose body shows
  // `lines` content lines "<name> <line>" (a text draw handler).
  WindowRecord* OpenText(const char* command, int width, int height, std::uint32_t flags = 0x8) {
    WIN_SetDefiningCommand(command, "");
    WindowRecord* w = WIN_Define(flags, 4, 2, 4, 1, 0);
    w->draw = &DrawText;
    WIN_PendingDefinition().width = width;
    WIN_PendingDefinition().height = height;
    WIN_Open();
    return w;
  }

  static int DrawText(WindowRecord& w) {
    WIN_SelectArea(kAreaBody);
    WIN_SetAttribute(kAttrBody);
    const OutputCursor& c = WIN_Cursor();
    for (int line = c.firstLine; line <= c.lastLine; ++line) {
      WIN_GoTo(c.firstColumn, line);
      std::string text = w.name + " line " + std::to_string(line) + " " + std::string(static_cast<std::size_t>(line % 7), '*');
      WIN_PutTextView(text);
      WIN_EndLine();
    }
    WIN_SelectArea(kAreaLeftHeader);
    WIN_SetAttribute(kAttrHeader);
    for (int line = c.firstLine; line <= c.lastLine; ++line) {
      WIN_GoTo(0, line);
      WIN_PutString("L");
      WIN_EndLine();
    }
    return 1;
  }

  // Draws every window and sends what changed.
  void Update() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
  }

  // The visible cell of a window as the display must show it (character and
  // attribute low byte; the tag never travels).
  static std::uint32_t VisibleCell(const WindowRecord& w, int column, int line) {
    int bufferLine = line + w.bufferTop - w.geometry.shownTop;
    int bufferColumn = column + w.bufferLeft - w.geometry.shownLeft;
    return w.cells[static_cast<std::size_t>(bufferLine * w.bufferWidth + bufferColumn)] & 0xFFFF;
  }

  // Counts the visible cells of the window that differ from the display's.
  int DifferingCells(const WindowRecord& w) {
    ScreenDecoder& d = Decode();
    int differ = 0;
    for (int line = 0; line < w.geometry.height; ++line)
      for (int column = 0; column < w.geometry.width; ++column)
        if ((d.Cell(w.number, column, line) & 0xFFFF) != VisibleCell(w, column, line)) ++differ;
    return differ;
  }

  std::vector<std::uint8_t> LastRequestStream() { return ScreenRecorder::Requests().back().stream; }

  // Forgets the requests received so far (the virtual screen keeps them).
  void ClearRecorded() {
    Decode();
    ScreenRecorder::Clear();
    decoded_ = 0;
  }
  // A decoder of only the requests received since ClearRecorded.
  ScreenDecoder& Since() {
    since_ = std::make_unique<ScreenDecoder>();
    since_->SetElementParser([this](std::uint8_t op, std::span<const std::uint8_t> f) { return ParseElements(op, f); });
    elements_.clear();
    states_.clear();
    for (const auto& r : ScreenRecorder::Requests()) since_->Apply(r.stream);
    EXPECT_TRUE(since_->Errors().empty()) << (since_->Errors().empty() ? "" : since_->Errors().front());
    return *since_;
  }

  // Queues input words as a screen reply brings them.
  static void Feed(const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> record(2 + 2 * words.size());
    StoreU16LE(record.data(), static_cast<std::uint16_t>(2 * words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) StoreU16LE(record.data() + 2 + 2 * i, words[i]);
    SCR_QueueEvents(record);
  }

  // Operations 49 and 50 of everything decoded so far.
  std::vector<DecodedElement> elements_;
  std::vector<DecodedState> states_;
  std::unique_ptr<ScreenDecoder> since_;

 private:
  std::size_t ParseElements(std::uint8_t op, std::span<const std::uint8_t> f) {
    std::size_t pos = 1;  // the window number
    if (f.empty()) return 0;
    auto text = [&](std::string& out) {
      std::size_t start = pos;
      while (pos < f.size() && f[pos] != 0) ++pos;
      if (pos >= f.size()) return false;
      out.assign(reinterpret_cast<const char*>(f.data() + start), pos - start);
      ++pos;
      return true;
    };
    while (pos < f.size()) {
      int kind = f[pos++];
      if (kind == 0 || kind == 255) return pos;
      if (op == 49) {
        if (pos + 4 > f.size()) return 0;
        DecodedElement e;
        e.kind = kind;
        e.lastHalf = f[pos];
        e.lastQuarter = f[pos + 1];
        e.firstHalf = f[pos + 2];
        e.firstQuarter = f[pos + 3];
        pos += 4;
        if (!text(e.text)) return 0;
        elements_.push_back(e);
      } else {
        if (pos + 3 > f.size()) return 0;
        DecodedState s;
        s.kind = kind;
        s.index = f[pos] | (f[pos + 1] << 8);
        s.state = f[pos + 2];
        pos += 3;
        if (kind == 8) {
          if (pos + 2 > f.size()) return 0;
          s.extra.assign(f.begin() + static_cast<std::ptrdiff_t>(pos), f.begin() + static_cast<std::ptrdiff_t>(pos + 2));
          pos += 2;
        } else if (kind > 3) {
          if (!text(s.text)) return 0;
        }
        states_.push_back(s);
      }
    }
    return 0;
  }
};
