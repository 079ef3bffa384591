// What the handlers of the common script-function table share
// (core/zevfunc.cpp, core/zevfuncos.cpp, core/zevfuncstr.cpp,
// core/zevfuncmath.cpp): reading argument values and writing results in the
// forms of the calling contract, and the handlers each file gives the table.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/par.h"
#include "core/host/softfloat.h"
#include "core/zevfunc.h"

// ---- Arguments -------------------------------------------------------------------------
inline std::uint64_t ZevArg64(const void* const* args, int n) {
  std::uint64_t v;
  std::memcpy(&v, args[n], sizeof v);
  return v;
}
inline std::int64_t ZevArgSigned(const void* const* args, int n) {
  return static_cast<std::int64_t>(ZevArg64(args, n));
}
// The second 64-bit word of a two-word argument (the mask bits of a bitmask).
inline std::uint64_t ZevArgSecond64(const void* const* args, int n) {
  std::uint64_t v;
  std::memcpy(&v, static_cast<const unsigned char*>(args[n]) + 8, sizeof v);
  return v;
}
// A string argument (the parser hands it over terminated).
inline std::string_view ZevArgText(const void* const* args, int n) {
  const char* text = static_cast<const char*>(args[n]);
  return std::string_view(text, strnlen(text, kParStringMax));
}
inline SoftFloat ZevArgFloat(const void* const* args, int n) {
  SoftFloat f;
  std::memcpy(&f, args[n], sizeof f);
  return f;
}

// ---- Results ---------------------------------------------------------------------------
inline void ZevResult64(void* result, std::uint64_t value) { std::memcpy(result, &value, sizeof value); }
inline void ZevResultBool(void* result, bool value) { ZevResult64(result, value ? 1 : 0); }
inline void ZevResultFloat(void* result, const SoftFloat& value) { std::memcpy(result, &value, sizeof value); }
// Two 64-bit words (a bitmask: value bits, then mask bits).
inline void ZevResultPair(void* result, std::uint64_t first, std::uint64_t second) {
  std::memcpy(result, &first, sizeof first);
  std::memcpy(static_cast<unsigned char*>(result) + 8, &second, sizeof second);
}
// A text result, cut to the 4095 characters a result holds.
inline void ZevResultText(void* result, std::string_view text) {
  const std::size_t n = text.size() < kParStringMax ? text.size() : kParStringMax;
  if (n) std::memcpy(result, text.data(), n);
  static_cast<char*>(result)[n] = '\0';
}

// The name in a raw argument: blanks around it removed, double quotes dropped
// (a name may be quoted as on the command line).
std::string ZevRawName(std::string_view raw);

// ---- Handlers ----------------------------------------------------------------------------
// Rows that the debugger's table shares with the common table
// (core/zevfunc.cpp).
void ZEV_FnEval(void* result, const void* const* args);
void ZEV_FnEvalString(void* result, const void* const* args);
void ZEV_FnEvalType(void* result, const void* const* args);
void ZEV_FnBuildNumber(void* result, const void* const* args);

// Files, directories, settings and host values (core/zevfuncos.cpp).
void ZEV_FnOsDir(void* result, const void* const* args);
void ZEV_FnOsFile(void* result, const void* const* args);
void ZEV_FnOsFileTime(void* result, const void* const* args);
void ZEV_FnOsFileDate(void* result, const void* const* args);
void ZEV_FnOsFileDate2(void* result, const void* const* args);
void ZEV_FnOsFileSize(void* result, const void* const* args);
void ZEV_FnOsFilePath(void* result, const void* const* args);
void ZEV_FnOsFileName(void* result, const void* const* args);
void ZEV_FnOsFileExtension(void* result, const void* const* args);
void ZEV_FnOsFileLink(void* result, const void* const* args);
void ZEV_FnOsFirstFile(void* result, const void* const* args);
void ZEV_FnOsNextFile(void* result, const void* const* args);
void ZEV_FnOsTmpFile(void* result, const void* const* args);
void ZEV_FnOsHelpDir(void* result, const void* const* args);
void ZEV_FnOsPwd(void* result, const void* const* args);
void ZEV_FnOsSystemDir(void* result, const void* const* args);
void ZEV_FnOsTempDir(void* result, const void* const* args);
void ZEV_FnOsScriptDir(void* result, const void* const* args);
void ZEV_FnOsProgramFile(void* result, const void* const* args);
void ZEV_FnOsScriptFile(void* result, const void* const* args);
void ZEV_FnOsConfigFile(void* result, const void* const* args);
void ZEV_FnOsId(void* result, const void* const* args);
void ZEV_FnOsEnv(void* result, const void* const* args);
void ZEV_FnOsVersion(void* result, const void* const* args);
void ZEV_FnPid(void* result, const void* const* args);
void ZEV_FnNodeName(void* result, const void* const* args);

// Strings, conversions and formatting (core/zevfuncstr.cpp).
void ZEV_FnStringChar(void* result, const void* const* args);
void ZEV_FnStringCut(void* result, const void* const* args);
void ZEV_FnStringFind(void* result, const void* const* args);
void ZEV_FnStringLen(void* result, const void* const* args);
void ZEV_FnStringLwr(void* result, const void* const* args);
void ZEV_FnStringMid(void* result, const void* const* args);
void ZEV_FnStringScan(void* result, const void* const* args);
void ZEV_FnStringUpr(void* result, const void* const* args);
void ZEV_FnConvToUpper(void* result, const void* const* args);
void ZEV_FnConvTimeSeconds(void* result, const void* const* args);
void ZEV_FnConvTimeMilliseconds(void* result, const void* const* args);
void ZEV_FnConvTimeMicroseconds(void* result, const void* const* args);
void ZEV_FnConvSignedByte(void* result, const void* const* args);
void ZEV_FnConvSignedWord(void* result, const void* const* args);
void ZEV_FnConvSignedLong(void* result, const void* const* args);
void ZEV_FnConvChar(void* result, const void* const* args);
void ZEV_FnConvMaskBits(void* result, const void* const* args);
void ZEV_FnConvValueBits(void* result, const void* const* args);
void ZEV_FnConvIntToMask(void* result, const void* const* args);
void ZEV_FnConvFloatToInt(void* result, const void* const* args);
void ZEV_FnFormatHex(void* result, const void* const* args);
void ZEV_FnFormatDecimal(void* result, const void* const* args);
void ZEV_FnFormatUDecimal(void* result, const void* const* args);
void ZEV_FnFormatBinary(void* result, const void* const* args);
void ZEV_FnFormatFloat(void* result, const void* const* args);

// Floating-point functions and RANDOM() (core/zevfuncmath.cpp).
void ZEV_FnSqrt(void* result, const void* const* args);
void ZEV_FnLn(void* result, const void* const* args);
void ZEV_FnLog10(void* result, const void* const* args);
void ZEV_FnExp(void* result, const void* const* args);
void ZEV_FnExp10(void* result, const void* const* args);
void ZEV_FnSin(void* result, const void* const* args);
void ZEV_FnCos(void* result, const void* const* args);
void ZEV_FnRandom(void* result, const void* const* args);
