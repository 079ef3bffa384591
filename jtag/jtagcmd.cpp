// LOADJAM and LOADJBC: fetch the file and the options, read the file whole,
// play it and report the result; and the script functions of the result.
#include "jtag/jtagcmd.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/diagcmd.h"
#include "core/host/file.h"
#include <cstdio>
#include "core/message.h"
#include "core/winstatus.h"
#include "window/scr.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "emu/emubus.h"
#include "emu/emujtag.h"
#include "jtag/jam.h"
#include "jtag/jbc.h"

namespace {

constexpr std::uintptr_t kByteCode = 0x01;
constexpr std::uintptr_t kDebugPort = 0x10;
// Read with every file error raised; the text form differs in bit 31 only.
constexpr std::uint32_t kTextMode = 0x8128FFFFu;
constexpr std::uint32_t kByteCodeMode = 0x0128FFFFu;
constexpr std::size_t kImagePadding = 16;

// What the options of the command collect.
struct LoadOptions {
  std::vector<std::string> initList;
  std::size_t workspace = 0;
  std::string action;
  bool actionGiven = false;
  bool reset = true;
};
LoadOptions g_options;

int OptDefine(std::uintptr_t) {
  if (!CBF_QuotedWordArg(" <NAME=value> ", kCbfWordRequired | 0x7FFF, nullptr)) CBF_Error("##cbf_morearg");
  const std::string text = CBF_KeywordBuffer();
  if (text.size() >= kJtagInitSlot) CBF_ErrTooLong();
  if (g_options.initList.size() >= kJtagInitListMax) CBF_ErrValueTooLargeHere();
  g_options.initList.push_back(text);
  return 1;
}

int OptWorkspace(std::uintptr_t) {
  if (CBF_ValueArg(" <size> ") & 0x8000) CBF_Error("##cbf_morearg");
  const std::uint64_t size = CBF_ArgResult().value;
  if (size > std::numeric_limits<std::uint32_t>::max()) CBF_ErrValueTooLarge();
  g_options.workspace = static_cast<std::size_t>(size);
  return 1;
}

int OptAction(std::uintptr_t) {
  if (!CBF_QuotedWordArg(" <action> ", kCbfWordRequired | 0x7FFF, nullptr)) CBF_Error("##cbf_morearg");
  g_options.action = CBF_KeywordBuffer();
  g_options.actionGiven = true;
  return 1;
}

int OptReset(std::uintptr_t) {
  g_options.reset = false;
  return 1;
}

CommandEntry g_loadOptions[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdOption, "D", nullptr, "    D    ", 0, &OptDefine, nullptr},
    {kCmdOption, "M", nullptr, "    M    ", 0, &OptWorkspace, nullptr},
    {kCmdOption, "A", nullptr, "    A    ", 0, &OptAction, nullptr},
    {kCmdOption, "R", nullptr, "    R    ", 0, &OptReset, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const JtagExecutor kExecutors[2] = {
    {&JAM_Execute, &JAM_CheckCrc},
    {&JBC_Execute, &JBC_CheckCrc},
};

// An optional port argument; false when it is absent.
bool PortArg(const char* label, std::int32_t& word) {
  const int type = CBF_ValueArg(label);
  if (type & 0x8000) return false;
  word = static_cast<std::int32_t>(static_cast<std::uint32_t>(CBF_ArgResult().value));
  return true;
}

int LoadCommand(std::uintptr_t value) {
  g_options = LoadOptions{};
  char path[kPathBuffer] = {};
  CBF_FileArg(path, kCbfFileOptional);
  JtagPinPorts& ports = JTAG_Ports();
  JtagPinPorts given = ports;
  if (value & kDebugPort) {
    given.out = -2;
  } else {
    if (PortArg("<outaddr>", given.out)) given.in = given.out;
    PortArg("<inaddr> ", given.in);
    PortArg("<tmsaddr>", given.tms);
    PortArg("<tckaddr>", given.tck);
    if (given.out == 0) CBF_ErrSyntax();
  }
  CBF_Options(g_loadOptions);
  if (g_options.initList.empty()) g_options.initList = {"DO_PROGRAM=1", "DO_VERIFY=1"};
  CBF_EndOfArgs();
  ports = given;
  if (!path[0]) return 1;

  WIN_RedrawPass();
  const bool byteCode = (value & kByteCode) != 0;
  BufferedFile* file = FILE_Open(path, byteCode ? kByteCodeMode : kTextMode);
  if (!file) return 1;
  const std::uint32_t length = FILE_GetLength(file);
  std::vector<std::uint8_t> workspace;
  std::vector<std::uint8_t> image;
  try {
    if (g_options.workspace) workspace.assign(g_options.workspace, 0);
  } catch (const std::bad_alloc&) {
    workspace.clear();  // the run goes on without one
  }
  try {
    image.assign(std::size_t{length} + kImagePadding, 0xFF);
  } catch (const std::bad_alloc&) {
    FILE_Close(file);
    WIN_ErrMemory();
  }
  const long got = length ? FILE_Read(file, image.data(), static_cast<long>(length)) : 0;
  FILE_Close(file);
  if (got < static_cast<long>(length)) FILE_ReportError(kFileErrPhysical, kFileErrorMask, path);

  JtagRunParams params;
  params.image = image.data();
  params.length = length;
  params.workspace = workspace.empty() ? nullptr : workspace.data();
  params.workspaceSize = workspace.size();
  params.action = g_options.actionGiven ? g_options.action.c_str() : nullptr;
  params.initList = g_options.initList;
  params.reset = g_options.reset;
  const JtagExecutor& executor = JTAG_Executor(byteCode ? 1 : 0);
  if (!executor.execute) CBF_ErrNotImplemented();
  JTAG_RunPlayer(executor, params);
  return 1;
}

// Script functions.
std::int64_t ExportIndex(const void* const* args) {
  std::int64_t n = 0;
  std::memcpy(&n, args[0], sizeof n);
  return n < 0 ? 0 : n;
}

void FnExitCode(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(JTAG_Result().exitCode)));
}

void FnExportValue(void* result, const void* const* args) {
  const auto& exports = JTAG_Result().exports;
  const auto n = static_cast<std::uint64_t>(ExportIndex(args));
  const std::int64_t value = n < exports.size() ? exports[n].value : 0;
  ZevResult64(result, static_cast<std::uint64_t>(value));
}

void FnExportString(void* result, const void* const* args) {
  const auto& exports = JTAG_Result().exports;
  const auto n = static_cast<std::uint64_t>(ExportIndex(args));
  ZevResultText(result, n < exports.size() ? std::string_view(exports[n].key) : std::string_view());
}

CommandEntry g_jtagRows[] = {
    {kCmdSubCommand, "LOADJAM", nullptr, " LOADJAM ", 0x10, &JTAG_LoadCommand, "+JTAG_LOADJAM"},
    {kCmdSubCommand, "LOADJBC", nullptr, " LOADJBC ", 0x11, &JTAG_LoadCommand, "+JTAG_LOADJBC"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_diagRows[] = {
    {kCmdCommand, "LOADJAM", nullptr, nullptr, 0x00, &JTAG_LoadCommand, nullptr},
    {kCmdCommand, "LOADJBC", nullptr, nullptr, 0x01, &JTAG_LoadCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

int JTAG_LoadCommand(std::uintptr_t value) { return LoadCommand(value); }

const JtagExecutor& JTAG_Executor(int kind) { return kExecutors[kind == 1 ? 1 : 0]; }

JtagRunResult JTAG_RunPlayer(const JtagExecutor& executor, const JtagRunParams& params) {
  JtagPlayerResult& record = JTAG_Result();
  record.exports.clear();
  if (executor.checkCrc && executor.checkCrc(params.image, params.length) == 9) WIN_Warning("!!CRC Error");
  WIN_Service();
  JTAG_BeginPlay();
  const JtagRunResult r = executor.execute(params);
  WIN_Service();
  const int status = static_cast<int>(r.status);
  if (r.status == JtagPlayerStatus::Success) {
    record.exitCode = r.exitCode;
    char text[160];
    std::snprintf(text, sizeof text, "Exit code = %d ... %s", static_cast<int>(r.exitCode),
                  JTAG_ExitCodeText(r.formatVersion, r.exitCode));
    WIN_Message(text);
  } else if (r.status == JtagPlayerStatus::ActionNotFound && r.formatVersion == 2) {
    if (!params.action || !*params.action)
      WIN_Errorf("!!No action specified for Jam file. Program terminated.");
    else
      WIN_Errorf("!!Action \"%s\" is not supported for this Jam file. Program terminated.", params.action);
  } else {
    record.exitCode = -1;
    if (status >= 25)
      WIN_Errorf("!!Fatal Error");
    else
      WIN_Errorf("!!Error on line %ld: %s.", r.errorPosition, JTAG_StatusText(status));
  }
  JTAG_EndPlay();
  return r;
}

void JTAG_RegisterCommands() {
  EMU_RegisterJtagRows(g_jtagRows);
  DIAG_RegisterRows(g_diagRows);
  ZEV_ProvideCommonFunction("JAM_EXIT_CODE", &FnExitCode);
  ZEV_ProvideCommonFunction("JAM_EXPORT_VALUE", &FnExportValue);
  ZEV_ProvideCommonFunction("JAM_EXPORT_STRING", &FnExportString);
}
