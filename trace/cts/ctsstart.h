// Context tracking: the start state of a replay whose start registers were
// discovered by preparation passes.  After the last pass the memory that
// the passes wrote counts as unknown at the trace start, the memory map and
// the VM: image apply afresh, and the cache model blocks are loaded from the
// cache contents captured from the target (the cache views).  Checkpoint 0
// is built from the result.
#pragma once

#include <cstdint>

struct CacheView;
struct CtsCacheConfig;

// Run by the instruction simulator at the end of its last preparation pass
// (its compare hook, registered by CTS_RegisterServices).
void CTS_CompleteStartState();

// Loads a cache model block from a cache view: counters cleared, policy
// record reset, each set's lines from the view's lines (with the start
// snapshot of the analysis, the sets the start view holds are taken from it
// afterwards).  A set with a locked line keeps no line.  Returns the block,
// or null when there is no block or view, or the view's sets, ways or line
// size differ from the block's (the block is then made empty on first
// use).  A set that cannot be read is a warning; it and the sets after it
// stay unknown.
CtsCacheConfig* CTS_LoadCacheFromView(CtsCacheConfig* block, CacheView* view, const CacheView* startView);

// Stack frames in the memory model: the bytes of a frame become no-read
// (0x20 set, 0x40 cleared), or no-read and no-write (0x60).  A frame larger
// than 0xFFFF bytes is the warning "stackframe too large" and nothing is
// marked.  Nothing in this system marks frames yet.
void CTS_MarkStackFrameNoRead(std::uint32_t start, std::uint32_t size);
void CTS_MarkStackFrameNoAccess(std::uint32_t start, std::uint32_t size);
