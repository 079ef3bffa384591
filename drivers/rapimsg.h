// The debug-API message being served (see drivers/rapi.h): its words in the
// input queue and the reply under construction.  Handlers of message codes
// that folders above this one register with RAPI_RegisterHandler read and
// answer through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/host/os.h"
#include "drivers/rapi.h"
#include "window/winhost.h"
#include "window/wininput.h"

// The reply travels in a host request: length, slot, operation, channel
// byte and reply word ahead of the data.
inline constexpr std::size_t kRapiReplyMax = kHostRecordMax - 7;

class RapiMessage {
 public:
  explicit RapiMessage(int client) : client_(client) {
    pending_ = SYS_PendingInputWords();
    n_ = SYS_CurrentInputWord() & 0xFF;
    const std::uint16_t w2 = W(2);
    command_ = static_cast<std::uint8_t>(w2 & 0xFF);
    id_ = static_cast<std::uint8_t>(w2 >> 8);
  }

  int n() const { return n_; }
  std::uint8_t command() const { return command_; }
  int client() const { return client_; }
  // Word i is queued.
  bool Has(int i) const { return i >= 2 && i < 2 + pending_; }
  std::uint16_t W(int i) const { return Has(i) ? SYS_InputWord(i) : 0; }
  std::uint32_t L(int i) const { return W(i) | (static_cast<std::uint32_t>(W(i + 1)) << 16); }
  int AllWords() const { return (n_ + 1) / 2; }
  // The words 2 .. 2 + count - 1 are all queued.
  bool Complete(int count) const { return count >= 1 && 2 + count <= 2 + pending_; }
  // count bytes of the message from word i, low byte first.
  std::vector<std::uint8_t> BytesFrom(int i, std::size_t count) const {
    std::vector<std::uint8_t> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      std::uint16_t w = W(i + static_cast<int>(k / 2));
      out.push_back(static_cast<std::uint8_t>(k % 2 == 0 ? (w & 0xFF) : (w >> 8)));
    }
    return out;
  }

  void Put8(std::uint8_t v) {
    if (data_.size() >= kRapiReplyMax) {
      overflow_ = true;
      return;
    }
    data_.push_back(v);
  }
  void Put16(std::uint16_t v) {
    Put8(static_cast<std::uint8_t>(v));
    Put8(static_cast<std::uint8_t>(v >> 8));
  }
  void Put32(std::uint32_t v) {
    Put16(static_cast<std::uint16_t>(v));
    Put16(static_cast<std::uint16_t>(v >> 16));
  }
  void PutBytes(const std::uint8_t* p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Put8(p[i]);
  }
  void PutText(const char* text) {
    PutBytes(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    Put8(0);
  }
  void SetStatus(std::uint8_t s) { status_ = s; }
  // The reply word of the message with a status.
  std::uint16_t ReplyWord(std::uint8_t status) const { return static_cast<std::uint16_t>((id_ << 8) | status); }
  // Takes the message's words and leaves the answer for later (it goes
  // with HOST_SendRemoteReply and ReplyWord).
  void Defer(int consume) { WIN_ConsumeInput(std::clamp(consume, 0, pending_)); }

  // Takes the message's words (never more than are queued) and answers.
  void Answer(int consume) {
    WIN_ConsumeInput(std::clamp(consume, 0, pending_));
    if (overflow_) {
      data_.clear();
      status_ = kRapiStatusUnsupported;
    }
    const std::uint16_t word = static_cast<std::uint16_t>((id_ << 8) | status_);
    HOST_SendRemoteReply(client_, word, data_.empty() ? nullptr : data_.data(), data_.size());
  }
  // A message whose words are not all there: its queued words go, 0xFF.
  void Refuse() {
    data_.clear();
    overflow_ = false;
    status_ = kRapiStatusUnsupported;
    Answer(std::min(std::max(AllWords(), 1), pending_));
  }

 private:
  int client_;
  int pending_ = 0;
  int n_ = 0;
  std::uint8_t command_ = 0;
  std::uint8_t id_ = 0;
  std::vector<std::uint8_t> data_;
  std::uint8_t status_ = kRapiStatusOk;
  bool overflow_ = false;
};

// A handler of one message code; its result is RAPI_Server's.
using RapiHandler = int (*)(RapiMessage& message);
// Serves the code with the handler from now on (null: the code is no
// longer served).  Registrations are kept through resets.
void RAPI_RegisterHandler(std::uint8_t command, RapiHandler handler);
