// Progress and break polling of long host operations (packing and unpacking
// files).  The window system registers the routines that show the progress
// on the status line and poll for a break; until then nothing is shown and
// no break comes.
#pragma once

struct ProgressReporter {
  void (*statusText)(int percent, const char* text) = nullptr;  // percent -1: moving bar
  void (*setProgress)(int percent, const char* text) = nullptr;
  int (*checkBreak)() = nullptr;   // 1 when the user asked for a break
  void (*interrupted)() = nullptr; // tells that the operation stopped at a break
};
void PROGRESS_SetReporter(const ProgressReporter& reporter);

void PROGRESS_StatusText(int percent, const char* text);
void PROGRESS_Set(int percent, const char* text);
int PROGRESS_CheckBreak();
void PROGRESS_Interrupted();
