// A reader of a screen request that refuses what is short: each read
// answers false, and takes nothing, when the request ends before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class Win32RequestReader {
 public:
  Win32RequestReader(std::span<const std::uint8_t> s, std::size_t at) : s_(s), at_(at) {}
  bool Byte(std::uint8_t& v) {
    if (at_ >= s_.size()) return false;
    v = s_[at_++];
    return true;
  }
  bool Word(std::uint16_t& v) {
    if (at_ + 2 > s_.size()) return false;
    v = static_cast<std::uint16_t>(s_[at_] | s_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }
  bool Signed(std::int16_t& v) {
    std::uint16_t w = 0;
    if (!Word(w)) return false;
    v = static_cast<std::int16_t>(w);
    return true;
  }
  bool Text(std::string& v) {
    for (std::size_t i = at_; i < s_.size(); ++i) {
      if (s_[i] != 0) continue;
      v.assign(reinterpret_cast<const char*>(s_.data() + at_), i - at_);
      at_ = i + 1;
      return true;
    }
    return false;
  }
  bool Span(std::size_t n, std::span<const std::uint8_t>& v) {
    if (at_ + n > s_.size()) return false;
    v = s_.subspan(at_, n);
    at_ += n;
    return true;
  }
  std::size_t at() const { return at_; }

 private:
  std::span<const std::uint8_t> s_;
  std::size_t at_;
};
