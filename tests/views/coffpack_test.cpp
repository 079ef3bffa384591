// Type packing of the COFF loader ("PACK"): a packed load describes every
// global with the same Var.TYPE text as a load without it and keeps fewer
// type records, for the SDB object and for the object with DWARF sections.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "symbols/dwarf.h"
#include "symbols/ldelf.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class CoffPackTest : public LoadTest {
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

  // The Var.TYPE text (members opened, their types written) of a global.
  std::string TypeText(const std::string& name) {
    if (Run("Var.TYPE %Type %Location %Recursive %Open.2 " + name) != "") return "error: " + Message();
    WindowRecord* w = WIN_At(0);
    WIN_DrawAll(1);
    std::string text;
    for (int line = 0; line < w->bufferHeight - w->bufferTop; ++line) {
      const std::uint32_t* row = w->Body() + static_cast<std::ptrdiff_t>(line) * w->bufferWidth;
      std::string s;
      for (int i = 0; i < w->bufferWidth - w->bufferLeft; ++i) {
        const auto c = static_cast<unsigned char>(row[i] & 0xFF);
        s += (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
      }
      while (!s.empty() && s.back() == ' ') s.pop_back();
      text += s + "\n";
    }
    WIN_Close(*w);
    return text;
  }

  struct Loaded {
    std::map<std::string, std::string> types;
    std::uint32_t records = 0;
  };

  Loaded Load(const std::string& command) {
    Loaded out;
    SYM_Init();
    EXPECT_EQ(Run(command), "") << command << ": " << Message();
    EMU_CoreIdleStep();
    const ProgramRecord* p = SYM_ProgramCount() ? SYM_ProgramAt(SYM_ProgramCount() - 1) : nullptr;
    if (!p) return out;
    out.records = p->types.count;
    std::vector<std::string> names;
    for (const SymbolRecord* r = p->globals.head; r; r = r->next)
      if (r->kind == kSymKindVariable && r->nameLength) names.emplace_back(r->name, r->nameLength);
    for (const std::string& n : names) out.types[n] = TypeText(n);
    return out;
  }

  VarFormat saved_;
};

TEST_F(CoffPackTest, PackedLoadsDescribeEveryGlobalAlikeWithFewerTypes) {
  for (const std::string& load : {"Data.LOAD.COFF " + Fixture("coff/sdb.o") + " /NOCODE /INT16 /ANYSYM",
                                 "Data.LOAD.COFF " + Fixture("coff/dw.o") + " /NOCODE /ANYSYM"}) {
    SCOPED_TRACE(load);
    const Loaded plain = Load(load);
    ASSERT_GE(plain.types.size(), 4u);
    const Loaded packed = Load(load + " /PACK");
    ASSERT_EQ(packed.types.size(), plain.types.size());
    for (const auto& [name, text] : plain.types) {
      EXPECT_EQ(packed.types.at(name), text) << name;
      EXPECT_EQ(text.find("error"), std::string::npos) << text;
    }
    EXPECT_LT(packed.records, plain.records);
  }
}

// A load that ends by an error inside a module leaves that module's type
// range open; the next packed load must not merge into the program that
// went with it (its records are freed when the program is discarded).
TEST_F(CoffPackTest, RangeLeftOpenByAnEarlierLoadIsForgotten) {
  const std::string load = "Data.LOAD.COFF " + Fixture("coff/dw.o") + " /NOCODE /ANYSYM /PACK";
  const Loaded before = Load(load);
  ASSERT_GE(before.types.size(), 4u);
  // As a load ended by an error leaves it: a range opened on the program
  // being built, then the program discarded.
  ASSERT_GT(SYM_ProgramCount(), 0);
  SYMLOAD_ReopenProgram(SYM_ProgramAt(SYM_ProgramCount() - 1));
  ASSERT_NE(SYM_CurrentProgram(), nullptr);
  ELF_Settings().packing = 1;
  DWARF_StartModuleTypes(1, "left_open.h");
  ELF_ResetLoadSettings();
  SYMLOAD_DiscardProgram();
  const Loaded after = Load(load);
  EXPECT_EQ(after.types, before.types);
  EXPECT_EQ(after.records, before.records);
}

}  // namespace
