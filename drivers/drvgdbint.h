// Internal state and helpers of the GDB back-end, shared by its files:
// drvgdb.cpp (connection and packets), drvgdbreq.cpp (debugger requests),
// drvgdbproc.cpp (processes, files, events and the thread library).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drvgdb.h"

inline constexpr int kGdbPacketKinds = 26;
enum GdbPacketKind : int {
  kPktVCont = 0,
  kPktX = 1,
  kPktP = 3,
  kPktZ0 = 5,
  kPktXferAuxv = 15,
  kPktXferFeatures = 16,
  kPktXferLibraries = 17,
  kPktXferMemoryMap = 18,
  kPktXferSpuRead = 19,
  kPktXferSpuWrite = 20,
  kPktQSupported = 22,
  kPktQPassSignals = 23,
};
// Packet support states.
inline constexpr std::uint8_t kSupportUnknown = 0;
inline constexpr std::uint8_t kSupportYes = 1;
inline constexpr std::uint8_t kSupportNo = 2;

inline constexpr std::size_t kGdbMaxEvents = 32;
inline constexpr std::size_t kGdbEventMax = 50;
inline constexpr std::size_t kGdbMaxStoppedThreads = 512;
inline constexpr int kGdbThreadSymbols = 64;
inline constexpr std::size_t kGdbPacketSize = 4096;  // the packet buffer of every request
// The packet sizes a server may name in its qSupported reply that are
// used: a smaller one leaves the fixed sizes of memory transfers in force, a
// larger one is taken as the largest.
inline constexpr std::uint32_t kGdbMinPacketSize = 400;
inline constexpr std::uint32_t kGdbMaxPacketSize = 16384;
inline constexpr std::uint32_t kNiosTrap = 0x003B6FFA;  // trap 31, the software breakpoint

// A File-I/O request of the target: "F", the call name, "," and its
// arguments.  (A memory reply may start with "F" too, but has no comma.)
inline bool GDB_IsFileIoRequest(const std::string& packet) {
  return packet.size() > 2 && packet[0] == 'F' && packet[1] >= 'a' && packet[1] <= 'z' &&
         packet.find(',') != std::string::npos;
}

struct GdbBreakpoint {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  int thread = 0;
  std::uint8_t saved[4] = {0, 0, 0, 0};
  bool viaPacket = false;  // inserted with "Z0"
};

struct GdbProcess {
  int pid = 0;
  std::string name;
};

struct GdbState {
  // Connection.
  bool socketMode = false;
  bool datagramMode = false;  // "udp:" to port 6443
  bool udp = false;           // the command socket is a datagram socket
  int commandSocket = -1;
  int eventSocket = -1;
  int serial = -1;
  bool kvnserver = false;
  int remoteTimeout = 1000;
  bool remoteDebug = false;
  std::array<std::uint8_t, kGdbPacketKinds> support{};
  int breakpointPackets = -1;
  int registerWritePacket = -1;
  int binaryDownload = 0;
  // The server's packet size (qSupported "PacketSize"), 0 when it named
  // none that is used; memory transfers follow it.
  std::uint32_t packetSize = 0;
  // The message payload limit this back end set for it (0: none) and the
  // one it replaced.
  std::uint32_t payloadLimitSet = 0;
  std::uint32_t payloadLimitBefore = 0;
  std::vector<std::vector<std::uint8_t>> events;
  std::vector<int> stoppedThreads;
  std::vector<std::uint8_t> datagram;  // received datagram, read character by character
  std::size_t datagramAt = 0;
  // What one read of the stream (TCP or serial line) brought beyond the
  // characters taken so far: replies are parsed from here.
  std::vector<std::uint8_t> input;
  std::size_t inputAt = 0;
  std::size_t inputEnd = 0;
  std::string outPacket;    // the frame of the packet being sent
  bool ackPending = false;  // a "+" to go out with the next bytes sent
  // The frame and the escaped data of a memory write packet.
  std::string writeFrame;
  std::string writeBody;
  std::string connectionHost;  // host and port of the command socket, for the event socket
  int connectionPort = 0;
  bool connected = false;
  bool resetDone = false;
  // The connection failed under a request (closed, a read or write error, or
  // a server that answers nothing but garbage): every further request is
  // answered with the error text, without touching the line, until the next
  // connect.  The text fits the 55 characters of an error reply.
  bool linkError = false;
  std::string linkErrorText;
  std::string ioCause;        // why the last raw read or write failed
  std::uint32_t charsRead = 0;  // characters taken from the line, for telling junk from silence
  bool keepConnection = false;  // the system's keep-connection option

  // Debugger requests.
  int currentProcess = -1;  // -1 none, -2 lost, 0 not yet known
  int generalThread = 0;
  bool running = false;
  // The last warning about a reply that came while the target ran: the same
  // one again is kept in the trace only, until the target stops or goes on.
  std::string runWarning;
  bool exited = false;
  int exitCode = 0;
  int lastSignal = 0;
  std::uint8_t eventPending = 0;
  std::vector<GdbProcess> processes;
  std::vector<GdbBreakpoint> inserted;
  std::vector<GdbBreakpointRequest> wanted;  // the debugger's breakpoint list
  std::array<std::uint8_t, 256> signalStop{};
  std::array<std::uint8_t, 256> signalPrint{};
  std::array<std::uint8_t, 256> signalPass{};
  std::string lastPassSignals;
  bool cacheValid = false;
  std::uint32_t cacheAddress = 0;
  std::uint32_t cacheLength = 0;
  std::uint8_t cacheStatus = 0;
  bool stepBreakPending = false;
  std::uint32_t stepBreakAddress = 0;
  std::uint8_t stepBreakSaved[4] = {0, 0, 0, 0};
  bool stepBreakViaPacket = false;  // the step's breakpoint went in with "Z0"
  bool interruptSent = false;       // a break sent 0x03: the next SIGINT stop is the debugger's own
  std::string pendingFileIo;        // a File-I/O request that came before the reply to a request
  std::uint32_t epocCode = 0;
  std::uint32_t epocData = 0;
  int failedRegisterReads = 0;
  // A register block being written (nesting depth): the writes that go
  // to the server with "g" and "G" are gathered in the image and sent with
  // one "G" when the block ends.
  int registerBlock = 0;
  std::string registerImage;
  bool registerImageDirty = false;
  std::string partialReport;  // a stop report read in pieces from the event socket

  // Processes, files and the thread library.
  bool threadLibrary = false;
  std::array<std::uint32_t, kGdbThreadSymbols> threadSymbols{};
  std::uint32_t linkerEntry = 0;
  std::uint32_t debugState = 0;  // "_dl_debug_state"
  int serverPid = -1;
  std::string transferFile;
  bool transferToServer = false;
  bool transferStarted = false;

  std::deque<std::string> trace;
};

GdbState& GDB_State();

// A request record.
class GdbMessage {
 public:
  explicit GdbMessage(std::span<std::uint8_t> record) : r_(record) {}
  std::uint8_t Command() const { return r_[kGdbRecCommand]; }
  std::uint8_t Sub() const { return r_[kGdbRecSub]; }
  std::uint8_t Signal() const { return r_[kGdbRecSignal]; }
  std::uint32_t Address() const { return LoadU32LE(&r_[kGdbRecAddress]); }
  std::uint32_t Access() const { return LoadU32LE(&r_[kGdbRecAccess]); }
  std::uint16_t Length() const { return LoadU16LE(&r_[kGdbRecLength]); }
  void SetStatus(std::uint8_t s) { r_[kGdbRecStatus] = s; }
  std::uint8_t Status() const { return r_[kGdbRecStatus]; }
  void SetReplyLength(std::uint16_t n) { StoreU16LE(&r_[kGdbRecReplyLength], n); }
  std::uint8_t* Payload() { return r_.data() + kGdbRecPayload; }
  std::size_t PayloadRoom() const { return r_.size() - kGdbRecPayload; }
  // A zero-terminated text in the payload, cut to fit a reply of `reply` bytes.
  void SetText(const std::string& text, std::size_t reply = 200) {
    std::size_t room = reply - kGdbRecPayload;
    std::memset(Payload(), 0, room);
    std::memcpy(Payload(), text.data(), std::min(text.size(), room - 1));
  }
  // A zero-terminated text that the request carries in its payload.
  std::string PayloadText(std::size_t at = 0, std::size_t max = 4096) const {
    const char* p = reinterpret_cast<const char*>(r_.data() + kGdbRecPayload + at);
    std::size_t room = r_.size() - kGdbRecPayload - at;
    return std::string(p, strnlen(p, std::min(room, max)));
  }

 private:
  std::span<std::uint8_t> r_;
};

// ---- Messages (drvgdb.cpp) -------------------------------------------------------
void GDB_Trace(const std::string& text);        // information while remote debug is on
void GDB_PacketTrace(const std::string& text);  // the message-debug trace
// A line of the message-debug trace made of its parts.
void GDB_PacketTrace(std::string_view a, std::string_view b, std::string_view c = {});
void GDB_Info(const std::string& text);
void GDB_Warning(const std::string& text);
[[noreturn]] void GDB_Error(const std::string& text);
[[noreturn]] void GDB_InternalError(const char* file, int line, const char* what);

// ---- Connection (drvgdb.cpp) -----------------------------------------------------------
// Marks the connection as failed with its cause (the first cause counts);
// a new connection clears the mark.
void GDB_LinkError(const std::string& cause);
void GDB_ClearLinkError();
// Looks, without waiting, whether the server closed the connection or the
// line failed while nothing was expected from it; true when something from
// the server waits to be read.
bool GDB_CheckLink();
int GDB_ConnectCommand(GdbMessage& m);
int GDB_DisconnectCommand(GdbMessage& m);
void GDB_ForgetTargetState();
void GDB_ResetSignalTables();
int GDB_ReadEventRaw(std::uint8_t* buffer, int count, int timeoutMs);
int GDB_WriteEventRaw(const std::uint8_t* buffer, int count);
// Sends a packet whose body the buffer holds from its second character on
// (length characters, after the "$"): the frame is completed in the buffer.
// As GDBRSP_PutPacket.
int GDB_PutFramed(std::string& packet, std::size_t length);
// Sends the acknowledgement that waits for the next write, if one does.
void GDB_FlushAck();
// Sends a text raw, without packet framing (kvnserver extension packets).
int GDB_WriteText(const std::string& text);
// The support state of a reply: empty 2, "E" with two digits or "." 0, else 1.
std::uint8_t GDB_ReplySupport(const std::string& reply);
// Takes the features of a qSupported reply (the packet kinds and the packet
// size).
void GDB_ReadFeatures(const std::string& reply);
// The packet size of a "PacketSize" value: the hex number, clamped to the
// largest used; 0 for text that is no hex number or a size below the
// smallest used.
std::uint32_t GDB_ParsePacketSize(const std::string& value);

// The libraries of a "qXfer:libraries:read" document: path and the address
// of the first segment (entries without one are left out).
struct GdbLibrary {
  std::string path;
  std::uint32_t address = 0;
};
std::vector<GdbLibrary> GDB_ParseLibraryList(const std::string& xml);
// Asks the server for its libraries and hands each to the autoloading.
void GDB_ReadLibraries();

// ---- Requests (drvgdbreq.cpp) -------------------------------------------------------------
void GDB_SendPassSignals();
void GDB_Resume(bool step);        // the vCont forms
void GDB_ResumeSimple(bool step);  // "c", "s", "C%02x", "S%02x"
int GDB_ReadMemory(std::uint32_t address, std::uint32_t length, std::uint8_t* out);   // status
int GDB_WriteMemory(std::uint32_t address, std::uint32_t length, const std::uint8_t* data);  // status
// The sizes of memory transfers for the packet size in force: the bytes of
// one "m" piece, the characters of one "M" or "X" packet, the reply buffer
// of a piece, and the request length (at most the largest transfer) that
// fills a whole number of "M" packets, which reads take in as many pieces.
std::uint32_t GDB_ReadPiece();
std::size_t GDB_WritePacket();
std::size_t GDB_ReadReplyBuffer();
std::uint32_t GDB_TransferBlock();
// Sends the register image that a block of register writes gathered.
void GDB_FlushRegisterImage();
void GDB_RemoveAllBreakpoints();
bool GDB_InsertBreakpoint(GdbBreakpoint& bp);
void GDB_AddStoppedThread(int thread);
bool GDB_ThreadStopped(int thread);
void GDB_RemoveStoppedThread(int thread);
std::uint32_t GDB_StopReportPc(const std::string& reply, bool& found);

// ---- Processes (drvgdbproc.cpp) --------------------------------------------------------------
int GDB_ProcessCommand(GdbMessage& m);
// Queues an event (at most 50 bytes); a 33rd one is dropped with a message.
void GDB_QueueEvent(const std::vector<std::uint8_t>& event);
void GDB_QueueExitEvent(int pid);
bool GDB_LoadThreadSymbols();
void GDB_SendThreadSymbols();
