// The statistics counters of the link to the debug hardware.
#pragma once

#include <array>
#include <cstdint>

// Counters 0-6 as read from the debug hardware's interface statistics
// (resynchronisations, retries, errors, packets sent, packets received,
// collisions, transferred bytes); 7-10 counted by the host side of the link
// (waiting time, cache misses, cache hits, data packets).
inline constexpr int kLinkCounters = 11;
std::array<std::uint32_t, kLinkCounters>& LINK_Counters();

// Reads the interface statistics of the debug hardware (adapter function 5)
// into counters 0-6, the host's own resynchronisations added to counter 1;
// when the read fails (no debug hardware is connected, a short answer) the
// counters keep their values.  Returns 1 when the counters were read.
int LINK_ReadInterfaceStats();

// The kind of link to the debug hardware: none (not configured, or the
// parallel-port adapter), USB, the remote-desktop channel, or Ethernet.
enum class LinkType { None, Usb, RemoteDesktop, Ethernet };
LinkType LINK_GetLinkType();
