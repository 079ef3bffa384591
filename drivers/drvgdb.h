// GDB remote back-end ("drvgdb").
//
// Instead of the debug hardware the system can debug a target through a GDB
// server (gdbserver, QEMU's stub, or the process server "kvnserver") that
// speaks the GDB remote serial protocol over TCP, UDP or a serial line.  The
// back-end is a message executor: each debugger request record goes to
// GDBRSP_DriverCommand, which performs it with remote-protocol packets and
// writes the status byte and the reply into the same record.
//
// Request record (little-endian): byte 8 command, 9 sub-command, 10 signal,
// 12 status (written), 14-15 reply data length (written by some commands),
// 16-19 address, 24-25 length, payload from byte 144.  The result is the
// reply length: 16 for the header alone, 144 + n with n payload bytes, 200
// or 194 with an error text in the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

// Statuses written into byte 12 of the record.
inline constexpr std::uint8_t kGdbStatusDone = 1;
inline constexpr std::uint8_t kGdbStatusFailed = 16;
inline constexpr std::uint8_t kGdbStatusNotSupported = 149;  // also a connection error
inline constexpr std::uint8_t kGdbStatusNoAnswer = 151;
inline constexpr std::uint8_t kGdbStatusExited = 153;
inline constexpr std::uint8_t kGdbStatusBadLength = 255;

// Offsets of the request record.
inline constexpr std::size_t kGdbRecCommand = 8;
inline constexpr std::size_t kGdbRecSub = 9;
inline constexpr std::size_t kGdbRecSignal = 10;
inline constexpr std::size_t kGdbRecStatus = 12;
inline constexpr std::size_t kGdbRecReplyLength = 14;
inline constexpr std::size_t kGdbRecAddress = 16;
inline constexpr std::size_t kGdbRecAccess = 20;
inline constexpr std::size_t kGdbRecLength = 24;
inline constexpr std::size_t kGdbRecPayload = 144;
inline constexpr std::size_t kGdbMaxTransfer = 4096;  // memory read and write lengths
// The smallest record the back-end works on: header, and a payload for the
// largest transfer.
inline constexpr std::size_t kGdbRecordSize = kGdbRecPayload + kGdbMaxTransfer;

// ---- Entry ------------------------------------------------------------------
struct EmuMessage;
// The message executor of the GDB back-end (system mode flag 0x2000).
int GDBRSP_DriverCommand(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter);
// Plugs the executor into the message layer.
void GDBRSP_RegisterBackEnd();
// Performs one request record; returns the reply length.
int GDBRSP_Execute(std::span<std::uint8_t> record);

// ---- Connection and packets ---------------------------------------------------
// Opens the command socket (event = false) or the kvnserver's event socket;
// 0 on success, -1 with the error text written over the connection text.
int GDBRSP_Connect(std::string& text, bool event);
// Raw transfer on the socket or serial line.  Read: the bytes read (fewer on
// a time-out), -2 when a serial read timed out with nothing read, -1 on an
// error or when the peer closed the connection.
int GDBRSP_ReadRaw(std::uint8_t* buffer, int count, int timeoutMs);
int GDBRSP_WriteRaw(const std::uint8_t* buffer, int count);
int GDBRSP_ReadChar(int timeoutMs);  // one character, -2 on time-out
// 1 acknowledged, 0 not.
int GDBRSP_PutPacket(const char* data, std::size_t length);
int GDBRSP_PutString(const std::string& text);
// Reads one packet into buffer (at most size - 1 characters); 0 received, -1
// failed (the buffer then holds "ETT").  The polling form waits for nothing.
int GDBRSP_GetPacket(std::string& buffer, std::size_t size, bool polling);
// Sends the text in buffer and reads the reply into it; -1 when the reply
// starts with "E" (or none came).
int GDBRSP_Command(std::string& buffer, std::size_t size);
void GDBRSP_Close();
// The monitor diagnostic function (levels 0x6000 to 0x6004).
void GDBRSP_Diagnostic(std::uint32_t level);

// ---- Small functions -------------------------------------------------------------
char GDBRSP_HexDigit(unsigned value);     // lowercase
int GDBRSP_HexDigits(std::uint32_t value);  // at least 1
std::string GDBRSP_Hex(std::uint32_t value);
// The value of a hex digit; an invalid digit raises "Reply contains invalid
// hex digit".
int GDBRSP_HexValue(int c);
// Decodes hex pairs of text into out (at most max bytes); the bytes decoded.
std::size_t GDBRSP_DecodeHex(const char* text, std::uint8_t* out, std::size_t max);

// ---- Settings of the debugger ------------------------------------------------------
// A breakpoint of the debugger's list that the next go brings into the
// target (the inserted ones follow the list; all come out at a stop).
struct GdbBreakpointRequest {
  std::uint32_t address = 0;
  std::uint32_t length = 4;
  int thread = 0;
};
void GDBRSP_SetBreakpointList(const std::vector<GdbBreakpointRequest>& list);
// Brackets the single register writes of a whole register block (begin,
// then end): a server that takes registers only as the whole "G" block gets
// one "g" and one "G" for all of them instead of a pair for each.
void GDBRSP_RegisterBlock(bool begin);
// The system's keep-connection option: a connect reuses an open command
// socket to a process server, and a failed register read answers status 1.
void GDBRSP_SetKeepConnection(bool on);

// ---- State ------------------------------------------------------------------------
bool GDBRSP_Connected();
bool GDBRSP_KvnserverMode();
bool GDBRSP_DatagramMode();
int GDBRSP_RemoteTimeout();
void GDBRSP_SetRemoteTimeout(int milliseconds);
bool GDBRSP_RemoteDebug();
// The packet trace and trace texts of the back-end, most recent last (the
// last 500), for the diagnostic output and for tests.
const std::deque<std::string>& GDBRSP_TraceLines();
// Uses an open descriptor (a connected socket, or a terminal in serial mode)
// as the command connection; the back-end closes it.
void GDBRSP_AttachDescriptor(int fd, bool socketMode);
