// Fixture of the message-layer tests: a recording back-end in place of the
// debug hardware, plugged in as the direct link and as the second
// controller's channel, with a target memory of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emumsg.h"
#include "tests/support/core_fixture.h"

struct SentMessage {
  std::uint8_t code = 0;
  std::uint8_t sub = 0;
  std::uint32_t offset = 0;
  std::uint32_t access = 0;
  std::uint32_t count = 0;
  std::uint32_t width = 0;
  std::uint32_t lengthWord = 0;
  std::vector<std::uint8_t> data;  // the payload of writes
};

class FakeTarget {
 public:
  static constexpr std::size_t kMemorySize = 0x100000;
  std::vector<SentMessage> sent;
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kMemorySize, 0);
  // Answers arrive only when the message layer asks for them (a poll).
  bool deferAnswers = false;
  bool neverAnswer = false;
  int polls = 0;
  // A status other than 0 replaces "done".
  std::uint8_t status = 0;
  // Added to the count of read replies (a reply longer than asked).
  std::uint32_t extraCount = 0;
  // Sets this reply length in every answer (a hostile back-end).
  int forcedReplyLength = -1;

  static int Execute(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter);
  void Answer(EmuMessage& message);
};

class EmuTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs fn; the message key of the error it raised ("" when none).
  static std::string Raised(const std::function<void()>& fn);
  static std::string Key() { return std::string(WIN_MessageHelpKey()); }
  // The messages of one command code that reached the target.
  std::vector<SentMessage> Sent(std::uint8_t code) const;

  FakeTarget target_;
};
