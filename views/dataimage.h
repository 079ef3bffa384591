// Data.IMAGE: a picture in target memory (frame buffers, camera images,
// JPEG data) shown in the graphic cells of a window.
#pragma once

#include <cstdint>

#include "window/win.h"

int DATA_ImageCommand(std::uintptr_t value);

// Pixel format codes.
enum class ImageFormat : int {
  Mono = 0, Rgb111 = 1, Cga = 2, Indexed = 3, Rgb24 = 4, Bgr24 = 5, Rgb32 = 6, Bgr32 = 7,
  Yuv422 = 8, Yuv420 = 9, Yuv422P = 10, Yuv422PS = 11, Rgb555 = 12, Rgb555Le = 13, Rgb565 = 14,
  Rgb565Le = 15, Yuv422W = 16, Yuv422WS = 17, Jpeg = 18,
};

// Bytes of one line of w pixels (0 for JPEG).
std::uint32_t IMAGE_LineBytes(ImageFormat format, std::uint32_t width);
// Studio-range YCbCr to blue, green, red.
void IMAGE_YuvToBgr(int y, int u, int v, std::uint8_t* bgr);

// The window handlers; IMAGE_ReadJpegData is the decoder's read callback.
int IMAGE_Draw(WindowRecord& window);
void IMAGE_Refresh(WindowRecord& window);
int IMAGE_Event(WindowRecord& window, int code);
void IMAGE_Close(WindowRecord& window);
// Frees what the open picture windows hold of their decoders (at the
// program's exit).
void IMAGE_ReleaseDecoders();
// The print slot of a picture's cells: colour cells in the picture's colours
// where the output takes them, else its dark pixels as dots; the part of a
// cell beyond the picture is blank.
void IMAGE_PrintCell(void* output, int column, int line, std::uint32_t cell, const std::uint8_t* data);
int IMAGE_ReadJpegData(void* window, std::uint32_t position, std::uint8_t* buffer, std::uint32_t n);
// Whether the window shows a picture of Data.IMAGE.
bool IMAGE_IsImageWindow(const WindowRecord& window);
