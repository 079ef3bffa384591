// The network settings of the debug box (IFCONFIG) and the link throughput
// test (IFTEST).
//
// IFCONFIG shows the box's network settings and the link statistics in a
// small dialog-like window; the user edits the IP address and the device
// name, toggles the RARP, BOOTP, DHCP and full-duplex switches and stores
// them in the box with "Save to device".  IFCONFIG.PROGRAM stores the same
// settings from the command line.  IFTEST measures the throughput and the
// latency of the link to the box.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct CommandEntry;

// The rows of the host command table: the IFCONFIG group and IFTEST.
extern CommandEntry COM_FirmwareCommands[];
extern CommandEntry COM_IfconfigTable[];
// At start-up, once the link is up: hands the IFTEST script functions their
// handlers, adds FLASHPROG to the DIAG table and puts it and IFCONFIG.PROGRAM
// under the programming interlock, which locks them unless the connected box
// can be programmed.
void COM_RegisterFirmwareServices();

// ---- The IFCONFIG window's settings -----------------------------------------------------
inline constexpr std::uint8_t kSwitchOff = 0, kSwitchOn = 1, kSwitchAbsent = 2;
enum IfconfigSwitch : int { kSwitchRarp = 0, kSwitchBootp = 1, kSwitchDhcp = 2, kSwitchDuplex = 3 };

struct IfconfigSettings {
  std::string ipText;  // as shown and edited (at most 30 characters)
  std::array<std::uint8_t, 6> ether{};
  std::array<std::uint8_t, 4> hostIp{};
  std::array<std::uint8_t, 6> hostEther{};
  std::array<std::uint8_t, 4> reserved{};  // sent back as read
  std::string name;                        // at most 16 characters
  std::array<std::uint8_t, 4> switches{kSwitchAbsent, kSwitchAbsent, kSwitchAbsent, kSwitchAbsent};
  int linkKind = 3;  // 0, 1, 2: 10, 100, 1000 Mbit/s; 3 no Ethernet link
  int duplex = 0;    // 1 full duplex
  int version = 0;   // the box firmware's version number
  bool ethernet = false;
  bool modified = false;
};
const IfconfigSettings& COM_IfconfigSettings();
// Reads the settings from the box (clears modified).
void COM_ReadIfconfigSettings();
// The edits of the window: the IP text, the device name, a switch toggle.
void COM_IfconfigEditIp(const std::string& text);
void COM_IfconfigEditName(const std::string& text);
void COM_IfconfigToggle(IfconfigSwitch which);
// "Save to device": nothing unless modified; a malformed IP text raises
// "!!invalid IP address".
void COM_IfconfigSave();
// The texts of the window: addresses in their shown forms, the link kind.
std::string COM_IpText(const std::array<std::uint8_t, 4>& ip);
std::string COM_EtherText(const std::array<std::uint8_t, 6>& ether);
std::string COM_LinkKindText();

// ---- IFTEST -------------------------------------------------------------------------------
struct IftestResults {
  std::uint32_t download = 0;  // KByte/s, 0 before the first measurement
  std::uint32_t upload = 0;
};
const IftestResults& COM_IftestResults();
// How long each test runs (1000 ms; tests of the command shorten it).
void COM_SetIftestDuration(std::uint32_t ms);
