// The shared command line: every spelling of an option, and what stops the program.
#include "hosts/common/cli.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Feeds argument lists to the shared parser and checks the exit code, folder, own options and card
// texts that come out. Each test goes through ParseLine, which builds argv, declares three sample
// options and copies the results into a Parsed. An empty exit_code means that parsing went
// through; a value is the code the program should end with.
struct Parsed {
  std::optional<int> exit_code;
  std::optional<std::filesystem::path> dir;
  std::vector<std::string> own;  // "code=value" for each own option taken
  assets::GivenTexts card_texts;
};

Parsed ParseLine(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, since inserting moves the strings that
  // argv points into.
  args.insert(args.begin(), "yulecard-test");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The short option's code is the character itself, so 'o' is recorded as 111; 300 and 301 lie
  // beyond any character and cannot clash with a short option.
  const hosts::cli::Program program{"yulecard-test",
                                    "help\n",
                                    {{"output", required_argument, nullptr, 'o'},
                                     {"until", required_argument, nullptr, 300},
                                     {"quiet", no_argument, nullptr, 301}}};
  Parsed parsed;
  hosts::cli::Common common;
  // Help and error text is captured and dropped; both captures must be ended before the next call
  // can start its own.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  parsed.exit_code =
      hosts::cli::Parse(static_cast<int>(args.size()), argv.data(), program, common,
                        [&](int code, const char* value) {
                          // A non-empty string refuses the value, which StopsWithTheRightCode
                          // expects to end in code 2; an empty one accepts it.
                          if (code == 300 && std::string(value) == "never")
                            return std::string("--until refused");
                          // An option without an argument arrives with a null value, recorded as
                          // "-".
                          parsed.own.push_back(std::to_string(code) + "=" + (value ? value : "-"));
                          return std::string();
                        });
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  parsed.dir = common.dir;
  parsed.card_texts = common.card_texts;
  return parsed;
}

TEST(Cli, TakesEverySpellingOfAnOption) {
  const std::string tmp = testing::TempDir();
  // The rows give values after "=", as separate arguments, and joined to the short letter; "--unt"
  // works as an unambiguous start of "--until".
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dir=" + tmp, "--output=a.gif", "--until=5"},
        std::vector<std::string>{"--dir", tmp, "--output", "a.gif", "--until", "5"},
        std::vector<std::string>{"-d", tmp, "-o", "a.gif", "--unt", "5"},
        std::vector<std::string>{"-d" + tmp, "-oa.gif", "--until=5"}}) {
    SCOPED_TRACE(args[0]);
    const Parsed parsed = ParseLine(args);
    EXPECT_EQ(parsed.exit_code, std::nullopt);
    EXPECT_EQ(parsed.dir, tmp);
    EXPECT_EQ(parsed.own, (std::vector<std::string>{"111=a.gif", "300=5"}));
  }
  EXPECT_EQ(ParseLine({"--quiet"}).own, std::vector<std::string>{"301=-"});
}

TEST(Cli, StopsWithTheRightCode) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  // Order matters in the second row: -h ends parsing with 0 before --bogus is looked at.
  const Case cases[] = {
      {{"--help"}, 0},
      {{"-h", "--bogus"}, 0},
      {{"--version"}, 0},
      {{"-V"}, 0},
      {{"--bogus"}, 2},
      {{"-x"}, 2},
      {{"--dir"}, 2},
      {{"-o"}, 2},
      {{"--help=yes"}, 2},
      {{"--quiet=yes"}, 2},
      {{"stray"}, 2},
      {{"--until=never"}, 2},
      {{"--dir=/no/such/folder/here"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(ParseLine(c.args).exit_code, c.exit_code);
  }
}

// Each card text's option once per line, in order; an empty value is a line too.
TEST(Cli, GathersTheLinesOfEachCardText) {
  const Parsed parsed = ParseLine({"--closing-text=GOD JUL", "--opening-lead", "", "--closing-text",
                                   "GOTT NYTT ÅR", "--output=a.gif"});
  EXPECT_EQ(parsed.exit_code, std::nullopt);
  using Lines = std::vector<std::string>;
  EXPECT_EQ(parsed.card_texts[0], Lines{""});
  EXPECT_EQ(parsed.card_texts[1], std::nullopt);
  EXPECT_EQ(parsed.card_texts[2], std::nullopt);
  EXPECT_EQ(parsed.card_texts[3], (Lines{"GOD JUL", "GOTT NYTT ÅR"}));
  EXPECT_EQ(parsed.own, Lines{"111=a.gif"});
  // With no argument following, the option lacks its value and is an error, unlike the explicit
  // empty string above.
  EXPECT_EQ(ParseLine({"--opening-lead"}).exit_code, 2);
}

}  // namespace
