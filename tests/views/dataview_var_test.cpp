// "View Detailed" of a Var window's memory menu, chosen for a clicked array
// element of a loaded program: the Data.View window opens at the element's
// address and shows the variable there with its value.
#include <gtest/gtest.h>

#include <string>

#include "core/cbf.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/dataview.h"
#include "views/varformat.h"
#include "views/varsel.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Loads an ELF program, draws a Var window on an array, clicks one element and runs the menu's
// handler on the resulting selection. The fixture brings up the window system, the symbols and the
// emulator before the load, and clears the windows and the selection afterwards. The checks read
// characters out of the window buffers, so Draw must run before Line.
std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

class DataViewVarTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
    EMU_CoreIdleStep();
    EMU_CoreIdleStep();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    // The selection outlives the fixture object, so it is emptied here, or the next test would
    // start with this one's element.
    VAR_Selection() = Selection{};
    SYM_Init();
    LoadTest::TearDown();
  }
  static void Draw() {
    for (int k = 0; k < 10; ++k) WIN_DrawAll(1);
  }
  // The text of a body line (control characters as blanks).
  static std::string Line(WindowRecord& w, int line) {
    // Rows lie bufferWidth cells apart, and the low byte of a cell is its character; the bits
    // above it are dropped.
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static const CommandEntry* MenuRow(const CommandEntry* table, const std::string& label) {
    // A row with flags 0 ends the table. A submenu's value holds its own table, which is searched
    // before the rows that follow it; a null table gives null.
    for (const CommandEntry* r = table; r && r->flags != 0; ++r) {
      if (r->label && label == r->label) return r;
      if (CBF_Kind(*r) == kPopupSub)
        if (const CommandEntry* found = MenuRow(reinterpret_cast<const CommandEntry*>(r->value), label)) return found;
    }
    return nullptr;
  }
};

TEST_F(DataViewVarTest, ViewDetailedOfAClickedElementOpensTheViewOfItsAddress) {
  ASSERT_EQ(Run("Var.View c_array"), "") << Message();
  WindowRecord* var = WIN_At(0);
  ASSERT_NE(var, nullptr);
  Draw();
  const std::string line = Line(*var, 0);
  ASSERT_EQ(line.find("c_array = (1, 2, 3, 4, 5)"), 2u) << line;
  // A click on the third element selects it.
  WinPointer& p = WIN_Pointer();
  p.inside = true;
  p.outside = false;
  p.line = 0;
  p.contentLine = var->geometry.scrollLine;
  // The text starts at column 2 and the 3 is its character 17, so the click lands on column 19.
  p.column = static_cast<int>(line.find('3'));
  p.contentColumn = var->geometry.scrollColumn + p.column;
  ASSERT_EQ(VAR_ViewEvent(*var, 2), 1);
  VAR_ParseSelection();
  ASSERT_EQ(VAR_Selection().expression, "c_array[2]");

  const CommandEntry* row = MenuRow(VAR_VariableMenu, "[:view]&View Detailed");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->handler, nullptr);
  WIN_SetCurrent(var);
  row->handler(row->value);
  // The handler has opened a new window, which now takes index 0 where the Var window was.
  WindowRecord* view = WIN_At(0);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->draw, &DATA_DrawViewWindow) << Message();
  Draw();
  AddressValue at;
  ASSERT_TRUE(DATA_ViewLineAddress(*view, 0, &at));
  const SymbolRecord* array = SYM_ResolveSymbolPath("c_array");
  ASSERT_NE(array, nullptr);
  // Index 2 times 4 bytes per element gives the 8.
  EXPECT_EQ(at.offset, array->start + 8);
  // The element at its address, the variable's name and its value.
  const std::string first = Line(*view, 0);
  EXPECT_NE(first.find(" 03 "), std::string::npos) << first;
  EXPECT_NE(first.find("c_array[2] = 3"), std::string::npos) << first;
}

}  // namespace
