// Printing of windows.
//
// A job begins, the cells of a window are converted into the current
// target's output and the job ends.  The targets: a printer slot (the
// print stream of RAW, NEC and LJ, or PostScript through PS), a file
// written at the end of each job, a file that stays open across printouts
// (PRinTer.OPEN / CLOSE), and the display's clipboard.  Windows print from
// WINPRT, the window menu's print items and the print key; the PRinTer
// commands choose the target.
//
// A command can have its window printed instead of shown: the print prefix
// and the variable export put the window system into print mode, the
// command defines its window, and at the end of the command line that
// window is printed in full (PRT_FinishCommandOutput) and closed.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/drvslot.h"

struct WindowRecord;

// The print key (input word 0x2211) and PRT.HARDCOPY: the whole screen as
// one job.
//
// A printer that the display prints with its own print dialog (its mode's
// flag, kPrtDisplayPrints) prints nothing at once: the hardcopy, the window
// or the command line of the print prefix is kept as pending, the display
// is asked for its dialog, and its answer (PRT_DialogAnswer) prints it.
void PRT_Hardcopy();
// The window's print items and WINPRT: the visible part of the window, or
// its whole content, as one job each (the window becomes the current one).
void PRT_WindowPrint(WindowRecord& window);
void PRT_WindowPrintAll(WindowRecord& window);
// The end of the display's print dialog: accepted, the page description
// becomes parameter bytes 2-9 of the current printer and what was pending
// prints (the hardcopy, else the window's visible part, else the kept
// command line runs again); in either case nothing is pending afterwards.
void PRT_DisplayPrintDone(bool accepted, const std::array<std::uint8_t, 8>& page);
// Prints the visible part of the current window.
void PRT_PrintWindow();
// Prints the whole content of the current window.
void PRT_PrintWindowContent();
// Either of them (whole: the content) with the print mode switched to 2
// meanwhile.
void PRT_PrintWithMode(bool whole);
// The print mode (0 normal, 2 while PRT_PrintWithMode prints).
int PRT_PrintMode();
// The answer of the display's print dialog: a first byte 0 (cancelled) or 1
// (accepted), then for an accepted dialog the 8 bytes that describe the page.
void PRT_DialogAnswer(const std::uint8_t* answer, std::size_t length);
// The page description of the last accepted print dialog (zero before one).
const std::array<std::uint8_t, 8>& PRT_PageParameters();

// ---- Print targets ---------------------------------------------------------------------------------
// The output kinds.
enum class PrtKind { Printer = 0, File = 1, Clipboard = 2, OpenFile = 3 };
// Format codes of the formats rendered here.
inline constexpr std::uint8_t kPrtAscii = 'A', kPrtAsciiPaged = 'B', kPrtAsciiEnhanced = 'C', kPrtCsv = 'D',
                              kPrtWordStar = 0x21, kPrtWordStarSpecial = 0x22;
// Page sizes: 0 columns = packed (250 columns, trailing blanks dropped); 0
// lines = no paging (50 lines).
inline constexpr int kPrtPackedColumns = 250, kPrtUnpagedLines = 50;
// Window print flags (given by the window): hexadecimal numbers; single
// blanks stay inside CSV fields.
inline constexpr std::uint32_t kPrtFlagHex = 0x1, kPrtFlagBlanksInFields = 0x2;

PrtKind PRT_CurrentKind();
// The code of the current file format.
std::uint8_t PRT_FileFormat();
// The output file name (initially "kvn.lst").
const std::string& PRT_FileName();
// Page columns and lines (0: packed, no paging).
int PRT_PageColumns();
int PRT_PageLines();
// Whether the number formatters write plain export numbers (set during a
// CSV job).
bool PRT_PlainExportMode();

// ---- Printing the output of a command ----------------------------------------------------------------
// The print prefix: while the command executes, asks whether the caller
// stops (1: the target is printed by the display, which is asked for its
// dialog; the command line is kept and runs again when the dialog is
// accepted) or goes on (0: the window system is now in print mode, so that
// the window the command defines is printed when the command line
// finishes).
int PRT_PrintCommandOutput();
// The variable export: reads the file argument (kvn.lst when omitted);
// executed, makes that file in CSV the output, then as
// PRT_PrintCommandOutput.
int PRT_ExportToFile();
// The end of a command line: a window defined in print mode is printed in
// full and closed; the print mode ends.  Raises the file layer's error when
// the file cannot be written (the file is then left as it was).
void PRT_FinishCommandOutput();
// Print mode lasts for one command only, also when it fails: the scope ends
// it unless the command got as far as PRT_FinishCommandOutput (Release).
class PrtCommandOutputScope {
 public:
  PrtCommandOutputScope() = default;
  ~PrtCommandOutputScope();
  PrtCommandOutputScope(const PrtCommandOutputScope&) = delete;
  PrtCommandOutputScope& operator=(const PrtCommandOutputScope&) = delete;
  void Release() { armed_ = false; }

 private:
  bool armed_ = true;
};
// Prints the whole content of the window as one job.
void PRT_PrintWindowContentOf(WindowRecord& window);

// ---- Targets and their lists -------------------------------------------------------------------
// One way of printing: the 16-byte parameter block (code, flags, columns,
// lines, units and dots per cell), the short and the long name.
struct PrintMode {
  std::array<std::uint8_t, 16> params{};
  std::string shortName;
  std::string longName;
};
// One entry of a selection list: the slot (bits 0-7) and flags (0x100
// rendered here, 0x200 printed by the display), the mode, the unique name.
struct PrintTarget {
  std::uint32_t slotFlags = 0;
  PrintMode mode;
  std::string uniqueName;
};
inline constexpr std::uint32_t kPrtRenderedHere = 0x100, kPrtDisplayPrints = 0x200;
// A printer driver of a layer above (the host's own printing system) that
// takes the print stream as RAW, NEC and LJ do: its slots join the printer
// list.  Registered at start-up.
void PRT_RegisterPrinterDriver(DriverEntry entry);
// The list of a kind (Printer, File or Clipboard), built afresh.
std::vector<PrintTarget> PRT_TargetList(PrtKind kind);
// The current target of the current kind.
const PrintTarget& PRT_CurrentTarget();
// Start-up state: offsets 0, no open file, "kvn.lst", the built-in formats.
void PRT_Init();
// The exit of the host device: ends the open file.
void PRT_CloseOpenFile();
// A text line into the running job or the open file (script output),
// without its line end when continued; nothing without one, and nothing
// into PostScript or a printer stream, whose bytes are code.
void PRT_EmitLineIfOpen(std::string_view text, bool continued = false);

// The printer list of the PostScript prolog ("kvnpro.ps"): the models
// listed after "KVN-PRINTERS" in its first 4096 bytes.  False (and no
// models) for a malformed list.
bool PS_ParsePrinterList(std::string_view head, std::vector<PrintMode>& models);
// Reads the prolog's list once ("#prt_errpshead" when it is malformed).
void PS_LoadPrinterList();

// The PRinTer command group.
struct CommandEntry;
extern CommandEntry PRT_CommandTable[];
int PRT_CmdGroup(std::uintptr_t value);

// ---- Cell conversion ------------------------------------------------------------------------------
// Converts lines of cells (the stride apart, columns first..last) into the
// format: the bytes, lines ended by "\n".
std::string PRT_ConvertCells(const std::uint32_t* cells, int stride, int lines, int columns, std::uint8_t format,
                             std::uint32_t windowFlags);
// The file name after a job: the last decimal digit of the base name goes up
// by one, a 9 becoming 0 with the carry to the digit before it.
std::string PRT_StepFileName(std::string_view name);
