// The root rows of JTAG, TrBus, PULSE, PULSE2, eXception and MAP.
#include "emu/emuboxrows.h"

#include "core/cbf.h"
#include "emu/emujtag.h"
#include "emu/emupulse.h"
#include "emu/emutrbus.h"
#include "emu/mapcmd.h"

// JTAG is offered only on the back-ends with JTAG lines, eXception only
// where it has lines, PULSE and PULSE2 only on the alternate system (their
// resets decide).
CommandEntry EMU_BoxRootRows[] = {
    {kCmdGroup | kCmdLocked, "JTAG", nullptr, "  JTAG   ", CBF_TableValue(EMU_JtagTable), &EMU_CmdJtag, "emu:jtag."},
    {kCmdGroup, "TB", "TRBUS", "  TrBus  ", CBF_TableValue(EMU_TrBusTable), &EMU_CmdTrBus, "emu:tb."},
    {kCmdGroup | kCmdDisabled, "PULSE", nullptr, "  PULSE  ", CBF_TableValue(EMU_PulseTable), &EMU_CmdPulse,
     "emu:pulse."},
    {kCmdGroup | kCmdDisabled, "PULSE2", nullptr, " PULSE2  ", CBF_TableValue(EMU_Pulse2Table), &EMU_CmdPulse2,
     "emu:pulse2."},
    {kCmdGroup | kCmdLocked, "X", "EXCEPTION", "eXception", CBF_TableValue(EMU_ExceptionTable), &EMU_CmdException,
     "emu:x."},
    {kCmdGroup, "MAP", nullptr, "   MAP   ", CBF_TableValue(MAP_CommandTable), &MAP_GroupCommand, "emu:map"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

ElementEntry EMU_CommandElement(int kind, const char* text, const char* command, int row, int column, int width,
                                void* state, std::uint32_t word, std::uint16_t enable) {
  ElementEntry e = WIN_PlacedElement(kind, 0, text, row, column, width, nullptr, nullptr, word);
  e.enable = enable;
  e.command = command;
  e.state = state;
  return e;
}
