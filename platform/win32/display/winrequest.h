// The screen-request stream of kvnview-win read as plain bytes: the request
// table (which codes exist, which end a stream) and the length of each
// request's arguments, so that a stream stays in step past the requests that
// this build does not act on.  Plain C++ over spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The working buffer of one request.
inline constexpr std::size_t kWin32RequestBuffer = 16640;

enum class Win32RequestKind : std::uint8_t { Unknown, Continuing, Ending };

Win32RequestKind WIN32_RequestKind(std::uint8_t code);
// The position after the arguments of the continuing request whose code is
// at `at`; nothing when the arguments run past the end of the stream.
// `streamLength` is the stream-length value that request 17 tests.
std::optional<std::size_t> WIN32_RequestEnd(std::span<const std::uint8_t> stream, std::size_t at,
                                           std::uint32_t streamLength);
// The end of a row-drawing stream that starts at `at`, after its end byte.
// After an attribute whose render word draws graphic cells, the bytes are
// cells of that kind, read by their layouts.
std::optional<std::size_t> WIN32_PaintStreamEnd(std::span<const std::uint8_t> stream, std::size_t at);

// The position after the graphic cell of a kind (1-6, 22-25) that starts
// at `at`; nothing when it runs past the end.
std::optional<std::size_t> WIN32_GraphicCellEnd(std::span<const std::uint8_t> stream, std::size_t at,
                                                std::uint8_t kind);

// The graphic kind that a render word selects: 0 text, 1 true-colour cells,
// 2 to 6 pixel cells, 22 to 25 waveform cells.
std::uint8_t WIN32_GraphicKindOf(std::uint32_t renderWord);
// The graphic kind of an attribute (its entry of the 512 render words, the
// built-in ones unless the display configuration replaced entries 0-255).
std::uint8_t WIN32_AttributeGraphicKind(std::uint16_t attribute);
// The display configuration's "ATTR n = v": entry n (0-255) becomes v.
void WIN32_SetAttributeRender(int entry, std::uint32_t renderWord);
// Back to the built-in render words.
void WIN32_ResetAttributeRender();
