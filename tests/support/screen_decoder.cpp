#include "tests/support/screen_decoder.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr std::size_t kBad = static_cast<std::size_t>(-1);
constexpr int kTargetWindow = 0;
constexpr int kTargetMain = 1;
constexpr int kTargetMessage = 2;
}  // namespace

ScreenDecoder::ScreenDecoder() : main_(kGrid * kGrid, 0), message_(kGrid, 0) {}

bool ScreenDecoder::Fail(std::string text) {
  errors_.push_back(std::move(text));
  return false;
}

void ScreenDecoder::SetGraphicKind(int window, GraphicKind kind) {
  graphic_[static_cast<std::size_t>(window & 0x7F)] = kind;
}

void ScreenDecoder::SetElementParser(ElementParser parser) { elementParser_ = std::move(parser); }

std::uint32_t ScreenDecoder::Cell(int window, int column, int line) const {
  return WindowAt(window).cells[Index(column, line)];
}

bool ScreenDecoder::Written(int window, int column, int line) const {
  return WindowAt(window).written[Index(column, line)];
}

std::string ScreenDecoder::RowText(int window, int line, int first, int count) const {
  const Window& w = WindowAt(window);
  if (count < 0) {
    int last = -1;
    for (int c = 0; c < kGrid; ++c)
      if (w.written[Index(c, line)]) last = c;
    count = last + 1 - first;
  }
  std::string text;
  for (int c = first; c < first + count && c < kGrid; ++c)
    text.push_back(static_cast<char>(w.cells[Index(c, line)] & 0xFF));
  return text;
}

const std::vector<std::uint8_t>* ScreenDecoder::GraphicPayload(int window, int column, int line) const {
  const auto& m = payloads_[window & 0x7F];
  auto it = m.find({column, line});
  return it == m.end() ? nullptr : &it->second;
}

std::string ScreenDecoder::MainRowText(int line, int first, int count) const {
  std::string text;
  for (int c = first; c < first + count && c < kGrid; ++c)
    text.push_back(static_cast<char>(main_[Index(c, line)] & 0xFF));
  return text;
}

std::string ScreenDecoder::MessageText() const {
  std::string text;
  int last = -1;
  for (int c = 0; c < kGrid; ++c)
    if (message_[static_cast<std::size_t>(c)] != 0) last = c;
  for (int c = 0; c <= last; ++c) text.push_back(static_cast<char>(message_[static_cast<std::size_t>(c)] & 0xFF));
  return text;
}

int ScreenDecoder::CountOps(std::uint8_t op) const {
  int n = 0;
  for (const LoggedOp& l : log_) n += l.op == op;
  return n;
}

std::size_t ScreenDecoder::SkipPayload(std::span<const std::uint8_t> s, std::size_t pos, GraphicKind kind,
                                       std::vector<std::uint8_t>* out) {
  std::size_t start = pos;
  auto need = [&](std::size_t n) { return pos + n <= s.size(); };
  switch (kind) {
    case GraphicKind::None:
      return kBad;
    case GraphicKind::ChartOneByte:
      if (!need(1)) return kBad;
      if (s[pos] == 0) {  // escaped: the payload is the byte after it
        if (!need(2)) return kBad;
        start = ++pos;
      }
      ++pos;
      break;
    case GraphicKind::ChartExtended: {
      if (!need(1)) return kBad;
      std::uint8_t h = s[pos++];
      int count = (h & 1) + ((h >> 1) & 1) + ((h >> 2) & 1);
      int u = 0;
      if (h & 0x08) {
        u = h;
      } else {
        count += ((h >> 5) & 1) + ((h >> 6) & 1) + ((h >> 7) & 1);
        if (!need(static_cast<std::size_t>(count))) return kBad;
        pos += static_cast<std::size_t>(count);
        count = 0;
        if (h & 0x10) {
          if (!need(1)) return kBad;
          u = s[pos++];
          if (u & 0x04) count += 1;
        }
      }
      count += ((u >> 4) & 1) + ((u >> 5) & 1) + ((u >> 6) & 1) + ((u >> 7) & 1);
      if (!need(static_cast<std::size_t>(count))) return kBad;
      pos += static_cast<std::size_t>(count);
      break;
    }
    case GraphicKind::BitmapTrueColour: {
      if (!need(1) || s[pos] != 0x40) return kBad;
      ++pos;
      while (true) {
        if (!need(1)) return kBad;
        if (s[pos] == 0) {
          ++pos;
          break;
        }
        if (!need(4)) return kBad;
        pos += 4;
      }
      break;
    }
    case GraphicKind::BitmapPlanes4:
    case GraphicKind::BitmapPlanes8: {
      if (!need(1)) return kBad;
      std::uint8_t flags = s[pos++];
      bool four = kind == GraphicKind::BitmapPlanes4;
      int mask = four ? (flags & 0x0F) : flags;
      for (int p = 0; p < 8; ++p) {
        if (!(mask & (1 << p))) continue;
        while (true) {
          if (!need(1)) return kBad;
          std::uint8_t b = s[pos++];
          if (b == 0xF0) break;
          if (b >= 0xF2) continue;  // the last row byte repeated
          std::size_t rows = static_cast<std::size_t>(((b - 1) & 15) + 1);
          if (!need(rows)) return kBad;
          pos += rows;
        }
      }
      if (four) {
        std::size_t extra = ((flags >> 7) & 1) + ((flags >> 4) & 1) + ((flags >> 5) & 1);
        if (!need(extra)) return kBad;
        pos += extra;
        if (!(flags & 0x40)) {
          if (!need(1)) return kBad;
          std::uint8_t e = s[pos++];
          extra = (e & 1) + ((e >> 1) & 1) + ((e >> 2) & 1) + 3 * ((e >> 3) & 1) + 3 * ((e >> 4) & 1);
          if (!need(extra)) return kBad;
          pos += extra;
        }
      }
      break;
    }
  }
  if (pos > s.size()) return kBad;
  if (out) out->assign(s.begin() + static_cast<std::ptrdiff_t>(start), s.begin() + static_cast<std::ptrdiff_t>(pos));
  return pos;
}

std::size_t ScreenDecoder::DecodeRows(std::span<const std::uint8_t> s, std::size_t pos, int window, int target) {
  int column = 0;
  int line = 0;
  std::uint32_t attr = 0;  // the display's style state starts afresh
  int high = 0;
  GraphicKind kind = target == kTargetWindow ? graphic_[static_cast<std::size_t>(window & 0x7F)] : GraphicKind::None;
  auto store = [&](std::uint32_t cell) {
    if (column < kGrid && line < kGrid) {
      std::size_t i = Index(column, line);
      if (target == kTargetWindow) {
        Window& w = windows_[static_cast<std::size_t>(window & 0x7F)];
        w.cells[i] = cell;
        w.written[i] = true;
      } else if (target == kTargetMain) {
        main_[i] = cell;
      } else if (line == 0) {
        message_[static_cast<std::size_t>(column)] = cell;
      }
    }
    ++column;
  };
  // A kind code of 0xF0 or more in either attribute byte marks a graphic cell.
  auto graphicNow = [&]() {
    return kind != GraphicKind::None && (((attr >> 8) & 0xFF) >= 0xF0 || (attr & 0xFF) >= 0xF0);
  };
  auto putPayload = [&](const std::vector<std::uint8_t>& payload, int times) {
    ++graphicItems_[static_cast<std::size_t>(window & 0x7F)];
    for (int i = 0; i < times; ++i) {
      if (column < kGrid && line < kGrid) payloads_[window & 0x7F][{column, line}] = payload;
      store((attr << 8) | (payload.empty() ? 0u : payload[0]));
    }
  };
  while (true) {
    if (pos >= s.size()) {
      Fail("row stream without end code");
      return kBad;
    }
    std::uint8_t b = s[pos];
    if (b == 4) return pos + 1;
    if (b == 1) {
      if (pos + 2 > s.size()) return Fail("attribute item cut"), kBad;
      if (s[pos + 1] == 0xF7) {
        if (pos + 4 > s.size()) return Fail("long attribute item cut"), kBad;
        high = s[pos + 3];
        attr = static_cast<std::uint32_t>(s[pos + 2] | (high << 8));
        pos += 4;
      } else {
        attr = static_cast<std::uint32_t>(s[pos + 1] | (high << 8));
        pos += 2;
      }
      continue;
    }
    if (b == 2) {
      if (pos + 3 > s.size()) return Fail("position item cut"), kBad;
      column = s[pos + 1];
      line = s[pos + 2];
      pos += 3;
      continue;
    }
    if (b == 3) {
      if (pos + 2 > s.size()) return Fail("repeat item cut"), kBad;
      int n = s[pos + 1];
      pos += 2;
      if (graphicNow()) {
        std::vector<std::uint8_t> payload;
        // A one-byte chart payload stands literally in a repeat item.
        std::size_t next = kind == GraphicKind::ChartOneByte ? (pos < s.size() ? pos + 1 : kBad)
                                                             : SkipPayload(s, pos, kind, &payload);
        if (kind == GraphicKind::ChartOneByte && next != kBad) payload.assign(1, s[pos]);
        if (next == kBad) return Fail("graphic payload cut"), kBad;
        pos = next;
        putPayload(payload, n);
      } else {
        if (pos + 1 > s.size()) return Fail("repeat item cut"), kBad;
        std::uint8_t c = s[pos++];
        for (int i = 0; i < n; ++i) store((attr << 8) | c);
      }
      continue;
    }
    if (graphicNow()) {
      std::vector<std::uint8_t> payload;
      std::size_t next = SkipPayload(s, pos, kind, &payload);
      if (next == kBad) return Fail("graphic payload cut"), kBad;
      pos = next;
      putPayload(payload, 1);
      continue;
    }
    if (b == 0) {
      if (pos + 2 > s.size()) return Fail("escape item cut"), kBad;
      store((attr << 8) | s[pos + 1]);
      pos += 2;
      continue;
    }
    store((attr << 8) | b);
    ++pos;
  }
}

bool ScreenDecoder::Apply(std::span<const std::uint8_t> s) {
  ++streams_;
  if (s.empty()) return true;  // an empty request only asks the display to flush
  std::size_t pos = 0;
  auto text = [&](std::string* out) -> bool {
    std::size_t start = pos;
    while (pos < s.size() && s[pos] != 0) ++pos;
    if (pos >= s.size()) return false;
    if (out) out->assign(reinterpret_cast<const char*>(s.data() + start), pos - start);
    ++pos;
    return true;
  };
  auto bytes = [&](std::size_t n) { return pos + n <= s.size(); };
  while (pos < s.size()) {
    std::size_t opAt = pos;
    std::uint8_t op = s[pos++];
    bool final = false;
    bool ok = true;
    switch (op) {
      case 0:
      case 1:
      case 3:
      case 13:
      case 14:
      case 38:
      case 42:
      case 43:
      case 48:
      case 57:
      case 76:
        final = true;
        break;
      case 2:
      case 46:
        ok = text(op == 46 ? &clipboard : nullptr);
        final = true;
        break;
      case 5:
        pos = DecodeRows(s, pos, -1, kTargetMain);
        ok = pos != kBad;
        break;
      case 8:
        ok = bytes(1);
        if (ok) modeByte = s[pos++];
        break;
      case 17:
        ok = bytes(7);
        pos += 7;
        break;
      case 18:
        ok = bytes(4);
        pos += 4;
        break;
      case 19:
        ok = bytes(1);
        if (ok) ++pos, ok = text(nullptr);
        break;
      case 21: {
        ok = bytes(2);
        if (!ok) break;
        int field = s[pos];
        int colour = s[pos + 1];
        pos += 2;
        if (field == 255 && colour == 0) {
          while (pos < s.size() && s[pos] != 0) ++pos;
          ok = pos < s.size();
          ++pos;
          statusFields[255] = {0, std::string()};
        } else {
          std::string t;
          ok = text(&t);
          statusFields[field] = {colour, t};
        }
        break;
      }
      case 22:
        ok = bytes(1);
        if (ok) {
          ++pos;
          for (int i = 0; i < 4 && ok; ++i) ok = text(nullptr);
        }
        final = true;
        break;
      case 30: {
        ok = bytes(3);
        if (!ok) break;
        int w = s[pos] & 0x7F;
        Window& win = windows_[static_cast<std::size_t>(w)];
        Window fresh;
        fresh.creations = win.creations + 1;
        fresh.cells = std::move(win.cells);
        fresh.written = std::move(win.written);
        win = std::move(fresh);
        win.created = true;
        win.state = s[pos + 1];
        win.icon = s[pos + 2];
        pos += 3;
        if (win.icon == 255) ok = text(&win.iconName);
        if (!ok || !bytes(20)) {
          ok = false;
          break;
        }
        const std::uint8_t* r = s.data() + pos;
        win.defineFlags = r[0] | (r[1] << 8);
        win.dropTarget = r[2];
        win.keepClipping = r[3];
        win.frame = r[4];
        win.placement = r[5];
        win.cellWidth = r[6];
        win.cellHeight = r[7];
        win.contentWidth = r[8];
        win.contentHeight = r[9];
        win.leftColumns = r[10];
        win.topLinesMinus1 = r[11];
        win.x = r[12] | (r[13] << 8);
        win.y = r[14] | (r[15] << 8);
        win.width = r[16];
        win.height = r[17];
        win.shownLeft = r[18];
        win.shownTop = r[19];
        pos += 20;
        // Read the way the display reads it: dialog kinds of element windows.
        if ((win.defineFlags & 0x78) && (win.defineFlags & 0x4)) {
          ok = bytes(1);
          if (ok) win.dialogLines = s[pos++];
        }
        if (ok) ok = text(&win.title);
        if (ok) ok = bytes(1);
        if (ok) win.headerItems = s[pos++];
        final = true;
        break;
      }
      case 31: {
        ok = bytes(1);
        if (!ok) break;
        int w = s[pos++];
        pos = DecodeRows(s, pos, w, kTargetWindow);
        ok = pos != kBad;
        break;
      }
      case 32:
      case 45: {
        int w = -1;
        if (op == 45) {
          ok = bytes(1);
          if (!ok) break;
          w = s[pos++];
        }
        std::size_t start = pos;
        while (ok) {
          ok = bytes(1);
          if (!ok) break;
          if (s[pos] == 0) {
            ++pos;
            break;
          }
          ++pos;
          ok = text(nullptr);
        }
        if (ok && w >= 0)
          windows_[static_cast<std::size_t>(w & 0x7F)].softkeys.assign(s.begin() + static_cast<std::ptrdiff_t>(start),
                                                                       s.begin() + static_cast<std::ptrdiff_t>(pos));
        break;
      }
      case 33: {
        ok = bytes(2);
        if (!ok) break;
        Window& win = windows_[static_cast<std::size_t>(s[pos] & 0x7F)];
        ++pos;
        int mark = -1;
        int flags = s[pos++];
        if (flags & 0x20) {
          mark = flags;
          ok = bytes(1);
          if (!ok) break;
          flags = s[pos++];
        }
        ScrollBar bar;
        bar.set = true;
        bar.mark = mark;
        bar.flags = flags;
        if (!(flags & 0xC0)) {
          ok = bytes(6);
          if (!ok) break;
          bar.total = s[pos] | (s[pos + 1] << 8);
          bar.position = s[pos + 2] | (s[pos + 3] << 8);
          bar.size = s[pos + 4] | (s[pos + 5] << 8);
          pos += 6;
        }
        (flags & 1 ? win.hBar : win.vBar) = bar;
        break;
      }
      case 34: {
        ok = bytes(2);
        if (!ok) break;
        Window& win = windows_[static_cast<std::size_t>(s[pos] & 0x7F)];
        int flags = s[pos + 1];
        pos += 2;
        if (flags & 1) {
          ok = bytes(1);
          if (ok) win.headerLeft = s[pos++];
        }
        if (ok && (flags & 2)) {
          ok = bytes(1);
          if (ok) win.headerTop = s[pos++];
        }
        break;
      }
      case 35:
        ok = bytes(1);
        if (ok) {
          Window& win = windows_[static_cast<std::size_t>(s[pos] & 0x7F)];
          win.destroyed = true;
          win.created = false;
          ++pos;
        }
        final = true;
        break;
      case 36: {
        ok = bytes(1);
        if (!ok) break;
        int flags = s[pos++];
        if (flags & 1) ok = text(nullptr);
        if (ok && (flags & 2)) ok = text(nullptr);
        if (ok && (flags & 4)) ok = bytes(2), pos += 2;
        final = true;
        break;
      }
      case 37:
        ok = bytes(1);
        if (!ok) break;
        ++pos;
        // The display shows the line as sent: what it held before goes.
        std::fill(message_.begin(), message_.end(), 0);
        pos = DecodeRows(s, pos, -1, kTargetMessage);
        ok = pos != kBad;
        break;
      case 39: {
        ok = bytes(1);
        if (!ok) break;
        Window& win = windows_[static_cast<std::size_t>(s[pos] & 0x7F)];
        ++pos;
        win.headerItemRecords.clear();
        while (ok) {
          ok = bytes(1);
          if (!ok) break;
          if (s[pos] == 0) {
            ++pos;
            break;
          }
          std::size_t start = pos;
          ok = bytes(3);
          if (!ok) break;
          pos += 3;
          ok = text(nullptr);
          if (ok)
            win.headerItemRecords.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(start),
                                               s.begin() + static_cast<std::ptrdiff_t>(pos));
        }
        break;
      }
      case 44: {
        ok = bytes(2);
        if (!ok) break;
        Window& win = windows_[static_cast<std::size_t>(s[pos] & 0x7F)];
        win.frameFlags = s[pos + 1];
        pos += 2;
        if (win.frameFlags & 0x80) ok = text(&win.frameTitle);
        break;
      }
      case 47: {
        ok = bytes(2);
        if (!ok) break;
        Window& win = windows_[static_cast<std::size_t>(s[pos] & 0x7F)];
        win.showState = s[pos + 1];
        pos += 2;
        if (win.showState == 3) {
          ok = bytes(2);
          if (ok) {
            win.showColumns = s[pos];
            win.showLines = s[pos + 1];
            pos += 2;
          }
        }
        final = true;
        break;
      }
      case 49:
      case 50: {
        if (!elementParser_) {
          LoggedOp l{op, std::vector<std::uint8_t>(s.begin() + static_cast<std::ptrdiff_t>(pos), s.end())};
          log_.push_back(std::move(l));
          return errors_.empty();
        }
        std::size_t used = elementParser_(op, s.subspan(pos));
        ok = used != 0 && bytes(used);
        pos += used;
        break;
      }
      case 56:
        ok = text(&mainTitle);
        break;
      case 60:
        break;
      case 61: {
        ok = bytes(1);
        if (!ok) break;
        int progress = s[pos++];
        if (progress == 254) ok = bytes(2), pos += 2;
        if (ok) ok = text(nullptr);
        break;
      }
      case 62: {
        ok = bytes(1);
        if (!ok) break;
        Window& win = windows_[static_cast<std::size_t>(s[pos] & 0x7F)];
        ++pos;
        win.separators.clear();
        while (ok) {
          ok = bytes(1);
          if (!ok) break;
          int v = s[pos++];
          if (v == 255) break;
          win.separators.push_back(v);
        }
        break;
      }
      case 66:
        while (ok) {
          std::string t;
          ok = text(&t);
          if (t.empty()) break;
        }
        break;
      case 67:
        ok = bytes(1 + 768);
        pos += 1 + 768;
        break;
      case 68:
        ok = bytes(6);
        if (ok) pos += 6, ok = text(nullptr);
        break;
      case 77: {
        ok = bytes(2);
        if (!ok) break;
        Window& win = windows_[static_cast<std::size_t>(s[pos] & 0x7F)];
        win.progress = s[pos + 1];
        pos += 2;
        ok = text(&win.progressText);
        break;
      }
      case 20:
      case 40:
      case 41:
      case 51:
      case 52:
      case 53:
      case 54:
      case 55:
      case 59:
      case 63:
      case 64:
      case 65:
      case 69:
      case 70:
      case 71:
      case 72:
      case 73:
      case 74:
      case 75:
      case 254:
      case 255:
        // Final operations whose fields run to the end of the request.
        pos = s.size();
        final = true;
        break;
      default: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "unknown operation %d at %zu", op, opAt);
        return Fail(buf);
      }
    }
    if (!ok || pos == kBad || pos > s.size()) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "operation %d at %zu cut short", op, opAt);
      return Fail(buf);
    }
    log_.push_back(LoggedOp{op, std::vector<std::uint8_t>(s.begin() + static_cast<std::ptrdiff_t>(opAt + 1),
                                                          s.begin() + static_cast<std::ptrdiff_t>(pos))});
    if (final) {
      trailing_ += static_cast<int>(s.size() - pos);
      return errors_.empty();
    }
  }
  // A stream must end with a final operation.
  return Fail("stream without a final operation");
}
