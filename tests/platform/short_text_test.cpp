// ShortText: the runtime's 255-character texts.
#include <gtest/gtest.h>

#include <string>

#include "platform/short_text.h"

namespace {

using platform::ShortText;

TEST(ShortText, CutsTo255OnConstructionAndJoining) {
  const std::string long_text(300, 'x');
  EXPECT_EQ(ShortText(long_text).size(), 255u);
  EXPECT_EQ(ShortText(long_text.c_str()).str(), std::string(255, 'x'));

  // 200 + 100 characters make 300, so only the first 55 of the right-hand text fit.
  const ShortText joined = ShortText(std::string(200, 'a')) + ShortText(std::string(100, 'b'));
  EXPECT_EQ(joined.str(), std::string(200, 'a') + std::string(55, 'b'));

  ShortText grown(std::string(200, 'c'));
  // Source and target are one object, so the join must not be upset by its own growth: 400
  // characters are cut to 255.
  grown += grown;  // joined with itself
  EXPECT_EQ(grown.str(), std::string(255, 'c'));

  ShortText full(long_text);
  full += "more";
  EXPECT_EQ(full.size(), 255u);
  EXPECT_EQ(ShortText("C:\\CARDS") + "\\", ShortText("C:\\CARDS\\"));
}

TEST(ShortText, CharAtCountsFromOne) {
  const ShortText text("XMAS");
  EXPECT_EQ(text.CharAt(1), ShortText("X"));
  EXPECT_EQ(text.CharAt(4), ShortText("S"));
  // Any position outside 1 to 4 gives an empty text, not an error; 0 is outside as well.
  for (int outside : {-1, 0, 5, 1000}) EXPECT_TRUE(text.CharAt(outside).empty()) << outside;
  EXPECT_TRUE(ShortText().CharAt(1).empty());
}

}  // namespace
