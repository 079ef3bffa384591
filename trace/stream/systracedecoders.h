// The protocol decoders of PIPE mode: each takes the committed samples of a
// NibbleRing (nibblering.h), recognises the packets of its system-trace
// protocol and routes one message per packet.  A packet is decoded only
// when all its samples are committed; otherwise the decoder stops before it
// and starts again at its first sample when more data has come.  The ring's
// position and the decoder state are kept in the ring between calls.
//
//   STP   MIPI System Trace Protocol packets, a 4-bit opcode and its fields
//   ITM   instrumentation packets, byte-headed (SWV and CSITM modes)
//   XTI   XTIv2 and SDTI messages, byte-headed
//
// The CoreSight formatter of CSITM mode stands before the ITM decoder: it
// reads 16-byte frames from its own ring and passes the bytes of source ID 3
// on to the ITM decoder's ring.
//
// The packet forms come from the format tables of trace/flow/systraceformats.h.
#pragma once

#include <cstdint>

#include "trace/stream/nibblering.h"

void SYSTRACE_DecodeStp(NibbleRing& ring, StreamRouteFn route, void* user);
void SYSTRACE_DecodeItm(NibbleRing& ring, StreamRouteFn route, void* user);
void SYSTRACE_DecodeXti(NibbleRing& ring, StreamRouteFn route, void* user);

// Moves the bytes of the wanted source from the frames in `in` to `out`,
// four bytes per item at *outWrite (a part-filled item stays there until it
// is full), and adds the samples written to the committed count of `out`.
void SYSTRACE_DeframeCoreSight(CoreSightFormatter& formatter, NibbleRing& in, NibbleRing& out, std::uint32_t* outWrite);
