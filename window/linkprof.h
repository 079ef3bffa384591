// The link statistics counters and the link-profile window's handlers.
#pragma once

#include <array>
#include <cstdint>
#include <list>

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

// ---- The link-profile windows ----------------------------------------------------

// A record is keyed by its window's number plus this.
inline constexpr std::uint32_t kProfileKeyBase = 0xF800;
inline constexpr int kProfileRingSize = 1024;

// One open link-profile window: the counter it samples once a second and the
// differences of the last 1024 samples.
struct ProfileRecord {
  std::uint32_t identifier = 0;  // window number + kProfileKeyBase
  int kind = 0;                  // counter kind 0-10
  std::uint32_t nextSample = 0;  // ms of OS_GetTimeMs; 0 before the first sample
  std::int32_t lastValue = 0;    // the counter at the last sample
  std::int32_t overshoot = 0;    // part of the last difference after the scheduled time
  std::int64_t total = 0;        // sum of all differences since the window opened
  int ringIndex = 0;             // next ring slot
  bool changed = true;           // set by a sample, cleared by the next redraw
  std::uint32_t bodyWord = 0;    // the window's body cell word
  std::array<std::int32_t, kProfileRingSize> ring{};  // -1: no sample yet
};

// The records of the open windows, newest first, and the profiling-active
// flag (on while the list is not empty).
std::list<ProfileRecord>& COM_ProfileRecords();
bool COM_LinkProfileOn();
// Links a new record for the window number at the head of the list; the
// ring is empty (-1), the total 0, the changed flag set.
ProfileRecord& COM_AddProfileRecord(int windowNumber, int kind);
// The record of a window; null when it has none.
ProfileRecord* COM_FindProfileRecord(int windowNumber);

// Handlers of the link-profile window.
void COM_ProfileUpdate(WindowRecord& window);   // update handler
// Close handler: unlinks the window's record; profiling stops with the last.
void ProfileCloseHandler(WindowRecord& window);
int COM_ProfileScroll(WindowRecord& window);    // scroll handler
