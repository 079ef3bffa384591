// The player's status and exit-code texts, its result record and the pin
// driver.
#include "jtag/jtagpins.h"

#include <algorithm>
#include <array>

#include "core/host/os.h"
#include "core/message.h"
#include "emu/emubus.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"

namespace {

constexpr std::array<const char*, 25> kStatusTexts = {
    "success",
    "out of memory",
    "file access error",
    "syntax error",
    "unexpected end of file",
    "undefined symbol",
    "redefined symbol",
    "integer overflow",
    "divide by zero",
    "CRC mismatch",
    "internal error",
    "bounds error",
    "type mismatch",
    "assignment to constant",
    "NEXT unexpected",
    "POP unexpected",
    "RETURN unexpected",
    "illegal symbol name",
    "vector signal name not found",
    "execution cancelled",
    "stack overflow",
    "illegal instruction code",
    "phase error",
    "scope error",
    "action not found",
};

constexpr std::array<const char*, 18> kStaplExitTexts = {
    "Success",
    "Checking chain failure",
    "Reading IDCODE failure",
    "Reading USERCODE failure",
    "Reading UESCODE failure",
    "Entering ISP failure",
    "Unrecognized device",
    "Device revision is not supported",
    "Erase failure",
    "Device is not blank",
    "Device programming failure",
    "Device verify failure",
    "Read failure",
    "Calculating checksum failure",
    "Setting security bit failure",
    "Querying security bit failure",
    "Exiting ISP failure",
    "Performing system test failure",
};

constexpr std::array<const char*, 8> kJam1ExitTexts = {
    "Success",
    "Illegal initialization values",
    "Unrecognized device",
    "Device revision is not supported",
    "Device programming failure",
    "Device is not blank",
    "Device verify failure",
    "SRAM configuration failure",
};

struct PinDriver {
  std::array<std::uint8_t, kJtagShiftBatch> buffer{};
  std::size_t fill = 0;
};
PinDriver g_pins;
JtagPinPorts g_ports;
JtagPlayerResult g_result;
JtagPinCounters g_counters;

void DefaultPrint(std::string_view text, bool fatal) {
  if (fatal)
    WIN_FatalError(text);
  else
    WIN_Message(text);
}
JtagPrintSink g_print = &DefaultPrint;

// Hands entries to the shift service in pieces of one message each; a
// failing status abandons the command with the hardware layer's error.
void ShiftOut(std::uint8_t* entries, std::size_t count, bool readBack) {
  const EmuJtagShiftHookFn shift = EMU_BusHooks().jtagShift;
  if (!shift || count == 0) return;
  const std::size_t piece =
      std::max<std::size_t>(1, std::min<std::size_t>({kJtagShiftBatch, EMU_PayloadLimit(), kEmuSlotPayload}));
  for (std::size_t at = 0; at < count;) {
    const std::size_t n = std::min(piece, count - at);
    ++g_counters.calls;
    g_counters.clocks += n;
    if (n == kJtagShiftBatch) ++g_counters.fullBatches;
    const int status = shift(g_ports.out, 1, entries + at, static_cast<std::uint32_t>(n), readBack);
    if (status != 1) {
      EMU_ReportError(status);
      EMU_RaiseLastError();
      return;
    }
    at += n;
  }
}

std::uint8_t PinEntry(int tms, int tdi) {
  return static_cast<std::uint8_t>((tms ? kJtagEntryTms : 0) | (tdi ? kJtagEntryTdi : 0));
}

}  // namespace

const char* JTAG_StatusText(int status) {
  if (status < 0 || static_cast<std::size_t>(status) >= kStatusTexts.size()) return "Fatal Error";
  return kStatusTexts[static_cast<std::size_t>(status)];
}

const char* JTAG_ExitCodeText(int formatVersion, int exitCode) {
  if (formatVersion == 2) {
    if (exitCode >= 0 && static_cast<std::size_t>(exitCode) < kStaplExitTexts.size())
      return kStaplExitTexts[static_cast<std::size_t>(exitCode)];
  } else if (exitCode >= 0 && static_cast<std::size_t>(exitCode) < kJam1ExitTexts.size()) {
    return kJam1ExitTexts[static_cast<std::size_t>(exitCode)];
  }
  return "Unknown exit code";
}

JtagPlayerResult& JTAG_Result() { return g_result; }
JtagPinPorts& JTAG_Ports() { return g_ports; }
JtagPinCounters& JTAG_PinCounters() { return g_counters; }

void JTAG_Flush() {
  const std::size_t n = g_pins.fill;
  g_pins.fill = 0;
  ShiftOut(g_pins.buffer.data(), n, false);
}

int JTAG_ShiftBit(int tms, int tdi, bool read) {
  if (!EMU_BusHooks().jtagShift) return 0;
  if (g_pins.fill >= kJtagShiftBatch || read) JTAG_Flush();
  if (!read) {
    g_pins.buffer[g_pins.fill++] = PinEntry(tms, tdi);
    return 0;
  }
  std::uint8_t entry = PinEntry(tms, tdi);
  ShiftOut(&entry, 1, true);
  return entry & kJtagEntryTdo;
}

void JTAG_ShiftBlock(const std::uint8_t* tdi, std::uint8_t* capture, std::size_t count) {
  if (EMU_BusHooks().jtagShift && capture) {
    JTAG_Flush();
    std::size_t first = 0;  // the clock of buffer entry 0
    for (std::size_t i = 0; i < count; ++i) {
      g_pins.buffer[g_pins.fill++] = PinEntry(i + 1 == count, (tdi[i >> 3] >> (i & 7)) & 1);
      if (g_pins.fill == kJtagShiftBatch || i + 1 == count) {
        const std::size_t n = g_pins.fill;
        g_pins.fill = 0;
        ShiftOut(g_pins.buffer.data(), n, true);
        for (std::size_t k = 0; k < n; ++k) {
          const std::size_t at = first + k;
          const std::uint8_t mask = static_cast<std::uint8_t>(1u << (at & 7));
          if (g_pins.buffer[k] & kJtagEntryTdo)
            capture[at >> 3] = static_cast<std::uint8_t>(capture[at >> 3] | mask);
          else
            capture[at >> 3] = static_cast<std::uint8_t>(capture[at >> 3] & ~mask);
        }
        first += n;
      }
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const int bit = JTAG_ShiftBit(i + 1 == count, (tdi[i >> 3] >> (i & 7)) & 1, capture != nullptr);
      if (capture) {
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (i & 7));
        capture[i >> 3] = static_cast<std::uint8_t>(bit ? (capture[i >> 3] | mask) : (capture[i >> 3] & ~mask));
      }
    }
  }
  JTAG_ShiftBit(0, 0, false);
}

void JTAG_Delay(std::uint32_t microseconds) {
  JTAG_Flush();
  if (microseconds <= 20000)
    OS_SleepUs(microseconds);
  else
    OS_SleepMs(microseconds / 1000);
}

void JTAG_BeginPlay() {
  const EmuBusHooks& hooks = EMU_BusHooks();
  if (!hooks.jtagShift && !hooks.jtagDevice) return;
  g_pins.fill = 0;
  if (hooks.jtagDevice)
    hooks.jtagDevice(1, g_ports.out, static_cast<std::uint32_t>(g_ports.in), static_cast<std::uint32_t>(g_ports.tms),
                     static_cast<std::uint32_t>(g_ports.tck));
}

void JTAG_EndPlay() {
  JTAG_Flush();
  const EmuBusHooks& hooks = EMU_BusHooks();
  // The device service reads a negative device as the end of a play.
  if (hooks.jtagDevice)
    hooks.jtagDevice(-1, g_ports.out, static_cast<std::uint32_t>(g_ports.in), static_cast<std::uint32_t>(g_ports.tms),
                     static_cast<std::uint32_t>(g_ports.tck));
}

void JTAG_AddExport(std::string_view key, std::int32_t value) {
  g_result.exports.push_back(JtagExportEntry{std::string(key), value});
}

void JTAG_PrintText(std::string_view text) {
  std::size_t bel = 0;
  while (bel < text.size() && text[bel] == '\a') ++bel;
  g_print(text.substr(bel), bel > 0);
}

void JTAG_SetPrintSink(JtagPrintSink sink) { g_print = sink ? sink : &DefaultPrint; }
