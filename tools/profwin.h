// The measurement profile window: up to three values sampled at 0.1, 1, 10
// or 100 s and plotted over the last 1024 samples, as their rate (events per
// second, or percent of the time for time counters) or as the values
// themselves.  The sources: the event counter of a device (COUNT.PROfile),
// the analyzer's counters (Analyzer.PROfile), PERF items (PERF.PROfile),
// target memory and the analog inputs of the stimuli generator.
//
// The view is held in fixed point: plot values have 8 fraction bits (256
// plot units are one event per second, one percent, one unit of a memory
// value), the view's right edge is a position in 1/256 of a sample.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/host/address.h"
#include "window/linkprof.h"

struct CommandEntry;
struct WindowRecord;

// Sources, as the window's source field holds them.
inline constexpr int kProfSourceCounter = 0;
inline constexpr int kProfSourceAnalyzer = 1;
inline constexpr int kProfSourcePerf = 2;
inline constexpr int kProfSourceMemory = 5;
inline constexpr int kProfSourceInputs = 6;

inline constexpr int kProfChannels = 3;
inline constexpr int kProfRingSize = kProfileRingSize;
inline constexpr int kProfXMagMin = -4, kProfXMagMax = 0;
inline constexpr int kProfYMagMin = -6, kProfYMagMax = 19;

// The event counter that a COUNT.PROfile window samples: one sample (the
// counter's value and its time stamp in microseconds; 0 when it has none)
// and whether the counter measures continuously (an event mode, or an
// endless period or pulse gate).  The counter's instance is passed back.
struct ProfileCounterSource {
  int (*sample)(void* instance, std::uint64_t* value, std::uint32_t* stamp) = nullptr;
  bool (*continuous)(void* instance) = nullptr;
  void* instance = nullptr;
};

// Analog inputs of the stimuli generator (IN.PROfile): the millivolts of an
// input pin.
using ProfileInputReader = int (*)(int pin);

struct ProfileWindow {
  int source = 0;
  bool ratio = false;
  int channels = 0;
  const char* header = "";          // the header text of the source
  std::array<std::array<std::uint32_t, 2>, kProfChannels> words{};  // per channel
  std::array<std::array<char, 17>, kProfChannels> names{};          // analyzer counter names
  int readWidth = 1;
  int interval = 10;                // tenths of a second: 1, 10, 100 or 1000
  std::uint32_t intervalUs = 1000000;
  int write = 0;                    // ring slot of the next sample (the oldest)
  int drawn = -1;                   // write index when the plot buffer was built
  std::uint32_t nextSample = 0;     // microseconds
  std::uint32_t lastSample = 0;
  std::uint32_t lastStamp = 0;
  std::array<std::array<std::uint32_t, kProfRingSize>, kProfChannels> values{};
  std::array<std::array<std::uint32_t, kProfRingSize>, kProfChannels> deltas{};
  std::array<std::array<std::int64_t, kProfRingSize>, kProfChannels> plot{};
  std::int64_t xPosition = std::int64_t{kProfRingSize} * 256;
  std::int64_t yOffset = 0;
  int xMag = 0;
  int yMag = 0;
  int autoscale = 1;                // 0 off, 1 on, 2 zoom out, 3 zoom in at the next draw
  bool hold = false;
  bool bitmapDirty = true;          // the bitmap is to be rebuilt
  bool cursorShown = false;
  int cursorX = 0, cursorY = 0;
  std::uint32_t cellBase = 0;
  ProfileCounterSource counter;
  ProfileInputReader inputs = nullptr;
};

// What the commands hand to PROF_Window after their arguments.
struct ProfileSetup {
  int source = kProfSourceCounter;
  bool ratio = false;
  int channels = 0;
  std::array<std::array<std::uint32_t, 2>, kProfChannels> words{};
  std::array<std::string, kProfChannels> names;
  int readWidth = 1;
  int interval = 10;
  std::int64_t fullScale = -1;      // -1: none given (autoscale)
  ProfileCounterSource counter;
  ProfileInputReader inputs = nullptr;
  bool analyzerType = false;        // type word 0x43 instead of 0x42
};

// Opens the window; false when it cannot be defined.
bool PROF_Window(const ProfileSetup& setup);
// The window's state; null for another window.
ProfileWindow* PROF_State(WindowRecord& window);

// The optional interval and full scale that end every PROfile command
// (then the end of the arguments): "##cbf_invval" for an interval other
// than 0.1, 1, 10 or 100 s, "##cbf_valtoolarge" beyond 32 bits of ms.
void PROF_IntervalAndScale(ProfileSetup& setup, int defaultInterval);
// The starting y magnification for a full scale: the smallest from 0 to
// 19 at which 100 pixel rows reach it.
int PROF_MagnificationForScale(std::int64_t fullScale);

// The command handlers: COUNT.PROfile of a counter instance (the counter's
// row calls it), Analyzer.PROfile and PERF.PROfile.
int PROF_CmdCounter(const ProfileCounterSource& counter);
int PROF_CmdAnalyzer(std::uintptr_t value);
int PROF_CmdPerf(std::uintptr_t value);
// Data.PROfile [%format] <address> [<address> [<address>]]: the values in
// target memory (bytes, words or long words as the format's size says).
int PROF_CmdData(std::uintptr_t value);
// IN.PROfile of the stimuli generator once its pins are read (at most
// three): the interval and full scale follow.
int PROF_CmdInputs(ProfileInputReader reader, const int* pins, int count);
// The code of an analyzer counter (0x100, its index in the low four bits,
// 0x200 for a time counter); 0 for a name that is no counter.
std::uint32_t PROF_AnalyzerCounterCode(const char* name);

// One pass of the sampling (the window's periodic callback) at the time now.
void PROF_Sample(WindowRecord& window, ProfileWindow& p, std::uint32_t now);
// Builds the plot buffer from the ring.
void PROF_BuildPlot(ProfileWindow& p);
// The pixel row of a plot value (row 0 at the top; may lie outside).
std::int64_t PROF_PlotRow(const ProfileWindow& p, std::int64_t value, int heightPixels);

// The labels of the magnifications (4 characters each).
const char* PROF_XLabel(int xMag);
const char* PROF_YLabel(int yMag);
// A time in tenths of a second as "-12.3s".
std::string PROF_Tenths(std::int64_t tenths);
// The status line of a window.
std::string PROF_StatusText(WindowRecord& window);

// The buttons of the window, as the toolbar rows run them.
enum class ProfileButton : int { Setup, Hold, InX, OutX, InY, OutY, Auto };
void PROF_Button(WindowRecord& window, ProfileButton button);
