// The second-generation Ombrelquin trace unit (OQ2): its configuration,
// the block cache that reads the recorded data on demand in compressed
// blocks of 512 records (by message or as bursts of WARP blocks over the
// link's stream channel), the readers that turn its 20-byte samples into
// trace records, and the streaming of data out of the unit while it
// records (PIPE mode).
//
// anaoq2.cpp holds the block cache and the readers, anaoq2stream.cpp the
// configuration, the start-up and the streaming.
#pragma once

#include <cstddef>
#include <cstdint>

struct TraceObject;
struct TraceRecord;

// ---- OQ2 sample and block -------------------------------------------------------------------
// A sample is 20 bytes, little-endian: words A (0-3), B (4-7), C (8-11),
// byte 12 zero, word D (13-16), the low 24 bits of the time word T
// (17-19).  The 64-bit value of bytes 12-19 is the timestamp shifted left
// by 8 (units of 1/12.8 ns at 20 ns resolution).
inline constexpr std::size_t kOq2SampleSize = 20;
inline constexpr int kOq2BlockRecords = 512;
inline constexpr std::size_t kOq2BlockBytes = kOq2SampleSize * kOq2BlockRecords;  // 10240
inline constexpr int kOq2GroupShift = 19;        // records per group 2^19
inline constexpr int kOq2BlocksPerGroup = 1024;
inline constexpr int kOq2SpareGroups = 4;        // before and after the table
inline constexpr int kOq2RingSlots = 256;
inline constexpr int kOq2SmallRingSlots = 8;     // with read-mask bit kOq2SmallCache
inline constexpr std::uint32_t kOq2SmallCache = 0x2000;
inline constexpr int kOq2WarpBuffers = 32;
inline constexpr std::size_t kOq2WarpBufferSize = 12288;

// Unpacks one packed block into samples of 20 bytes: at most maxSamples
// are written (the rest of the stream is not read); the number of samples
// the stream holds up to that limit.  A stream that ends inside a step
// stops there.
int ANA_UnpackOq2Block(const std::uint8_t* data, std::size_t length, std::uint8_t* out, int maxSamples);

// ---- Configuration and state -----------------------------------------------------------------
enum class Oq2Resolution : std::uint8_t { Ns5, Ns10, Ns20 };

struct Oq2State {
  std::int32_t depth = 0;         // records the unit holds (the OQ2 depth)
  int streamWarpBlocks = 30;      // WARP blocks per pass of the stream read, 1 to 30
  int pipelineLimit = 30;         // kept for the link layer
  std::uint8_t hardwareVersion = 0;
  std::int32_t codeLoaded = 0;    // FPGA code loaded, 0 none
  Oq2Resolution resolution = Oq2Resolution::Ns20;
  bool shutdownAllowed = false;   // the debug system may be taken down for a code load
};
Oq2State& ANA_Oq2();
// The WARP block count of block reads is ANA_Control().warpBlocks, the
// cluster size ANA_Hardware().clusterSize, the compression mode
// ANA_Control().compressionMode and the stream-pending flag
// ANA_Control().streamPending.

// ---- Block cache and readers (anaoq2.cpp) ------------------------------------------------------
void ANA_AllocOq2Buffers();
void ANA_ResetOq2Cache();
void ANA_FreeOq2Group(int group);
void ANA_TrimOq2Cache();
void ANA_StoreOq2Block(int group, int block, const std::uint8_t* data, std::size_t length);
const std::uint8_t* ANA_GetOq2Sample(std::int32_t record, std::uint32_t mask);
int ANA_Oq2Read(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANA_Oq2RawRead(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
void ANA_Oq2Neighbour(TraceObject* object, std::int32_t record, TraceRecord* out);
int ANA_ReadOq2Block(std::int32_t first, std::int32_t count);
int ANA_RequestOq2Blocks(std::int32_t first, int blocks, int index);
void ANA_Oq2BlockReceived(const std::uint8_t* packet, std::size_t length);
// Analyzer.UPLOADTEST.
void ANA_UploadTest();
int ANA_CmdUploadTest(std::uintptr_t);
// The host memory load the cache trims by (OS_GetMemoryLoad; tests put
// their own in), and the state of the block holding a record (0 absent,
// 1 present, 2 requested, 3 arrived but unusable; -1 outside the table).
using Oq2MemoryLoadFn = int (*)();
Oq2MemoryLoadFn& ANA_Oq2MemoryLoad();
int ANA_Oq2BlockState(std::int32_t record);

// ---- Configuration, start-up and streaming (anaoq2stream.cpp) -----------------------------------
int ANA_ConfigureHardware();
void ANA_RefreshConfiguration();
void ANA_StartOq2();
int ANA_Oq2FpgaCode();
bool ANA_ReadStream();
int ANA_StartWarp(int blocks);
void ANA_WarpBlockReceived(const std::uint8_t* packet, std::size_t length);
void ANA_StreamSink(const std::uint8_t* data, std::size_t length);
void ANA_PipeIdle();
void ANA_StreamIdle();
// The FIFO the PIPE mode writes to: "oq2streamtest" in the user's runtime
// directory.
const char* ANA_PipePath();
