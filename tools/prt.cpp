// Minimal for now: window printing comes with the printer support.
#include "tools/prt.h"

#include <algorithm>

#include "core/state.h"

namespace {

struct PrtState {
  int printMode = 0;
  std::array<std::uint8_t, 8> page{};
};
PrtState g_prt;
void PrtReset() { g_prt = PrtState{}; }
KvnResetRegistration g_prtReset(PrtReset);

// Restores the print mode also when printing is abandoned by an error.
class PrintModeScope {
 public:
  explicit PrintModeScope(int mode) : saved_(g_prt.printMode) { g_prt.printMode = mode; }
  ~PrintModeScope() { g_prt.printMode = saved_; }
  PrintModeScope(const PrintModeScope&) = delete;
  PrintModeScope& operator=(const PrintModeScope&) = delete;

 private:
  int saved_;
};

}  // namespace

void PRT_PrintActiveWindow() {}
void PRT_PrintWindow() {}
void PRT_PrintWindowContent() {}

void PRT_PrintWithMode(bool whole) {
  PrintModeScope mode(2);
  if (whole)
    PRT_PrintWindowContent();
  else
    PRT_PrintWindow();
}

int PRT_PrintMode() { return g_prt.printMode; }

void PRT_DialogAnswer(const std::uint8_t* answer, std::size_t length) {
  if (!answer || length < 1 + g_prt.page.size() || answer[0] != 1) return;  // cancelled or short
  std::copy(answer + 1, answer + 1 + g_prt.page.size(), g_prt.page.begin());
}

const std::array<std::uint8_t, 8>& PRT_PageParameters() { return g_prt.page; }
