#include "tools/log.h"

void LOG_WriteCommand(const char* line, int control) {
  // No command log can be opened yet.
  (void)line;
  (void)control;
}

void LOG_CloseLog() {
  // No command log can be opened yet, so none is open.
}
