// CPU selection (SYStem.CPU, NEXTCPU), the CPU names that scripts see, the
// CPU record of the shared-resource back-ends, and the interface images of
// the debug interface (SYStem.PLOAD, SYStem.ALOAD and the built-in ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;

extern CommandEntry EMU_CpuTable[];

// The current CPU number (0 NiosII, 1 NiosIIE, 2 NiosIIS, 3 NiosIIF).
std::uint16_t EMU_CpuNumber();
void EMU_SetCpuNumber(std::uint16_t cpu);
// The keyword of the current CPU ("NiosIIE").
std::string EMU_CpuKeyword();
// The part of the CPU description after its first word (the family "nios").
std::string EMU_GetCpuName();
const std::string& EMU_CpuList();
// The settings reset of the selection: CPU 0, NEXTCPU from the start.
void EMU_ResetCpuSelection();

void EMU_SelectCpu(int cpu);
int EMU_SetupCpu();
void EMU_SendCpuRecord();
void EMU_BuildCpuList();

int EMU_CmdCpu(std::uintptr_t value);
int EMU_CmdNextCpu(std::uintptr_t value);
// value 0: PLOAD (the debug interface), 1: ALOAD (the analyzer).
int EMU_CmdLoadImage(std::uintptr_t value);

// ---- Intel HEX records ---------------------------------------------------------------------------
// The one reader of Intel HEX records, shared by the interface images below
// and the IntelHex object format.  It reads from a window of bytes that its
// refill operation moves on (a file's buffer window, or a whole text).
struct IntelHexSource {
  const std::uint8_t* cursor = nullptr;
  const std::uint8_t* end = nullptr;
  // Makes cursor..end the next bytes: 1 when bytes came, 0 at the end of the
  // input, -1 on a read error.  Null: the window is the whole input.
  int (*refill)(IntelHexSource& source) = nullptr;
  void* user = nullptr;
  // The byte read last, -1 at the end of the input, -2 after a read error.
  int Next() {
    if (cursor == end && (!refill || refill(*this) <= 0 || cursor == end))
      return last = (refill && readError) ? -2 : -1;
    return last = *cursor++;
  }
  int last = 0;
  bool readError = false;
};
struct IntelHexRecord {
  std::uint8_t count = 0;
  std::uint16_t address = 0;
  std::uint8_t type = 0;
  std::uint8_t data[255] = {};
  std::uint8_t sum = 0;  // of all bytes of the record, checksum included: 0 when sound
};
enum class IntelHexResult {
  Record,     // a record was read
  End,        // the end character 0x1A, or the end of the input before a record
  BadChar,    // a character that does not belong there (the source's last byte)
  TooLong,    // a count above the caller's maximum
  Truncated,  // the input ends inside a record
  ReadError,
};
// Skips line ends and comment lines (a line that starts with a blank or "$",
// up to its line end; 0x1A on the way ends the input), then reads one record
// from ":" to its checksum.  Digits are 0-9 and A-F, with a-f too when
// lowerCase is set.
IntelHexResult EMU_ReadIntelHexRecord(IntelHexSource& source, IntelHexRecord& record, bool lowerCase,
                                      int maximumCount);

// ---- Intel HEX images ---------------------------------------------------------------------------
// How a reader of images treats doubtful records.  By default a record
// whose sum is wrong refuses the file and an extended-address record with
// fewer than two data bytes is passed over.
struct IntelHexImageOptions {
  // Records whose sum is wrong are used and counted in badSums.
  bool keepBadSums = false;
  // An extended-address record with fewer than two data bytes refuses the
  // file.
  bool strictSegments = false;
  // Extended segment address records (type 2: base = value << 4) move the
  // data like extended linear ones (type 4: base = value << 16); without
  // them such records are passed over.
  bool segmentRecords = false;
  int badSums = 0;
};
// Parses an Intel HEX text into an image of at most capacity bytes.  Returns
// "" on success, else the message of the refusal ("!!illegal file",
// "!!wrong checksum"); a record whose sum is wrong is refused and not used
// unless the options keep it.
std::string EMU_ParseIntelHex(const std::uint8_t* text, std::size_t length, std::size_t capacity,
                              std::vector<std::uint8_t>& image, IntelHexImageOptions* options = nullptr);

// ---- Image downloads ----------------------------------------------------------------------------
int EMU_DownloadImage(const std::vector<std::uint8_t>& image);
int EMU_DownloadPendingImage(int value);
void EMU_DownloadBuiltinImage();
void EMU_ForgetDownloadedImage();
const std::vector<std::uint8_t>& EMU_PendingImage();

// ---- Script functions ------------------------------------------------------------------------------
void EMU_FnCpu(void* result, const void* const* args);
void EMU_FnCpuIs(void* result, const void* const* args);
