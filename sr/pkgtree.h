// Package trees: the binary format of structured requests and replies
// exchanged with the debug hardware and, through it, with the shared-resource
// peers.  A tree is a list of typed entries; each entry's header holds its
// type and its whole length (header included) as variable-length numbers
// (one byte up to 254; 0xFF and 16 bits up to 65534; 0xFF 0xFF 0xFF and 32
// bits above), and a list ends with a single byte 0.  An entry's payload may
// end in a nested list, down to 19 levels below the root.  The tree travels
// as the payload of message 69 on the main or the second message channel;
// the reply tree comes back in the same message.
//
// The writer never writes past the room of a list: a write that does not fit
// is refused and the level remembers the overflow (PKG_WriterOverflowed); an
// entry whose header does not fit is dropped with what is written into it.  The reader never
// reads past its list: an entry whose header or length reaches past the end
// of its list ends the list.
#pragma once

#include <cstddef>
#include <cstdint>

struct EmuMessage;

inline constexpr std::uint8_t kPackageTreeCommand = 69;
// The declared length that stands for an open length.
inline constexpr std::uint32_t kPackageOpenLength = 0xFFFFFFF0u;
// Levels of a writer or reader: the root and 19 nested lists.
inline constexpr std::uint32_t kPackageLevels = 20;

// PKG_Transact flags.
inline constexpr int kPackageQuiet = 1;    // report no failure
inline constexpr int kPackageRaise = 2;    // a fatal failure abandons the command
inline constexpr int kPackageNoReply = 4;  // no reply wanted

struct PackageTreeWriterLevel {
  std::uint8_t* base = nullptr;
  std::uint8_t* write = nullptr;       // next byte to write
  std::uint8_t* entryStart = nullptr;  // where the header of the entry being written goes
  std::uint32_t used = 0;              // bytes of the list already final
  std::uint32_t entryType = 0;         // of the entry last begun, 0 when none
  std::uint32_t room = 0;              // the final size once closed
  std::uint32_t reserved = 0;          // declared payload length + 14
  std::uint32_t headerSize = 0;        // bytes reserved for the entry's header
  bool closed = false;
  bool entryFailed = false;  // the header of the entry being written did not fit
  bool overflowed = false;   // some write into this list (or one nested in it) did not fit
};

struct CPackageTreeWriter {
  std::uint32_t m_nLevelCount = 0;
  PackageTreeWriterLevel levels[kPackageLevels];
};

struct PackageTreeReaderLevel {
  const std::uint8_t* base = nullptr;
  const std::uint8_t* read = nullptr;
  const std::uint8_t* entryStart = nullptr;
  std::uint32_t entryType = 0;  // 0 at the end of the list
  std::uint32_t size = 0;
  std::uint32_t entryLength = 0;
};

struct CPackageTreeReader {
  std::uint32_t m_nLevelCount = 0;
  PackageTreeReaderLevel levels[kPackageLevels];
};

using PackageNewMessageFn = EmuMessage* (*)();
using PackageExecuteFn = int (*)(EmuMessage* message, std::uint32_t lengthWord, int headerLength);

struct PackageTransaction {
  EmuMessage* message = nullptr;       // a slot of the message queue, not owned
  std::uint8_t* replyBuffer = nullptr;  // the caller's, not owned
  std::uint32_t replyCapacity = 0;
  PackageNewMessageFn newMessage = nullptr;
  PackageExecuteFn execute = nullptr;
  int channel = 0;  // 0 the main message channel, 1 the second channel
  CPackageTreeReader reader;
  CPackageTreeWriter writer;
};

// ---- Writer ---------------------------------------------------------------------------------
void PKG_InitWriter(CPackageTreeWriter& writer, std::uint8_t* buffer, std::uint32_t room);
void PKG_InitWriterLevel(PackageTreeWriterLevel& level, std::uint8_t* buffer, std::uint32_t room);
// Begins an entry of the type whose payload will not exceed the declared length.
void PKG_BeginEntry(PackageTreeWriterLevel& level, std::uint32_t type, std::uint32_t declared);
void PKG_CommitEntry(PackageTreeWriterLevel& level);
void PKG_DiscardEntry(PackageTreeWriterLevel& level);
void PKG_WriteByte(PackageTreeWriterLevel& level, std::uint8_t byte);
void PKG_WriteU32(PackageTreeWriterLevel& level, std::uint32_t value);
// A variable-length number in its smallest form.
void PKG_WriteVar(PackageTreeWriterLevel& level, std::uint32_t value);
// dropLast: the source's last byte (a string's zero) is not written; without
// a source the bytes are skipped.
void PKG_WriteBytes(PackageTreeWriterLevel& level, const void* source, std::uint32_t count, bool dropLast);
void PKG_CloseList(PackageTreeWriterLevel& level);
// The room of a nested list started at the write position.
std::uint32_t PKG_SubListRoom(const PackageTreeWriterLevel& level);
// The bytes still free in the list for the entry being written and further
// entries, the list's end marker kept aside (0 when none).
std::uint32_t PKG_FreeBytes(const PackageTreeWriterLevel& level);
// The current level of the writer.
PackageTreeWriterLevel& PKG_WriterLevel(CPackageTreeWriter& writer);
PackageTreeWriterLevel& CPackageTreeWriter_EnterSubPackageList(CPackageTreeWriter& writer);
void PKG_BeginSubList(CPackageTreeWriter& writer, std::uint32_t type, std::uint32_t declared);
// keep bit 0: an empty nested list keeps its entry.
PackageTreeWriterLevel& PKG_LeaveSubList(CPackageTreeWriter& writer, int keep);
void PKG_LeaveAllSubLists(CPackageTreeWriter& writer);
// Whether a write of any open level was refused for want of room.
bool PKG_WriterOverflowed(const CPackageTreeWriter& writer);

// ---- Reader ---------------------------------------------------------------------------------
void PKG_InitReader(CPackageTreeReader& reader, const std::uint8_t* buffer, std::uint32_t size);
int PKG_InitReaderLevel(PackageTreeReaderLevel& level, const std::uint8_t* buffer, std::uint32_t size);
int PKG_FirstEntry(PackageTreeReaderLevel& level);
int PKG_NextEntry(PackageTreeReaderLevel& level);
// Reads within the current entry; past its end they give 0 and an empty string.
int PKG_ReadByte(PackageTreeReaderLevel& level, std::uint8_t& out);
std::uint32_t PKG_ReadU32(PackageTreeReaderLevel& level);
// A variable-length number; false (value 0) when it does not fit the entry.
bool PKG_ReadVar(PackageTreeReaderLevel& level, std::uint32_t& value);
// Copies at most max characters and a zero (buffer of max + 1 bytes); the
// read position moves past the whole string and its zero.
std::size_t PKG_ReadString(PackageTreeReaderLevel& level, char* buffer, std::size_t max);
PackageTreeReaderLevel& PKG_ReaderLevel(CPackageTreeReader& reader);
PackageTreeReaderLevel& PackageTreeReader_EnterSubPackageList(CPackageTreeReader& reader);
// Enters the nested list of the current entry when it has the type; 1 when entered.
int PKG_EnterSubListIf(CPackageTreeReader& reader, std::uint32_t type);
// flags bit 0: the parent's read position stays where it was.
PackageTreeReaderLevel& PKG_ReaderLeaveSubList(CPackageTreeReader& reader, int flags);
void PKG_ReaderLeaveAll(CPackageTreeReader& reader);

// ---- Transaction ----------------------------------------------------------------------------
// The calling order: PKG_Open, writer calls, PKG_Transact, reader calls, PKG_Close.
void PKG_Open(PackageTransaction& t, int channel);
void PKG_Reset(PackageTransaction& t);
void PKG_Clear(PackageTransaction& t);
void PKG_SetReplyBuffer(PackageTransaction& t, std::uint8_t* buffer, std::uint32_t capacity);
void PKG_Attach(PackageTransaction& t, int channel);
void PKG_SelectChannel(PackageTransaction& t, int channel);
// Closes the request, sends it and sets the reader on the reply; the status
// (1 done; 255 a reply larger than the reply buffer).  Flags: kPackageQuiet,
// kPackageRaise, kPackageNoReply.
int PKG_Transact(PackageTransaction& t, int flags);
int PKG_Exchange(PackageTransaction& t, std::uint32_t length, const std::uint8_t** reply, std::uint32_t* replyLength,
                 int flags);
void PKG_Close(PackageTransaction& t);
// Writing: begins a nested list (1).  Reading: enters the current entry's
// nested list when it has the type (1 when entered).
int PKG_EnterOrBegin(PackageTransaction& t, bool writing, std::uint32_t type, std::uint32_t declared);
