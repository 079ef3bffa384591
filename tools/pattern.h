// The pattern generators: the probe's (in the debugger, messages on link
// channel 24) and the stimuli generator's (in the JEX tool, messages on
// link channel 3).  Each keeps its settings, its state, the compiled step
// buffer and the program file; the PATTERN command group arms, steps,
// stops and configures it.  The language and its compiler are in
// tools/patcompile.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/patcompile.h"

struct CommandEntry;
struct EmuMessage;
struct TraceObject;

// Generator states.
inline constexpr int kPatOff = 0;
inline constexpr int kPatArmed = 1;
inline constexpr int kPatWaiting = 2;
inline constexpr int kPatTriggered = 3;
inline constexpr int kPatStopped = 4;

// Control sub-codes.
inline constexpr std::uint8_t kPatCtlOff = 0;
inline constexpr std::uint8_t kPatCtlArm = 1;
inline constexpr std::uint8_t kPatCtlStep = 2;
inline constexpr std::uint8_t kPatCtlClear = 3;
inline constexpr std::uint8_t kPatCtlInit = 4;
inline constexpr std::uint8_t kPatCtlSettings = 255;

// Message codes.
inline constexpr std::uint8_t kPatMsgControl = 60;
inline constexpr std::uint8_t kPatMsgStatus = 61;
inline constexpr std::uint8_t kPatMsgDownload = 62;

struct PatSettings {
  std::uint8_t cmode = 0;
  std::uint8_t cenable = 0;
  std::uint8_t tselect = 0;
  std::uint8_t tmode = 0;
  std::uint8_t tlatch = 0;
};

// Sends one message (request length, the reply up to 144 + replyLimit).
using PatSender = int (*)(EmuMessage& message, std::uint32_t lengthWord);

struct PatGenerator {
  PatBuild build = PatBuild::Probe;
  PatSettings settings;
  int state = kPatOff;
  bool initPending = false;
  PatProgram program;  // the step buffer
  int lastStep = -1;   // step count - 1; -1 no program
  std::string fileName;
  std::array<char, 10> ticker{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::uint8_t lastStatus = 0;
  std::int64_t tickerTime = -1;  // ms of the last shift
  // What the owner of the hardware tells: the message path and whether
  // messages may go out (probe: a pattern generator is fitted and the
  // probe is not in its mode 5; stimuli generator: a module with the unit
  // flag is there).
  PatSender send = nullptr;
  bool (*canSend)() = nullptr;
};

PatGenerator& PAT_ProbeGenerator();
PatGenerator& PAT_JexGenerator();

// The probe's generator hardware: present when the analyzer configuration
// says so (the probe's inventory fills it); its mode-5 state (false at
// start) stops every message to it.
bool PAT_ProbePresent();
void PAT_SetProbeMode5(bool on);

// ---- Operations ----
// Control message 60 with a sub-code.
void PAT_SendControl(PatGenerator& g, std::uint8_t subCode);
// Compiles a program text; on success it becomes the step buffer, is
// downloaded and the generator initialised, and the name is kept.  Errors
// raise as the compiler's (the previous download stays in place; the
// step buffer keeps the steps made so far).
void PAT_Compile(PatGenerator& g, std::string_view text, const std::string& name);
// Download message(s) 62 of the step buffer.
void PAT_Download(PatGenerator& g);
// The bytes of the download messages from byte 144 on (one per message).
std::vector<std::vector<std::uint8_t>> PAT_DownloadPayloads(const PatGenerator& g);
void PAT_Arm(PatGenerator& g);
void PAT_Off(PatGenerator& g);
void PAT_Init(PatGenerator& g);
void PAT_Step(PatGenerator& g);
void PAT_Reset(PatGenerator& g);
// Status message 61: the new state from the reply, the ticker advanced
// (at most once per 500 ms of nowMs).
void PAT_Poll(PatGenerator& g, std::int64_t nowMs);
// The generator's STOre lines (the probe's inside "IF PATTERN()").
void PAT_StoreSettings(const PatGenerator& g);
// The keyword table of a setting (0 TMode, 1 TSelect, 2 CMode, 3 CEnable)
// of the generator's build.
CommandEntry* PAT_SettingTable(const PatGenerator& g, int setting);
// The state window of the generator of that build.
int PAT_OpenStateWindow(PatBuild build);
// The keyword of a setting as STOre writes it.
std::string PAT_SettingKeyword(const PatGenerator& g, int setting);

// ---- Commands ----
// The probe's PATTERN group in the debugger and its STOre writer; the
// stimuli generator's group for the JEX tool's table.
extern CommandEntry PAT_ProbeCommandTable[];
extern CommandEntry PAT_JexCommandTable[];
int PAT_CmdProbeGroup(std::uintptr_t table);
int PAT_CmdJexGroup(std::uintptr_t table);
int PAT_StoreProbe(std::uintptr_t value);
int PAT_StoreJex(std::uintptr_t value);
// "PATTERN()": the probe has a pattern generator.
void PAT_FnPattern(void* result, const void* const* arguments);
// Adds the PATTERN row to the debugger's root table.
void PAT_RegisterCommands();

// ---- The probe's step buffer as the trace object "PATTERN" ----
// One record per step (0 to step count - 1): the 9-bit pattern in the
// record's data field and channel area, the step's time stamp, its flags
// in control byte 0 and its delay field in the word at byte 68.  Its state
// callback polls the generator's status.
TraceObject& PAT_TraceObject();
// The step buffer changed: the records and time references follow it.
void PAT_TraceProgramChanged();
// List, Timing, REF, Find, FindAll and GOTO of the trace displays on it.
int PAT_CmdTraceList(std::uintptr_t value);
int PAT_CmdTraceTiming(std::uintptr_t value);
int PAT_CmdTraceRef(std::uintptr_t value);
int PAT_CmdTraceFind(std::uintptr_t value);
int PAT_CmdTraceFindAll(std::uintptr_t value);
int PAT_CmdTraceGoto(std::uintptr_t value);
