// Which key presses end the window's held error screen: only those made after it was held.
#include "hosts/sdl/fresh_press.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr int kSpace = 44;  // SDL's scancodes, as the window gets them
constexpr int kEnter = 40;

struct Event {
  bool down;
  int scancode;
  bool repeat = false;
};

TEST(FreshPress, CountsOnlyKeysPressedAfterTheMoment) {
  struct Case {
    std::string name;
    std::vector<int> down_at_hold;
    std::vector<Event> events;
    std::vector<bool> fresh;  // for each key-down event, in order
  };
  const std::vector<Case> cases = {
      {"a press", {}, {{true, kSpace}}, {true}},
      {"autorepeat alone", {}, {{true, kSpace, true}}, {false}},
      {"held since before, repeating",
       {kEnter},
       {{true, kEnter, true}, {true, kEnter, true}},
       {false, false}},
      // The first autorepeat some systems send of a key held since before is no repeat.
      {"held since before, a plain down", {kEnter}, {{true, kEnter}}, {false}},
      {"held since before, let go, pressed again",
       {kEnter},
       {{true, kEnter, true}, {false, kEnter}, {true, kEnter}},
       {false, true}},
      {"another key while one is held",
       {kEnter},
       {{true, kEnter, true}, {true, kSpace}},
       {false, true}},
      {"a fresh key held, then repeating", {}, {{true, kSpace}, {true, kSpace}}, {true, false}},
      {"a scancode past the table", {}, {{true, 9999}, {false, 9999}, {true, -1}}, {true, true}},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 512> state{};
    for (const int key : c.down_at_hold) state[key] = 1;
    hosts::FreshPress fresh(state);
    std::vector<bool> got;
    for (const Event& e : c.events) {
      if (e.down) {
        got.push_back(fresh.Pressed(e.scancode, e.repeat));
      } else {
        fresh.Released(e.scancode);
      }
    }
    EXPECT_EQ(got, c.fresh) << c.name;
  }
}

}  // namespace
