// TRONCHIP (the conversion settings of the breakpoint planning) and TARGET
// (the target module: MAP option, reset-out pulse and image download).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "drivers/link.h"
#include "core/host/os.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucpu.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "tools/store.h"
#include "trace/methods/trpod.h"

namespace {

// ---- TRONCHIP ------------------------------------------------------------------------------------

bool g_varConvert = true;

// This setting is kept by the breakpoint code and reached through its accessors, while the
// VARCONVERT one lives here. The breakpoints are checked after the new value is stored, so that
// the check works with it.
int CmdConvert(std::uintptr_t) {
  std::uint8_t v = EMU_OnchipConvert() ? 1 : 0;
  CBF_OnOffKeywordArg(&v);
  CBF_EndOfArgs();
  EMU_SetOnchipConvert(v != 0);
  EMU_CheckBreakpoints();
  return 1;
}

int CmdVarConvert(std::uintptr_t) {
  std::uint8_t v = g_varConvert ? 1 : 0;
  CBF_OnOffKeywordArg(&v);
  CBF_EndOfArgs();
  g_varConvert = v != 0;
  EMU_CheckBreakpoints();
  return 1;
}

int CmdOnchipReset(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_SetOnchipConvert(true);
  EMU_CheckBreakpoints();
  return 1;
}

// ---- TARGET ---------------------------------------------------------------------------------------

TargetModuleSettings g_target;

// The request codes go into the message header and tell the module whether a record carries
// options or a piece of an image.
constexpr std::uint8_t kOptionsRequest = 10;
constexpr std::uint8_t kImageRequest = 12;
// This counts the whole record, header included, and must stay large enough for the option bytes
// at 16 and 17.
constexpr std::size_t kOptionsLength = 20;
constexpr std::size_t kImagePiece = 4096;
constexpr std::uint32_t kResetPulseMs = 500;

// Sends the record to the target module; its status byte (255 without a link).
int SendTargetRecord(EmuMessage& m, std::size_t length) {
  // The length covers header and payload together. The status is read from the same message after
  // the transfer, so the caller's record doubles as the reply buffer.
  LINK_SendChannel0Trig2(m, LINK_LengthWord(static_cast<std::uint32_t>(length), kEmuHeaderSize));
  return m.Status();
}

// The parser changes the stored option in place, and the new state is then sent at once.
int OptionMap(std::uintptr_t) {
  CBF_OnOffKeywordArg(&g_target.map);
  CBF_EndOfArgs();
  TARGET_SendOptions();
  return 1;
}

CommandEntry g_optionTable[] = {
    {kCmdKeyword, "MAP", nullptr, "   MAP   ", 0, &OptionMap, "emu:target.o"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  return 1;
}

int CmdOption(std::uintptr_t) { return CBF_Keyword(g_optionTable); }

// The line is switched on, held for 500 ms and switched off again, with the caller blocked
// meanwhile. Each record also carries the MAP option, so the pulse does not disturb it. Clearing
// the flag before the second send matters, as a later MAP command would otherwise send the reset
// again.
int CmdResetOut(std::uintptr_t) {
  CBF_EndOfArgs();
  g_target.resetOut = 1;
  TARGET_SendOptions();
  OS_SleepMs(kResetPulseMs);
  g_target.resetOut = 0;
  TARGET_SendOptions();
  return 1;
}

int CmdPLoad(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileRequired);
  CBF_EndOfArgs();
  TARGET_PLoad(path);
  return 1;
}

}  // namespace

// ---- TRONCHIP ------------------------------------------------------------------------------------

CommandEntry TRONCHIP_CommandTable[] = {
    {kCmdSubCommand, "VIEW", "STATE", "  state  ", 0, &TRONCHIP_OpenStateWindow, "+TO_"},
    {kCmdSubCommand, "CONV", "CONVERT", " CONVert ", 0, &CmdConvert, "+TO_CONV"},
    {kCmdSubCommand, "VCONV", "VARCONVERT", "VarCONVert", 0, &CmdVarConvert, "+TO_VCONV"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdOnchipReset, "+TO_RES"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

bool TRONCHIP_VarConvert() { return g_varConvert; }

// Both settings return to true, but unlike the commands this does not check the breakpoints.
void TRONCHIP_Reset() {
  EMU_SetOnchipConvert(true);
  g_varConvert = true;
}

// The RESET line comes first so that the two explicit settings after it have the last word when
// the lines are run again.
int TRONCHIP_StoreSetup(std::uintptr_t) {
  COM_StoreLine("TRONCHIP.RESET");
  COM_StoreOnOff("TRONCHIP.CONV", EMU_OnchipConvert() ? 1 : 0);
  COM_StoreOnOff("TRONCHIP.VARCONVERT", g_varConvert ? 1 : 0);
  COM_StoreNewline();
  return 1;
}

int TRONCHIP_CmdGroup(std::uintptr_t table) { return CBF_SubCommand(table); }

// ---- TARGET ---------------------------------------------------------------------------------------

CommandEntry TARGET_CommandTable[] = {
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "emu:target."},
    {kCmdSubCommand, "O", "OPTION", " Option  ", 0, &CmdOption, "emu:target.o"},
    {kCmdSubCommand, "RESO", "RESETOUT", "RESetOut ", 0, &CmdResetOut, "emu:target.reso"},
    {kCmdSubCommand, "PLOAD", nullptr, "  PLOAD  ", 0, &CmdPLoad, "emu:target.pload"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

TargetModuleSettings& TARGET_Settings() { return g_target; }

// Without a target module this returns silently, so callers need no test. Both options are sent
// each time, as 0xFF for on and 0 for off, and the status of the transfer is ignored.
void TARGET_SendOptions() {
  if (!TARGET_Present()) return;
  auto m = std::make_unique<EmuMessage>();
  m->SetCode(kOptionsRequest);
  m->bytes[16] = g_target.map ? 0xFF : 0;
  m->bytes[17] = g_target.resetOut ? 0xFF : 0;
  SendTargetRecord(*m, kOptionsLength);
}

// The file is read whole, parsed from Intel HEX into a flat image and sent in pieces. The code
// after each WIN_Error uses the file or its contents without another test, so it counts on that
// call not returning.
void TARGET_PLoad(const char* path) {
  BufferedFile* file = FILE_Open(path, kFileRead);
  if (!file) WIN_Error(FILE_LastErrorKey());
  const auto length = static_cast<long>(FILE_GetLength(file));
  // A negative length is taken as 0, because the cast to size_t would otherwise ask for a huge
  // buffer.
  std::vector<std::uint8_t> text(static_cast<std::size_t>(std::max<long>(length, 0)));
  const long n = length > 0 ? FILE_Read(file, text.data(), length) : 0;
  // The file is closed before the read result is tested, so that the error path does not leave it
  // open.
  FILE_Close(file);
  if (n < 0) WIN_Error(FILE_LastErrorKey());
  // The buffer shrinks to the bytes really read, so a short read does not hand trailing zeros to
  // the parser.
  text.resize(static_cast<std::size_t>(n));
  // The image has room for half the file: two digits a byte at most.
  std::vector<std::uint8_t> image;
  IntelHexImageOptions options;
  // Records with a wrong checksum are kept and counted, so they lead to the warning below and the
  // download goes on; other refusals end in an error.
  options.keepBadSums = true;
  options.strictSegments = true;
  // objcopy writes extended segment records above 64 KB.
  options.segmentRecords = true;
  // The limit follows from the hex form: 1000 characters can hold no more than 500 bytes.
  const std::string refusal = EMU_ParseIntelHex(text.data(), text.size(), text.size() / 2, image, &options);
  if (!refusal.empty()) WIN_Error(refusal.c_str());
  if (options.badSums > 0) WIN_Warning("!!wrong checksum");
  // With an empty image nothing is sent, not even the closing empty piece.
  if (image.empty()) return;
  auto m = std::make_unique<EmuMessage>();
  // The pieces from offset 0 upward, then an empty one at the next multiple
  // of the piece size.
  for (std::size_t offset = 0;; offset += kImagePiece) {
    // An image of 10000 bytes goes out as 4096 at 0, 4096 at 4096 and 1808 at 8192, followed by
    // the empty piece at 12288. An exact 8192 bytes ends with the empty piece at 8192.
    const std::size_t piece = offset < image.size() ? std::min(kImagePiece, image.size() - offset) : 0;
    // The same message serves each piece and the last reply's status was read from it, so the
    // header is cleared before it is filled again.
    std::memset(m->bytes, 0, kEmuHeaderSize);
    m->SetCode(kImageRequest);
    m->SetWord(kEmuParam0, static_cast<std::uint32_t>(offset));
    m->SetWord(kEmuParam2, static_cast<std::uint32_t>(piece));
    if (piece) std::memcpy(m->Payload(), image.data() + offset, piece);
    const int status = SendTargetRecord(*m, kEmuHeaderSize + piece);
    // Any status but 1 ends the download, the 255 of a missing link included. The remaining pieces
    // and the closing one are then not sent.
    if (status != 1) {
      EMU_ReportError(status);
      WIN_ShowError(EMU_PendingKey());
      return;
    }
    if (piece == 0) break;
  }
}

int TARGET_CmdGroup(std::uintptr_t table) { return CBF_SubCommand(table); }
