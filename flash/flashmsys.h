// The write-combining buffer of the flash formatting library: the library
// writes 16-bit words one by one or in blocks, the buffer collects
// consecutive ones into writes of up to 4096 bytes, and every read flushes
// first so that it sees all earlier writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class MsysWriteCombiner {
 public:
  static constexpr std::size_t kCapacity = 4096;
  // The write of count bytes at an address (in target byte order).
  using Sink = std::function<void(std::uint32_t address, const std::uint8_t* bytes, std::size_t count)>;

  MsysWriteCombiner(bool littleEndian, Sink sink);
  void WriteWord(std::uint32_t address, std::uint16_t value);
  // A block longer than the buffer is written in buffer-sized pieces.
  void WriteWords(std::uint32_t address, const std::uint16_t* words, std::size_t count);
  void Flush();
  std::size_t Pending() const { return count_; }

 private:
  void Append(std::uint16_t value);

  bool little_;
  Sink sink_;
  std::vector<std::uint8_t> bytes_;
  std::size_t count_ = 0;
  std::uint32_t end_ = 0;  // the target address behind the last byte
};

// The progress scale value (0 to 200) of done out of total; a total of 0
// shows nothing done.
int MSYS_ProgressValue(std::uint32_t total, std::uint32_t done);
