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
  std::string spoolCommand;  // run through the shell after the spool closes; may be empty
};
std::uint32_t PRT_NewRecord(std::string spoolPath, std::string spoolCommand);
PrinterRecord* PRT_Record(std::uint32_t state);  // null for an unknown handle
void PRT_SetReply(DrvRecord reply, const char* text, std::size_t length, std::uint32_t& state);
int PRT_OpenSpool(std::uint32_t& state);
int PRT_CloseSpool();
void PRT_FreeSpool(std::uint32_t& state);
std::FILE* PRT_CurrentSpool();  // the open spool file of the current printer, or null
