// A plain reading of the LZW code stream, shared by the tests of the packer
// on the host services and those through the file layer.
#pragma once

#include <sys/wait.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/lzw.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sample_data.h"
#include "window/wininput.h"

namespace lzwtest {

using Bytes = std::vector<std::uint8_t>;

// A plain reading of the code-stream format, independent of the decoder: the
// codes in order and the strings they stand for.  The control codes after the
// last string (the check block that ends the stream) are counted apart.
struct Reading {
  std::vector<int> codes;
  std::vector<std::size_t> lengths;  // of the string of each data code
  int resets = 0;                    // before the last string
  int widens = 0;
  std::size_t tailCodes = 0;         // control codes after the last string
  Bytes data;
};

inline Reading ReadFormat(const Bytes& stream) {
  Reading r;
  std::vector<Bytes> dict(1024);
  int width = 9, next = 258, prev = -1;
  std::size_t bit = 0;
  while (bit + static_cast<std::size_t>(width) <= stream.size() * 8) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((stream[bit / 8] >> (bit % 8)) & 1) << i;
    r.codes.push_back(code);
    if (code == 256) {
      ++width;
      ++r.widens;
      continue;
    }
    if (code == 257) {
      width = 9;
      next = 258;
      prev = -1;
      ++r.resets;
      continue;
    }
    auto stringOf = [&](int c) { return c < 256 ? Bytes{static_cast<std::uint8_t>(c)} : dict[static_cast<std::size_t>(c)]; };
    Bytes s;
    if (code < next) {
      s = stringOf(code);
    } else {
      EXPECT_EQ(code, next) << "a code beyond the next entry";
      EXPECT_GE(prev, 0) << "a code beyond the next entry";
      if (code != next || prev < 0) break;
      s = stringOf(prev);
      s.push_back(s[0]);
    }
    if (prev >= 0) {
      Bytes e = stringOf(prev);
      e.push_back(s[0]);
      dict[static_cast<std::size_t>(next++)] = e;
    }
    prev = code;
    r.lengths.push_back(s.size());
    r.data.insert(r.data.end(), s.begin(), s.end());
  }
  EXPECT_LT(stream.size() * 8 - bit, 8u) << "more than a byte of padding";
  for (auto c = r.codes.rbegin(); c != r.codes.rend() && (*c == 256 || *c == 257); ++c) {
    ++r.tailCodes;
    --(*c == 256 ? r.widens : r.resets);
  }
  return r;
}

// A container as writers before the check block made it: every byte of the
// data a 9-bit code of its own, a stream that any decoder reads and that
// ends with a string code.
inline Bytes LiteralContainer(const Bytes& data) {
  Bytes out = {'K', 'V', 'N', 0, 0, 0, 0, 0};
  StoreU32LE(&out[4], static_cast<std::uint32_t>(data.size()));
  std::uint32_t bits = 0;
  int count = 0;
  for (std::uint8_t c : data) {
    bits |= static_cast<std::uint32_t>(c) << count;
    for (count += 9; count >= 8; count -= 8, bits >>= 8) out.push_back(static_cast<std::uint8_t>(bits));
  }
  if (count > 0) out.push_back(static_cast<std::uint8_t>(bits));
  return out;
}

}  // namespace lzwtest
