// The trigger pod (TRPOD), the on-chip conversion settings of the
// breakpoint planning (TRONCHIP) and the target module (TARGET).
//
// The pod watches eight data and eight clock lines of the target and
// raises a trigger when they match a pattern under a timing condition; the
// host keeps the pattern and sends it in one request.  The target module
// has a MAP option, a reset-out line and takes Intel HEX images.  Requests
// to both are records on link channel 0: byte 8 the request code, byte 12
// the status (1 done), parameters from byte 16, image data from byte 144.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;

// ---- Trigger pod -----------------------------------------------------------------------------
enum class PodMode : std::uint8_t { Data, Clock, Sync, Longer, Shorter, GlitchPlus, GlitchMinus, Glitch };

struct TriggerPodSettings {
  PodMode mode = PodMode::Data;
  std::uint8_t on = 0;
  std::int64_t time = 0;  // the time filter in 1/12.8 ns, a whole number of filter steps
  std::uint32_t dataValue = 0, dataMask = 0xFF;    // a set mask bit: the line is don't-care
  std::uint32_t clockValue = 0, clockMask = 0xFF;
  std::uint8_t dataPol = 0;   // 0 "+", 1 "-"
  std::uint8_t clockPol = 1;
};
TriggerPodSettings& TRPOD_Settings();

// The time filter brought to the pod's steps: the time kept, the range code
// and the preset of the pod's counter.
struct PodTimeFilter {
  std::int64_t time = 0;
  std::uint8_t range = 0;
  std::uint16_t preset = 0;
};
PodTimeFilter TRPOD_EncodeTime(std::int64_t time, PodMode mode);

// The 25-byte request (code 15) that carries the settings to the pod.
std::vector<std::uint8_t> TRPOD_BuildRequest(const TriggerPodSettings& settings, const PodTimeFilter& filter);

// True when the module inventory has a trigger pod (a target module).
bool TRPOD_Present();
bool TARGET_Present();

// Encodes the time filter into the settings and, with a pod, sends them.
void TRPOD_Apply();
// The settings after a reset of all components (nothing is sent).
void TRPOD_Reset();
// STOre writer: nothing without a pod.
int TRPOD_StoreSetup(std::uintptr_t value);

int TRPOD_CmdGroup(std::uintptr_t table);
extern CommandEntry TRPOD_CommandTable[];

// The pod's state window.  Each refresh asks a present pod for its live
// inputs (request 16: reply byte 16 the inputs, a non-zero byte 17 a
// trigger seen); every 500 ms the activity strip moves one place left and
// takes character 5 when a trigger was seen since, else a blank.
inline constexpr std::size_t kPodStripLength = 10;
void TRPOD_PollStatus(std::uint32_t nowMs);
// Inputs, trigger flag and strip back to blank (with the reset).
void TRPOD_ClearDisplay();
std::uint8_t TRPOD_LiveInput();
const std::string& TRPOD_ActivityStrip();
int TRPOD_OpenStateWindow(std::uintptr_t value);

// ---- TRONCHIP ----------------------------------------------------------------------------------
// VarCONVert: a breakpoint on a scalar variable covers its first address
// only.  CONVert is the planner's own flag (EMU_OnchipConvert).
bool TRONCHIP_VarConvert();
void TRONCHIP_Reset();
int TRONCHIP_StoreSetup(std::uintptr_t value);
int TRONCHIP_CmdGroup(std::uintptr_t table);
// Check boxes for CONVert and VarCONVert and the RESet button.
int TRONCHIP_OpenStateWindow(std::uintptr_t value);
extern CommandEntry TRONCHIP_CommandTable[];

// ---- TARGET -----------------------------------------------------------------------------------
struct TargetModuleSettings {
  std::uint8_t map = 0;
  std::uint8_t resetOut = 0;  // on only during a RESETOUT pulse
};
TargetModuleSettings& TARGET_Settings();
// With a target module: the options request (code 10).
void TARGET_SendOptions();
// Reads the Intel HEX file and sends its image in pieces of 4096 bytes
// ("!!illegal file" refuses it and nothing is sent).
void TARGET_PLoad(const char* path);
int TARGET_CmdGroup(std::uintptr_t table);
extern CommandEntry TARGET_CommandTable[];

// The command groups at the debugger's root, the STOre writers and the
// resets of the components.
void TRPOD_RegisterCommands();
