// Context tracking: the lines of the CTS lists.  The trace list windows
// draw a CTS trace object through list lines made here from the nodes of
// the result store: events, task switches, group changes, function entries
// and exits, source lines and, where a node is unfolded, its instructions
// and trace records; and the fold marks of those lines.
#pragma once

#include <cstdint>

struct TraceObject;
struct TraceListLine;
struct CtsViewNode;
struct TraceRecord;

// The lines of one node into [out, end): the number written; end flag set
// when the room ran out.
std::int32_t CTS_NodeLines(TraceObject* object, const CtsViewNode& node, TraceListLine* out, TraceListLine* end,
                           bool* endFlag);
// Fills the line table (capacity lines and an end entry of code 0) around a
// position: linesBefore screen rows before the cursor, linesAfter from it.
// 0, or -1 when the deadline of 1000 ms passed (ask again).  The records the
// lines point at are copied into records (capacity recordCapacity).
int CTS_FillListLines(TraceObject* object, TraceListLine* lines, std::int32_t capacity, TraceRecord* records,
                      std::int32_t recordCapacity, std::int64_t position, std::int32_t linesBefore,
                      std::int32_t linesAfter);
// The fold mark of a list line: column kind 0 entry lines, 3 and 4 source
// lines.
void CTS_DrawTreeMark(TraceObject* object, std::int64_t position, int columnKind);
