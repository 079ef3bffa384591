// The link to the debug hardware over a Citrix virtual channel: inside a
// Citrix session the box hangs on the user's client computer, and a
// counterpart there forwards the command packets of the channel "QOHKEZ0"
// to it.  The channel functions come from the server library "wfapi.dll",
// bound at run time.
//
// A packet, both ways: "KEZ", the command character, the 32-bit payload
// length (low byte first), the payload.  The host sends 'A' open, 'B' speed
// query, 'C' close and 'D' exchange and waits for the same letter in lower
// case; '!' from the client ends the program with the code in its first
// payload word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "drivers/link.h"

inline constexpr const char* kCitrixLibrary = "wfapi.dll";
inline constexpr const char* kCitrixChannel = "QOHKEZ0";
inline constexpr std::size_t kCitrixHeader = 8;
inline constexpr std::size_t kCitrixWritePiece = 2040;
inline constexpr std::size_t kCitrixReceiveBuffer = 20000;
inline constexpr std::uint32_t kCitrixReadMs = 10000;

// The packet of a command with its payload.
std::vector<std::uint8_t> WIN32_CitrixPacket(char command, std::span<const std::uint8_t> payload);
// The payloads of the host's commands.
std::vector<std::uint8_t> WIN32_CitrixOpenPayload(const LinkHostSettings& settings);
std::vector<std::uint8_t> WIN32_CitrixExchangePayload(std::uint32_t unit, LinkMode mode, std::uint16_t moduleAddress,
                                                      std::uint8_t channel, std::int32_t replyLimit,
                                                      std::span<const std::uint8_t> buffer, std::size_t length);

// The transport's operations, registered as the link's Citrix transport.
// Open and close answer a driver reply record: length 0 when done, else a
// text (length 40 or 50) or the client's reply record.
int WIN32_CitrixOpen(std::span<std::uint8_t> reply, const LinkHostSettings& settings);
int WIN32_CitrixExchange(LinkMode mode, std::uint16_t moduleAddress, std::uint8_t channel,
                         std::span<std::uint8_t> buffer, std::size_t length, std::int32_t replyLimit);
void WIN32_CitrixQuerySpeed(const LinkHostSettings& settings);
void WIN32_CitrixClose(std::span<std::uint8_t> reply, const LinkHostSettings& settings);

// The names of the channel's mutexes: the device mutex of a unit and that
// of a further instance in multicore use.
std::string WIN32_CitrixMutexName(std::uint32_t unit, int instance);
// The instance number the lock gave this program (0 for the first).
int WIN32_CitrixInstance();
