// The link statistics counters and the link-profile window's handlers.
#pragma once

#include <cstdint>

struct WindowRecord;

// Counter kinds, named by the keywords of the PROfile window.
enum LinkCounterKind : int {
  kLinkResync = 0,    // "RESYNC"
  kLinkRetry = 1,     // "RETRY"
  kLinkError = 2,     // "ERROR"
  kLinkSend = 3,      // "SEND"
  kLinkRecv = 4,      // "RECV"
  kLinkCol = 5,       // "COL"
  kLinkKbyte = 6,     // "KBYTE": transferred bytes / 1024
  kLinkWaiting = 7,   // "WAITING": the waiting counter / 12500
  kLinkCmisses = 8,   // "CMISSES"
  kLinkChits = 9,     // "CHITS"
  kLinkDpackets = 10, // "DPACKETS"
};

// One counter as last read by the link layer; 0 for a kind outside 0-10.
std::int32_t COM_LinkCounter(int kind);

// Results of the script functions IFCONFIG.RESYNCS(), IFCONFIG.RETRIES(),
// IFCONFIG.ERRORS() and IFCONFIG.COLLISIONS(): the counter as a 64-bit integer.
int COM_IfconfigResyncs(std::uint64_t* result);
int COM_IfconfigRetries(std::uint64_t* result);
int COM_IfconfigErrors(std::uint64_t* result);
int COM_IfconfigCollisions(std::uint64_t* result);

// Handlers of the link-profile window.
void COM_ProfileUpdate(WindowRecord& window);  // update handler
void COM_ProfileClosed(WindowRecord& window);  // close handler
int COM_ProfileScroll(WindowRecord& window);   // scroll handler
