#include "tests/jtag/jbc_fixture.h"

#include <gtest/gtest.h>

#include "emu/emubus.h"

namespace jbctest {

namespace {

std::string g_printed;
bool g_fatal = false;
JtagTapModel* g_model = nullptr;

int Record(int, std::uint32_t, std::uint8_t* buffer, std::uint32_t length, bool readBack) {
  PinLog& log = Pins();
  log.calls.push_back(length);
  log.readBack.push_back(readBack);
  for (std::uint32_t i = 0; i < length; ++i) log.entries.push_back(buffer[i] & 6);
  if (g_model) {
    g_model->ShiftEntries(buffer, length);
    return 1;
  }
  if (readBack)
    for (std::uint32_t i = 0; i < length; ++i)
      buffer[i] = static_cast<std::uint8_t>((buffer[i] & 6) | ((buffer[i] >> 2) & 1));
  return 1;
}

void Print(std::string_view text, bool fatal) {
  g_printed.append(text);
  g_printed.push_back('\n');
  g_fatal = g_fatal || fatal;
}

}  // namespace

PinLog& Pins() {
  static PinLog log;
  return log;
}

void SetModel(JtagTapModel* model) { g_model = model; }

void InstallRecorder() {
  Pins() = PinLog{};
  g_model = nullptr;
  EMU_BusHooks().jtagShift = &Record;
  EMU_BusHooks().jtagDevice = nullptr;
  JTAG_SetPrintSink(&Print);
}

std::string Tms(const std::vector<std::uint8_t>& entries) {
  std::string out;
  for (std::uint8_t e : entries) out.push_back((e & 2) ? '1' : '0');
  return out;
}

std::vector<SeenScan> Scans(const std::vector<std::uint8_t>& entries) {
  std::vector<SeenScan> out;
  TapState state = TapState::Unknown;
  int ones = 0;
  SeenScan current;
  for (std::uint8_t e : entries) {
    const int tms = (e >> 1) & 1;
    if (state == TapState::Unknown) {
      ones = tms ? ones + 1 : 0;
      if (ones == 5) state = TapState::Reset;
      continue;
    }
    const bool shifting = state == TapState::DrShift || state == TapState::IrShift;
    if (shifting) current.tdi.push_back((e & 4) ? '1' : '0');
    const TapState next = JTAG_NextState(state, tms);
    if (shifting && next != state) {
      current.ir = state == TapState::IrShift;
      out.push_back(current);
      current = SeenScan{};
    }
    state = next;
  }
  return out;
}

Played PlayImage(const std::vector<std::uint8_t>& image, const PlayOptions& options) {
  Played out;
  g_printed.clear();
  g_fatal = false;
  Pins() = PinLog{};
  // The image as the command hands it over: followed by 16 bytes of 0xFF.
  std::vector<std::uint8_t> file(image);
  file.insert(file.end(), 16, 0xFF);
  JtagRunParams params;
  params.image = file.data();
  params.length = image.size();
  params.action = options.action;
  params.initList = options.init;
  params.reset = options.reset;
  if (options.workspace) {
    params.workspace = options.workspace->data();
    params.workspaceSize = options.workspace->size();
  }
  out.result = JBC_ExecuteInspect(params, JbcLimits{}, out.state);
  JTAG_Flush();
  out.printed = g_printed;
  out.fatal = g_fatal;
  out.pins = Pins().entries;
  return out;
}

Played Play(const std::string& source, const PlayOptions& options) {
  jbcasm::Program program = jbcasm::Assemble(source);
  EXPECT_EQ(program.error, "") << source;
  Played out = PlayImage(program.image, options);
  out.program = std::move(program);
  return out;
}

}  // namespace jbctest
