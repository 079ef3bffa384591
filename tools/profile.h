// The host-link traffic profile: "PROfile <counter>" opens a window that
// draws, once a second, how one counter of the link to the debug hardware
// grows (packets sent and received, errors, retries, collisions, kilobytes,
// waiting time, cache and packet counts).  Any number of such windows can be
// open; while one is, every host request and every new message to the debug
// hardware first samples the counters (COM_SampleLinkProfile).
#pragma once

#include <cstdint>

#include "drivers/linkstats.h"

struct CommandEntry;
struct WindowRecord;
struct ProfileRecord;

// The keyword rows of PROfile (value: the counter kind), in the order SEND,
// RECV, COL, ERROR, RETRY, RESYNC, KBYTE, WAITING, CMISSES, CHITS, DPACKETS.
extern CommandEntry COM_ProfileKeywords[];

// PROfile <counter>: opens a profile window for the counter.
int COM_Profile(std::uintptr_t value);

// Locks and unlocks the keyword rows for the kind of link: Ethernet offers
// all counters; USB and the remote-desktop channel SEND, RECV, RESYNC and
// KBYTE; any other link none of SEND to WAITING.  CMISSES, CHITS and
// DPACKETS are always offered.
void COM_LockProfileKeywords(LinkType type);

// Samples the counters of every profile window whose sample time has come.
// Called at the start of every host request and every new message to the
// debug hardware while a profile window is open.
void COM_SampleLinkProfile();

// The draw handler of a profile window.
int COM_ProfileDraw(WindowRecord& window);

// The full scale of the bars in hundredths of a count: the smallest value of
// the 1-2-5 series that is at least the largest sample times 100 and at
// least ten hundredths per pixel line of the height.
std::int64_t COM_ProfileFullScale(std::int64_t largest, int height);

// Registers the sampling hooks of the host requests and of the messages to
// the debug hardware (the host device's start).
void COM_ProfileInit();
