// Type packing of the ELF loader ("PACK", "FASTPACK"): a load with the
// option describes every global with the same Var.TYPE text as a load
// without it, and keeps fewer type records (the program's type list and the
// "types:" figure of sYmbol.MEMory), for DWARF and for stabs.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/area.h"
#include "emu/emucore.h"
#include "symbols/symrec.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "views/varformat.h"
#include "views/varfmt.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class TypePackTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(200, 60, 8, 16);
    WIN_SetScreenSize(200, 60);
    SYM_Init();
    Up();
    saved_ = VAR_CurrentFormat;
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    VAR_CurrentFormat = saved_;
    VAR_Formatter() = VarFormatterState{};
    SYM_Init();
    LoadTest::TearDown();
  }

  static std::string Line(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // The Var.TYPE text (members opened, their types written) of a global.
  std::string TypeText(const std::string& name) {
    if (Run("Var.TYPE %Type %Location %Recursive %Open.2 " + name) != "") return "error: " + Message();
    WindowRecord* w = WIN_At(0);
    WIN_DrawAll(1);
    std::string text;
    for (int i = 0; i < w->bufferHeight - w->bufferTop; ++i) text += Line(*w, i) + "\n";
    while (!text.empty() && (text.back() == '\n')) text.pop_back();
    WIN_Close(*w);
    return text;
  }

  struct Loaded {
    std::map<std::string, std::string> types;  // global -> Var.TYPE text
    std::uint32_t records = 0;
    std::string memoryLine;  // the "types:" line of sYmbol.MEMory
  };

  Loaded Load(const std::string& file, const std::string& options) {
    Loaded out;
    SYM_Init();
    EXPECT_EQ(Run("Data.LOAD.Elf " + file + " /NoCODE" + options), "") << options << ": " << Message();
    EMU_CoreIdleStep();
    const ProgramRecord* p = SYM_ProgramCount() ? SYM_ProgramAt(SYM_ProgramCount() - 1) : nullptr;
    if (!p) return out;
    out.records = p->types.count;
    std::vector<std::string> names;
    for (const SymbolRecord* r = p->globals.head; r; r = r->next)
      if (r->kind == kSymKindVariable && r->nameLength) names.emplace_back(r->name, r->nameLength);
    for (const std::string& n : names) out.types[n] = TypeText(n);
    const std::size_t before = AREA_LineCount(0);
    EXPECT_EQ(Run("sYmbol.MEMory"), "");
    for (std::size_t i = before; i < AREA_LineCount(0); ++i)
      if (AREA_LineText(0, i).rfind("    types:", 0) == 0) out.memoryLine = AREA_LineText(0, i);
    return out;
  }

  static std::uint32_t Kilobytes(const std::string& line) {
    return static_cast<std::uint32_t>(std::stoul(line.substr(10, line.size() - 12)));
  }

  VarFormat saved_;
};

TEST_F(TypePackTest, PackedLoadsDescribeEveryGlobalAlikeWithFewerTypes) {
  for (const char* file : {"dwarf/types-nios2.elf", "dwarf/types-cpp.elf", "dwarf/d2o2.elf", "dwarf/d3o0.elf",
                           "stabs/dst.elf", "stabs/pack.elf", "stabs/hdr.elf"}) {
    SCOPED_TRACE(file);
    const Loaded plain = Load(Fixture(file), "");
    ASSERT_FALSE(plain.types.empty());
    ASSERT_FALSE(plain.memoryLine.empty());
    for (const char* options : {" /PACK", " /FASTPACK"}) {
      SCOPED_TRACE(options);
      const Loaded packed = Load(Fixture(file), options);
      ASSERT_EQ(packed.types.size(), plain.types.size());
      for (const auto& [name, text] : plain.types) {
        EXPECT_EQ(packed.types.at(name), text) << name;
        EXPECT_EQ(text.find("error"), std::string::npos) << text;
      }
      EXPECT_LT(packed.records, plain.records);
      EXPECT_LE(Kilobytes(packed.memoryLine), Kilobytes(plain.memoryLine)) << packed.memoryLine;
    }
  }
}

}  // namespace
