// Context tracking: the result store of the CTS list views.  One node list
// per checkpoint interval, collected on demand by a replay in engine mode
// Collect; at most about 120 intervals hold nodes, the least recently used
// ones are evicted and keep the display flags their nodes shared as the
// interval's summary flags.
#pragma once

#include <cstdint>

#include "trace/cts/ctsview.h"

struct TraceObject;

// CTS_UpdateForView (trace/cts.h) brings the analysis of the shown trace
// object up to date in time slices of 100 ms and sets up the table.

// The interval of a position in the table's numbering (may lie outside it).
std::int32_t CTS_IntervalOfPosition(std::int64_t position);
// Collects interval i (a replay in engine mode Collect, interactive): 1
// when it finished.  An interrupted collection leaves it not collected.
int CTS_CollectInterval(std::int32_t i);

// The node at exactly the position (kind 0), the last node at or before it
// (kind 1) or the first at or after it (kind 2), collecting the intervals
// looked at when the store holds results; kind 3 the first line of the
// table (an interval summary, see CTS_SummaryInterval, or a node).  Null
// when there is none, when a collection failed or the list fill's deadline
// passed (timed-out set).
CtsViewNode* CTS_FindNode(std::int64_t position, int kind);
// The node of a position, a blank one made at its place when missing; its
// display flags are the summary flags of its interval with bit 15.
CtsViewNode* CTS_InsertNode(std::int64_t position);

// One line of the walks: a node, or the summary of an interval that is not
// collected (node null).
struct CtsViewLine {
  CtsViewNode* node = nullptr;
  std::int32_t interval = -1;
  bool Valid() const { return node || interval >= 0; }
};
// The first node of the interval after the line's (mode 0: a not collected
// interval gives its summary; mode 2: only when it has no events; mode 1
// collects every interval); with search the intervals walked are stamped
// and the walk stops at the list fill's deadline.  An invalid line at the
// end.  CTS_PrevLine walks backwards giving last nodes; with onlyUnbuilt an
// interval is collected only when its checkpoint is missing or it holds
// line nodes.
CtsViewLine CTS_NextLine(const CtsViewLine& line, int mode, bool search);
CtsViewLine CTS_PrevLine(const CtsViewLine& line, int mode, bool search, bool onlyUnbuilt);
// The nodes after and before a node, crossing intervals and collecting
// them as needed; null at either end.
CtsViewNode* CTS_NextNode(const CtsViewNode* node);
CtsViewNode* CTS_PrevNode(const CtsViewNode* node);

// Gives a collected instruction node its place in the tree: entry and exit
// from the interval item at its position (kind bits 0x10 and 0x20), and the
// fold marks of a line start and of an entry, open when the node is shown.
void CTS_MarkTreeNode(CtsViewNode& node);

// Whether all nodes of an interval have the same display flags in the bits
// that make a summary (0xC9); those flags then.
bool CTS_CommonDisplayFlags(const CtsViewInterval& v, std::uint16_t* flags);
// Frees the nodes of an interval and makes it not collected.
void CTS_DropIntervalNodes(CtsViewInterval& v);
