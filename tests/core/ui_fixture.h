// Fixture for the UI dispatcher, menus and dialogs: the command set of the
// command-processor tests ("B::"), a started window system without display
// (or with the recording screen driver), and helpers that feed input words
// and dispatch them as the main loop does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/core/cbf_fixture.h"

struct WindowRecord;

class UiTest : public CbfTest {
 public:
  // The command lines that the "Data.dump" test command saw executed
  // (its whole parse text, prompt included).
  static std::vector<std::string>& Executed();

 protected:
  void SetUp() override;
  // An event word with its argument words and a text packed low byte first.
  static std::vector<std::uint16_t> Event(std::uint16_t word, std::vector<std::uint16_t> args,
                                          std::string_view text = {});
  // Feeds the words as a screen reply brings them and dispatches every
  // pending word as the main loop does.
  static void Dispatch(const std::vector<std::uint16_t>& words);
  // A window of the given visible size on the current device, showing
  // `contentLines` content lines; its scroll handler is the default.
  static WindowRecord* OpenWindow(const char* command, int width, int height, int contentLines = 100);
  // Installs the recording screen driver (a display of level 74).
  static void UseRecorder();
  // The screen operations of the recorded requests, in order, each as its
  // operation byte and the bytes behind it up to the end of its request.
  static std::vector<std::vector<std::uint8_t>> RecordedOps(std::uint8_t op);
};
