// The link-profile windows (PROfile): the list of windows whose counters
// are sampled and the sampling switch.
//
// Minimal for now: the list of sampled windows and the switch that the
// link-profile window's handlers change; the PROfile command, the sampling
// and the drawing come with the host commands.
#pragma once

#include <cstdint>

// A window's node is keyed by its window number plus this.
inline constexpr std::uint32_t kProfileKeyBase = 0xF800;

void COM_AddProfileNode(std::uint32_t key, int kind);
// Removes the node; sampling stops when the list becomes empty.  Returns
// whether a node was removed.
bool COM_RemoveProfileNode(std::uint32_t key);
int COM_ProfileNodeCount();
// On while the list of sampled windows is not empty.
bool COM_LinkProfileOn();
