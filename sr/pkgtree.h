// Package trees: the binary format of structured requests and replies
// exchanged with the debug hardware and, through it, with the shared-resource
// peers.  A tree is a list of typed entries; each entry's header holds its
// type and its whole length (header included) as variable-length numbers
// (one byte up to 254; 0xFF and 16 bits up to 65534; 0xFF 0xFF 0xFF and 32
// bits above), and a list ends with a single byte 0.  The tree travels as
// the payload of message 69; the reply tree comes back in the same message.
//
// Minimal for now: one list level (no nested sub-package lists) and the main
// message channel, which is what the bring-up and SYStem.DETECT need.
#pragma once

#include <cstddef>
#include <cstdint>

struct EmuMessage;

inline constexpr std::uint8_t kPackageTreeCommand = 69;
// The declared length that stands for an open length.
inline constexpr std::uint32_t kPackageOpenLength = 0xFFFFFFF0u;

struct PackageTreeWriterLevel {
  std::uint8_t* base = nullptr;
  std::uint8_t* write = nullptr;       // next byte to write
  std::uint8_t* entryStart = nullptr;  // where the header of the entry being written goes
  std::uint32_t used = 0;              // bytes of the list already final
  std::uint32_t entryType = 0;
  std::uint32_t room = 0;              // the final size once closed
  std::uint32_t reserved = 0;          // declared payload length + 14
  std::uint32_t headerSize = 0;
  bool closed = false;
};

struct CPackageTreeWriter {
  std::uint32_t m_nLevelCount = 0;
  PackageTreeWriterLevel levels[1];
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
  PackageTreeReaderLevel levels[1];
};

struct PackageTransaction {
  EmuMessage* message = nullptr;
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
// dropLast: the source's last byte (a string's zero) is not written; without
// a source the bytes are skipped.
void PKG_WriteBytes(PackageTreeWriterLevel& level, const void* source, std::uint32_t count, bool dropLast);
void PKG_CloseList(PackageTreeWriterLevel& level);
// The current level of the writer.
PackageTreeWriterLevel& PKG_WriterLevel(CPackageTreeWriter& writer);

// ---- Reader ---------------------------------------------------------------------------------
void PKG_InitReader(CPackageTreeReader& reader, const std::uint8_t* buffer, std::uint32_t size);
int PKG_InitReaderLevel(PackageTreeReaderLevel& level, const std::uint8_t* buffer, std::uint32_t size);
int PKG_FirstEntry(PackageTreeReaderLevel& level);
int PKG_NextEntry(PackageTreeReaderLevel& level);
// Reads within the current entry; past its end they give 0 and an empty string.
int PKG_ReadByte(PackageTreeReaderLevel& level, std::uint8_t& out);
std::uint32_t PKG_ReadU32(PackageTreeReaderLevel& level);
// Copies at most max characters and a zero (buffer of max + 1 bytes); the
// read position moves past the whole string and its zero.
std::size_t PKG_ReadString(PackageTreeReaderLevel& level, char* buffer, std::size_t max);
PackageTreeReaderLevel& PKG_ReaderLevel(CPackageTreeReader& reader);

// ---- Transaction ----------------------------------------------------------------------------
// Takes a message of the main channel and sets the writer on its payload.
void PKG_Open(PackageTransaction& t, int channel);
// Closes the request, sends it and sets the reader on the reply; the status
// (1 done).  flags bit 0: report nothing; bit 1: raise a failure; bit 2: no
// reply wanted.
int PKG_Transact(PackageTransaction& t, int flags);
void PKG_Close(PackageTransaction& t);
