// Printer spool: the spool file and command of each printer slot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "drivers/drv.h"

// ---- Printer spool -------------------------------------------------------------
// A printer driver keeps the handle of its printer record in its slot's state
// word (0: none).  The spool operations work on the record used last.
struct PrinterRecord {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> spool;  // open spool file, or none
  std::string spoolPath;
  // Started after the spool closes, without a shell: its words are the
  // program and its first arguments, the spool path is the last argument.
  // Linux waits for it; on Windows it is a command line started without
  // waiting.  May be empty.
  std::string spoolCommand;
  std::string lineEnd = "\r\n";  // written by the line printer at each newline
  bool noReverseFeed = false;      // "NOR": forward paper feeds only
  bool ibmSymbols = false;         // "IBM": the IBM PC symbol set
};
std::uint32_t PRT_NewRecord(std::string spoolPath, std::string spoolCommand);
PrinterRecord* PRT_Record(std::uint32_t state);  // null for an unknown handle
void PRT_SetReply(DrvRecord reply, const char* text, std::size_t length, std::uint32_t& state);
int PRT_OpenSpool(std::uint32_t& state);
// Closes the spool file of the printer (0: the current one) and starts its
// spool command; -1 when no file was open or the close failed.
int PRT_CloseSpool(std::uint32_t state = 0);
void PRT_FreeSpool(std::uint32_t& state);
std::FILE* PRT_CurrentSpool();  // the open spool file of the current printer, or null
