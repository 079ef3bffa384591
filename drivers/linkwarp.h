// The block bookkeeping of WARP transfers: a module answers one request
// with a burst of numbered packets on the link's stream channel
// (LINK_StartStream), each the 32-bit block word and the block's bytes.
// The receiver keeps one buffer per block of the burst, the mask of blocks
// it still expects and the mask of blocks that arrived; a packet marked as
// the module's last block ends the burst there.  A lost packet shows as a
// failed LINK_PollStream: the receiver asks for the missing blocks again
// with fewer blocks per request (WARP_ReducedBlocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The block word's mark of the last block of the module's data.
inline constexpr std::uint32_t kWarpLastBlock = 1u << 30;

// The block count after a transfer error: three quarters, never below 1.
inline constexpr int WARP_ReducedBlocks(int blocks) {
  if (blocks <= 1) return blocks;
  const int reduced = blocks * 3 / 4;
  return reduced < 1 ? 1 : reduced;
}

class WarpBlocks {
 public:
  WarpBlocks(int blocks, std::size_t blockSize) : blocks_(blocks), blockSize_(blockSize), lengths_(blocks, 0) {}

  int blocks() const { return blocks_; }
  std::size_t blockSize() const { return blockSize_; }
  std::uint32_t expected = 0;  // blocks still to come
  std::uint32_t received = 0;  // blocks that arrived in this burst

  // A new burst of count blocks (1 to blocks()).
  void Begin(int count) {
    if (count < 1) count = 1;
    if (count > blocks_) count = blocks_;
    expected = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    received = 0;
  }
  bool Expects(std::uint32_t block) const { return block < 32 && (expected & (1u << block)) != 0; }
  bool Has(std::uint32_t block) const { return block < 32 && (received & (1u << block)) != 0; }
  // The block is the module's last: no later block of the burst comes.
  void LastIs(std::uint32_t block) {
    if (block < 31) expected &= (2u << block) - 1;
  }
  // Keeps a block that fits (its number below blocks(), at most
  // blockSize() bytes); false for one that does not.
  bool Store(std::uint32_t block, const std::uint8_t* data, std::size_t length) {
    if (block >= static_cast<std::uint32_t>(blocks_) || block >= 32 || length > blockSize_) return false;
    if (storage_.empty()) storage_.assign(static_cast<std::size_t>(blocks_) * blockSize_, 0);
    if (length) std::memcpy(Data(block), data, length);
    lengths_[block] = length;
    received |= 1u << block;
    expected &= ~(1u << block);
    return true;
  }
  std::uint8_t* Data(std::uint32_t block) {
    if (storage_.empty()) storage_.assign(static_cast<std::size_t>(blocks_) * blockSize_, 0);
    return storage_.data() + static_cast<std::size_t>(block) * blockSize_;
  }
  std::size_t Length(std::uint32_t block) const { return block < lengths_.size() ? lengths_[block] : 0; }

 private:
  int blocks_;
  std::size_t blockSize_;
  std::vector<std::size_t> lengths_;
  std::vector<std::uint8_t> storage_;
};
