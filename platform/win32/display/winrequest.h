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
std::optional<std::size_t> WIN32_PaintStreamEnd(std::span<const std::uint8_t> stream, std::size_t at);
