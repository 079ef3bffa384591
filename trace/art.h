// The step recorder (ART): a trace method that needs no trace hardware.
//
// Every go, assembler step, HLL step and register change of the target is
// kept as one entry of a ring in host memory, with a copy of the register
// set, the instruction bytes of an assembler step and the time.  The ring is
// read as the ART trace source (kind 8), gives context tracking a register
// set at any recorded step and lets the register window step back and forth
// through earlier register sets (Register.UNDO / Register.REDO).
//
// Record numbers after each refresh: FIFO newest -1 .. oldest -count, STACK
// oldest 0 .. count - 1.  The state byte: 0 OFF, 1 ARM (recording),
// 4 DISABLE; bit 0x10 while a saved ART file is loaded and shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/host/address.h"

struct CommandEntry;
struct TraceObject;
struct TraceRecord;
struct TraceSource;

inline constexpr std::size_t kArtRegisterWords = 89;               // the register set copied per step
inline constexpr std::size_t kArtRegisterBytes = kArtRegisterWords * 4;  // 356
inline constexpr std::size_t kArtAddressWord = 80;                 // byte 320: the step's address
inline constexpr std::size_t kArtAccessWord = 84;                  // byte 336: its access word
inline constexpr std::size_t kArtDefaultCapacity = 256;
inline constexpr std::size_t kArtMaxCapacity = 65536;
inline constexpr std::uint32_t kArtFileRecordSize = 40 + kArtRegisterBytes;  // 396
inline constexpr std::uint32_t kArtExportRecordSize = 32;
inline constexpr std::uint32_t kArtFileHeaderSize = 64;

// Step kinds.
inline constexpr std::uint32_t kArtKindHllStep = 1;
inline constexpr std::uint32_t kArtKindHllSequence = 13;
inline constexpr std::uint32_t kArtKindRegisterSet = 15;

// ART state values.
inline constexpr std::uint8_t kArtOff = 0;
inline constexpr std::uint8_t kArtArm = 1;
inline constexpr std::uint8_t kArtDisable = 4;
inline constexpr std::uint8_t kArtLoaded = 0x10;

// The magics of ART files and ART export files (32 bytes each).
inline constexpr char kArtFileMagic[] = "korvane art data              \x1a";
inline constexpr char kArtExportMagic[] = "korvane art export data       \x1a";
static_assert(sizeof kArtFileMagic == 32 && sizeof kArtExportMagic == 32);

// One recorded step.
struct ArtEntry {
  std::uint32_t kind = 0;           // step kind (the low four bits of the run-control mode word)
  std::uint32_t discontinuity = 0;  // 1: no program flow recorded since the previous entry
  std::uint32_t length = 0;         // bytes used in data
  std::uint8_t data[16] = {};       // instruction bytes of an assembler step
  std::uint64_t time = 0;           // host time, 1/12.8 ns units
  std::array<std::uint32_t, kArtRegisterWords> registers{};  // an HLL-sequence entry: address words only

  AddressValue Address() const { return AddressValue{registers[kArtAddressWord], registers[kArtAccessWord]}; }
};

// ---- Recording (called by run control, the processor layer and the register commands) ----------
// Before every go or step, with the run-control mode word (kind in the low
// four bits; bit 0x10000: not recorded); with kind 15 by register changes.
void ART_RecordStep(std::uint32_t mode);
// One instruction that an HLL step ran over.  With replace, a newest entry
// of kind 1 at the same address is overwritten instead of adding one.
void ART_RecordHllStep(const AddressValue& address, std::uint32_t length, const std::uint8_t* data, bool replace);
// The instruction bytes of the next assembler step.
void ART_NoteInstruction(const std::uint8_t* bytes, std::uint32_t length);
// True unless ART is disabled; ART_IsActive: true while it records.
bool ART_IsEnabled();
bool ART_IsActive();
// The registers are about to change (register commands): a kind-15 entry.
void ART_NoteRegisterChange(int code);
// Undo (0) or redo (1) through the recorded register sets: 0, or the
// pending error code of the message layer when writing the registers failed.
int ART_UndoStep(int direction);
// The same for the register window: 1 when a set was written, 0 at the end
// of the history.
int ART_StepRegisterHistory(int direction);
// The target stopped / the periodic poll.
void ART_NotifyStop();
void ART_Poll();

// ---- The ring -----------------------------------------------------------------------------------
// The recorded entries, oldest first.
std::vector<ArtEntry> ART_Entries();
// The register set of a recorded step of the live ring, or null (none for
// HLL-sequence entries, records outside the ring and loaded files).
const std::uint32_t* ART_RegistersOfRecord(std::int32_t record);
// The seven-character kind text of a record ("hllstep", "asmstep",
// "hllseq ", "set    ", "go     "); buffer of at least 8 bytes.
void ART_StepKindText(char* buffer, const TraceRecord& record);
// The kind text of a step kind.
const char* ART_KindText(std::uint32_t kind);

// ---- The trace method ---------------------------------------------------------------------------
int ART_StateFn(TraceObject* object, const void* argument);
int ART_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ART_ReadFileRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
extern CommandEntry* const ART_CommandTable;
int ART_CmdGroup(std::uintptr_t table);
int ART_StoreSettings(std::uintptr_t value);
// Registers ART with the trace methods, its command group and STOre writer.
void ART_RegisterMethod();
void ART_Reset();
TraceSource& ART_Source();
TraceObject& ART_FileObject();
TraceObject& ART_LoadObject();
// The state byte (with 0x10 while a file is loaded).
std::uint8_t ART_State();
std::size_t ART_Capacity();
bool ART_StackMode();
bool ART_AutoArm();
// The number of entries held.
std::size_t ART_Used();
