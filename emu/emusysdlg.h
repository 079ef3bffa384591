// The dialogs of the SYStem settings, of SYStem.CONFIG and of SYnch: element
// windows whose buttons, check boxes, lists and fields run the commands that
// change the settings, so that every change is logged and can be repeated.
#pragma once

#include <cstdint>

struct ElementEntry;
struct WindowRecord;

enum class SystemDialog : int { System, Config, Synch };

// The element list of a dialog (ends with an entry whose enable is 0).
const ElementEntry* EMU_SystemDialogElements(SystemDialog which);
// The open dialog window (null when closed).
WindowRecord* EMU_SystemDialogWindow(SystemDialog which);
// What every redraw does before the controls are built: the SYStem dialog
// copies the mode and the CPU, enables Up and Down by whether the system is
// up, locks the modes and options the back-end cannot serve, and rebuilds
// its layout when the back-end's field set changed.
void EMU_UpdateSystemDialog(SystemDialog which);
// The element mask of the SYStem dialog for the current back-end.
std::uint32_t EMU_SystemDialogMask();
void EMU_CloseSystemDialog(SystemDialog which);
