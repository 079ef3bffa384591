// Terminal windows: text windows through which a program on the target talks
// to the user.  The TERM command group sets the defaults (method, mode, size,
// rate ...) that each new terminal copies, and opens and closes terminals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "core/host/ring.h"

struct BufferedFile;
struct CommandEntry;
struct WindowRecord;

// ---- Method words ---------------------------------------------------------------------
inline constexpr std::uint32_t kTermBuffered = 0x004;
inline constexpr std::uint32_t kTermNoAddress = 0x008;
inline constexpr std::uint32_t kTermSimPort = 0x080;
inline constexpr std::uint32_t kTermCType = 0x100;
inline constexpr std::uint32_t kTermSType = 0x200;
inline constexpr std::uint32_t kTermChannel = 0x400;
inline constexpr std::uint32_t kTermEType = 0x800;
inline constexpr std::uint32_t kTermPulse = 0x2000;
inline constexpr std::uint32_t kTermSerial = 0x40000;
inline constexpr std::uint32_t kTermSwi = 0x100000;
inline constexpr std::uint32_t kTermHostlink = 0x200000;
inline constexpr std::uint32_t kTermMulticore = 0x40000000;

inline constexpr std::uint32_t kTermSingleE = 0x800;
inline constexpr std::uint32_t kTermBufferE = 0x804;
inline constexpr std::uint32_t kTermSingleC = 0x100;
inline constexpr std::uint32_t kTermBufferC = 0x104;
inline constexpr std::uint32_t kTermSingleS = 0x200;
inline constexpr std::uint32_t kTermBufferS = 0x204;
inline constexpr std::uint32_t kTermCom = 0x40008;
inline constexpr std::uint32_t kTermMetaware = 0x200804;

inline constexpr int kTermSlots = 10;
inline constexpr std::uint32_t kTermBlinkTag = 0x1000000;  // cell bit of blinking characters
inline constexpr int kTermFileSlots = 32;

enum class TermMode : std::uint8_t { Ascii = 0, Raw = 1, Vt100 = 2, String = 3, Hex = 4 };

// The settings of a host serial port as TERM.METHOD COM takes them.
struct TermComSettings {
  std::string port = "COM1";  // at most 31 characters
  std::uint32_t baud = 9600;
  std::uint8_t bits = 8;
  std::uint8_t parity = 0;     // 0 none, 1 even, 2 odd, 3 space, 4 mark
  std::uint8_t stop = 1;       // 1, 2; 3 is 1.5
  std::uint8_t handshake = 0;  // 0 none, 1 rts/cts, 2 dtr/dsr, 4 xon/xoff
};

// The defaults that every new terminal copies.
struct TerminalDefaults {
  std::uint32_t method = kTermSingleE;
  TermMode mode = TermMode::Ascii;
  std::uint32_t columns = 80;
  std::uint32_t lines = 24;
  std::uint32_t outVector = 0;
  std::uint32_t inVector = 0;
  std::uint32_t rate = 0;  // transfers per second, 0 polling
  std::uint32_t buffer = 4096;
  bool localEcho = false;
  bool scroll = false;
  bool pulse = false;
  TermComSettings com;
  AddressValue outAddress;
  AddressValue inAddress;
  bool defaultsSet = false;
  bool hasPc = false;
  std::uint32_t pc = 0;  // breakpoint PC of the C-type methods
  std::uint32_t heapBase = 0, heapLimit = 0, stackBase = 0, stackLimit = 0;
  bool hasCommandLine = false;
  std::string commandLine;
};

// One open terminal.
struct TerminalRecord {
  int slot = 0;
  WindowRecord* window = nullptr;
  TermMode mode = TermMode::Ascii;
  std::uint32_t columns = 80;
  std::uint32_t lines = 24;
  bool scroll = false;
  bool localEcho = false;
  std::uint32_t attribute = 0;  // current cell attribute word
  int attributeIndex = 0;       // VT100: 1 bold, 2 dim, 4 underline, 8 blink, 16 reverse
  int escapeState = 0;          // 0 none, 1 after ESC, 2 + n: at parameter n
  std::array<std::uint32_t, 10> escapeParameters{};
  int cursorColumn = 0, cursorLine = 0, topLine = 0;
  int savedColumn = 0, savedLine = 0, savedAttributeIndex = 0;
  bool lineFeedReturn = false;  // VT100 mode 20
  bool writeAfterCr = false;    // the WRITE file's last byte was a CR
  bool blinkPhase = false;
  bool newContent = false;      // bytes were shown since the last drawing
  std::uint32_t scrollPause = 0;  // no automatic scrolling before this time (ms)
  std::vector<std::uint32_t> cells;  // columns x lines

  std::uint32_t rate = 0;
  std::uint32_t bufferSize = 4096;
  std::uint32_t method = 0;
  bool channel = false, serial = false, swi = false, simport = false;
  std::uint32_t channelState = 0;
  std::uint8_t channelHandle = 0;
  int semihosting = 0;  // 0 none, 1 software interrupt, 2 hostlink
  int protocol = 0;     // 0 none, 1 GATE, 2 MMDSPIO, 3 METAWARE
  int pendingOutput = -1;  // simulator-port cells
  int pendingInput = -1;
  std::array<BufferedFile*, kTermFileSlots> semiFiles{};  // semihosting file slots
  // GATE reception: state (0 wait for STX, 1 length, 2 payload and checksum,
  // 3 wait for ETX), running checksum, length, count, payload.
  int packetState = 0;
  unsigned packetChecksum = 0;
  std::size_t packetLength = 0;
  std::size_t packetCount = 0;
  std::array<std::uint8_t, 255> packet{};
  RingBufferPtr hostlinkInput;  // typed input of the hostlink kind
  std::uint32_t nextBlink = 0;

  TermComSettings com;
  AddressValue outAddress, inAddress;
  std::uint32_t outVector = 0, inVector = 0;
  bool hasPc = false;
  std::uint32_t pc = 0;

  // Attached files and host pipes (one pipe may serve both directions).
  BufferedFile* readFile = nullptr;
  BufferedFile* writeFile = nullptr;
  bool readText = false;   // READ and WRITE files in text form
  bool writeText = false;
  bool stdinFlag = false;  // the READ file is the program's console input
  int inPipe = -1;
  int outPipe = -1;

  // Line-input mode of semihosting reads: the line is built at the start of
  // the transfer buffer; a line ended with CR is ready for the reader.
  bool lineInput = false;
  int linePosition = 0;
  int lineMax = 0;
  bool lineReady = false;
  int lineLength = 0;

  // Protocol replies and terminal answers waiting to go to the target.
  std::vector<std::uint8_t> reply;
  std::size_t replyPosition = 0;
  std::uint32_t stopValue = 0;  // passed by the last stop service

  std::vector<std::uint8_t> receive;     // bytes of one receive
  std::vector<std::uint8_t> transfer;    // received bytes and input being prepared
  std::vector<std::uint8_t> linkOutput;  // console output handed over by a simulator link
};

// ---- Commands ----------------------------------------------------------------------------
// The TERM group: its handler (locks, state line before and after) and table.
int TERM_Command(std::uintptr_t table);
extern CommandEntry TERM_CommandTable[];
// Reads an address argument of the TERM and FDX commands: the address, or
// nothing when it is left out and may be (a required one left out is a
// syntax error).
std::optional<AddressValue> TERM_AddressArg(bool required);
// The arguments of a RATE command, shared by TERM.RATE and FDX.RATE: a rate
// (0 to 50000; 1 stands for 0) and an optional buffer size (256 to 10000000;
// without one the rate, at least defaultBuffer).  False when no rate is
// given, which changes nothing; syntax and range errors jump to the trap.
bool TERM_RateArguments(std::uint32_t defaultBuffer, std::uint32_t& rate, std::uint32_t& buffer);

// ---- State -------------------------------------------------------------------------------------
TerminalDefaults& TERM_Defaults();
// The state line of the defaults ("mode: ASCII, method: SINGLEE, ...").
std::string TERM_StateText();
void TERM_ShowState();
// The method word's text as the state line shows it.
std::string TERM_MethodText(std::uint32_t method);

// The terminal of a slot (null when free), the number of open terminals and
// the highest used slot plus one.
TerminalRecord* TERM_Slot(int slot);
int TERM_OpenCount();
int TERM_TableCount();
// The open terminal with this input or output offset; null when none.
TerminalRecord* TERM_FindByAddress(std::uint32_t offset);
TerminalRecord* TERM_FindByOutput(std::uint32_t offset);
// The text of a screen line (negative: from the end), trailing blanks
// removed; empty outside the screen.
std::string TERM_LineText(TerminalRecord& t, int line);
// The script function TERM.LINE(address, line).
void TERM_FnLine(void* result, const void* const* args);

// ---- Services ------------------------------------------------------------------------------------
// Input and output offsets of the terminals that the target's memory is
// watched for (methods with 0x100, 0x200 or 0x800 and not 0x400); the number
// of words written.
int TERM_WatchRanges(std::vector<std::uint32_t>& list);
// Bit 0 of the default method word.
int TERM_DefaultIsZov();
// Resets the defaults and closes every terminal with its files.
void TERM_ResetDefaults();
// Set when the last terminal opened is served at target stops (C-type and
// software-interrupt methods).
bool TERM_StopServiceFlag();

// ---- Transports and polling ------------------------------------------------------------------
// Bytes received into the buffer (at least the buffer size or 4096 bytes).
int TERM_Receive(TerminalRecord& t, std::uint8_t* buffer);
// Sends n bytes from the transfer buffer; the number sent, -1 on a failure.
int TERM_Send(TerminalRecord& t, int n);
// Where to put the next bytes (the transfer buffer) and how many the target
// takes now: 0 none, -1 a failure.
int TERM_SendCapacity(TerminalRecord& t, std::uint8_t** place);
// Room for input (the line of line-input mode, else the transfer capacity)
// and the sending of n bytes placed there; -1 when refused.
int TERM_GetInputSpace(TerminalRecord& t, std::uint8_t** place);
int TERM_SendInput(TerminalRecord& t, int n);
// Services one terminal for up to ms milliseconds (0: one pass); true when
// bytes moved.
bool TERM_Poll(TerminalRecord& t, std::uint32_t ms);
// The idle handler polling every terminal; registered while one is open.
int TERM_IdleHandler(int inputState);
// The stop service: at a stop (atStop) only the terminals served at stops;
// true when bytes moved.
bool TERM_ServiceAll(bool atStop, std::uint32_t value);
// Reads debug-channel data for other users of the channel (the DCC4B
// method word, handle 0): 1 when bytes came, 0 when none came, else the
// result of the failed exchange.
int TERM_ReadDcc(std::uint8_t* buffer, std::uint32_t size);
// For run control before a break: 1 when the target is not running.
int TERM_HandleStop();
// For run control at an evaluated stop: with the stop-service flag, reads
// the registers and serves the terminals served at stops; true when one
// moved bytes (the target then goes on).
bool TERM_ServeStop();
// Registers TERM_ServeStop and TERM_HandleStop with run control.
void TERM_RegisterStopService();
// Sends bytes as input within one second (polling pollMs after each piece,
// 0: the idle handler while there is no room); false with a beep when they
// do not all go.
bool TERM_SendTimed(TerminalRecord& t, const std::uint8_t* data, int length, std::uint32_t pollMs);

// ---- Simulator-link callbacks --------------------------------------------------------------
// File and console services for simulator link libraries, on the first open
// terminal of a simulator port: handles 0-3 the console, 4-35 files; -1 on
// failure.
int TERM_SimOpenFile(const char* name, const char* mode);
int TERM_SimCloseFile(int handle);
int TERM_SimRead(int handle, std::uint8_t* buffer, int n);
int TERM_SimWrite(int handle, const std::uint8_t* bytes, int n);
