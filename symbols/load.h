// The load framework: Data.LOAD and Data.SAVE, the object-file formats that
// plug in through a LoadFormatDescriptor, their options, the load offset and
// range, the entry registers, and the block writer that carries loaded
// bytes into target memory.
//
// A job (LoadJob) runs one load or save.  The command dispatches the format
// keyword through a table of format rows (or chooses a format from the first
// bytes of the file), binds the format's operations and calls its load or
// save step until it reports the end.  Every loader error goes through one of
// the raisers below (LOAD_Warning, then LOAD_Throw) and ends at the loader
// trap of the running command, which closes what its stage had opened.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/host/address.h"
#include "core/cbf.h"

struct BufferedFile;
struct EmuMessage;

// ---- Format descriptors ------------------------------------------------------------------
struct LoadFormatDescriptor {
  void (*resetLoadOptions)();
  void (*parseLoadOptions)();
  int (*prepareLoad)();
  int (*load)();  // one step: nonzero while work remains
  void (*closeLoad)();
  void (*resetSaveOptions)();
  void (*parseSaveOptions)();
  int (*prepareSave)();
  int (*save)();
  void (*closeSave)();
  const char* name;  // shown in messages: "Binary", "IntelHex", "ELF/DWARF" ...
};

// Default operations.
int LOAD_DefaultPrepare();      // 1
void LOAD_DoneHook();           // nothing
void LOAD_NotImplemented();     // the loader error "#notimp"
int LOAD_NotImplementedStep();  // the same where a value is returned

inline constexpr int kLoadFormatSlots = 64;
inline constexpr int kLoadFormatRows = 53;
using LoadDescriptorTable = std::array<const LoadFormatDescriptor*, kLoadFormatSlots>;

// Format numbers of the formats of this system.
inline constexpr int kFormatBinary = 0;
inline constexpr int kFormatDab = 1;
inline constexpr int kFormatPureHex = 2;
inline constexpr int kFormatIntelHex = 3;
inline constexpr int kFormatS1 = 4;
inline constexpr int kFormatS2 = 5;
inline constexpr int kFormatS3 = 6;
inline constexpr int kFormatTekHex = 7;
inline constexpr int kFormatAsciiDump = 8;
inline constexpr int kFormatAsciiOct = 9;  // AsciiOct, -P, -A, -S
inline constexpr int kFormatAsciiHex = 13;  // AsciiHex, -P, -A, -S, -C, -B
inline constexpr int kFormatSym = 19;
inline constexpr int kFormatAsap2 = 20;
inline constexpr int kFormatCoff = 24;
inline constexpr int kFormatElf = 42;

// ---- The job ---------------------------------------------------------------------------------
inline constexpr std::size_t kLoadFileNameMax = 512;
inline constexpr std::size_t kLoadFormatNameMax = 16;

struct LoadJob {
  // Parses the optional address and range arguments (the kind is ignored by
  // the Data job; the formats pass 7).
  void (*parseAddressArgs)(int kind) = nullptr;
  // The block store of the tool personalities' formats (space, address,
  // data, length): 1, or -1 when the load is to stop.
  int (*writeBlock)(int space, std::uint32_t address, const std::uint8_t* data, std::uint32_t length) = nullptr;
  // The next piece of the range being saved: 1 delivered, 0 nothing left,
  // -1 failed.
  int (*readBlock)(int space, AddressValue* out, std::uint8_t* destination, std::uint32_t* length) = nullptr;
  int altOpenMode = 0;
  std::uint32_t blockSize = 4096;
  std::uint32_t progressInterval = 1000;  // ms
  CommandEntry* loadOptions = nullptr;
  CommandEntry* saveOptions = nullptr;
  LoadFormatDescriptor ops{};
  std::string formatName;  // at most 16 characters
  std::string fileName;    // at most 512 characters
  BufferedFile* file = nullptr;
  // The file a save is written to beside fileName; it replaces fileName only
  // once it is complete and closed.  Empty when the save writes in place.
  std::string saveTemp;
  bool withWarnings = false;
  std::uint32_t cursor = 0;
};

// The Data job of Data.LOAD and Data.SAVE, and the running job.
LoadJob& LOAD_DataJob();
LoadJob& LOAD_CurrentJob();
void LOAD_SetCurrentJob(LoadJob& job);
// Makes the Data job the running job: its block size, the reset offset and
// range.
void LOAD_InitJob(bool save);

// ---- Framework state -------------------------------------------------------------------------
struct LoadState {
  const LoadDescriptorTable* descriptors = nullptr;  // of the running dispatch
  const LoadFormatDescriptor* lastDescriptor = nullptr;
  bool textFile = false;
  bool failed = false;  // a target write failed
  bool saving = false;
  bool forApu = false;
  std::uint64_t bytesDone = 0;
  std::uint64_t codeTotal = 0;
  std::uint64_t symbolTotal = 0;
  std::uint64_t symbolDone = 0;
  std::string statusText;
  // The position of the last loader error, for the file viewers.
  std::string errorFile;
  std::uint32_t errorPosition = 0;
};
LoadState& LOAD_State();

// The format tables of Data.LOAD and Data.SAVE ("_ok_", "AUTO", the 53
// format rows) and their descriptor arrays.
extern CommandEntry LOAD_LoadFormatTable[];
extern CommandEntry LOAD_SaveFormatTable[];
// The short table of APU.Data.LOAD: "_ok_", "AUTO", B, PH, IH, S1, S2, S3.
extern CommandEntry LOAD_ApuFormatTable[];
const LoadDescriptorTable& LOAD_LoadDescriptors();
const LoadDescriptorTable& LOAD_SaveDescriptors();

// ---- Dispatch and binding ------------------------------------------------------------------------
// 0 when no file was named, 1 when the job is bound, open and prepared.
int LOAD_DispatchLoad(const LoadDescriptorTable& descriptors, CommandEntry* table);
int LOAD_DispatchSave(const LoadDescriptorTable& descriptors, CommandEntry* table);
int LOAD_SelectLoadFormat(std::uintptr_t formatNumber);
int LOAD_SelectSaveFormat(std::uintptr_t formatNumber);
int LOAD_LoadAuto(std::uintptr_t value);
int LOAD_SaveAuto(std::uintptr_t value);
// The Data.LOAD row whose short or long name is the name, mapped through the
// running descriptors; null when none.
const LoadFormatDescriptor* LOAD_FindFormatByName(const char* name);
// The format name that the first bytes of the open file suggest ("IH",
// "S3", "ELF", "B" ...); reads at most until the deadline.
const char* LOAD_ChooseFormatName(BufferedFile* file, std::uint32_t deadline);
// Whether the open file, read from its start, is lines of text: printable
// characters (UTF-8 sequences among them), tabs, form feeds and line ends,
// with a line end, up to its end, a 0x1A that ends the text, or the first
// kLoadTextCheckBytes bytes.  Leaves the file anywhere.
inline constexpr std::size_t kLoadTextCheckBytes = 65536;
bool LOAD_IsTextLines(BufferedFile* file);
void LOAD_FetchFileName(bool forSave);
void LOAD_BindFormat(const LoadFormatDescriptor& descriptor);
void LOAD_OpenForLoad();
void LOAD_OpenForSave();
void LOAD_CloseLoad();
// Closes the saved file; a save written beside its name then takes the name.
// A failure is shown as a warning and sets the failed mark; a save
// written beside the name then leaves the old file as it was.
void LOAD_CloseSave();
// Closes the saved file after an error, a break or a refused prepare: what
// was written beside the name is removed, the old file stays.
void LOAD_AbandonSave();
// Closes the job's file without the format's close operation (an error
// while the format was being chosen or bound).
void LOAD_CloseDispatchedFile();

// ---- Services for the formats ------------------------------------------------------------------
// Moves the file's window on: 0 when bytes came; the end of the file raises
// "#file_erreof", a read error the file layer's error.
int LOAD_FillBuffer();
void LOAD_SetProgressTotal(std::uint64_t n);
void LOAD_SetSymbolTotal(std::uint64_t n);
void LOAD_SetStatusText(int mode, const char* text);
void LOAD_ShowProgress();
void LOAD_ShowDoneMessage(bool saved);
// Reads a whole file into buffer (its old contents dropped); the length, 0
// for an empty name.  A file that cannot be read raises the file layer's
// error.
std::size_t LOAD_ReadFileToBuffer(const char* name, std::string& buffer);

// ---- Error and warning raisers -------------------------------------------------------------------
// A warning is shown once per load: the same key with the same arguments
// again only keeps the load marked as done with warnings.
void LOAD_Warning(const char* key);
[[noreturn]] void LOAD_Error(const char* key);
[[noreturn]] void LOAD_Throw();
[[noreturn]] void LOAD_OutOfMemory();
void LOAD_NoteFilePosition();
// The place the raisers name beside the file: a reader that works on a
// section held in memory knows where in it it is (a section offset and
// what it reads there), which the file position does not tell.  The
// describer answers "" where it has nothing to say; null: the file
// position is named.
using LoadPlaceDescriber = std::string (*)();
void LOAD_SetPlaceDescriber(LoadPlaceDescriber describer);
[[noreturn]] void LOAD_ErrWrongItem();
void LOAD_WarnWrongItem();
void LOAD_WarnCompilerBug();
void LOAD_WarnWrongLocation();
[[noreturn]] void LOAD_ErrSeek();
void LOAD_WarnHasRelocations();
[[noreturn]] void LOAD_ErrNeedGlobalTypes();
[[noreturn]] void LOAD_ErrEndOfFile();
[[noreturn]] void LOAD_ErrIncons();
[[noreturn]] void LOAD_ErrorWrongChar(int c);
void LOAD_WarnNoMatch(const char* text);
void LOAD_WarnChecksum(std::uint32_t a, std::uint32_t b);
void LOAD_WarnConversion(std::uint32_t v);
[[noreturn]] void LOAD_ErrInconsistent(int n);
[[noreturn]] void LOAD_ErrStackOverflow();
[[noreturn]] void LOAD_ErrWrongSegment();
void LOAD_WarnCompilerBugSource();
void LOAD_WarnMmuTranslation(const char* text);
void LOAD_WarnWithText(const char* key, const char* text);
[[noreturn]] void LOAD_IOError();
void LOAD_WarnIOError();
void LOAD_WarnFrameOverlap(std::uint32_t v, const char* text);
void LOAD_WarnOverlap(const AddressValue& aStart, const AddressValue& aEnd, const AddressValue& bStart,
                      const AddressValue& bEnd, const char* text);

// ---- Load and save settings, offset and range ----------------------------------------------------
struct LoadSettings {
  int verifyMode = 0;  // 0 write, 1 VERIFY, 2 COMPARE, 3 DIFF
  int partialVerify = 0;
  bool noWriteVerify = false;
  bool keepSymbols = true;  // false: no reset of the symbol database (NOCLEAR, NOSYMBOL)
  bool code = true;
  bool setRegisters = true;
  bool breakHook = true;
  bool symbols = true;
  bool multiFile = false;
  bool dualPort = false;
  int vmMode = 0;  // 1 VM, 2 PLUSVM
  int accessUnit = 0;
  std::uint32_t splitPeriod = 0, splitOffset = 0, splitWidth = 1;
  bool swap = false;
  int maxUnit = 4;
  bool recordRanges = true;
  bool mapRanges = true;
  bool diag = false;
  bool go = false;
  std::uint32_t taskMagic = 0;
  std::string programName;
  std::string sourceDirectory;
  std::string pathList;  // directories, each followed by the byte 0x01
  bool stripPath = false, cutPath = false, lowerPath = false, fixPath = false, cygdrive = false;
  std::uint32_t stripPartCount = 0;
  std::string stripPartText;
  bool macros = false, columns = false, includes = false, frames = true;
  bool singleLine = false, multiLine = false;
  std::uint32_t typeMax = 0;
  int diffMode = 0;
  bool hiperload = false;  // HIPERLOAD: the loaded bytes go to the download channel
  std::uint32_t hiperHandle = 0;
  // DIFFLOAD: the agent's code area and the buffer area (placed: an address
  // was given), and the agent's bytes.
  AddressValue diffAgentArea{}, diffBufferArea{};
  std::uint32_t diffAgentSize = 4096, diffBufferSize = 61440;
  bool diffAgentPlaced = false, diffBufferPlaced = false;
  std::string diffAgentImage;
  // Offset and range.
  AddressValue offset{0, 0x3F100000u};
  AddressValue rangeStart{0, 0x3F100000u};
  AddressValue rangeEnd{0xFFFFFFFFu, 0};  // access word 0: no range given
  AccessWord codeAccess = 0x3F100000u;
  AccessWord programAccess = 0x11100000u;
  AccessWord dataAccess = 0x21100000u;
  AccessWord offsetAccess = 0;
};
LoadSettings& LOAD_Settings();
void LOAD_ResetLoadOptions();
// The common option tables of Data.LOAD and Data.SAVE.
extern CommandEntry LOAD_LoadOptionTable[];
extern CommandEntry LOAD_SaveOptionTable[];
void LOAD_ParseAddressArgs(int kind);
void LOAD_ResolveRange();
// Derives the symbol access words from the offset's access word.
void LOAD_SetSymbolAccess();
bool LOAD_RangeGiven();
// Adds the offset and clips the block to the range: 1 when something is
// left (address, length and data moved to it), else 0.
int LOAD_ClipToRange(std::uint32_t* address, std::uint32_t* length, const std::uint8_t** data);

// ---- Entry registers -------------------------------------------------------------------------------
inline constexpr std::size_t kLoadEntryPointMax = 64;
inline constexpr int kLoadEntryPc = 0x50;
struct LoadEntryPoint {
  int index;
  std::uint32_t value;
};
int LOAD_AddEntryPoint(int registerIndex, std::uint32_t value);
void LOAD_ClearEntryPoints();
void LOAD_ApplyEntryPoints();
std::size_t LOAD_EntryPointCount();
const LoadEntryPoint& LOAD_EntryPointAt(std::size_t i);
int LOAD_CmdReloadRegisters(std::uintptr_t value);
void LOAD_StartIfGo();
// Warnings of the target side: the message layer's pending error, and an
// entry register beyond the table's capacity.
void LOAD_WarnTargetError();
void LOAD_WarnEntryOverflow();

// ---- Block writer --------------------------------------------------------------------------------
struct LoadWriteState {
  bool asyncWrites = false;
  std::uint32_t splitUnit = 0;  // message width of whole units (0 natural)
  std::uint32_t partialCounter = 0;
  std::size_t queuedBytes = 0;
};
LoadWriteState& LOAD_WriteState();
// The block at address (in the load access class); 1 done or queued, -1
// failed (LoadFailed set, the warning shown).
int LOAD_WriteBlock(const AddressValue& address, std::uint32_t length, const std::uint8_t* data);
int LOAD_WriteRun(const AddressValue& address, std::uint32_t length, int width, const std::uint8_t* data);
int LOAD_WriteUnitPart(const AddressValue& address, std::uint32_t count, std::uint32_t unit, int width,
                       const std::uint8_t* data);
// Queues a write that cannot go out at once (kind 1 a run, 3 part of a
// unit): 1 queued, 0 not queued (the caller writes at once), -1 LoadFailed.
int LOAD_EnqueueWrite(int kind, const AddressValue& address, std::uint32_t count, std::uint32_t unit, int width,
                      const std::uint8_t* data);
// Sends the head of the queue: 1 sent, -1 failed.
int LOAD_SendQueuedWrite();
// The completion of every asynchronous write message.
void LOAD_WriteCompleted(EmuMessage* message, void* context);
int LOAD_DrainWrites();
void LOAD_FlushWrites();
void LOAD_FreeWriteQueue();
bool LOAD_WritesQueued();
// Starts the reads of Data.SAVE over the range again (the range start moves
// on as pieces are delivered).
void LOAD_RestartSaveRange();
// The Data job's readBlock.
int LOAD_ReadBlock(int space, AddressValue* out, std::uint8_t* destination, std::uint32_t* length);
// The writer of the auxiliary processor's memory (APU.Data.LOAD), set by its
// back-end; none refuses the write.
using LoadApuWriter = int (*)(const AddressValue& address, std::uint32_t count, int flags,
                              const std::uint8_t* data);
void LOAD_SetApuWriter(LoadApuWriter writer);

// ---- HIPERLOAD -----------------------------------------------------------------------------------
// The option "HIPERLOAD" <name>: opens the download server of the name.
int LOAD_OptHiperload(std::uintptr_t value);
// Starts a HIPERLOAD load: the job's settings and the opening batch.
void LOAD_HiperOpen();
void LOAD_HiperSendBuffer();
// A run of bytes as one batch of packets (runs above 16384 bytes as
// several): 1, or -1 when the load has failed.
int LOAD_HiperWrite(std::uint32_t address, std::uint32_t length, const std::uint8_t* data);
void LOAD_HiperReply(const std::uint8_t* reply, std::size_t length);
// Waits for the reply of the last batch; then the buffer is freed.
void LOAD_HiperFinish();
void LOAD_HiperClose();
// The bytes of the last batch sent.
std::uint32_t LOAD_HiperLength();
// How long a batch may stay unanswered before it counts as not acknowledged.
inline constexpr std::uint32_t kLoadHiperReplyLimitMs = 2000;
void LOAD_SetHiperReplyLimit(std::uint32_t ms);

// ---- Commands ------------------------------------------------------------------------------------
int LOAD_CmdLoad(std::uintptr_t table);
int LOAD_CmdSave(std::uintptr_t table);

// ---- Formats ---------------------------------------------------------------------------------------
extern const LoadFormatDescriptor LOAD_BinaryFormat, LOAD_PureHexFormat, LOAD_DabFormat;
extern const LoadFormatDescriptor LOAD_IntelHexFormat;
extern const LoadFormatDescriptor LOAD_S1Format, LOAD_S2Format, LOAD_S3Format, LOAD_TekHexFormat;
extern const LoadFormatDescriptor ELF_Format;
// AsciiHex, -P, -A, -S, -C, -B, then AsciiOct, -P, -A, -S.
inline constexpr int kLoadAsciiVariants = 10;
extern const LoadFormatDescriptor LOAD_AsciiFormats[kLoadAsciiVariants];
extern const LoadFormatDescriptor LOAD_AsciiDumpFormat;
extern const LoadFormatDescriptor LOAD_SymFormat;
extern const LoadFormatDescriptor COFF_Format;
// ASAP2 descriptions: variables and scalings (symbols/ldasap2.cpp).
extern const LoadFormatDescriptor LOAD_Asap2Format;
