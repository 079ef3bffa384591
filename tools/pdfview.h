// The PDF viewer of the help documents: the viewer program started as a
// child process and the UDP channel to the viewer's plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Starts the viewer program with the document of a PDF argument block (a
// length byte, the NUL-terminated path, the NUL-terminated text; empty: no
// document).  False when no viewer program could be started.
bool PDF_StartViewer(std::span<const std::uint8_t> block);

// Sends the command with its data (at most 4095 bytes) to the viewer's
// plug-in: the number of bytes sent, -1 when the data is too long or the
// send fails, -2 when no memory is left, and the results of
// PDF_ReadConfiguredPort when the plug-in's port is not known.
inline constexpr const char* kPdfNoPlugin =
    "Communication with Acrobat Reader failed - check if plugin <korvane.api> is started correctly!";
int PDF_SendCommand(int command, const std::uint8_t* data, std::size_t length);

// The datagram of a command: identifier, command, length, data and the
// CRC-32 of the data.
std::vector<std::uint8_t> PDF_BuildMessage(int command, std::span<const std::uint8_t> data);
// The plug-in's UDP port written in its configuration file: a decimal
// number, the port field in network byte order read as a little-endian
// number.  Nothing when the text does not hold such a number.
std::optional<std::uint16_t> PDF_ReadPort(std::string_view text);
// The viewer programs tried in turn: the Acrobat Reader places, then the
// reader of the distribution ("mupdf" on the PATH), which needs no setting.
std::vector<std::string> PDF_ViewerCandidates();
// The program a start would run now (the first candidate that can be
// executed); empty when there is none.
std::string PDF_ViewerProgram();
// Whether the program carries the plug-in that takes the commands: only an
// Acrobat Reader does (a reader under another name is only started).
bool PDF_ViewerTakesCommands(std::string_view program);
// The name of the configuration file the plug-in writes: in the directory of
// TEMP, else TMP, else HOME, else /tmp/.
std::string PDF_ConfigPath();
// The plug-in's port from its configuration file, waiting for the file up to
// 20 seconds: 0; -5 when the file did not appear or holds no port; -6 when
// the file is not a regular file of this user that only this user may write
// (it is not read then).
int PDF_ReadConfiguredPort(std::uint16_t* port);
// One look at the configuration file, without waiting: 0, -5 or -6 as
// above.  The display back end retries this from a timer, so that the
// program goes on handling events while the plug-in starts.
inline constexpr int kPdfConfigRetries = 20;  // one second apart
int PDF_ReadPortOnce(std::uint16_t* port);
// PDF_SendCommand with one look at the configuration file (-5 when it is
// not there yet).
int PDF_SendCommandOnce(int command, const std::uint8_t* data, std::size_t length);
