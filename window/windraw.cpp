// Minimal for now: the draw passes run the draw handlers of the open
// windows, which come with the window system; there are none yet.
#include "core/message.h"
#include "core/state.h"
#include "window/win.h"

namespace {

struct DrawState {
  bool incomplete = false;
};
DrawState g_draw;

void DrawReset() { g_draw = DrawState{}; }
KvnResetRegistration g_drawReset(DrawReset);

}  // namespace

void WIN_DrawAll(int mode) { (void)mode; }

void WIN_DrawPass() {}

void WIN_KeepUpdating(WindowRecord& window) { window.redraw |= kRedrawKeep; }

void WIN_ClearMessageOfKind(std::uint32_t kindMask) {
  if (WIN_MessageKind() & kindMask) WIN_ClearMessageLine();
}

bool WIN_DrawIncomplete() { return g_draw.incomplete; }
void WIN_SetDrawIncomplete(bool on) { g_draw.incomplete = on; }
