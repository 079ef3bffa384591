// The commands Data.LOAD, APU.Data.LOAD and Data.SAVE: they reset the
// settings, let the framework dispatch the format, then call the format's
// steps until it is done, draining the write-behind queue, showing progress
// and polling for a user break in between.  Each stage of a command catches
// the errors that arise in it, undoes what it has opened and passes the
// error on to the command level.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "core/zev.h"
#include "emu/emumsg.h"
#include "emu/emubreakload.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emuhooks.h"
#include "symbols/emusym.h"
#include "symbols/ldlisting.h"
#include "symbols/load.h"
#include "symbols/loaddiff.h"
#include "symbols/srcpath.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "window/scr.h"
#include "window/win.h"

namespace {

// The program's name: NAME, else the base name of the file up to its first
// "." (at most 250 characters).
std::string ProgramName(const std::string& fileName) {
  if (!LOAD_Settings().programName.empty()) return LOAD_Settings().programName;
  std::string base = STR_BaseName(fileName.c_str());
  base = base.substr(0, base.find('.'));
  if (base.size() > 250) base.resize(250);
  return base;
}

std::string DirectoryOf(const std::string& fileName) {
  char directory[kPathBuffer] = {};
  char name[kPathBuffer] = {};
  FILE_SplitPath(fileName.c_str(), directory, name);
  return directory;
}

void FinishInterrupted() {
  WIN_ErrInterrupted();
  LOAD_CloseLoad();
  SYMLOAD_FinishUnsorted();
}

}  // namespace

int LOAD_CmdLoad(std::uintptr_t table) {
  LoadState& state = LOAD_State();
  LoadJob& job = LOAD_DataJob();
  LoadSettings& s = LOAD_Settings();
  LOAD_ResetLoadOptions();
  state.forApu = table == CBF_TableValue(LOAD_ApuFormatTable);
  LOAD_WriteState().asyncWrites = EMU_AsyncCompletion() && EMU_Flash().programmingState() == 0;
  LOAD_SetCurrentJob(job);
  LOAD_FreeWriteQueue();
  job.progressInterval = 1000;

  // Stage 1: the dispatch; a file it opened before an error is closed.
  LOAD_InitJob(false);
  state.saving = false;
  try {
    if (!LOAD_DispatchLoad(LOAD_LoadDescriptors(), LOAD_LoadFormatTable)) return 1;
  } catch (...) {
    LOAD_CloseDispatchedFile();
    throw;
  }

  // Stage 2: the file is open and the format bound.
  ProgramRecord* program = nullptr;
  try {
    if (s.vmMode != 0 && !s.code) {
      s.code = true;
      s.vmMode = 1;
    }
    LOAD_WriteState().splitUnit = s.accessUnit > 8 ? 0 : static_cast<std::uint32_t>(s.accessUnit);
    LOAD_PrepareDiffload();
    LOAD_SetSymbolAccess();
    LOAD_ResolveRange();
    if (s.keepSymbols) SYMLOAD_ResetDatabase();
    program = SYMLOAD_NewProgram();
    if (s.taskMagic) {
      // The task the program belongs to, kept as the text of its magic.
      const std::string task = std::to_string(s.taskMagic);
      SYMLOAD_StoreBytes(&program->task, task.data(), static_cast<std::uint32_t>(task.size()));
    }
    const std::string directory = s.sourceDirectory.empty() ? DirectoryOf(job.fileName) : s.sourceDirectory;
    std::snprintf(program->directoryText, sizeof program->directoryText, "%s", directory.c_str());
    // Sources are also looked for in the directory of the loaded file.
    if (!directory.empty()) SPATH_AddLoadDirectory(directory.c_str());
    std::snprintf(program->descriptionText, sizeof program->descriptionText, "%s", CBF_ParseText());
    std::snprintf(program->programName, sizeof program->programName, "%s", ProgramName(job.fileName).c_str());
    program->nameLength = static_cast<std::uint16_t>(std::strlen(program->programName));
    SYMLOAD_SetRangeRecording(s.recordRanges && s.mapRanges);
    LOAD_ClearEntryPoints();
    state.symbolDone = state.codeTotal = state.symbolTotal = state.bytesDone = 0;
    LOAD_SetStatusText(0, "loading...");
    if (s.hiperload) LOAD_HiperOpen();
  } catch (...) {
    LOAD_HiperClose();
    if (program) SYMLOAD_DiscardProgram();
    LOAD_CloseLoad();
    throw;
  }

  // Stage 3: the steps of the format.
  try {
    bool interrupted = false;
    while (job.ops.load()) {
      if (LOAD_WritesQueued()) LOAD_DrainWrites();
      LOAD_ShowProgress();
      if (WIN_CheckBreak()) {
        interrupted = true;
        break;
      }
    }
    LOAD_FlushWrites();
    LOAD_HiperFinish();
    LOAD_HiperClose();
    if (!interrupted && LOAD_FinishDiffload(false) != 0) interrupted = true;
    if (interrupted) {
      LOAD_FinishDiffload(true);
      FinishInterrupted();
      LOAD_SetStatusText(0, nullptr);
      if (state.failed) WIN_Error(nullptr);
      return 1;
    }
    LOAD_ApplyEntryPoints();
    // The program starts at its entry: what stopped the one before is gone.
    if (LOAD_EntryPointCount() > 0 && !state.failed) EMU_NoteProgramEntry();
    LOAD_StartIfGo();
    LOAD_CloseLoad();
    SYM_LoadedBytes() += static_cast<std::uint32_t>(state.bytesDone);
    state.bytesDone = 0;
    WIN_Service();
  } catch (...) {
    LOAD_HiperClose();
    LOAD_FinishDiffload(true);
    LOAD_FreeWriteQueue();
    LOAD_WriteState().asyncWrites = false;
    if (job.file) LOAD_CloseLoad();
    SYMLOAD_FinishUnsorted();
    LOAD_SetStatusText(0, nullptr);
    throw;
  }

  // Stage 4: the symbols.
  std::string breakpointFates;
  try {
    if (s.symbols) {
      LOAD_SetStatusText(-1, "sorting symbols...");
      std::snprintf(program->formatTag, sizeof program->formatTag, "%s", job.formatName.c_str());
      SYMLOAD_SortProgram(s.multiFile);
      SYM_SelectDefaultLanguage();
      WIN_Service();
      // The breakpoints set by symbol or line follow the new program.
      if (s.breakHook && !s.multiFile) breakpointFates = EMU_SymbolsLoadedHook();
    } else {
      SYMLOAD_FinishUnsorted();
    }
  } catch (...) {
    // A failed merge leaves indexes that cannot be trusted; a user break
    // during its sorts leaves the program merged and unsorted.
    if (SYM_CurrentProgram()) SYMLOAD_ResetDatabase();
    LOAD_SetStatusText(0, nullptr);
    throw;
  }

  LOAD_SetStatusText(0, nullptr);
  // Every window is drawn again for the new program.
  for (int i = 0; i < WIN_Count(); ++i) WIN_At(i)->redraw |= kRedrawFull;
  EMU_MarkAllChanged();
  // A failed target write was shown as a warning: the command fails without
  // the final message.
  if (state.failed) {
    if (!breakpointFates.empty()) WIN_Message(breakpointFates);
    WIN_Error(nullptr);
  }
  if (!ZEV_IsRunning()) SCR_MarkSync();
  LOAD_ShowDoneMessage(false);
  if (!breakpointFates.empty()) WIN_Message(breakpointFates);
  return 1;
}

int LOAD_CmdSave(std::uintptr_t) {
  LoadState& state = LOAD_State();
  LoadJob& job = LOAD_DataJob();
  LoadSettings& s = LOAD_Settings();
  state.failed = false;

  // Stage 1: nothing is open yet.
  LOAD_InitJob(true);
  state.saving = true;
  state.forApu = false;
  s.accessUnit = 0;
  s.dualPort = false;
  s.diag = false;
  s.splitPeriod = 0;
  s.swap = false;
  s.code = true;
  try {
    if (!LOAD_DispatchSave(LOAD_SaveDescriptors(), LOAD_SaveFormatTable)) {
      state.saving = false;
      return 1;
    }
  } catch (...) {
    LOAD_CloseDispatchedFile();
    state.saving = false;
    throw;
  }

  // Stage 2: the file is open and the format bound.
  try {
    LOAD_ResolveRange();
    LOAD_RestartSaveRange();
    state.bytesDone = state.symbolTotal = state.symbolDone = 0;
    state.codeTotal = static_cast<std::uint64_t>(s.rangeEnd.offset - s.rangeStart.offset);
    LOAD_SetStatusText(0, "saving...");
    LOAD_WriteState().splitUnit = s.accessUnit > 8 ? 0 : static_cast<std::uint32_t>(s.accessUnit);
    while (job.ops.save()) {
      LOAD_ShowProgress();
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        LOAD_AbandonSave();
        LOAD_SetStatusText(0, nullptr);
        state.saving = false;
        return 1;
      }
    }
    LOAD_CloseSave();
  } catch (...) {
    if (job.file || !job.saveTemp.empty()) LOAD_AbandonSave();
    LOAD_SetStatusText(0, nullptr);
    state.saving = false;
    throw;
  }
  state.saving = false;
  LOAD_SetStatusText(0, nullptr);
  // A file that could not be completed was shown as a warning: the command
  // fails without the final message.
  if (state.failed) WIN_Error(nullptr);
  LOAD_ShowDoneMessage(true);
  return 1;
}
