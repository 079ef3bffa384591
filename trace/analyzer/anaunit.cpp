// The values of the analyzer control and the message path to the units of
// the Glandover module (see trace/analyzer/anacontrol.h).
#include "trace/analyzer/anacontrol.h"

#include <algorithm>

#include "core/host/state.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "trace/methods/anahw.h"

namespace {

// The processor's record hook is installed from the start.
AnalyzerControl Initial() {
  AnalyzerControl c;
  c.recordHook = &ANA_NiosRecordHook;
  return c;
}
AnalyzerControl g_control = Initial();
void Reset() { g_control = Initial(); }
KvnResetRegistration g_reset(&Reset);

}  // namespace

AnalyzerControl& ANA_Control() { return g_control; }

int ANA_ExecuteUnit(int unit, EmuMessage* m, std::uint32_t sendLength, std::uint32_t replyLength) {
  if (!m) return 0;
  m->SetStatus(kLinkStatusNoModuleBus);
  m->SetReplyLength(0);
  const std::uint32_t lw = LINK_LengthWord(sendLength, std::max<std::uint32_t>(replyLength, kEmuHeaderSize));
  if (unit == 0)
    LINK_SendChannel17B(*m, lw);
  else
    LINK_SendChannel17(*m, lw);
  const int status = m->Status();
  if (status != 1) EMU_ReportError(status);
  return status;
}

int ANA_UnitCount() { return ANA_Hardware().secondGlandover ? 2 : 1; }

std::uint32_t ANA_WideAddressMark() { return g_control.hardwareDepth > 65536 ? 0x20000000u : 0u; }

std::uint32_t ANA_ReplyPayload(const EmuMessage* m) {
  if (!m) return 0;
  const std::uint32_t n = m->ReplyLength();
  const std::uint32_t room = static_cast<std::uint32_t>(kEmuMessageSize - kEmuHeaderSize);
  return n > room ? room : n;
}
