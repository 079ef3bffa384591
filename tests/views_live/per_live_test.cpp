// The peripheral window against QEMU's NIOS II system emulator through the
// GDB back-end: the registers of a description file are read from QEMU's
// memory, and the change commands of the field kinds leave the words that
// QEMU's monitor shows.  Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "tests/support/core_fixture.h"
#include "tests/support/qemu_debugger.h"
#include "views/per.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kRam = 0x10000000;  // nios2-generic-nommu
constexpr std::uint32_t kDevice = kRam + 0x8000;

class PerLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartOn(qemugdb::WriteImage(dir_ / "prog.bin", {0}));
  }
  static const PerElement* Field(WindowRecord& w, const char* name) {
    for (PerElement* e = PER_WindowElements(w); e && e->kind; ++e) {
      if (e->role != PerRole::Group || !e->fields) continue;
      for (const PerElement* f = e->fields; f->kind; ++f)
        if (f->role == PerRole::Label && std::strcmp(f->Text(), name) == 0 && f[1].kind) return f + 1;
    }
    return nullptr;
  }
};

TEST_F(PerLiveTest, FieldChangesLeaveTheExpectedWords) {
  char text[600];
  std::snprintf(text, sizeof text,
                "BASE D:0x%x\n"
                "GROUP.LONG 0x0--0xF \"DEV\"\n"
                "LINE.LONG 0x0 \"CR\"\n"
                "BITFLD.LONG 0x0 4--5 \" MODE \" \"a,b,c,d\"\n"
                "EVENTFLD.LONG 0x0 8. \" EV \" \"no,yes\"\n"
                "SETCLRFLD.LONG 0x4 0--1 0x8 0--1 0xC 0--1 \" SC \" \"0,1,2,3\"\n",
                kDevice);
  const std::string path = dir_ / "dev.per";
  std::ofstream(path) << text;
  char set[120];
  std::snprintf(set, sizeof set, "Data.Set D:0x%x %%Long 0x130 0x1 0x0 0x0", kDevice);
  ASSERT_TRUE(Run(set)) << Key();
  ASSERT_TRUE(Run("PER.ReProgram " + path)) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  // Mode 3 steps to 0; the pending event bit is written as 0.
  PER_ChangeField(*Field(*w, " MODE "), true, 0);
  // The event field writes a one to its bit.
  PER_ChangeField(*Field(*w, " EV "), false, 1);
  // From 01 to 10: 01 into the clear register, 10 into the set register.
  PER_ChangeField(*Field(*w, " SC "), false, 2);
  peers::Monitor monitor(target_->monitorPath());
  ASSERT_TRUE(monitor.ok());
  const std::vector<std::uint32_t> words = monitor.Words(kDevice, 4);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], 0x100u);
  EXPECT_EQ(words[1], 0x1u);
  EXPECT_EQ(words[2], 0x2u);
  EXPECT_EQ(words[3], 0x1u);
}

}  // namespace
