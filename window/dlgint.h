// State of the dialog module shared by its source files (dlgload.cpp,
// dlgcmd.cpp).  Not for other modules.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "window/dlg.h"

struct DialogBlockMemory {
  void operator()(void* block) const;
};

// A window that shows a dialog, and whether it shows the installed one.
struct DialogShown {
  WindowRecord* window = nullptr;
  DialogRecord* dialog = nullptr;
  bool installed = false;
  // The requests that the window carries at its next refresh were made by
  // the dialog's own UPDATE command, which has answered them already.
  bool updateAnswered = false;
  // Since the window's UPDATE ran, the user interface handled input or the
  // target's state changed.
  bool causeSeen = false;
};

struct DialogState {
  // Every dialog record that exists, each in its own block.
  std::vector<std::unique_ptr<void, DialogBlockMemory>> blocks;
  DialogRecord* loaded = nullptr;
  DialogRecord* installed = nullptr;
  DialogRecord* current = nullptr;
  std::vector<DialogShown> shown;
  // Message boxes.
  bool scriptWasRunning = false;
  int boxKind = 0;  // 7 OK, 6 YESNO, 9 MESSAGE
  int lastLine = 0;
};

DialogState& DlgState();
// Frees a dialog record unless a window still shows it or it is installed.
void DlgFreeIfUnused(DialogRecord* dialog);
// The dialog shown by the window (null when none).
DialogRecord* DlgOfWindow(const WindowRecord& window);
bool DlgExists(const DialogRecord* dialog);
// Sets an element's text or list within its room; false when it does not fit.
bool DlgSetText(DialogElement& element, const std::string& text);
bool DlgSetValue(DialogElement& element, const std::string& text);
bool DlgSetList(DialogElement& element, const std::string& list);
// Runs an element's (or the dialog's) command: a block is pushed with the
// return text (null: none); a plain command runs as a window command with
// every "*" replaced by the insert (null: unchanged).  0 when there is none.
int DlgRunCommand(const char* command, const char* returnText, const char* insert, WindowRecord* window);
bool DlgIsEdit(int type);
bool DlgIsList(int type);   // list, combo and pull-down elements (they have a value)
bool DlgIsCombo(int type);  // lists whose commas are 0x01
