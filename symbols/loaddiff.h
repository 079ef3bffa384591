// The differential download: the host image of what a load wrote, the page
// signatures that tell which target pages still hold the previous image, and
// the byte code of the difference programs that a small agent program in
// target memory runs to turn the old contents into the new ones in place.
//
// The agent is placed and called by the feature layer, which registers its
// runner at start-up (LOAD_SetDiffAgentRunner); without a runner a second
// load writes everything in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/host/address.h"

// ---- Host image ---------------------------------------------------------------------------------
inline constexpr std::uint32_t kLoadImagePageSize = 0x4000;
inline constexpr std::uint32_t kLoadImagePages = 0x40000;  // the 32-bit address space

// The bytes a load stored, in 16 KB pages created on demand.  Each page
// remembers which of its bytes a load stored; the others are filled from
// the target before the image is compared or written.
struct LoadImagePage {
  std::uint8_t bytes[kLoadImagePageSize] = {};
  std::uint8_t stored[kLoadImagePageSize / 8] = {};
};
struct LoadImageTable {
  std::vector<std::unique_ptr<LoadImagePage>> pages;  // kLoadImagePages entries once used
  const LoadImagePage* Page(std::uint32_t index) const {
    return index < pages.size() ? pages[index].get() : nullptr;
  }
};

// The image bytes at an address; count is what is available up to the end
// of its page (at most length).  Without create a missing page gives null;
// with create it is made (null when memory is exhausted).
std::uint8_t* LOAD_ImagePage(LoadImageTable* table, std::uint32_t address, std::uint32_t length,
                             std::uint32_t* count, bool create);
// Copies a block into the image and marks its bytes stored; false when
// memory ran out.
bool LOAD_ImageStore(LoadImageTable& table, std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
void LOAD_FreeImage(std::unique_ptr<LoadImageTable>& table);
// The image of this load and the image of the previous differential load,
// which stands for the target's contents (null while none exists).
std::unique_ptr<LoadImageTable>& LOAD_Image();
std::unique_ptr<LoadImageTable>& LOAD_TargetImage();

// ---- Page signatures ---------------------------------------------------------------------------
inline constexpr std::uint8_t kDiffCmdSignatures = 0xCE;
inline constexpr std::uint32_t kDiffSignatureSize = 16;
// The signature of one page (null: a page the image does not have, four
// zero words); the words read and stored in the target's byte order.
void LOAD_DiffSignature(const std::uint8_t* page, bool littleEndian, std::uint8_t out[kDiffSignatureSize]);
// The signature command for n pages from the address.
void LOAD_DiffSignatureCommand(std::uint32_t pages, std::uint32_t address, std::uint8_t out[16]);

// ---- Difference byte code ----------------------------------------------------------------------
inline constexpr std::uint8_t kDiffChunk = 0xCC;
inline constexpr std::uint8_t kDiffLoadA = 0xCA;
inline constexpr std::uint8_t kDiffLoadB = 0xCB;
inline constexpr std::uint8_t kDiffEnd = 0xFF;

// The program of one sub-run in chunks: each chunk (at most chunkSize
// bytes, ended by 0xFF) is sent to the buffer area and run by the agent on
// its own; inside a chunk each section begins with 0xCC.
struct DiffProgram {
  std::uint32_t chunkSize = 0;
  std::size_t maxChunks = 0;  // a further chunk is refused
  std::vector<std::uint8_t> bytes;
  struct Chunk {
    std::size_t start, length;
  };
  std::vector<Chunk> chunks;  // the open one's length is not yet set
  bool chunkOpen = false;
  std::size_t sectionHeader = 0, sectionCode = 0;
};
// A program for a sub-run of n bytes with the chunk size.
DiffProgram LOAD_DiffNewProgram(std::uint32_t n, std::uint32_t chunkSize);
// Ends the open chunk with 0xFF.
void LOAD_DiffCloseProgram(DiffProgram& program);

// The difference program of one segment: count bytes from new and old
// (moving by step, +1 or -1) turn the bytes at source into new bytes at
// destination.  -1 when the chunk list is full.
int LOAD_DiffEncode(DiffProgram& program, std::uint32_t destination, std::uint32_t source,
                    const std::uint8_t* newBytes, const std::uint8_t* oldBytes, std::uint32_t count, int step);
// A stretch as literal bytes.  -1 when the chunk list is full.
int LOAD_DiffEncodeLiteral(DiffProgram& program, std::uint32_t destination, const std::uint8_t* newBytes,
                           std::uint32_t count, int step);
// The full encoding of new bytes at start (literals and repeats).  -1 when
// the chunk list is full.
int LOAD_DiffEncodeFull(DiffProgram& program, std::uint32_t start, const std::uint8_t* newBytes, std::uint32_t count);

struct DiffSegment {
  std::uint32_t newPosition, oldPosition;
  int direction;  // +1 ascending, -1 descending, 0 in place
};
inline constexpr std::size_t kDiffMaxSegments = 1024;
inline constexpr std::uint32_t kDiffHashSlots = 0x100000;
// Indexes every 4-byte word of a stretch: slot (w + (w >> 10)) & 0xFFFFF
// holds the word's only offset, or -1 when it has several.
void LOAD_DiffHashWords(std::vector<std::int32_t>& table, const std::uint8_t* bytes, std::uint32_t count);
// The segments of a sub-run of n bytes (new and old each n + 16 bytes); the
// last entry marks the end.  False when more than kDiffMaxSegments arose.
bool LOAD_DiffSegments(const std::uint8_t* newBytes, const std::uint8_t* oldBytes, std::uint32_t n,
                       std::vector<DiffSegment>& segments);
int LOAD_DiffEncodeForward(DiffProgram& program, std::uint32_t base, const std::uint8_t* newBytes,
                           const std::uint8_t* oldBytes, const std::vector<DiffSegment>& segments, std::uint32_t n,
                           bool first);
int LOAD_DiffEncodeBackward(DiffProgram& program, std::uint32_t base, const std::uint8_t* newBytes,
                            const std::uint8_t* oldBytes, const std::vector<DiffSegment>& segments, std::uint32_t n,
                            bool first);
// The whole difference program of a sub-run at base: 1 built, 0 too many
// segments or a full chunk list (the sub-run goes in full).
int LOAD_DiffBuildProgram(DiffProgram& program, std::uint32_t base, const std::uint8_t* newBytes,
                          const std::uint8_t* oldBytes, std::uint32_t n);

// Runs one chunk on a host copy of target memory [base, base + memory
// size), as the agent does; false for a chunk that is malformed or reaches
// outside the memory.
bool LOAD_DiffReplay(const std::uint8_t* chunk, std::size_t length, std::uint32_t base,
                     std::vector<std::uint8_t>& memory);

// ---- The agent ----------------------------------------------------------------------------------
inline constexpr std::uint32_t kDiffReserved = 256;
inline constexpr std::size_t kDiffMaxRuns = 1024;
struct DiffAreas {
  AddressValue agent;
  std::uint32_t agentSize;
  AddressValue buffer;
  std::uint32_t bufferSize;
  std::uint32_t chunkSize;
  // The user named the areas: the agent may keep its reserved bytes (its
  // counters) there; else they are borrowed RAM like the rest.
  bool given;
};
// The target side: the agent placed in its area and called as a target
// routine with the buffer address, the chunk size and the reserved bytes as
// its arguments.  Failures end at the loader trap.
struct DiffAgentRunner {
  // Writes the agent (at most its area's size minus 16 bytes) and the
  // return word, and prepares the call.
  void (*place)(const DiffAreas& areas, const std::string& agent);
  // Writes the bytes to the start of the buffer area and starts the agent.
  void (*start)(const std::uint8_t* bytes, std::uint32_t length);
  // Waits for the agent to return (at most 60 s).
  void (*wait)();
  // Reads from the start of the buffer area.
  void (*read)(std::uint8_t* out, std::uint32_t length);
  // Ends the call: the user's registers and memory back.
  void (*end)();
};
void LOAD_SetDiffAgentRunner(const DiffAgentRunner* runner);
const DiffAgentRunner* LOAD_DiffAgentRunner();

// Consecutive pages with the same mark: 0 the target holds the image's
// page, 1 it differs, 2 not compared (the page overlaps the agent's areas).
struct DiffPageRun {
  std::uint32_t start, length;
  int mark;
};
// Compares the agent's reply (n signatures from the address; a short reply
// leaves the pages it lacks differing) with the host's signatures and
// appends the marks to the runs (none: 1 as soon as a compared page
// differs).  The reply is only compared.  -1 when more than kDiffMaxRuns
// runs arose, else the number of runs (0 without runs).
int LOAD_DiffMarkPages(const std::uint8_t* reply, std::size_t replyLength, const std::uint8_t* host,
                       std::uint32_t pages, std::uint32_t address, const DiffAreas& areas,
                       std::vector<DiffPageRun>* runs);

// What the last second pass sent: the bytes of the agent, commands and
// chunks, and the bytes written in full.
struct DiffLoadFigures {
  std::uint64_t agentBytes = 0, fullBytes = 0;
};
const DiffLoadFigures& LOAD_DiffFigures();

// The option handler of "DIFFLOAD": [agent range [buffer range]] agent file.
int LOAD_OptDiffload(std::uintptr_t value);
// At the start of a load: the image is dropped, and a differential load
// turns to its second pass while a previous image exists.
void LOAD_PrepareDiffload();
// After the last load step (abort false) or when a load is abandoned: 1
// when the user broke during it.
int LOAD_FinishDiffload(bool abort);
