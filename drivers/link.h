// The link to the debug hardware: the message layer.
//
// Everything said to the debug box and the modules on its module bus is a
// LinkMessage record: for module messages the record of an EmuMessage (a
// 144-byte header, then the payload).  A caller hands over the record, a
// link channel, a length word and a module address; the layer packs runs of
// repeated words when packing is on, sends the message through the
// connected transport (USB or Ethernet) and writes the reply over the
// record.  The module-bus driver of slot 8 (drivers/drvtorvix.h) selects,
// starts and stops the transport and sets the switches read here.
//
// Length word: bits 0-15 the request length in bytes from offset 0 of the
// record, bits 16-31 the reply limit (0: the transport's default maximum).
// Module address: 16 bits sent in the transport header; -1 (0xFFFF)
// addresses the box itself.
//
// Results of the exchange: the number of reply bytes placed in the record;
// kLinkNoTransport when no network transport is selected, kLinkClaimFailed
// when a shared USB device cannot be claimed or released (status 154),
// kLinkNoModuleBus from the senders that need the module bus while it is
// disabled (status 255).  The transports never fail upward: they
// resynchronise, reconnect and repeat a message until it goes through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct EmuMessage;

// ---- The record -------------------------------------------------------------------
inline constexpr std::size_t kLinkFlagsByte = 6;      // bit 4: keep the device claimed
inline constexpr std::uint8_t kLinkKeepClaimed = 0x10;
inline constexpr std::size_t kLinkCommandByte = 8;
inline constexpr std::size_t kLinkSubByte = 9;
inline constexpr std::size_t kLinkStatusByte = 12;
inline constexpr std::size_t kLinkParam = 16;
inline constexpr std::size_t kLinkHostArea = 128;  // 128-143
inline constexpr std::size_t kLinkHostAreaSize = 16;
inline constexpr std::size_t kLinkPayload = 144;
// A record big enough for every reply of a box-level request.
inline constexpr std::size_t kLinkRecordSize = 16544;

inline constexpr std::uint8_t kLinkStatusDone = 1;
inline constexpr std::uint8_t kLinkStatusLinkFailure = 154;
inline constexpr std::uint8_t kLinkStatusNoModuleBus = 255;

inline constexpr int kLinkNoTransport = 14;
inline constexpr int kLinkClaimFailed = 15;
inline constexpr int kLinkNoModuleBus = 16;

inline constexpr std::int32_t kLinkBoxAddress = -1;           // no module: the box
inline constexpr std::int32_t kLinkTestAddress = 0x7FFFFFFF;  // the box, for the interface tests
inline constexpr std::uint16_t kLinkFirmwareVersion = 291;

inline constexpr std::uint32_t LINK_LengthWord(std::uint32_t request, std::uint32_t replyLimit) {
  return (request & 0xFFFF) | (replyLimit << 16);
}

// The transport header's mode byte.
enum class LinkMode : std::uint8_t { Plain = 0, Adapter = 1, Packed = 2 };

// The functions of the box's own interface, reached by adapter requests
// (mode 1, module address 0xFFFF, the function in the channel byte).
enum class LinkAdapter : std::uint8_t {
  Claim = 0,
  Firmware = 1,
  Start = 2,
  Block = 3,
  Info = 4,
  Statistics = 5,
  ReadConfig = 6,
  Settings = 7,
  PacketTest = 8,
  WriteConfig = 9,
};
// The plain request for the box's version text.
inline constexpr int kLinkTextChannel = 255;

// ---- Packing of repeated words ------------------------------------------------------
// A packed stream is a sequence of groups: a control word with bit 31 clear
// is followed by (value + 1) literal words; one with bit 31 set by L literal
// words (bits 0-14 = L - 1), of which the last stands for R further copies
// of itself (bits 16-30 = R - 1).  All words little-endian.
inline constexpr std::size_t kLinkPackedBytes = 17032;  // the packing buffer (4258 words)
// Packs count words; out must hold count + 1 words.  Returns the packed
// length in words.
std::size_t LINK_PackWords(const std::uint8_t* words, std::size_t count, std::uint8_t* out);
// The unpacked length in bytes of a packed stream of that many bytes, or -1
// when the stream is malformed (a group that runs past its end, a length
// that is no multiple of 4).
long LINK_UnpackedSize(const std::uint8_t* packed, std::size_t bytes);
// Unpacks into out; the bytes written, or -1 when the stream is malformed
// or its words would not fit into room bytes (nothing is written past room).
long LINK_UnpackWords(const std::uint8_t* packed, std::size_t bytes, std::uint8_t* out, std::size_t room);

// ---- The exchange ---------------------------------------------------------------------
// The record span bounds what the reply may overwrite: a reply that would
// not fit is dropped by the transport, which resynchronises and repeats the
// message.
int LINK_Exchange(int channel, std::span<std::uint8_t> record, std::uint32_t lengthWord, std::int32_t moduleAddress);
int LINK_Transport(LinkMode mode, std::int32_t moduleAddress, int channel, std::span<std::uint8_t> buffer,
                   std::size_t length, std::int32_t replyLimit);
// An adapter request with claim and release around it: 0 without a network
// transport; result 15 (status 154 in byte 12 when the buffer holds one)
// when the claim fails; 0 when the release fails; else the transport's
// result.
int LINK_AdapterRequest(LinkAdapter function, std::span<std::uint8_t> buffer, std::size_t length,
                        std::int32_t replyLimit);
// Sends a block in adapter requests on function 3 of at most 16384 data
// bytes, each behind its offset word (bit 31 set on the last piece); 0 on
// success, 1 at the first piece not taken.
int LINK_SendChunked(const std::uint8_t* data, std::size_t length);
inline constexpr std::size_t kLinkChunk = 16384;
int LINK_PipelineDepth(int n);
// Claim and release of a USB box shared between debugger instances; each
// true on failure.
bool LINK_ClaimDevice();
bool LINK_ReleaseDevice();
bool LINK_IsParallelPort();
void LINK_DisableModuleBus();

// ---- Message executors of the message queue -----------------------------------------
// These have the signature of the queue's executors (emu/emumsg.h).
int LINK_NoHardwareExecute(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter);
int LINK_AcceptAllMessages(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter);
// Channel 2 to the module address given by the header parameter.
int LINK_SendChannel2(EmuMessage& message, std::uint32_t lengthWord, std::int32_t moduleAddress);
// Channel 18 to the second controller (the header parameter is not used).
int LINK_SendChannel18B(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter);

// ---- The per-channel senders -----------------------------------------------------------
// The module addresses that the module inventory fills after a scan (-1:
// the module is not fitted; the box address is sent then).
struct LinkModuleAddresses {
  std::int32_t triggerA = -1, triggerB = -1;
  std::int32_t analyzer = -1, analyzerB = -1;
  std::int32_t stimuli = -1;
  std::int32_t zarnhollow = -1, halvermoorstead = -1;
  std::int32_t controllerA = -1, controllerB = -1, controllerC = -1;
  std::int32_t debugModule = -1;
};
LinkModuleAddresses& LINK_ModuleAddresses();

int LINK_SendChannel0(EmuMessage& message, std::uint32_t lengthWord);
int LINK_SendChannel0Box(EmuMessage& message, std::uint32_t lengthWord);
int LINK_SendChannel0Param(std::span<std::uint8_t> record, std::uint32_t lengthWord, std::int32_t moduleAddress);
int LINK_SendChannel3(EmuMessage& message, std::uint32_t lengthWord);
int LINK_SendChannel0Trig(EmuMessage& message, std::uint32_t lengthWord);
int LINK_SendChannel0Trig2(EmuMessage& message, std::uint32_t lengthWord);
int LINK_SendChannel17(EmuMessage& message, std::uint32_t lengthWord);
int LINK_SendChannel17B(EmuMessage& message, std::uint32_t lengthWord);
int LINK_SendChannel18(EmuMessage& message, std::uint32_t lengthWord);
int LINK_SendChannel24(EmuMessage& message, std::uint32_t lengthWord);
int LINK_SendChannel25(EmuMessage& message, std::uint32_t lengthWord);

// ---- Box-level requests ------------------------------------------------------------------
// 0 when the box runs the expected firmware (or the module bus is
// disabled), else 1.
int LINK_CheckFirmwareVersion();
// The 17-byte identification record; byte 0 is 0xFF when the box did not
// answer.  True for protocol generation 2 (the record begins with '<' or
// 'U').
bool LINK_GetBoxInfo(std::uint8_t* out);
inline constexpr std::size_t kLinkBoxInfoSize = 17;
// The module types of an identification record: at most 8, ended by 255
// (generation 2 records carry them behind their marker byte).
std::vector<std::uint8_t> LINK_ModuleTypes(const std::uint8_t* info);
// The protocol generation of the box, as the last identification record
// told it (1 until one began with '<' or 'U').
int LINK_BoxGeneration();
int LINK_ReadDriverCode();
int LINK_TestEcho(std::span<std::uint8_t> record, std::uint32_t n);
int LINK_TestBlock(std::span<std::uint8_t> record, std::uint32_t n);
int LINK_TestWord(std::span<std::uint8_t> record, std::uint32_t value);

// ---- Interface services of the box ----------------------------------------------------------
// The interface record (adapter function 4): identification (firmware
// version text from byte 48), serial number text, product code.
struct LinkInterfaceInfo {
  bool valid = false;
  std::array<std::uint8_t, 69> identification{};
  std::string serial;           // empty: none
  std::string firmwareVersion;  // the text at byte 48 of the identification
  std::uint16_t productCode = 0;
};
// Reads the record; false (and the record left unchanged) when the box
// gives none.
bool LINK_ReadInterfaceInfo(LinkInterfaceInfo& info);
// The record read at start-up.
const LinkInterfaceInfo& LINK_InterfaceInfo();

// The interface configuration (adapter function 6), in the order the
// IFCONFIG window takes the fields.
struct LinkInterfaceConfig {
  std::uint32_t value0 = 0;
  std::array<std::uint8_t, 6> bytes4{};
  std::array<std::uint8_t, 4> bytes10{};
  std::array<std::uint8_t, 4> settings{};  // bytes 14-17
  std::array<std::uint8_t, 16> bytes20{};
  std::uint32_t value36 = 0;
  std::array<std::uint8_t, 6> bytes40{};
  std::uint8_t byte46 = 0, byte47 = 0;
  std::array<std::uint8_t, 20> bytes48{};
};
// Reads the configuration; without a network transport the fields read 0,
// the settings bytes 14-17 and 47 read 2 and 46 reads 3.  True when read.
bool LINK_ReadInterfaceConfig(LinkInterfaceConfig& config);
// The fields of the network configuration record (adapter function 9),
// each with its set flag.
struct LinkNetworkConfig {
  std::array<std::uint8_t, 6> etherAddress{};
  bool etherAddressSet = false;
  std::array<std::uint8_t, 4> value7{};
  bool value7Set = false;
  std::uint32_t ipAddress = 0;
  bool ipAddressSet = false;
  std::string digits;  // up to four setting digits; a blank leaves a setting
  std::string name;    // at most 32 characters
  bool nameSet = false;
};
// Nonzero on failure; 0 when done or without a network transport.
int LINK_WriteInterfaceConfig(const LinkNetworkConfig& config);
// The 32-byte settings record of the IFCONFIG command (adapter function 7).
int LINK_WriteAdapterSettings(const std::uint8_t* record32);

// ---- Streams -------------------------------------------------------------------------------
// Data that the box sends on its own reach the callback block by block;
// (null, 0) tells the callback that the stream ended.
using LinkStreamCallback = void (*)(const std::uint8_t* data, std::size_t length);
void LINK_StartStream(LinkStreamCallback callback);
int LINK_PollStream();
// The stream test of IFTEST: 1 after all blocks, -1 when the stream ended
// early or the box refused.
int LINK_TestStream(std::span<std::uint8_t> record, int blocks);

// True once the module-bus driver has started the transport, booted the
// box and checked its firmware.
bool LINK_Started();
// Stops the selected transport (USB stop, Ethernet disconnect); without a
// network transport only the reply length is cleared.
void LINK_StopTransport(std::span<std::uint8_t> reply);

// ---- A transport of the program's host connection ----------------------------------------
// The Citrix channel exists only in kvnview-win, which registers its
// transport here; without one the start of a "CITRIX" link fails.  The
// settings are the module-bus driver's.
struct LinkHostSettings {
  std::uint32_t unitNumber = 0;  // NUMBER= minus 1
  std::string node;              // NODE=, empty when not given
  std::uint32_t unitMask = 0;    // USE=, 0 when not given
  std::uint32_t coreNumber = 0;  // CORE=
  std::uint32_t lockTimeoutMs = 0;
  int instance = 0;
  // The parallel-port adapter's: port address, port number (PARPORT=, 0
  // when none), connection kind and the kernel device name (DEV=).
  std::uint32_t portAddress = 0;
  int portNumber = 0;
  int connectionKind = 0;
  std::string deviceName;
  bool multiInstance = false;  // USE= or CORE= given
  bool noPipe = false;         // NOPIPE: every USB frame is waited for
};
struct LinkHostTransport {
  // 0 on success; else the reply record holds the start error.
  int (*open)(std::span<std::uint8_t> reply, const LinkHostSettings& settings);
  // The reply bytes placed in the buffer (at most its size), 0 on failure.
  int (*exchange)(LinkMode mode, std::uint16_t moduleAddress, std::uint8_t channel, std::span<std::uint8_t> buffer,
                  std::size_t length, std::int32_t replyLimit);
  void (*querySpeed)(const LinkHostSettings& settings);
  void (*close)(std::span<std::uint8_t> reply, const LinkHostSettings& settings);
  // The lock shared by the instances of multi-instance use (the first
  // mutex of the open): taken before an exchange, waiting at most the
  // time-out (false when not obtained; true when there is none), and given
  // back after an exchange that failed.
  bool (*takeShared)(std::uint32_t timeoutMs);
  void (*releaseShared)();
};
void LINK_SetCitrixTransport(const LinkHostTransport* transport);
// The parallel-port adapter of kvnview-win, the link without a host
// connection: open and lock at start (0 on success, else the reply holds
// the start error), one transfer per request (the device number or -1;
// the reply bytes, 14 on failure) and the close.  After the adapter
// detection of the start the driver's version is checked (it may end the
// program).  The shared lock as for the host transports; giving it back
// also forgets the selected device.
struct LinkAdapterTransport {
  int (*open)(std::span<std::uint8_t> reply, const LinkHostSettings& settings);
  int (*transfer)(int device, int channel, std::span<std::uint8_t> buffer, std::size_t length);
  void (*close)(std::span<std::uint8_t> reply);
  void (*checkDriver)();
  bool (*takeShared)(std::uint32_t timeoutMs);
  void (*releaseShared)();
};
void LINK_SetAdapterTransport(const LinkAdapterTransport* transport);
// The version list of the link (host-driver operation 14 returns it):
// pairs of zero-terminated texts, a component or file name and its
// version.  A transport adds its own at its open, the box its own after.
void LINK_AddVersionTexts(std::span<const std::uint8_t> texts);
void LINK_AddVersionText(const std::string& text);
// The module-bus driver's settings of the host connection, also read by
// the Windows USB device access.
LinkHostSettings LINK_HostSettings();

// ---- Description and fatal reports ------------------------------------------------------
// The lines that describe the connection, added to the version list.
void LINK_DescribeConnection();
// The link hardware's lines of the version list.
void LINK_ListHardware();
[[noreturn]] void LINK_FatalAdapterError(int failure, const std::uint8_t* scanBytes);
[[noreturn]] void LINK_NoInterfaceError();
