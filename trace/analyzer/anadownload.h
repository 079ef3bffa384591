// Downloads to the analyzer hardware: the FPGA code of the trace unit (by
// code number from the system's code files, or a named file), the
// preprocessor file, the QORN analyzer's program and parameter block, the
// counter presets and trigger RAM blocks of the trigger programs, data for
// the trace unit, and the adapter image of the analyzer units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// FPGA code numbers: 0 none; 1-100 entry n of the processor's own code
// file; 101-200 entry n - 100 of "fccgeneric.kvn"; 201 and up entry n - 200
// of "fcc.kvn" (all from the system directory).
inline constexpr const char* kFpgaCodeError = "!!Trace FPGA code error, contact technical support";
inline constexpr std::uint32_t kFpgaFileTag = 0x12345678;  // the tag of a named file's blocks

// The processor's own FPGA code file (set by the processor layer at the
// bring-up; "fccnios.kvn" until then).
void ANA_SetProcessorFpgaFile(const std::string& name);
const std::string& ANA_ProcessorFpgaFile();
// Loads FPGA code by number: 1 when loaded (or code 0), 0 on a file error
// (the file layer's text is shown as a warning) or when the code names no
// entry of the file (the warning kFpgaCodeError); nothing is sent unless
// the file's header and the entry check out.  The code is sent in blocks
// of the message size less 256 bytes, then an end marker of length 0.
int ANA_LoadFpgaCode(int code);
// The code loaded last (0 none).
int ANA_LoadedFpgaCode();
// One block of FPGA code: message 81, sub-code 3 for which = 1, else 11
// (the second code), P0 offset, P1 total, P2 block length, u32 at 28 the
// tag, data from byte 144.  1 when taken; a failure shows the hardware error.
int ANA_SendFpgaBlock(std::uint32_t offset, std::uint32_t total, std::uint32_t length, const std::uint8_t* data,
                      std::uint32_t tag, int which);
// Analyzer.LOADFPGA (which = 1) and LOADFPGA2 (which = 2): the file argument
// sent whole in blocks with the tag kFpgaFileTag and the end marker.
void ANA_LoadFpgaFile(int which);
int ANA_CmdLoadFpga(std::uintptr_t which);
// Analyzer.PLOAD and PLOAD2: the preprocessor file (QORN: downloaded as
// the analyzer's program; otherwise its header bytes 1 and 2 set control
// bits 4 and 5), then the analyzer is initialised.
void ANA_LoadPreprocessorFile();
int ANA_CmdPload(std::uintptr_t);

// The QORN analyzer: mode 1 the program in run-length coded chunks of at
// most 8192 bytes (message 83); mode 0 the parameter block (message 84),
// which must be exactly kQornParameterBytes long (other lengths send
// nothing).  The status of the last message (1 ok; 0 nothing sent).
inline constexpr std::size_t kQornParameterBytes = 56;
int ANA_DownloadQorn(int mode, const std::uint8_t* data, std::size_t length);
// The run-length coding of one chunk of 32-bit words (the words of the
// payload, in host order of the source words; control words big-endian).
void ANA_EncodeQornChunk(const std::uint8_t* data, std::size_t length, std::uint8_t* out, std::size_t* outLength);

// Message 84 of the trace unit's trigger program: three counter-kind flags,
// three 64-bit presets and five further parameter bytes.
struct CounterPresets {
  std::uint8_t eventKind[3] = {};
  std::uint64_t preset[3] = {};
  std::uint8_t parameter[5] = {};
};
int ANA_SendCounterPresets(const CounterPresets& presets);
// A trigger RAM block of 4096 bytes (message 83 with the sub-code).
inline constexpr std::size_t kTriggerRamBlock = 4096;
int ANA_SendTriggerRam(const std::uint8_t* block, int sub);
// The trigger memory of the trace analyzer's trigger program: kind 1 the
// trigger-RAM image (length bytes, a multiple of 4), kind 0 the 56-byte
// selector descriptor (other lengths send nothing).  They take the path of
// the analyzer's program and parameter block (ANA_DownloadQorn: message 83
// in run-length coded chunks, message 84).  Nothing is sent without
// analyzer hardware (result 0); a failed message shows the hardware error
// and gives its status; 1 when all was taken.
inline constexpr int kTriggerMemoryDescriptor = 0;
inline constexpr int kTriggerMemoryImage = 1;
inline constexpr std::size_t kTriggerDescriptorBytes = 56;
int ANA_WriteTriggerMemory(int kind, const std::uint8_t* data, std::size_t length);
// Data for the trace unit: message 81 sub-code 7 with last, else 6; the
// payload of length bytes from byte 144 of the message is sent.
int ANA_SendUnitData(std::uint8_t* message, std::size_t length, bool last);
// Message 81 sub-code 5: the trace unit reconfigures its preprocessor.
int ANA_ReconfigureUnit();

// SYStem.ALOAD: the analyzer's image loader.
void ANA_LoadImage(const std::uint8_t* data, std::size_t length);
// Sends the adapter image to every unit in blocks of 4096 bytes (message 12:
// P0 the offset, P2 the block length, the data from byte 144), each unit's
// download ended by an empty block at the end offset.  Only with an
// analyzer and more than one byte; a block that is not accepted warns
// "#met_hwerr" and the download goes on.
void ANA_DownloadAdapter(const std::uint8_t* data, std::size_t length);
// A gzip-packed adapter image: unpacked into 256 KB, then downloaded.
void ANA_DownloadPackedAdapter(const std::uint8_t* packed, std::size_t length);
