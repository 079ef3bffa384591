// The calibration window's position mapping and update hook, called
// directly (the window itself belongs to the analyzer back-ends): the
// position and flag tables.
#include <gtest/gtest.h>

#include <cstdint>

#include "emu/emucore.h"
#include "trace/cts/sharnvfocus.h"
#include "window/win.h"

namespace {

TEST(SharnvFocus, PositionToIndex) {
  const SharnvFocusWindow w{-40, 40};
  struct Case {
    std::int64_t position;
    std::int32_t index;
  };
  // The index is the window's first value plus the low word shifted right by 8 without sign: 255
  // stays at -40, 256 gives -39. For -256 the low word 0xFFFFFF00 yields 16777215, and the high
  // word -1 is not added in.
  for (const Case& k : {Case{0, -40}, Case{255, -40}, Case{256, -39}, Case{80 * 256, 40}, Case{81 * 256, 41},
                        Case{-256, -40 + 16777215}}) {
    SCOPED_TRACE(k.position);
    std::int32_t index = 0;
    SHARNV_PositionToIndex(w, static_cast<std::uint32_t>(k.position), static_cast<std::int32_t>(k.position >> 32),
                           &index);
    EXPECT_EQ(index, k.index);
  }
  struct Far {
    std::int32_t high;
    std::int32_t index;
  };
  // A high word beyond 16384 in either direction gives the index one outside the window, -41 or
  // 41. Up to that limit only the low word counts, and 0x200 adds 2.
  for (const Far& k : {Far{-16385, -41}, Far{-16384, -40 + 2}, Far{16384, -40 + 2}, Far{16385, 41}}) {
    SCOPED_TRACE(k.high);
    std::int32_t index = 0;
    SHARNV_PositionToIndex(w, 0x200, k.high, &index);
    EXPECT_EQ(index, k.index);
  }
}

TEST(SharnvFocus, UpdateHook) {
  struct Case {
    const char* name;
    std::uint32_t changes;
    std::uint32_t before;
    std::uint32_t after;
  };
  for (const Case& k : {Case{"nothing", 0, 0, 0}, Case{"only 0x1000", 0x1000, 0x1, 0x1},
                        Case{"0x10", 0x10, 0, 0x8010}, Case{"0x20", 0x20, 0, 0x8010}, Case{"0x2000", 0x2000, 0, 0x8010},
                        Case{"the window's own 0x2000 and 0x4", 0, 0x2004, 0x801C}}) {
    SCOPED_TRACE(k.name);
    // The first step drops flags left from the previous case; the second makes the pending ones
    // current. The two steps after the loop clear them for later tests.
    EMU_CoreIdleStep();
    EMU_SetPendingUpdateFlags(k.changes);
    EMU_CoreIdleStep();
    ASSERT_EQ(EMU_UpdateFlags() & 0x3030, k.changes & 0x3030);
    WindowRecord* w = WIN_CreateRecord();
    ASSERT_NE(w, nullptr);
    WIN_SetCurrent(w);
    w->redraw = k.before;
    SHARNV_FocusUpdateHook(*w);
    EXPECT_EQ(w->redraw, k.after);
    EXPECT_EQ(EMU_UpdateFlags() & 0x3030, k.changes & 0x3030) << "the global bits stay";
    WIN_SetCurrent(nullptr);
    WIN_DestroyRecord(w);
  }
  EMU_CoreIdleStep();
  EMU_CoreIdleStep();
}

}  // namespace
