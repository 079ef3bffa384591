// The S-record and TekHex codec: record reading and writing shared by the
// debugger's formats (S1Record, S2Record, S3Record, TekHex) and the tool
// personalities' formats of the same names.  What a record means beyond its
// data (symbol lines, S6 symbols, the S7 entry, TekHex symbol records) and
// where the data go are decided by the caller's sink.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/file.h"

// Reads the running job's file through its buffer window.  Next gives the
// next byte, -1 at the end of the file; a read error raises the file
// layer's error.
class LoadTextReader {
 public:
  explicit LoadTextReader(BufferedFile* file) : file_(file) {}
  int Next() {
    if (file_->cursor == file_->end && !Refill()) return -1;
    return *file_->cursor++;
  }
  // Skips to the end of the line (its line end consumed); false at the end
  // of the file or at 0x1A, which is left unread.
  bool SkipLine();
  // Two upper-case hexadecimal digits; another character raises
  // "#load_wrongchar", the end of the file "#file_erreof".
  std::uint8_t HexByte();
  // Up to max characters of the line into out up to (not including) a blank
  // or the line end; the character that ended it (-1 at the end of the file).
  int Word(std::string& out, std::size_t max);
  BufferedFile* file() const { return file_; }

 private:
  bool Refill();
  BufferedFile* file_;
};

class SrecSink {
 public:
  virtual ~SrecSink() = default;
  // A block of contiguous record data at its record address.
  virtual void Store(std::uint32_t address, const std::uint8_t* data, std::uint32_t length) = 0;
  // A line that starts with "$", a blank or ">" (first is that character,
  // already read).  The default skips it.
  virtual void SymbolLine(int first, LoadTextReader& in);
  // A line that starts with another character than "S" or ">" while a
  // symbol section is open; false: not in a section.
  virtual bool SectionLine(int first, LoadTextReader& in);
  // A line that starts with "S": the records go on (a symbol section ends).
  virtual void Records() {}
  // The S7 record's address; the default ignores it.
  virtual void Entry(std::uint32_t address);
  // The rest of an S6 record after its count (count bytes follow); false
  // when the sink takes no S6 records (the line is skipped).
  virtual bool SymbolRecord(LoadTextReader& in, int count);
  // A TekHex symbol record after its header; left is the number of its
  // characters still to read, counted down as they are read.  The default
  // skips them.
  virtual void TekHexSymbols(LoadTextReader& in, int& left);
  // The end of the file: the last block has been stored.
  virtual void End() {}
};

// One step of the S-record loader: reads records until the deadline passes
// (1) or the file ends (0).  maxBlock: the largest block handed to Store.
int SREC_LoadStep(LoadTextReader& in, SrecSink& sink, std::uint32_t maxBlock, std::uint32_t deadline);
// One step of the TekHex loader.
int TEKHEX_LoadStep(LoadTextReader& in, SrecSink& sink, std::uint32_t deadline);

// Writes the bytes as records of type t (1, 2 or 3) of at most recordLength
// data bytes each, one line each; a write failure raises the file layer's
// error.  The address bits above the type's width are dropped.
void SREC_WriteRecords(BufferedFile* file, int type, std::uint32_t address, const std::uint8_t* data,
                       std::uint32_t length, std::uint32_t recordLength);
// "S9030000FC", "S804000000FB" or "S70500000000FA".
void SREC_WriteEndRecord(BufferedFile* file, int type);
// The data bytes a record of the type can hold: 252, 251 or 250.
std::uint32_t SREC_MaxRecordData(int type);

// The options of the S-record formats: OFFSET (added to every address) and
// RECORDLEN (data bytes per record, 1 to 256).
struct SrecOptions {
  std::uint32_t offset = 0;
  std::uint32_t recordLength = 32;
};
struct CommandEntry;
// Parses OFFSET and RECORDLEN into options; an "other" row leads to the
// job's own options (jobOptions, disabled when null).
void SREC_ParseOptions(SrecOptions& options, CommandEntry* jobOptions);
