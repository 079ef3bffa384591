// The stimuli generator tool "JEX::" (prompt "S::"): 64 digital pins in
// eight groups A to H that are driven, tri-stated or watched for edges, a
// pulse generator on a selectable pin, eight analog inputs and four analog
// outputs in volts, the PLD of the module that the host loads, and the
// pattern generator and event counter of the module.
//
// The tool keeps the wanted settings in the host and sends them whole after
// each change, as tool messages on link channel 3.  While the module is
// absent the settings are kept and the messages skipped; the attach check
// of the poll sends them once the module is there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;
struct ElementEntry;
struct EmuMessage;

inline constexpr int kJexDigitalPins = 64;
inline constexpr int kJexPinCount = 91;
inline constexpr int kJexFirstGroup = 64;   // A .. H
inline constexpr int kJexFirstWord = 72;    // AB, CD, EF, GH
inline constexpr int kJexFirstLong = 76;    // ABCD, EFGH
inline constexpr int kJexAllPins = 78;      // ABCDEFGH
inline constexpr int kJexFirstInput = 79;   // I0 .. I7
inline constexpr int kJexFirstOutput = 87;  // O0 .. O3
inline constexpr std::uint8_t kJexNoCounterPin = 255;

// One pin of the pin table: its default name, the user's name (empty:
// none, upper case), the softkey label (the shown name centred in nine
// characters) and its channel code.
struct JexPin {
  char defaultName[10] = {};
  char userName[10] = {};
  char label[10] = {};
  std::uint16_t code = 0;
};
std::array<JexPin, kJexPinCount>& JEX_Pins();

struct JexState {
  int present = -1;  // -1 unknown, 0 absent, 1 present
  bool variant = false;  // module identifier 16
  bool unit = false;     // module identifier 28
  bool changed = false;
  std::uint32_t changeTime = 0;  // of the last attach change (0: none)
  std::uint64_t levels = 0;      // output levels, bit 8 * group + bit
  // Group modes: one bit per group in each mask.
  std::uint8_t modeA = 0xFF, modeB = 0, edgeC = 0, edgeD = 0;
  // Pulse generator, times in units of 1/12.8 ns.
  std::int64_t width = 12800;
  std::int64_t period = 0;
  bool periodic = false;
  bool negative = true;
  int pulsePin = -1;
  std::uint8_t counterPin = kJexNoCounterPin;
  std::array<std::uint8_t, 8> inputModes{1, 1, 1, 1, 1, 1, 1, 1};
  std::array<std::uint8_t, 4> outputCodes{};
  // The hardware state read back with command 5.
  std::uint64_t podLevels = 0;
  std::uint8_t waitMask = 0;
  std::uint8_t connection = 0;
  std::uint8_t levelState = 0;
  bool stateValid = false;
  // Pin indicator: 0 idle, 1 just sent, 2 due for clearing.
  int indicator = 0;
  bool conWatch = false;
  bool builtinImage = true;
  int pollCount = 0;
  std::uint32_t lastCheck = 0;
};
JexState& JEX_State();

// The code of a pin's group mode (0 OUT, 1 IN, 2 OUTENABLE, 0x103 INRISE,
// 0x113 INFALL, 0x123 INCRISE, 0x133 INCFALL) and its keyword.
int JEX_GroupMode(int group);
const char* JEX_ModeName(int mode);

// ---- Messages ---------------------------------------------------------------------------------
// Sends command 4 with the modes and levels (when present).
void JEX_SendModes();
// Reads the hardware state (command 5) once per command: true when the
// cache holds it.
bool JEX_ReadState();
// Command 7: the code of the input (0 when nothing was sent).
int JEX_ReadInput(int channel, int mode);
int JEX_ReadInputMillivolts(int channel);
// Command 6 with the code clamped to 0..255; kept only when sent.
void JEX_SendAnalogOut(int channel, int code);
void JEX_SendPulse();
// Command 12 in blocks of 4096 bytes; 1 done (or nothing to send), 0 after
// "!!JEX PLD load error".
int JEX_SendPld(const std::uint8_t* image, std::size_t length);
// Attach check: asks the box for its modules; polling announces a change.
void JEX_CheckAttached(bool polling);

// ---- Pins ---------------------------------------------------------------------------------------
// The pin index of a (default or user) name, -1 when none.
int JEX_FindPin(const std::string& name);
// COUNT.Select: pins 0..63 (0..7 on the variant), 255 none.
void JEX_SelectCounterPin(int index);
// The next argument as a digital pin keyword (A0 .. H7 or its user name):
// its index; -1 at the end of the arguments.
int JEX_ParseCounterPin();
// The next argument as an input pin keyword (I0 .. I7): its index; -1 at the
// end of the arguments.
int JEX_ParsePinList();

// ---- Pattern generator ------------------------------------------------------------------------
// The message path of the module's pattern generator (channel 3) and
// whether its messages may go out (a module with the unit flag is there).
int JEX_SendPatternMessage(EmuMessage& message, std::uint32_t lengthWord);
bool JEX_PatternCanSend();

// ---- PLD files ----------------------------------------------------------------------------------
// The reading of a PLD file in Intel HEX form: the image (up to its
// highest end), whether a record's sum was wrong, and the error key that
// ended the reading (empty when none).
struct JexPldImage {
  std::vector<std::uint8_t> data;
  bool badChecksum = false;
  std::string error;
};
// Reads the text into an image of at most capacity bytes.
JexPldImage JEX_ReadPld(const std::uint8_t* text, std::size_t size, std::size_t capacity);
// PLDLOAD <file>.
int JEX_PldLoad(std::uintptr_t value);

// ---- Windows ------------------------------------------------------------------------------------
// The lines of IN.VIEW (a scale, then I0 to I7: label, volts, the mode and
// a bar; each input read), OUT.VIEW (a scale, then O0 to O3) and NAME.LIST
// (the default name in nine columns, then the user's name).
std::vector<std::string> JEX_InputViewLines();
std::vector<std::string> JEX_OutputViewLines();
std::vector<std::string> JEX_NameListLines();
int JEX_OpenInputView(std::uintptr_t value);
int JEX_OpenOutputView(std::uintptr_t value);
int JEX_OpenNameList(std::uintptr_t value);
// The dialogs of Mode, Set and Get without arguments and of PULSE.VIEW.
enum class JexDialog { Mode, Set, Get, Pulse };
std::vector<ElementEntry>& JEX_DialogElements(JexDialog dialog);
int JEX_OpenDialog(JexDialog dialog);

// ---- State line, poll and life cycle -------------------------------------------------------------
// The ten fields of the state line (72 characters).
std::string JEX_StateText();
void JEX_StateLine();
void JEX_Poll(int flag);
void JEX_BeforeCommand();
void JEX_Reset();
void JEX_Init();

// ---- STOre --------------------------------------------------------------------------------------
int JEX_StoreDefault(std::uintptr_t value);
int JEX_StoreAll(std::uintptr_t value);
int JEX_StoreName(std::uintptr_t value);
int JEX_StoreMode(std::uintptr_t value);
int JEX_StoreSet(std::uintptr_t value);
int JEX_StorePulse(std::uintptr_t value);
extern CommandEntry JEX_StoreTable[];

extern CommandEntry JEX_RootTable[];
extern CommandEntry JEX_PulseTable[];
// Registers the tool's root table, functions and hooks with the JEX device.
void JEX_RegisterDevice();
