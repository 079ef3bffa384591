// PIPE mode of the streaming analyzer: the module streams its trace words
// to the host while it records, and the host decodes and hands them on.
//
// Transfer (systracepipe.cpp): two stream contexts per live source, the
// send context (host to module: OUT, READ, PipeREAD, remote clients) and
// the receive context (module to host).  Each exchange (message 108) takes
// one block of the send ring within the module's credit and asks for the
// bytes that the receive side has room for; what the module still holds
// comes by WARP bursts on the link's stream channel (with block retry) or
// by pipelined requests.  An idle handler keeps the exchange going and
// replays PipeSAVE files.
//
// Decoding and routing (systraceroute.cpp): every block of stream bytes
// passes the word decoder of the receive context; its messages go to one
// routing function, which hands each to the open stream channels, the
// decoder libraries, the WRITE files and the PipeWRITE pipes.
//
// Libraries and channels (systracelib.cpp): the PipePROTO decoder
// libraries (sys/include/pipeapi.h) and the stream channels that remote
// clients open, read and close.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "trace/stream/nibblering.h"

struct BufferedFile;
struct CommandEntry;
struct TraceObject;

// ---- Sizes ----------------------------------------------------------------------------
inline constexpr int kStreamChannels = 16;
inline constexpr std::uint32_t kSendRingSize = 0x10000;
inline constexpr std::uint32_t kReceiveRingSize = 0x80000;
inline constexpr std::uint32_t kRingSpare = 8;  // bytes behind every ring
inline constexpr std::uint32_t kStartCredit = 0x3000;
inline constexpr std::uint32_t kRawWordLimit = 0x4000;
inline constexpr int kMaxOutputs = 8;  // WRITE files, and PipeWRITE pipes
inline constexpr int kOutputFilters = 4;
inline constexpr std::size_t kPipeBufferSize = 8180;
inline constexpr std::size_t kPipeFlushAbove = 7999;
// Exchange sizes.
inline constexpr std::uint32_t kExchangeAsk = 0x3000;
inline constexpr std::uint32_t kExchangeAskDiag = 4080;
inline constexpr int kWarpBlocksMax = 16;
inline constexpr std::size_t kWarpBlockSize = 8192;
// Remote receives.
inline constexpr std::uint32_t kFramedBlockMax = 4094;
inline constexpr std::uint32_t kUnframedBlockMax = 4096;
inline constexpr std::uint32_t kChannelHandleBase = 0xFFFFFF00u;
inline constexpr std::uint32_t kReceiveFramed = 0x40;

// ---- The messages of the exchange --------------------------------------------------------
inline constexpr std::uint8_t kExchangeCode = 108;  // 0x6C
inline constexpr std::uint8_t kExchangeSub = 0;
inline constexpr std::uint8_t kExchangeWarp = 0x80;
inline constexpr std::uint8_t kExchangeWarpRepeat = 0x40;
// Reply payload offsets of an exchange: new credit, bytes waiting in the
// module, stream bytes included, the stream bytes.
inline constexpr std::size_t kExchangeCredit = 4;
inline constexpr std::size_t kExchangeWaiting = 8;
inline constexpr std::size_t kExchangeIncluded = 12;
inline constexpr std::size_t kExchangeData = 16;
// The field of the request that holds the wait time (16 bits).
inline constexpr std::size_t kExchangeWaitField = 24;

// ---- PipeSAVE files ------------------------------------------------------------------------
// 32 bytes of magic, a 16-byte head (16-bit format, 16-bit 0, the program
// counter at which the target last stopped or 0xFFFFFFFF while the analyzer
// records, 8 bytes 0), then the stream bytes as received.
struct PipeSaveFile {
  static constexpr char kMagic[33] = "korvane wexlantor PipeSAVE    \x1a";  // and a 0 byte
  static constexpr std::size_t kMagicSize = 32;
  static constexpr std::size_t kHeadSize = 48;
  static constexpr std::size_t kFormat = 32;      // 16-bit: 0 trace words, 1 bytes
  static constexpr std::size_t kFormatExtra = 34; // 16-bit, kept with the format
  static constexpr std::size_t kStopPc = 36;      // 32-bit
  static constexpr std::uint16_t kTraceWords = 0;
  static constexpr std::uint16_t kBytes = 1;
};
// The 48-byte head of a new PipeSAVE file.
std::array<std::uint8_t, PipeSaveFile::kHeadSize> SYSTRACE_PipeSaveHead(std::uint32_t stopPc);
// Whether a head read from a file carries the PipeSAVE magic (false for
// fewer than 48 bytes).
bool SYSTRACE_IsPipeSaveHead(const std::uint8_t* head, std::size_t length);

// ---- Block rings ------------------------------------------------------------------------------
// Blocks of a 16-bit little-endian length and that many bytes; a length
// never straddles the end of the ring.
struct BlockRing {
  std::vector<std::uint8_t> bytes;  // size + kRingSpare
  std::uint32_t size = 0;
  std::uint32_t write = 0;
  std::uint32_t read = 0;
  void Reset(std::uint32_t ringSize) {
    bytes.assign(static_cast<std::size_t>(ringSize) + kRingSpare, 0);
    size = ringSize;
    write = read = 0;
  }
  bool Empty() const { return read == write; }
  // Free bytes as the room of a context counts them.
  std::uint32_t Free() const { return write >= read ? read + size - write : read - write; }
};
// Stores one block of length bytes; 1 when it does not fit (with null data
// only the test is made), else 0.
int SYSTRACE_RingWrite(BlockRing& ring, const std::uint8_t* data, std::uint32_t length);
// Takes the next block: at most length bytes of it into buffer (the rest
// of a longer block is dropped); the bytes delivered.  Without a buffer the
// next block's length, and the block stays.  0 for an empty ring.
int SYSTRACE_RingRead(BlockRing& ring, std::uint8_t* buffer, std::uint32_t length);

// ---- Channels, filters and outputs ---------------------------------------------------------
struct ChannelSlot {
  std::uint16_t channel = 0;
  bool inUse = false;
  bool framedReply = false;
  std::int32_t request = -1;  // parked remote request (the client), -1 none
  std::int32_t tag = -1;      // its reply tag
  BlockRing ring;
};

struct OutputFilter;
// Whether a message passes one filter.
using OutputFilterTest = bool (*)(const OutputFilter& filter, const std::uint8_t* message, std::size_t length);
struct OutputFilter {
  OutputFilterTest test = nullptr;
  std::uint8_t kind = 0;  // 0 not set, 1 range low <= b <= high, 2 mask (b & low) == high
  std::uint32_t low = 0;
  std::uint32_t high = 0;
};
inline constexpr std::uint8_t kFilterUnset = 0;
inline constexpr std::uint8_t kFilterRange = 1;
inline constexpr std::uint8_t kFilterMask = 2;
// Output flags.
inline constexpr std::uint32_t kOutputPayload = 1;
inline constexpr std::uint32_t kOutputBigEndian = 2;

struct FileOutput {
  BufferedFile* file = nullptr;
  std::array<OutputFilter, kOutputFilters> filters{};
  std::uint32_t flags = 0;
};

struct PipeOutput {
  int handle = -1;
  std::array<OutputFilter, kOutputFilters> filters{};
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> buffer;  // written out past kPipeFlushAbove bytes
};

// The decoder of a context, chosen by the decode mode when it is made.
enum class StreamDecoder : std::uint8_t { None, Xti, Stp, Itm, CoreSightItm };
StreamDecoder SYSTRACE_DecoderOf(int decodeMode);

// ---- Stream contexts --------------------------------------------------------------------------
struct StreamContext {
  std::array<ChannelSlot, kStreamChannels> slots;
  std::uint32_t ringSize = 0;
  std::uint32_t sendCredit = kStartCredit;
  std::uint32_t rawWordLimit = kRawWordLimit;
  std::vector<std::uint32_t> rawWords;  // RAW: data words waiting for their time word
  int decodeMode = 1;
  StreamDecoder decoder = StreamDecoder::None;
  NibbleRing decoderRing;   // the decoder's input
  std::uint32_t decoderWrite = 0;
  NibbleRing deframerRing;  // CSITM: the formatter's input
  std::uint32_t deframerWrite = 0;
  CoreSightFormatter deframer;
  BufferedFile* readFile = nullptr;   // READ
  int pipeRead = -1;                  // PipeREAD
  BufferedFile* saveFile = nullptr;   // PipeSAVE
  std::vector<PipeOutput> pipes;      // PipeWRITE, at most kMaxOutputs
  std::vector<FileOutput> files;      // WRITE, at most kMaxOutputs
  // The channels in use (they are always the first slots).
  int ChannelsInUse() const;
  // The ring the decoded words go to: the formatter's for CSITM.
  NibbleRing& InputRing() { return decoder == StreamDecoder::CoreSightItm ? deframerRing : decoderRing; }
  std::uint32_t& InputWrite() { return decoder == StreamDecoder::CoreSightItm ? deframerWrite : decoderWrite; }
};

// A new context with channel rings of ringSize bytes and the decoder of
// the current decode mode (every handle closed, all channels free).  Out of
// memory reports "FATAL ERROR: out of memory" and leaves the command.
std::unique_ptr<StreamContext> SYSTRACE_NewStreamContext(std::uint32_t ringSize);
// Answers the parked remote requests of the channels with an empty reply
// (the reply tag with bit 0 set), frees the channels and the context.
void SYSTRACE_FreeStreamContext(std::unique_ptr<StreamContext> context);

// The two contexts of the live source (both null outside PIPE mode).
struct PipeContexts {
  std::unique_ptr<StreamContext> send;
  std::unique_ptr<StreamContext> receive;
};
PipeContexts& SYSTRACE_PipeContexts();

// ---- Transfer (systracepipe.cpp) ----------------------------------------------------------
// The bytes asked of the module in one exchange (the room rule).
std::uint32_t SYSTRACE_Room(const StreamContext& context);
std::uint32_t SYSTRACE_BytesToAsk();
// One exchange with the module and what follows it (WARP or pipelined
// fetches, the parked remote requests).  context null: the idle pump.
void SYSTRACE_Exchange(StreamContext* context, std::uint32_t waitMs);
// The idle handler of PIPE mode (registered once by SYSTRACE_RegisterIdlePump).
int SYSTRACE_IdlePump(int);
void SYSTRACE_RegisterIdlePump();
// Host-to-module data of a remote client; -1 when no send context exists or
// a READ file or PipeREAD pipe feeds the module, 0 when it does not fit,
// else the length.
int SYSTRACE_RemoteWrite(const std::uint8_t* data, std::uint32_t length, bool noWait);
// OUT <data list>.
int SYSTRACE_Out(std::uintptr_t);
// PipeRePlay [<file>].
int SYSTRACE_PipeReplay(std::uintptr_t);
// Closes a replay file that is open.
void SYSTRACE_CloseReplay();
bool SYSTRACE_Replaying();
// The WARP packet handler of the link's stream reception.
void SYSTRACE_WarpPacket(const std::uint8_t* packet, std::size_t length);
// WARP packets dropped because no block of their number was expected.
std::uint32_t SYSTRACE_UnexpectedWarpPackets();

// ---- Decoding and routing (systraceroute.cpp) ----------------------------------------------
void SYSTRACE_FeedWords(StreamContext& context, const std::uint8_t* data, std::size_t length);
void SYSTRACE_RouteMessage(StreamContext& context, const std::uint8_t* message, std::size_t length,
                           const std::uint8_t* raw, std::size_t rawLength);
void SYSTRACE_Flush(StreamContext& context);
// WRITE (0), READ (1), PipeWRITE (2), PipeREAD (3), PipeSAVE (4).
int SYSTRACE_PipeFile(std::uintptr_t kind);
// CLOSE; and the reset.
void SYSTRACE_ClosePipeFiles(TraceObject* object);
int SYSTRACE_CmdClose(std::uintptr_t);
void SYSTRACE_ResetFilterOptions();
void SYSTRACE_ClearChannels(StreamContext& context);
// The option table of WRITE, PipeWRITE and PipePROTO.
CommandEntry* SYSTRACE_FilterOptions();
// The filters the last parsed options give an output (channel, then master).
std::array<OutputFilter, kOutputFilters> SYSTRACE_OptionFilters();
std::uint32_t SYSTRACE_OptionFlags();
// The SLOT option's value (-1 when not given).
int SYSTRACE_OptionSlot();
// Whether a message passes every used filter of an output.
bool SYSTRACE_FiltersPass(const std::array<OutputFilter, kOutputFilters>& filters, const std::uint8_t* message,
                          std::size_t length);

// ---- Decoder libraries and stream channels (systracelib.cpp) --------------------------------
// PipePROTO <library> [words] [/options].
int SYSTRACE_PipeProto(std::uintptr_t);
// The data callbacks of the loaded libraries: a message, and (null, 0)
// the end of data.
void SYSTRACE_LibraryData(const std::uint8_t* message, std::size_t length);
// The mask of loaded library slots.
std::uint32_t SYSTRACE_LoadedLibraries();
// Unloads every library (the close callbacks first).
void SYSTRACE_UnloadLibraries();
int SYSTRACE_LibraryIdle(int);
// Serves the parked remote requests of a context's channels.
void SYSTRACE_ServeParkedRequests(StreamContext& context);

int COMEMU_Wexlantor_OpenAPI();
int COMEMU_Wexlantor_CloseAPI(std::uint32_t handle);
int COMEMU_Wexlantor_ReceiveAPI(std::uint32_t handle, std::uint8_t* buffer, std::uint32_t flags, std::uint32_t length,
                                bool noWait, std::int32_t request, std::int32_t tag);
// Serves the stream channels of the remote-control interface from now on.
void SYSTRACE_RegisterRemoteChannels();
