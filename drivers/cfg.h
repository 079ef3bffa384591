// Configuration file and environment.
//
// Before any driver runs, the program reads its environment (directories and
// the instance identifier) and one configuration file, which assigns a driver
// to each slot and passes each driver its settings line by line (operation 2).
// Configuration errors end the program with exit code 2.
//
// The directory settings and the instance identifier last for the whole run;
// the file layer reads them through the accessors below, the host driver's
// settings change them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Directory settings: each is empty or ends with "/", and stays below
// kCfgDirLimit characters.
enum class CfgDir : int {
  System,       // "KVNSYS", host setting "SYS="
  Firmware,     // "KVNSYSFCC", "SYSFCC="
  CpuFirmware,  // "KVNSYSFCCCPU", "SYSFCCCPU="
  Temp,         // "KVNTMP", else "TEMP", else "TMP", "TMP="; default "/tmp/"
  Help,         // "KVNHELP", "HELP="
  Current,      // the working directory at start-up
  Program,      // the program's path as invoked, cut after its last separator
};
inline constexpr int kCfgDirCount = 7;
inline constexpr std::size_t kCfgDirLimit = 200;
inline constexpr std::size_t kCfgLineSize = 250;  // line buffer, terminating zero included
inline constexpr std::size_t kCfgInstanceIdMax = 39;

// ---- Program arguments -------------------------------------------------------
// Takes "-c <file>" or "-c<file>" from the argument vector, keeps the rest
// (program name first) for "${0}".."${9}" and the host driver, and returns the
// configuration file name given ("" when none).
std::string CFG_TakeProgramArguments(int argc, char** argv);
void CFG_SetProgramArguments(std::vector<std::string> args, std::string configOption);
const std::vector<std::string>& CFG_ProgramArguments();

// ---- Reading -----------------------------------------------------------------
struct CfgFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using CfgFile = std::unique_ptr<std::FILE, CfgFileCloser>;

void CFG_ReadConfigFile();
void CFG_ReadEnvironment();
void CFG_ParseConfigFile(CfgFile file);
char* CFG_ReadLine(char* buffer, std::size_t size, std::FILE* file);
bool CFG_SetDirectory(CfgDir destination, std::string_view text);
std::uint32_t CFG_ParseNumber(const char* text);

// ---- Settings ----------------------------------------------------------------
const std::string& CFG_Directory(CfgDir which);
const std::string& CFG_InstanceId();
// Host setting "ID=": replaces the default "kvn", else appends; false when the
// result would be 40 characters or longer.
bool CFG_ApplyInstanceId(std::string_view text);
const std::string& CFG_ConfigFileName();  // shown in the "CONFIG: " line
const std::string& CFG_ProgramPath();     // the first program argument
