// Firmware and network settings of the debug box: FLASHPROG programs a
// firmware image into the box's flash after checking that the image is for
// this kind of box, intact and not older than the running firmware; its
// other modes (and IFCONFIG.PROGRAM) write the box's network configuration.
// The result of the last programming is the diagnostic value 1
// (DIAG.VALUE(1)): 1 while programming or after a failure, 2 when an older
// image was skipped, 0 after success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Images longer than this are read only this far.
inline constexpr std::size_t kFirmwareImageMax = 524304;
// The box kind whose images begin with "BTV2".
inline constexpr std::uint8_t kBoxKindSecondGeneration = 0x27;

// A version text as a number: the digits before the point times 100, the
// first digit after it times 10, plus the second ("3.4" 340, "3.45" 345,
// "12" 1200); further digits, and the text from the first other character
// on, are ignored.
int EMU_FirmwareVersionNumber(std::string_view text);

enum class FirmwareVerdict { Good, NoImage, XevImage, WrongImage, Corrupted, TooOld, WrongSize };
struct FirmwareCheck {
  FirmwareVerdict verdict = FirmwareVerdict::NoImage;
  int version = 0;  // the image's version number (signed images only)
};
// True for an image of at least 64 bytes that carries the maker's signature
// (the only images for which the box is asked for its kind).
bool EMU_FirmwareSigned(std::span<const std::uint8_t> image);
// The checks of an image for a box of the given kind: its generation, its
// digest (from version 8.00 on) or else its age and size.
FirmwareCheck EMU_CheckFirmwareImage(std::span<const std::uint8_t> image, std::uint8_t boxKind);
// The error text of a verdict other than Good.
const char* EMU_FirmwareVerdictText(FirmwareVerdict verdict);

// An IP address text: four groups of decimal digits (0 to 255) separated by
// "." (blanks after a group are skipped); an empty text is 0.0.0.0.  The
// address with its first group in the most significant byte; none when the
// text is malformed.
std::optional<std::uint32_t> EMU_ParseIpText(std::string_view text);
// The normal form "a.b.c.d" of the address (first group from the top byte).
std::string EMU_FormatIp(std::uint32_t address);

// FLASHPROG [<mode> [<misc>]] ...: the handler of the DIAG table row.
int EMU_CmdFlashProg(std::uintptr_t);
// IFCONFIG.PROGRAM [<dev.name>] [<ip.addr>] [<rarp>] [<bootp>] [<dhcp>] [<full duplex>].
int EMU_CmdIfconfigProgram(std::uintptr_t);

// The interlocks of the Ethernet-address modes: <misc> (and <magic>) must
// carry them.  They keep a mistyped command from changing the box's
// identity; they are no credentials, and nothing shows or logs them.
namespace firmware_interlock {
inline constexpr std::uint64_t kListMisc = 0x45544845;  // mode 0
inline constexpr std::uint64_t kAddressMisc = 0x4D414341;  // mode 64
inline constexpr std::uint64_t kAddressMagic = 0x464143544F5259ull;
inline constexpr std::uint64_t kAllMisc = 0x4E455443;  // mode 65
inline constexpr std::uint64_t kAllMagic = 0x5345545550414C4Cull;
}  // namespace firmware_interlock
