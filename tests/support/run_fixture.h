// Fixture of the run-control tests: the debugger device initialised, and a
// recording back-end in place of the debug hardware that keeps a target of
// its own (run state, register block, memory) and answers the run-control,
// register and status messages as the hardware does.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emumsg.h"
#include "tests/support/core_fixture.h"

struct RunSent {
  std::uint8_t code = 0;
  std::uint8_t sub = 0;
  std::uint8_t core = 0;
  std::uint32_t w16 = 0;
  std::uint32_t w20 = 0;
  std::uint32_t w24 = 0;
  std::uint32_t w144 = 0;
  std::uint32_t lengthWord = 0;
};

class RunTarget {
 public:
  static constexpr std::size_t kMemorySize = 0x10000;
  std::vector<RunSent> sent;
  std::uint32_t regs[73] = {};
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kMemorySize, 0);
  bool running = false;
  // A go runs this many status polls before the target stops by itself (-1: never).
  int stopAfterPolls = -1;
  // Statuses that replace "done" for a command code.
  std::map<std::uint8_t, std::uint8_t> status;
  // Scripted status replies (payload bytes) of the queue modes, one per poll;
  // the last one repeats.
  std::deque<std::vector<std::uint8_t>> pollReplies;
  // Reply payload of a step (stop-state back-ends): empty means none.
  std::vector<std::uint8_t> stepReply;
  // Called for every message after it was answered (it may change the answer).
  std::function<void(EmuMessage&)> onMessage;

  static int Execute(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter);
  void Answer(EmuMessage& message);
  std::vector<RunSent> Sent(std::uint8_t code) const;
  std::vector<std::uint8_t> Codes() const;
};

class RunTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a command line; the message key of the error it showed ("" when none).
  static std::string Run(const std::string& line);
  static std::string Key() { return std::string(WIN_MessageHelpKey()); }
  // Runs fn; the message key of the error it raised ("" when none).
  static std::string Raised(const std::function<void()>& fn);
  // Evaluates an expression; false on an error (the key is then Key()).
  static bool Eval(const std::string& expression);
  static std::uint64_t Value(const std::string& expression);
  static std::string Text(const std::string& expression);
  // Brings the current registers in from the target.
  void Fetch();

  RunTarget target_;
};
