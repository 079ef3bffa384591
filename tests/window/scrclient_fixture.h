// Fixture for the screen-driver client tests: the drawing fixture with an
// exit hook that throws, and builders of expected request streams.
#pragma once

#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/platform.h"
#include "tests/support/slot_recorder.h"
#include "tests/window/draw_fixture.h"
#include "window/scrproto.h"
#include "window/winelem.h"
#include "window/winsel.h"

namespace {

struct Exited {
  int code;
};
void ThrowingExit(int code) { throw Exited{code}; }

class ClientTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    OS_SetExitHook(&ThrowingExit);
  }
  void TearDown() override {
    OS_SetExitHook(nullptr);
    DrawTest::TearDown();
  }
  std::vector<std::uint8_t> Stream(std::initializer_list<int> bytes) {
    std::vector<std::uint8_t> s;
    for (int b : bytes) s.push_back(static_cast<std::uint8_t>(b));
    return s;
  }
  static std::vector<std::uint8_t> WithText(std::vector<std::uint8_t> head, const std::string& text,
                                            std::initializer_list<int> tail) {
    head.insert(head.end(), text.begin(), text.end());
    for (int b : tail) head.push_back(static_cast<std::uint8_t>(b));
    return head;
  }
};

}  // namespace
