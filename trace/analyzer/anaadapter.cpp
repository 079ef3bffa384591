// The adapter images of the analyzer and their downloads: the
// configuration of the Glandover module's adapter (or of the older
// analyzer's) by adapter mode, and the preprocessor image that every
// analyzer reset of a Glandover system sends (see anacontrol.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/host/gzip.h"
#include "core/host/os.h"
#include "core/message.h"
#include "drivers/drvtorvix.h"
#include "emu/emumsg.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anadownload.h"
#include "trace/methods/anahw.h"

namespace {

#include "trace/analyzer/adapter_images.inc"

struct PackedImage {
  const std::uint8_t* data;
  std::size_t size;
};
constexpr PackedImage kImages[] = {
    {kVariant0Normal, sizeof kVariant0Normal}, {kVariant0Memory, sizeof kVariant0Memory},
    {kModule19, sizeof kModule19},             {kModule21, sizeof kModule21},
    {kModule20, sizeof kModule20},             {kPreprocessor, sizeof kPreprocessor},
};
constexpr int kPreprocessorImage = 5;
// The buffer the images are unpacked into.
constexpr std::size_t kUnpackRoom = 256 * 1024;

// The image for an adapter mode: the memory-access image only without a
// Glandover module.
int ImageFor(int glandoverId, int mode) {
  switch (glandoverId) {
    case 0: return mode == 2 ? 1 : 0;
    case 19: return 2;
    case 21:
    case 22:
    case 23: return 3;
    default: return 4;
  }
}

// Message 8 of the older analyzer: the adapter clock.
void SendAdapterClock(std::uint32_t clock) {
  EmuMessage* m = EMU_NewAnalyzerMessage();
  m->SetCode(kAnaMsgClock);
  m->bytes[16] = static_cast<std::uint8_t>((clock / 2500000) & 0x7F);
  std::uint8_t b17 = 66, b18 = 191;
  if (clock > 90000000) {
    b17 = 80;
    b18 = 185;
  } else if (clock > 60000000) {
    b17 = 72;
    b18 = 186;
  } else if (clock > 30000000) {
    b17 = 68;
    b18 = 189;
  }
  m->bytes[17] = b17;
  m->bytes[18] = b18;
  ANA_ExecuteUnit(0, m, 20, kEmuHeaderSize);
}

// Message 18: adapter command bytes to the first unit; its status.
int SendCommandBytes(std::span<const std::uint8_t> bytes) {
  EmuMessage* m = EMU_NewAnalyzerMessage();
  m->SetCode(kAnaMsgAdapterCommand);
  m->SetWord(kEmuParam0, static_cast<std::uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), m->Payload());
  return ANA_ExecuteUnit(0, m, static_cast<std::uint32_t>(kEmuHeaderSize + bytes.size()), kEmuHeaderSize);
}

// Message 19: the adapter status byte (0 when the reply holds none).
int AdapterStatus() {
  EmuMessage* m = EMU_NewAnalyzerMessage();
  m->SetCode(kAnaMsgAdapterStatus);
  if (ANA_ExecuteUnit(0, m, 16, kEmuHeaderSize + 1) != 1 || ANA_ReplyPayload(m) < 1) return 0;
  return m->Payload()[0];
}

// Sends the command bytes and polls the status until it is `wanted`, at
// most ten times; a status that never comes warns "#met_hwerr".  True when
// it came; *last is the status of the last send.
bool PollFor(std::span<const std::uint8_t> command, int wanted, int* last) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    *last = SendCommandBytes(command);
    if (AdapterStatus() == wanted) return true;
  }
  WIN_Warning("#met_hwerr");
  return false;
}

}  // namespace

std::vector<std::uint8_t> ANA_AdapterImage(int which) {
  if (which < 0 || which >= static_cast<int>(std::size(kImages))) return {};
  std::vector<std::uint8_t> out(kUnpackRoom);
  const PackedImage& p = kImages[which];
  const std::size_t n = ZIP_GunzipBuffer({p.data, p.size}, out);
  out.resize(n);
  return out;
}

int ANA_ConfigureAdapter(int value, int mode) {
  const AnalyzerHardware& h = ANA_Hardware();
  AnalyzerControl& c = ANA_Control();
  if (!h.present || !h.hardwareAnalyzer || h.qorn || h.ombrelquin || mode == c.adapterMode) return value;
  c.adapterMode = mode;
  if (DRV_TorvixCoreNumber() > 1) {
    // Further cores leave the adapter to the first and stay disabled.
    c.firstArmDone = true;
    ANA_EnsureOff();
  } else {
    const std::vector<std::uint8_t> image = ANA_AdapterImage(ImageFor(h.glandoverId, mode));
    ANA_DownloadAdapter(image.data(), image.size());
    if (h.glandoverId == 0) {
      SendAdapterClock(c.adapterClock);
      ANA_SetControlBit(9, 0);
    }
    for (const auto& [bit, on] : {std::pair{15, 0}, {15, 1}, {15, 0}, {13, 0}, {3, 0}, {3, 1}})
      ANA_SetControlBit(bit, on);
    c.firstArmDone = false;
    if (h.glandoverId) {
      int g = c.hardwareDepth >> 17;
      if (g == 4) g = 3;
      ANA_SetControlBit(6, g & 1);
      ANA_SetControlBit(8, (g >> 1) & 1);
    }
    ANA_SetControlBit(15, 0);
    if (mode == 0) ANA_Init();
  }
  c.adapterDirty = true;
  return 1;
}

int ANA_LoadPreprocessorImage() {
  const AnalyzerHardware& h = ANA_Hardware();
  if (!h.present || !h.hardwareAnalyzer || !h.glandoverId) return 0;
  const std::vector<std::uint8_t> image = ANA_AdapterImage(kPreprocessorImage);
  if (image.empty()) return 0;
  static constexpr std::uint8_t kZeros[24] = {};
  static constexpr std::uint8_t kStart[] = {0x91};
  static constexpr std::uint8_t kEnd[17] = {0x8F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x91};
  static constexpr std::uint8_t kRun[] = {0x20, 0xB1, 0x72, 0x21, 0xB1, 0x72, 0x22, 0xB1, 0x16};
  static constexpr std::uint8_t kSixteen[] = {16};
  static constexpr std::uint8_t kSeventeen[] = {17};
  SendCommandBytes(kZeros);
  SendCommandBytes(kSixteen);
  SendCommandBytes(kSeventeen);
  int status = 0;
  if (!PollFor(kStart, 2, &status)) return status;
  // The image in runs of up to 15 bytes, each after its length byte 0x80 | n.
  std::vector<std::uint8_t> pending;
  const auto flush = [&] {
    SendCommandBytes(pending);
    pending.clear();
  };
  for (std::size_t at = 0; at < image.size();) {
    if (kEmuHeaderSize + pending.size() > 4095) flush();
    const std::size_t n = std::min<std::size_t>(15, image.size() - at);
    pending.push_back(static_cast<std::uint8_t>(0x80 | n));
    pending.insert(pending.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                   image.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  flush();
  if (!PollFor(kEnd, 3, &status)) return status;
  OS_SleepMs(2);
  SendCommandBytes(kZeros);
  return SendCommandBytes(kRun);
}
