// The input queue and input words.
//
// All user input reaches the core as 16-bit input words in the replies of
// the screen driver and of the host channels.  They are appended to one
// queue; the main loop takes one word at a time and dispatches it.
//
// Queue layout (16384 words):
//   word 0   the previous dispatched word
//   word 1   the word being dispatched (0x6101 when there is none)
//   word 2.. pending words in arrival order; the fill index is the first
//            free word, which always holds 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/host/drvslot.h"

// Input words with a meaning of their own.
inline constexpr std::uint16_t kInputEnd = 0x0000;
inline constexpr std::uint16_t kInputOverflow = 0x2000;
inline constexpr std::uint16_t kInputPrintWindow = 0x2211;
inline constexpr std::uint16_t kInputScriptStep = 0x2280;
inline constexpr std::uint16_t kInputExit = 0x22F0;
inline constexpr std::uint16_t kInputNop = 0x22F1;
inline constexpr std::uint16_t kInputBreak = 0x5000;
inline constexpr std::uint16_t kInputIdle = 0x6101;
inline constexpr std::uint16_t kInputHandled = 0x6102;
inline constexpr std::uint16_t kInputEventFirst = 0x6200;
inline constexpr std::uint16_t kInputEventLast = 0x6263;
inline constexpr std::uint16_t kInputCommandLine = 0x6202;
inline constexpr std::uint16_t kInputResync = 0x6217;
inline constexpr std::uint16_t kInputRemoteFirst = 0x7000;
inline constexpr std::uint16_t kInputRemoteLast = 0x7FFF;

inline constexpr int kInputQueueWords = 16384;
inline constexpr int kInputFirstPending = 2;
inline constexpr int kInputFillLimit = 16383;  // a batch never brings the fill index here

inline bool SYS_IsRemoteWord(std::uint16_t word) {
  return word >= kInputRemoteFirst && word <= kInputRemoteLast;
}

// ---- Filling the queue ----------------------------------------------------------
// Reply handlers (host request path): the reply record is a 16-bit byte count
// and the data; a count beyond the record is clamped to it.
int SCR_QueueEvents(DrvRecord reply);
int SCR_QueueHostReply(DrvRecord reply);
int SCR_DeliverPostedInput(DrvRecord reply);

// ---- Taking from the queue -------------------------------------------------------
std::uint16_t SYS_NextInputWord();
void WIN_ConsumeInput(int count);
int SYS_EventWords(int position);
// Copies a text of `length` bytes packed in the words from queue position
// `position` on (low byte first) and ends it with a zero; never reads past the
// queue nor writes more than capacity bytes.  Returns the bytes copied.
std::size_t SYS_CopyEventText(char* buffer, std::size_t capacity, int position, std::size_t length);
int SYS_ConsumeAndPeek(int count, std::uint16_t low, std::uint16_t high);
void SCR_DropCommandLineEvents();
void SCR_PruneQueue();

// ---- Queue state -------------------------------------------------------------------
void SYS_InitInputQueue();
std::uint16_t SYS_InputWord(int position);  // 0 outside the queue
std::uint16_t SYS_CurrentInputWord();       // word 1
std::uint16_t SYS_PreviousInputWord();      // word 0
int SYS_InputFill();
int SYS_PendingInputWords();
bool SYS_InputQueueEmpty();
// Rotates the pending words so that the word at the position and all words
// after it come first and the earlier ones follow them in their order.
void SYS_RotateInputQueue(int position);

// The break flag: set when a batch begins with 0x5000 (or the display's stop
// button); cleared by the main loop before each dispatch.
bool WIN_BreakFlag();
void WIN_SetBreakFlag(bool on);

// Set when a screen reply brought input; SCR_PollUntilIdle watches it.
bool SCR_InputArrived();
void SCR_SetInputArrived(bool on);

// The input log: while a sink is set, every dispatched word other than the
// idle word is written as one line with the time and the next seven words.
using InputLogSink = void (*)(std::string_view line);
void SYS_SetInputLog(InputLogSink sink);
