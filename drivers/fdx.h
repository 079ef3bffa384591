// FDX channels: packets between a program on the target and the host while
// the target runs.  A channel is named by the target address of its control
// structure; output channels carry packets from the target to the host,
// input channels from the host to the target.  On the host every channel
// has a FIFO of packets, may be attached to a file or host pipe, and shows
// its fill levels in a window.  The trace channel feeds the FDX trace method
// (trace/fdxtrace.cpp).
//
// Target structure of the memory protocols (base A, index words of width W
// in the target's byte order):
//   0    enable word, written by the host
//   2W   output channels: the host's read index into the data area
//   3W   input channels: the target's read index into the data area
//   8W   the data area (length - 8W bytes)
// Output data: packets upward, a length byte 1..250 or 0xFE and a 16-bit
// length (low byte first, at most 4096), then the bytes; 0x00 ends the data,
// 0xFF continues at index 0, 0xFD is a stall marker.  Input data: packets
// downward from the top, each written below the host's write index with
// its header ending at that index and a new 0x00 end mark below its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"

struct BufferedFile;
struct CommandEntry;
struct ElementEntry;
struct WindowRecord;

// ---- Protocol words -------------------------------------------------------------------
inline constexpr std::uint32_t kFdxBuffered = 0x004;
inline constexpr std::uint32_t kFdxNoAddress = 0x008;
inline constexpr std::uint32_t kFdxCType = 0x100;
inline constexpr std::uint32_t kFdxSType = 0x200;
inline constexpr std::uint32_t kFdxChannelFamily = 0x400;
inline constexpr std::uint32_t kFdxEType = 0x800;
inline constexpr std::uint32_t kFdxDcc4dFraming = 0x1000;

inline constexpr std::uint32_t kFdxBufferE = 0x804;
inline constexpr std::uint32_t kFdxBufferC = 0x104;
inline constexpr std::uint32_t kFdxBufferS = 0x204;
inline constexpr std::uint32_t kFdxDcc = 0x444e;
inline constexpr std::uint32_t kFdxDcc3 = 0x844e;
inline constexpr std::uint32_t kFdxDcc4d = 0x144e;
inline constexpr std::uint32_t kFdxDcc8 = 0x1044e;
inline constexpr std::uint32_t kFdxDcc7 = 0x2044e;

inline constexpr int kFdxChannels = 16;
inline constexpr std::uint32_t kFdxPacketMax = 4096;     // longest packet of a target structure
inline constexpr std::uint32_t kFdxShortMax = 250;       // longest packet with a one-byte header
inline constexpr std::uint32_t kFdxFifoDefault = 262144;
inline constexpr std::uint32_t kFdxFifoMin = 256;
inline constexpr std::uint32_t kFdxFifoMax = 10000000;
inline constexpr std::uint32_t kFdxBoxFifoMax = 2097152;
inline constexpr std::uint32_t kFdxRateMax = 50000;
inline constexpr std::uint32_t kFdxTakeMax = 4352;       // longest packet taken from a host FIFO
inline constexpr std::uint32_t kFdxMinLength = 40;       // shortest target structure
inline constexpr int kFdxHistory = 20;

enum class FdxTransport : std::uint8_t { Memory = 0, Buffered = 1, Channel = 2 };

// The global settings of FDX.METHOD and FDX.RATE.
struct FdxSettings {
  std::uint32_t protocol = kFdxBufferE;
  std::uint32_t pc = 0;
  bool hasPc = false;
  std::uint32_t rate = 0;  // 0 polling
  std::uint32_t fifoSize = kFdxFifoDefault;
};

// The FIFO of packets on the host: [16-bit length][data] one after another;
// the length 0xFFFF at the write offset sends the next packet to offset 0.
struct FdxFifo {
  std::vector<std::uint8_t> data;
  std::uint32_t writeOffset = 0;
  std::uint32_t readOffset = 0;
  std::uint32_t bytes = 0;
  std::uint32_t packets = 0;
  bool overflow = false;
  bool readActivity = false;
};
// Stores one packet when it fits without reaching the read offset; else
// sets the overflow flag and stores nothing.
bool FDX_FifoPut(FdxFifo& fifo, const std::uint8_t* bytes, std::uint32_t n);
// The length of the next packet, -1 when the FIFO is empty.
int FDX_FifoPeek(const FdxFifo& fifo);
// Takes the next packet (at most max bytes are copied); its length, -1 when
// the FIFO is empty.
int FDX_FifoTake(FdxFifo& fifo, std::uint8_t* out, std::uint32_t max);

// The FDX trace records of the trace channel (five words per record:
// format byte, address, data, timestamp low, timestamp high).
struct FdxTraceBuffer {
  std::vector<std::uint32_t> records;
  std::uint32_t writeIndex = 0;
  std::uint32_t count = 0;
  bool full = false;
};

struct FdxChannel {
  int direction = 0;  // 1 input (host to target), 0 output
  std::uint8_t handle = 0;
  int slot = -1;      // -1: the trace channel
  WindowRecord* window = nullptr;
  std::uint32_t rate = 0;
  std::uint32_t protocol = 0;
  FdxTransport transport = FdxTransport::Memory;
  bool mayWriteEnable = false;
  std::uint32_t waitMs = 50;
  std::uint32_t width = 4;
  std::uint32_t pc = 0;
  bool hasPc = false;
  AddressValue address;
  std::uint32_t length = 0;
  bool enabled = true;
  int enabledWritten = -1;
  bool redraw = false;

  FdxFifo fifo;
  std::uint64_t bytesDone = 0, packetsDone = 0;

  // Target side.
  std::uint32_t dataSize = 0;
  std::uint32_t writeIndex = 0;        // input: the host's write index
  std::uint32_t targetReadIndex = 0;   // input: the host's copy of the target's read index
  std::uint32_t readIndex = 0;         // output: the host's read index
  std::int64_t lastWritten = -1;       // output: the read index last written back
  std::uint32_t targetBytes = 0, targetPackets = 0;
  std::uint64_t targetBytesDone = 0, targetPacketsDone = 0;
  bool stall = false;
  bool targetActivity = false;
  std::vector<std::uint8_t> mirror;    // input: the data area as the host wrote it

  // Buffered transport.
  std::uint32_t boxSize = 0, boxBytes = 0, boxPackets = 0;
  std::int64_t boxFree = 0;

  // Channel transport: a packet being received, or the rest of one being sent.
  int partialOffset = -1;
  std::uint32_t partialLength = 0;
  std::vector<std::uint8_t> partial;

  // Attached file or host pipe.
  BufferedFile* file = nullptr;
  int pipe = -1;
  std::uint32_t blockSize = 1;
  std::string fileName;
  std::string pipeName;
  std::vector<std::uint8_t> waiting;  // a piece read that waits for room

  // Activity histories: host read activity, host overflow, target activity,
  // target stall; shifted every 500 ms.
  std::array<std::array<char, kFdxHistory>, 4> history{};
  std::uint32_t nextShift = 0;

  std::vector<ElementEntry> elements;  // the window's element list
  FdxTraceBuffer trace;                // the trace channel only
};

// ---- Commands ----------------------------------------------------------------------------
extern CommandEntry FDX_CommandTable[];
int FDX_Command(std::uintptr_t table);

// ---- Channels ------------------------------------------------------------------------------
FdxSettings& FDX_Settings();
// The protocol's name as the window and the state line show it.
std::string FDX_ProtocolName(std::uint32_t protocol, bool withPc);
// The channel of a slot (null when free); the trace channel (null: none).
FdxChannel* FDX_Slot(int slot);
FdxChannel* FDX_TraceChannel();
int FDX_OpenCount();
// The channel whose structure starts at this offset (the trace channel
// included); null when none.
FdxChannel* FDX_FindChannel(std::uint32_t offset);
// Creates a channel; raises on an error.  withWindow false: the trace channel.
FdxChannel& FDX_OpenChannel(const AddressValue& address, std::uint32_t length, int direction, bool withWindow,
                            const char* windowName = nullptr);
void FDX_CloseChannel(FdxChannel& channel);
void FDX_ClearChannel(FdxChannel& channel);
// Frees the trace channel.
void FDX_FreeTraceChannel();
// Closes the file and pipe of a channel.
void FDX_CloseFiles(FdxChannel& channel);
// Closes all channel windows and the trace channel (program end, tests).
void FDX_CloseAll();

// ---- Engine ---------------------------------------------------------------------------------
// Moves packets of one channel (or of all: null) for up to ms milliseconds.
void FDX_Exchange(FdxChannel* channel, std::uint32_t ms);
int FDX_IdleHandler(int inputState);
// Served at a target stop: channels of C-type protocols whose PC is the
// current PC; true when one was served.
bool FDX_ServiceAtStop();
int FDX_WatchRanges(std::vector<std::uint32_t>& list);
// Moves the data of an attached file or pipe (the window's periodic work).
void FDX_ServeFiles(FdxChannel& channel);
// Shifts the histories of a channel whose time has come.
void FDX_ShiftHistories(FdxChannel& channel, std::uint32_t now);
// The bytes and packets shown as held: host FIFO, waiting piece, box.
std::uint32_t FDX_HeldBytes(const FdxChannel& channel);
std::uint32_t FDX_HeldPackets(const FdxChannel& channel);
// The free space reported to the debug hardware.
std::uint32_t FDX_FreeSpace(const FdxChannel& channel);

// Set when the channel created last uses a C-type protocol; the stop
// service (registered with run control at creation) serves it.
bool FDX_StopServiceFlag();
bool FDX_ServeStop();

// ---- Remote API --------------------------------------------------------------------------------
int FDX_RemoteOpen(const char* name, const char* mode);
int FDX_RemoteFind(const char* name);
int FDX_RemoteClose(std::uint32_t handle);
int FDX_RemoteSend(std::uint32_t handle, const std::uint8_t* bytes, std::uint32_t element, std::uint32_t n,
                   bool noWait);
int FDX_RemoteReceive(std::uint32_t handle, std::uint8_t* buffer, std::uint32_t element, std::uint32_t max,
                      bool noWait);
// Reverses the bytes of every element of width element & 0xF (2, 3, 4, 8)
// when bit 0x80 (big-endian elements) differs from the target's order.
void FDX_ReorderElements(std::uint8_t* bytes, std::uint32_t n, std::uint32_t element, bool littleEndianTarget);

// The script function FDX.INSTRING(address).
void FDX_FnInString(void* result, const void* const* args);

// ---- The trace method's rows ------------------------------------------------------------------
// The trace method of the trace channel sits above this folder: at start-up
// it registers the rows of the FDX group that are its own ("FDX" alone: the
// state window; the METHOD switch reached through "Trace"; the group's
// trace rows) and the decoder that turns new trace-channel data into
// records.  Until then those rows do nothing and the data stays in the
// channel.
struct FdxTraceRows {
  int (*stateWindow)(std::uintptr_t value) = nullptr;
  int (*methodCommand)(std::uintptr_t value) = nullptr;
  CommandEntry* rows = nullptr;  // a table ending in an empty row
  void (*decode)() = nullptr;
};
void FDX_RegisterTraceRows(const FdxTraceRows& rows);
// Hands new trace-channel data to the registered decoder.
void FDX_DecodeNewTrace();
