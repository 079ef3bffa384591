// The length that unpacked data declares of itself.
//
// A file packed whole may say in its first bytes how long its content is (a
// trace file's header gives its record count and size).  An unpacker given a
// bound reads that declaration from the first bytes it produces and refuses
// the stream as soon as it would go on past the most the content may hold,
// and at its end when it stopped short of the least; nothing past the most
// reaches the output.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

struct UnpackBound {
  static constexpr std::size_t kMaxHead = 128;
  std::size_t headSize = 0;  // at most kMaxHead
  // Given the first headSize bytes of the content (all of it when it is
  // shorter), sets the least and the most length it may have; false when the
  // head does not declare a length (the stream is then not bounded).
  bool (*declare)(std::span<const std::uint8_t> head, std::uint64_t* least, std::uint64_t* most) = nullptr;
};

// Applies a bound to the bytes an unpacker produces, in order.
class UnpackLimiter {
 public:
  explicit UnpackLimiter(const UnpackBound* bound) : bound_(bound && bound->declare ? bound : nullptr) {
    if (bound_) headSize_ = std::min(bound_->headSize, UnpackBound::kMaxHead);
  }
  // True when the next n bytes may be written after the `done` bytes before them.
  bool Admit(const std::uint8_t* p, std::size_t n, std::uint64_t done) {
    if (!bound_) return true;
    if (!decided_) {
      const std::size_t take = std::min(n, headSize_ - held_);
      std::memcpy(head_.data() + held_, p, take);
      held_ += take;
      if (held_ == headSize_) Decide();
    }
    return done + n <= most_;
  }
  // True when `total` bytes are a whole content.
  bool Complete(std::uint64_t total) {
    if (!bound_) return true;
    if (!decided_) Decide();
    return total >= least_ && total <= most_;
  }

 private:
  void Decide() {
    decided_ = true;
    if (!bound_->declare(std::span<const std::uint8_t>(head_.data(), held_), &least_, &most_)) {
      least_ = 0;
      most_ = UINT64_MAX;
    }
  }

  const UnpackBound* bound_;
  std::array<std::uint8_t, UnpackBound::kMaxHead> head_{};
  std::size_t headSize_ = 0;
  std::size_t held_ = 0;
  bool decided_ = false;
  std::uint64_t least_ = 0;
  std::uint64_t most_ = UINT64_MAX;
};
