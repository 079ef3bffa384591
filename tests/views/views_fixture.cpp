#include "tests/views/views_fixture.h"

#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/map.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

void ViewsTest::SetUp() {
  CoreTest::SetUp();
  StartDebugger();
  EMU_SelectMessageEntry(0);
  EMU_System().systemState = kSysUp;
  MAP_Init();
  WIN_ClearMessageLine();
}

bool ViewsTest::Run(const std::string& line) {
  WIN_ClearMessageLine();
  return CBF_Execute(("B::" + line).c_str()) == 1;
}

std::string ViewsTest::Key() { return std::string(WIN_MessageHelpKey()); }

std::string ViewsTest::MessageText() {
  char text[300];
  WIN_CopyMessageText(text, sizeof text);
  return text;
}

void ViewsTest::Poke(const AddressValue& at, const std::vector<std::uint8_t>& bytes) {
  ASSERT_EQ(EMU_WriteMemory(&at, static_cast<std::uint32_t>(bytes.size()), 1, bytes.data(), 0), 1);
}

std::vector<std::uint8_t> ViewsTest::Peek(const AddressValue& at, std::uint32_t count) {
  std::vector<std::uint8_t> out(count);
  EXPECT_EQ(EMU_ReadMemory(&at, out.data(), count), 1);
  return out;
}

WindowRecord* ViewsTest::Top() { return WIN_At(0); }

void ViewsTest::DrawAll() { WIN_DrawAll(1); }

namespace {
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

std::vector<std::uint32_t> ViewsTest::BodyCells(WindowRecord& w, int line) {
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
  return std::vector<std::uint32_t>(row, row + (w.bufferWidth - w.bufferLeft));
}

std::string ViewsTest::BodyLine(WindowRecord& w, int line) {
  std::string s;
  const std::vector<std::uint32_t> cells = BodyCells(w, line);
  const std::size_t width = std::min<std::size_t>(cells.size(), static_cast<std::size_t>(std::max(w.contentWidth, 0)));
  for (std::size_t i = 0; i < width; ++i) {
    const auto c = static_cast<unsigned char>(cells[i] & 0xFF);
    s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
  }
  return Trim(s);
}

std::string ViewsTest::LeftLine(WindowRecord& w, int line) {
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.headerColumns;
  std::string s;
  for (int i = 0; i < w.headerColumns; ++i) {
    const auto c = static_cast<unsigned char>(row[i] & 0xFF);
    s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
  }
  return Trim(s);
}

std::string ViewsTest::HeaderLine(WindowRecord& w) {
  const std::uint32_t* row = w.Body() - static_cast<std::ptrdiff_t>(w.headerLines) * w.bufferWidth;
  std::string s;
  for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) s += static_cast<char>(row[i] & 0xFF);
  return Trim(s);
}
