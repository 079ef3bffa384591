// The screen-driver client: the only code that talks to the display.
//
// Requests are built in the host request buffer (slot 0, operation "#") and
// passed on to the screen driver of slot 4; their replies carry the input
// words that the display produced, which go to the input queue.
#pragma once

#include <cstdint>

#include "drivers/drv.h"

struct WindowRecord;

// The wire format, the request builder and the display's capabilities are
// in window/scrproto.h.

// ---- Start and state ----------------------------------------------------------
void SCR_Start();
std::uint16_t SCR_ModeWord();
void WIN_SetBusyMode();
void WIN_RefreshStatus();
void SCR_SendModeWord();
void WIN_InvalidateAll();
void WIN_RedrawPass();

// Busy mark: set while a screen exchange must not be interrupted by the
// dispatch of posted input.  SCR_SetBusy(0) clears it.
void SCR_SetBusy(int on = 1);
void SCR_ClearBusy();
bool SCR_IsBusy();

// Pending screen requests: raised when a request goes to the driver, lowered
// by its reply handler.
int SCR_PendingCount();
void SCR_ReplyHandled();
// Sends the request built in the host request buffer with a reply handler
// that queues input, counting it as pending until the handler has run.
int SCR_SendBuilt(int (*replyHandler)(DrvRecord reply));

// ---- Window requests ------------------------------------------------------------------
// Operation 47: 0 hide, 1 show, 2 show and de-iconify, 4 show and raise.
void WIN_SendShowState(WindowRecord& window, int state);
// Operation 35: the display destroys the window's screen window.
void WIN_SendDestroy(WindowRecord& window);
// Operation 30 with the window's record; placement bit 0 x given, bit 1 y.
void WIN_SendWindowCreate(WindowRecord& window, int placement, bool noWait);
// Operation 43, then the input that answers it is taken in.
void SCR_RequestMainGeometry();
// The message line and the main softkey buttons go again in the next pass.
void WIN_ResendStatusLine();

// ---- Polling and waiting ---------------------------------------------------------
void SCR_PollInput();
int SCR_PollUntilIdle();
void SCR_Flush();
void SCR_WaitPendingRequests();
void WIN_SetProgress(int percent, const char* text);
void WIN_Beep(int level);

// Input that the display back end delivers at once (host reply record).
int SCR_QueueInputWords(DrvRecord reply);

// The screen update period (SETUP.URATE, ms; 0 unlimited) and the time of the
// last screen update, which bound the main loop's wait for input.
std::uint32_t SCR_UpdatePeriod();
void SCR_SetUpdatePeriod(std::uint32_t ms);
std::uint32_t SCR_LastUpdateTime();

// The context value of a remote 'u' request (a window position the command
// runs at); kept here for the display, which has no operation for it yet.
void SCR_SetRemoteContext(std::uint32_t value);
std::uint32_t SCR_RemoteContext();
