// RTOS extensions: small PowerPC programs (32-bit, big-endian) that teach the
// task awareness about one real-time operating system.  An extension file
// ("KVNM", default extension ".kvn") is loaded into host memory, and its
// initialization routine runs in the built-in PowerPC simulator, never on the
// target.  One extension is loaded at a time.
//
// File layout (all numbers big-endian):
//   72-byte header: "KVNM" 0, version "000".."003", 46 bytes, name (18, zero-terminated)
//   "TL" u16 | "tl" u32                        text length
//   "DL" u16 (data at 0x10000) | "dl" u32 x2 u32  data length [and data address]
//   "EP" u16 | "ep" u32                        entry point
//   "hs" u32 x2                                heap start (version 3 only)
//   "TEXT" bytes, "DATA" bytes, "KVNE"
//
// The EXTension command group: CONFIG, DEBUG, TimeOut, MaxVSize, RESet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;

// Where the two segments of an extension lie, in the extension's own address
// space and in host memory.  Text addresses run from textBase (always 0) up
// to, excluding, textEnd; the data segment from dataLow up to, excluding,
// dataHigh (the heap start).  The 4096 bytes from dataLow to dataAddress are
// the extension's stack; dataAddress is also the initial stack pointer.
struct ExtMemoryRecord {
  std::uint32_t textBase = 0;
  std::uint32_t textEnd = 0;
  std::uint32_t dataLow = 0;
  std::uint32_t dataHigh = 0;
  std::uint32_t dataAddress = 0;
  std::uint8_t* textImage = nullptr;  // textEnd bytes
  std::uint8_t* dataImage = nullptr;  // dataHigh - dataLow bytes, from dataLow on
};

inline constexpr std::uint32_t kExtStackSize = 4096;
inline constexpr std::size_t kExtHeaderSize = 72;
inline constexpr std::size_t kExtNameOffset = 54;
inline constexpr int kExtParameters = 20;
inline constexpr int kExtMaxVersion = 3;
// The data address of files with the short "DL" field.
inline constexpr std::uint32_t kExtShortDataAddress = 0x10000;
// No segment of an extension is larger than this.
inline constexpr std::uint32_t kExtSegmentMax = 16u << 20;

// The settings of the group (they survive an unload).
inline constexpr int kExtDefaultTimeOut = 10000;    // milliseconds
inline constexpr int kExtDefaultMaxVSize = 2000;    // lines
struct ExtSettings {
  std::uint8_t debugLevel = 0;
  std::int32_t timeOut = kExtDefaultTimeOut;
  std::int32_t maxVSize = kExtDefaultMaxVSize;
};
ExtSettings& EXT_Settings();

// What a well-formed file gives before anything runs.
struct ExtFileImage {
  int version = 0;
  std::string name;
  std::uint32_t textLength = 0;
  std::uint32_t dataLength = 0;
  std::uint32_t dataAddress = 0;
  std::uint32_t entryPoint = 0;
  std::uint32_t heapStart = 0;
  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> data;  // the data segment from dataLow on
};

// A source of file bytes: the whole remaining file is `remaining` bytes long.
class ExtReader {
 public:
  virtual ~ExtReader() = default;
  // Exactly n bytes into out; false when the file ends (or fails) first.
  virtual bool Read(void* out, std::size_t n) = 0;
  virtual std::uint64_t Remaining() const = 0;
};

// Reads from a block of bytes (tests and the fuzzer).
class ExtMemoryReader final : public ExtReader {
 public:
  ExtMemoryReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  bool Read(void* out, std::size_t n) override;
  std::uint64_t Remaining() const override { return size_ - at_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Reads and checks a whole extension file.  Null when it is well formed, else
// the text that tells what is wrong ("wrong file magic" ...).  The header and
// the segment layout are checked before a segment is allocated.  Progress
// lines go to `progress` when it is given (the loader's debug output).
const char* EXT_ParseFile(ExtReader& reader, ExtFileImage& out, std::vector<std::string>* progress = nullptr);

// ---- The loaded extension ------------------------------------------------------------------------
// EXTension.CONFIG and the "KVNM" branch of TASK.CONFIG: unloads whatever is
// loaded, loads the file and runs its initialization routine.  Failures
// leave through WIN_Error.
void EXT_LoadFile(const char* path, const std::array<std::uint32_t, kExtParameters>& parameters);
// Unloads the extension (EXTension.RESet).
void EXT_Reset();
bool EXT_IsLoaded();
// The record of the loaded extension (images null when none is loaded), its
// data-segment size and the parameters of its command line.
const ExtMemoryRecord& EXT_LoadedRecord();
std::uint32_t EXT_DataSegmentSize();
const std::array<std::uint32_t, kExtParameters>& EXT_Parameters();
const ExtFileImage& EXT_LoadedImage();

// ---- Running routines ----------------------------------------------------------------------------
enum class ExtRunResult {
  Done,
  Failed,  // the simulator has shown its message
};
// Runs the initialization routine at entry with no arguments over the loaded
// record (no per-call record); the routine may change the record and the
// data image through it.
ExtRunResult EXT_RunInitRoutine(ExtMemoryRecord& record, std::uint32_t entry);
// An extension routine is running: commands that would load or unload
// descriptions under it refuse with "#task_extrun".
bool EXT_RoutineRunning();
void EXT_RefuseWhileRunning();

// ---- Per-call data copies -----------------------------------------------------------------------
enum class ExtCopyMode {
  Permanent = 0,  // a copy of the loaded record with its own copy of the data image
  Temporary = 1,  // the same, in a block the main loop frees at its next step
  Keep = 2,       // the record's current data image moves into a new permanent block
};
void EXT_CopyDataImage(ExtMemoryRecord& record, ExtCopyMode mode);
// The same from a given loaded record instead of the loaded extension's.
void EXT_CopyDataImage(ExtMemoryRecord& record, ExtCopyMode mode, const ExtMemoryRecord& loaded);
// EXT_CopyDataImage with the permanent mode.
void TASK_ExtCopyCallData(ExtMemoryRecord& record);
// Frees the permanent block of the record; safe to call twice.
void TASK_ExtFreeCallData(ExtMemoryRecord& record);

// ---- The EXTension group -------------------------------------------------------------------------
extern CommandEntry EXT_CommandTable[];
int EXT_CmdConfig(std::uintptr_t);
int EXT_CmdDebug(std::uintptr_t);
int EXT_CmdTimeOut(std::uintptr_t);
int EXT_CmdMaxVSize(std::uintptr_t);
int EXT_CmdReset(std::uintptr_t);
// Hangs the group under the debugger device and the extension in as a source
// of task data (called by TASK_RegisterDevice).
void EXT_Register();
