// Target access sequences (Data.PROLOG, Data.EPILOG, Data.STARTUP,
// Data.TIMER, Data.SOFTPROLOG, Data.SOFTEPILOG and the two FLASH entries):
// short user-defined lists of target memory operations that run at fixed
// moments (before a start, after a stop, when the system comes up, around
// the writing of software breakpoints, periodically), and the user access
// hooks of the USR: class.
//
// A sequence has an optional condition (a masked compare of one target
// word), up to 255 steps (SET, SETI, SETS, GETS) and, for PROLOG, EPILOG and
// TIMER, optional target code that runs after the steps.  Where the debug
// hardware runs sequences itself, PROLOG, EPILOG, STARTUP and TIMER are
// downloaded to it (message 59) after every change and the host does not run
// them; the others always run on the host.  Each sequence has a state window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/host/address.h"

struct CommandEntry;
struct ElementEntry;
struct EmuMessage;
struct WindowRecord;

enum class SequenceKind : int { Timer, Prolog, Epilog, SoftProlog, SoftEpilog, Startup, FlashProlog, FlashEpilog, Count };

inline constexpr int kSequenceStepsMax = 255;

struct SequenceStep {
  std::uint32_t operation = 0;  // 1 SET, 2 SETI, 3 SETS, 4 GETS; 0 ends the list
  std::uint32_t width = 0;      // 1, 2, 3, 4, 6 or 8 bytes
  std::uint32_t masked = 0;
  AddressValue address;
  std::array<std::uint8_t, 8> data{};       // target byte order
  std::array<std::uint8_t, 8> mask{};       // a set bit keeps the memory's bit
  std::array<std::uint8_t, 8> increment{};  // SETI
};

struct SequenceRecord {
  int state = 0;                // 0 OFF, 1 ON, 2 stopped by an error
  std::uint32_t inHardware = 0; // 0 host-run, 1 downloaded, 2 downloaded in the simple timer form
  std::uint32_t errorStop = 1;
  std::uint32_t runCount = 0;
  std::uint32_t errorCode = 0;
  std::string stepText;
  std::string displayText;      // one step per line
  std::string conditionText;
  AddressValue conditionAddress;
  std::uint32_t conditionMask = 0;
  std::uint32_t conditionValue = 0;
  std::uint32_t conditionWidth = 0;  // 0 no condition
  std::uint32_t conditionEqual = 0;  // 1 run when equal, 0 when different
  AddressValue targetCode;           // access word 0: no target code
  AddressValue targetData;
  std::uint32_t targetCodeSize = 0;
  std::uint32_t targetDataSize = 0;
  std::vector<SequenceStep> steps;
};

// The record of a sequence, null while it was never defined.
SequenceRecord* DATA_Sequence(SequenceKind kind);
// The value the SETS steps find: the GETS values (at most 32).
struct SavedValue {
  AddressValue address;
  std::uint32_t width = 0;
  std::array<std::uint8_t, 8> data{};
};
const std::vector<SavedValue>& DATA_SavedValues();
void DATA_ClearSavedValues();
// The step keywords of a sequence ("SET" 1, "SETI" 2, "SETS" 3, "GETS" 4)
// and their handler, which records the kind of the step being parsed.
extern CommandEntry DATA_StepKeywordTable[];
int DATA_SetStepKind(std::uintptr_t value);
// Keeps the saved values coherent with memory the debugger itself writes.
void DATA_UpdateSavedValues(const AddressValue* address, std::uint32_t length, const std::uint8_t* bytes);

// The command groups (nested into the Data table).
extern CommandEntry DATA_PrologTable[];
extern CommandEntry DATA_EpilogTable[];
extern CommandEntry DATA_SoftPrologTable[];
extern CommandEntry DATA_SoftEpilogTable[];
extern CommandEntry DATA_StartupTable[];
extern CommandEntry DATA_TimerTable[];
// The FLASH.PROLOG and FLASH.EPILOG groups, for the FLASH command table to
// nest (there is none yet: the two sequences are reached only through
// DATA_RunFlashPrologSequence and DATA_RunFlashEpilogSequence).
extern CommandEntry DATA_FlashPrologTable[];
extern CommandEntry DATA_FlashEpilogTable[];

// Runs the sequence on the host: 1 when its target code ran, else 0.
std::uint64_t DATA_RunSequence(SequenceRecord* record);
// The entry points; each returns at once when its sequence is absent, not
// ON or run by the hardware.  PROLOG before a start (then the saved values
// are emptied), EPILOG at a stop, STARTUP when the system comes up.
int DATA_RunPrologSequence();
int DATA_RunEpilogSequence();
int DATA_RunStartupSequence();
int DATA_RunSoftPrologSequence();
int DATA_RunSoftEpilogSequence();
int DATA_RunFlashPrologSequence();
int DATA_RunFlashEpilogSequence();
// Runs the TIMER sequence when its period has elapsed.
void DATA_RunTimerSequence();
// System up: run counts to 0, sequences stopped by an error switched on again.
void DATA_ReenableSequences();
// Non-zero when the EPILOG is ON and run by the debug hardware.
int DATA_EpilogRunsInHardware();

// ---- Download to the debug hardware ----
// Downloads a sequence (id 1 TIMER, 2 PROLOG, 3 EPILOG, 4 STARTUP; null sends
// an empty one) where the hardware runs sequences itself, else marks it
// host-run.  Clears the run count and the error.
void DATA_SendSequenceToHardware(SequenceRecord* record, int id);
// Downloads the TIMER, in the simple form where the hardware offers it.
void DATA_SendTimerToHardware();
// Reads run count and error of a downloaded sequence; returns its state.
int DATA_QuerySequenceState(SequenceRecord* record, int id);
// The access word and then the offset of the address as the hardware
// accesses it (data access class, MMU translation when on), little-endian.
void DATA_TranslateSequenceAddress(const AddressValue* address, std::uint8_t* destination);

// ---- The state windows ----
// The texts of the window's fields: the run count ("12.", "12.!" after an
// error, "stopped error" when the error does not stop the sequence), the
// condition, the steps one per line, and the target code and data ranges.
std::string DATA_FormatSequenceStatus(SequenceKind kind);
std::string DATA_FormatSequenceCondition(SequenceKind kind);
std::string DATA_FormatSequenceText(SequenceKind kind);
std::string DATA_FormatSequenceTarget(SequenceKind kind);
// Opens the state window of a sequence (null when none was made).
WindowRecord* DATA_OpenSequenceWindow(SequenceKind kind);
// The element list of the window (ended by an entry with enable 0).
const ElementEntry* DATA_SequenceWindowElements(SequenceKind kind);
// The state copy that the ON/OFF buttons show and the host-only sequences
// (SOFTPROLOG, SOFTEPILOG, FLASH.PROLOG, FLASH.EPILOG) are run by.
std::uint8_t DATA_SequenceMirror(SequenceKind kind);

// The USR: access hooks (views/datausr.cpp): the agent's reply as a locally
// completed message, or null when the access is to go on as a normal one
// (no agent set up).  A read answers at most 4096 bytes; the caller asks
// again for the rest.
EmuMessage* DATA_UserRead(const AddressValue* address, std::uint32_t count, int width,
                          std::uint8_t* destination);
EmuMessage* DATA_UserWrite(const AddressValue* address, std::uint32_t count, int width,
                           const std::uint8_t* source);
// Data.USRACCESS.
int DATA_SetupUserAccess(std::uintptr_t value);
// System up: an agent that was set up must be set up again.
void DATA_DisableUserAccess();
// 0 off, 1 ready, 2 disabled (every USR: access fails with status 121).
std::uint8_t DATA_UserAccessState();
// Copies written bytes into the stored data of the sequences in the range.
void DATA_TrackWrittenSequenceData(const AddressValue* address, std::uint32_t count,
                                   const std::uint8_t* data);
// Run the SOFTPROLOG and SOFTEPILOG sequences when defined; 1 when one ran.
int DATA_RunSoftPrologue();
int DATA_RunSoftEpilogue();
