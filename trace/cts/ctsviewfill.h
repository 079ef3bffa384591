// Context tracking: the cache and TLB views of the debugger show the model
// at the CTS position.  While CTS owns the target state the cache views ask
// for their sets here (CACHE_ReadSet), and each set is filled from the cache
// model blocks of the current context: per way the valid, dirty and lock
// bits and the tag, and the bytes of every known line read through the
// debugger's memory read, which the CTS memory service answers.
#pragma once

struct CacheView;

// Fills one set of a cache view (IC, DC, L2 or L3 by the view) from the
// model block of its cache: 1, or 37 ("#emu_errnotval", stored as the view's
// status and reported) without an analysis, without a block, and when the
// block's sets or ways differ from the view's or the view's line is shorter
// than the block's lines.  The set is marked read in either case; a failed
// fill leaves its lines invalid with tag 0xFFFFFFFF.  A line whose bytes
// cannot be read keeps its bits with its data-read flag 0.
int CTS_FillCacheViewSet(CacheView& view, int set);

// Binds the four cache views to the sets, ways, line width and tags of
// their cache configurations and the four TLB views to their entry counts
// (a view whose parameters change is cleared), then invalidates the MMU and
// the cache views.  Run when CTS takes over the target state.
void CTS_RefreshModelViews();
