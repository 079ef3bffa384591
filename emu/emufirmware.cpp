// FLASHPROG and IFCONFIG.PROGRAM (see emu/emufirmware.h).
#include "emu/emufirmware.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/md5.h"
#include "core/message.h"
#include "core/par.h"
#include "drivers/link.h"

namespace {

// The signature covers bytes 21 to 30 and the version text starts at byte 48, so the 64-byte
// minimum keeps both reads inside the image and leaves at least 16 bytes of text to parse.
constexpr std::size_t kSignatureOffset = 21;
constexpr char kSignature[] = "Quennholt ";  // 10 bytes
constexpr std::size_t kVersionOffset = 48;
constexpr std::size_t kSignedMinimum = 64;
constexpr std::size_t kDigestBytes = 16;
constexpr int kDigestFromVersion = 800;
constexpr int kOldestVersion = 300;
constexpr char kGenerationTag[] = "BTV2";
constexpr char kXevTag[] = "Korvane";
constexpr std::size_t kXevTagBytes = 7;


// The index in this table is also the index in the digits string: the answer to label 2 lands in
// digits[2], so reordering the labels changes which switch is written.
constexpr const char* kSwitchLabels[] = {"  <rarp>  ", " <bootp>  ", "  <dhcp>  ", "<full duplex>"};

bool StartsWith(std::span<const std::uint8_t> image, const char* tag, std::size_t n) {
  return image.size() >= n && std::memcmp(image.data(), tag, n) == 0;
}

bool Given(int type) { return type != static_cast<int>(kParEmpty); }

// The optional arguments of mode 66: device name, IP address, the four
// switches.  Switch digits: ' ' leaves the switch, '1' on, '0' off.
void ReadNetworkArguments(LinkNetworkConfig& config) {
  // The parsers take the arguments in turn, so the order of these calls is the syntax of the
  // command, and each result is fetched before the next parser runs.
  if (Given(CBF_TypedValueArg(kParString, "<dev.name>"))) {
    const std::string name = PAR_Result().S();
    if (name.size() > 32) CBF_Error("##per_toolong");
    config.name = name;
    config.nameSet = true;
  }
  if (Given(CBF_ValueArg("<ip.addr> "))) {
    const std::uint64_t value = CBF_ArgResult().value;
    // Rejected before the cast below, which would drop the upper half: 0x100000001 would turn into
    // address 1.
    if (value >> 32) CBF_ErrValueTooLarge();
    config.ipAddress = static_cast<std::uint32_t>(value);
    config.ipAddressSet = true;
  }
  // The string needs its four characters up front, because the loop assigns by index and touches
  // only the switches that were given.
  config.digits = "    ";
  for (std::size_t i = 0; i < std::size(kSwitchLabels); ++i)
    if (Given(CBF_ValueArg(kSwitchLabels[i]))) config.digits[i] = CBF_ArgResult().value ? '1' : '0';
}

// The most significant byte goes first: 0x001122334455 is shifted by 40, 32 and so on down to 0
// and gives 00 11 22 33 44 55.
void SetEthernetAddress(LinkNetworkConfig& config, std::uint64_t address) {
  for (std::size_t i = 0; i < 6; ++i) config.etherAddress[i] = static_cast<std::uint8_t>(address >> (40 - 8 * i));
  config.etherAddressSet = true;
}

// A 48-bit Ethernet address argument; false when it is absent.
bool EthernetArgument(LinkNetworkConfig& config) {
  if (!Given(CBF_ValueArg("<eth.addr>"))) return false;
  const std::uint64_t value = CBF_ArgResult().value;
  if (value >> 48) CBF_ErrValueTooLarge();
  SetEthernetAddress(config, value);
  return true;
}

void Configure(const LinkNetworkConfig& config) {
  if (LINK_WriteInterfaceConfig(config) != 0) WIN_Error("!!Configuration Failed");
}

// The type is the outcome of a parse that has just run, so CBF_ArgResult still belongs to it. An
// explicit 0 is returned as 0; the fallback serves an absent argument only.
std::uint64_t ValueOr(int type, std::uint64_t fallback) { return Given(type) ? CBF_ArgResult().value : fallback; }

void ProgramImage(std::int64_t mode) {
  char path[kPathBuffer];
  CBF_FileArg(path, kCbfFileRequired);
  CBF_EndOfArgs();
  // Set once the arguments are complete, so a syntax error leaves the previous result alone.
  // WIN_Error abandons the command, so a failure below leaves the value at 1.
  DIAG_SetValue(1, 1);
  BufferedFile* file = FILE_Open(path, kFileRead | kFileErrorMask);
  if (!file) WIN_Error(FILE_LastErrorKey());
  std::vector<std::uint8_t> image(std::min<std::uint64_t>(FILE_GetLength64(file), kFirmwareImageMax));
  const long n = image.empty() ? 0 : FILE_Read(file, image.data(), static_cast<long>(image.size()));
  FILE_Close(file);
  // A negative count must leave before the resize, where the cast would make it a huge size. A
  // short read is valid and cuts the image to the bytes received.
  if (n < 0) WIN_Error(FILE_LastErrorKey());
  image.resize(static_cast<std::size_t>(n));

  // Stays 0 for an unsigned image, which EMU_CheckFirmwareImage rejects before it looks at the
  // kind.
  std::uint8_t boxKind = 0;
  if (EMU_FirmwareSigned(image)) {
    std::uint8_t info[kLinkBoxInfoSize] = {};
    LINK_GetBoxInfo(info);
    boxKind = info[0];
  }
  const FirmwareCheck check = EMU_CheckFirmwareImage(image, boxKind);
  if (check.verdict != FirmwareVerdict::Good) WIN_Error(EMU_FirmwareVerdictText(check.verdict));

  // Mode 1 skips the age test. Otherwise an image of version 340 is skipped when 345 is running,
  // while an equal version is programmed again. Mode 3 skips without the warning.
  if (mode != 1) {
    LinkInterfaceInfo running = LINK_InterfaceInfo();
    LINK_ReadInterfaceInfo(running);
    if (check.version < EMU_FirmwareVersionNumber(running.firmwareVersion)) {
      DIAG_SetValue(1, 2);
      if (mode != 3)
        WIN_Warning(
            "!!No programming performed since file is older than currently used Firmware. Set mode=1 to force "
            "programming.");
      return;
    }
  }
  if (LINK_SendChunked(image.data(), image.size()) != 0) WIN_Error("!!Firmware update failed.");
  DIAG_Printf("Firmware update successfull.");
  DIAG_SetValue(1, 0);
}

int Program(std::int64_t mode, std::uint64_t misc) {
  if (mode == 1 || mode == 2 || mode == 3 || mode < 0) {
    ProgramImage(mode);
    return 1;
  }
  LinkNetworkConfig config;
  switch (mode) {
    case 0: {
      const int n = CBF_ParseValueList(0);
      CBF_EndOfArgs();
      // The arguments are parsed in full before this test, and a mismatch ends the command without
      // writing. The count test also guarantees the six values that the copy below reads.
      if (misc != firmware_interlock::kListMisc || n != 6 || !DIAG_EeWriteEnabled()) return 1;
      std::copy_n(CBF_ValueListData(), 6, config.etherAddress.begin());
      config.etherAddressSet = true;
      Configure(config);
      return 1;
    }
    case 64: {
      const std::uint64_t magic = ValueOr(CBF_ValueArg(" <magic>  "), 0);
      if (misc != firmware_interlock::kAddressMisc || magic != firmware_interlock::kAddressMagic) return 1;
      // This mode has nothing else to write, so a missing address ends it before Configure.
      if (!EthernetArgument(config)) return 1;
      CBF_EndOfArgs();
      Configure(config);
      return 1;
    }
    case 65: {
      const std::uint64_t magic = ValueOr(CBF_ValueArg(" <magic>  "), 0);
      if (misc != firmware_interlock::kAllMisc || magic != firmware_interlock::kAllMagic) return 1;
      // The address is optional here, so the result is ignored and etherAddressSet tells whether
      // one came.
      EthernetArgument(config);
      ReadNetworkArguments(config);
      CBF_EndOfArgs();
      Configure(config);
      return 1;
    }
    // No interlock is needed, because ReadNetworkArguments does not touch the Ethernet address.
    case 66:
      ReadNetworkArguments(config);
      CBF_EndOfArgs();
      Configure(config);
      return 1;
    default:
      return 1;
  }
}

}  // namespace

// "10.07b" gives 10 * 100, then 0 for the first digit after the point and 7 for the second: 1007.
// Text that does not start with a digit gives 0, which the image check treats as too old.
int EMU_FirmwareVersionNumber(std::string_view text) {
  int whole = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    whole = std::min(whole * 10 + (text[i] - '0'), 1000000);  // no overflow on endless digits
  // The cap of 1000000 on the whole part keeps this product at 100000000 or less, within a 32-bit
  // int.
  int number = whole * 100;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') number += 10 * (text[i++] - '0');
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') number += text[i] - '0';
  }
  return number;
}

bool EMU_FirmwareSigned(std::span<const std::uint8_t> image) {
  return image.size() >= kSignedMinimum &&
         std::memcmp(image.data() + kSignatureOffset, kSignature, sizeof kSignature - 1) == 0;
}

FirmwareCheck EMU_CheckFirmwareImage(std::span<const std::uint8_t> image, std::uint8_t boxKind) {
  FirmwareCheck check;
  if (!EMU_FirmwareSigned(image)) {
    // The tag only selects the message; an image without the signature is refused either way.
    check.verdict = StartsWith(image, kXevTag, kXevTagBytes) ? FirmwareVerdict::XevImage : FirmwareVerdict::NoImage;
    return check;
  }
  const bool secondGeneration = StartsWith(image, kGenerationTag, 4);
  // A mismatch is refused in both directions: a tagged image on another box, and an untagged one
  // on a second-generation box.
  if (secondGeneration != (boxKind == kBoxKindSecondGeneration)) {
    check.verdict = FirmwareVerdict::WrongImage;
    return check;
  }
  // The view ends with the image, so the version parser needs no terminating zero to stop.
  const std::string_view rest(reinterpret_cast<const char*>(image.data()) + kVersionOffset,
                              image.size() - kVersionOffset);
  check.version = EMU_FirmwareVersionNumber(rest);
  if (check.version >= kDigestFromVersion) {
    // The digest is the last 16 bytes and covers everything before it. The signed minimum of 64
    // bytes leaves a body of at least 48, so the subtraction cannot wrap.
    const std::size_t body = image.size() - kDigestBytes;
    check.verdict = MD5_Matches(image.data() + body, image.data(), static_cast<std::uint32_t>(body))
                        ? FirmwareVerdict::Good
                        : FirmwareVerdict::Corrupted;
    return check;
  }
  // Versions 300 to 799 are not checked against a digest, only by their size. A second-generation
  // box accepts none of them.
  if (check.version < kOldestVersion || boxKind == kBoxKindSecondGeneration) {
    check.verdict = FirmwareVerdict::TooOld;
  } else if (image.size() != 49152 && image.size() != 65536) {
    check.verdict = FirmwareVerdict::WrongSize;
  } else {
    check.verdict = FirmwareVerdict::Good;
  }
  return check;
}

const char* EMU_FirmwareVerdictText(FirmwareVerdict verdict) {
  switch (verdict) {
    case FirmwareVerdict::Good: return "";
    case FirmwareVerdict::XevImage: return "!!Wrong firmware image (This one is for a XEV.)";
    case FirmwareVerdict::WrongImage: return "!!Wrong firmware image";
    case FirmwareVerdict::Corrupted: return "!!File corrupted";
    case FirmwareVerdict::TooOld: return "!!File too old";
    case FirmwareVerdict::WrongSize: return "!!Wrong filesize";
    case FirmwareVerdict::NoImage: break;
  }
  return "!!No firmware image";
}

std::optional<std::uint32_t> EMU_ParseIpText(std::string_view text) {
  if (text.empty()) return 0u;
  std::uint32_t address = 0;
  int groups = 0;
  std::size_t i = 0;
  for (;;) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    unsigned value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      // Tested after each digit, so value cannot overflow on a long group. Leading zeros are
      // allowed and stay decimal: "010" is 10.
      if (value > 255) return std::nullopt;
    }
    if (++groups > 4) return std::nullopt;
    address = (address << 8) | value;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) break;
    if (text[i] != '.') return std::nullopt;
    // After a point the loop demands a digit at once, so "1.2.3." and "1. 2.3.4" are both
    // malformed.
    ++i;
  }
  if (groups != 4) return std::nullopt;
  return address;
}

std::string EMU_FormatIp(std::uint32_t address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) text += '.';
    text += std::to_string((address >> shift) & 0xFF);
  }
  return text;
}

int EMU_CmdFlashProg(std::uintptr_t) {
  // Modes are small numbers; "-1" is negative however wide the parser made it.
  const std::int64_t mode = static_cast<std::int32_t>(ValueOr(CBF_ValueArg("  <mode>  "), 2));
  // Parsed for every mode, including those that ignore it, so the arguments of a mode start at the
  // same place.
  const std::uint64_t misc = ValueOr(CBF_ValueArg("  <misc>  "), 0);
  return Program(mode, misc);
}

int EMU_CmdIfconfigProgram(std::uintptr_t) { return Program(66, 0); }
