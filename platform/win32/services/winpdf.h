// The start of the PDF viewer of the help documents on Windows: the viewer
// found through the registry's application paths, the help plug-in
// "korvane.api" put into its plug-in folder once per run, and its window
// minimised on request.  The help requests then go to the plug-in over the
// viewer channel (tools/pdfview.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// A viewer request record: its length byte, the document argument and,
// when the length leaves room, the plug-in directory, each zero-terminated.
// Empty: start the viewer without a document.  The start's result (the
// window enumeration's when minimising); 0 when nothing was started.
int WIN32_StartPdfViewer(std::span<const std::uint8_t> record, bool minimise);
BOOL CALLBACK WIN32_MinimiseViewerWindow(HWND window, LPARAM);
// The viewer's program from the registry (empty when its key names none);
// nothing when no viewer is registered.
std::optional<std::string> WIN32_PdfViewerPath();
// The screen's help requests 70, 71, 73, 74 and 75 with their data.
void WIN32_PdfHelpRequest(std::uint8_t code, std::span<const std::uint8_t> data);
// The plug-in counts as not installed again (a new run).
void WIN32_ResetPdfViewer();
