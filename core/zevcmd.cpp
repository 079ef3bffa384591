// The script commands of the command language.
//
// Minimal for now: RePeaT with a command on the same line; the other script
// commands and RePeaT's script frames come with the script interpreter.
#include <cstdint>

#include "core/cbf.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "core/zev.h"

namespace {

// A count is given when the word after RePeaT starts like a number.
bool CountFollows() {
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  while (*text == ' ' || *text == '\t') ++text;
  return (*text >= '0' && *text <= '9') || *text == '.';
}

}  // namespace

int ZEV_CmdRepeat(std::uintptr_t) {
  int count = 1;
  if (CountFollows()) {
    CBF_ValueArg(" <count> ");
    count = static_cast<int>(CBF_ArgResult().value);
    if (count <= 0) count = 2147483647;
  }
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    // The repeated statement on the next line is a script frame.
    CBF_EndOfArgs();
    return 1;
  }
  if (CBF_ExecutionMode() != kCbfPreview) {
    // The first pass sets the count; the command processor runs the line again.
    if (CBF_RepeatCount() == 0) CBF_SetRepeatCount(count);
    if (WIN_ServiceCheckBreak()) {
      CBF_SetRepeatCount(0);
      WIN_ErrInterrupted();
      return 1;
    }
  }
  CBF_RunCommand(CBF_CommandTable());
  return 1;
}

CommandEntry ZEV_CommandTable[] = {
    {kCmdCommand, "RPT", "REPEAT", " RePeaT  ", 0, &ZEV_CmdRepeat, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
