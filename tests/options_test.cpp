// --help, -h and --version, answered before any console is made.
#include "devio/files/options.h"

#include <gtest/gtest.h>

#include "support.h"

namespace {

// The first string starts the version answer, which goes on with the package name and version in
// parentheses; the second is the whole help answer, line end included.
const devio::HelpAndVersion about{"TOOL 2.0", "Usage: tool [FILE]\n"};

struct OptionCase {
  // Becomes the end of the gtest name, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> args;
  // `nullopt` means the arguments are not an option to answer, as with {"--help", "me"}.
  std::optional<std::string> answer;
};

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, AnswerOnlyAWholeTailOfOneOption) {
  // A file named like an option changes the answer, so the directory the test runs in matters.
  testing_support::WorkingDir here("options");
  EXPECT_EQ(devio::option_answer(GetParam().args, about), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, Options,
    testing::Values(OptionCase{"help", {"--help"}, "Usage: tool [FILE]\n"},
                    OptionCase{"h", {"-h"}, "Usage: tool [FILE]\n"},
                    OptionCase{"version", {"--version"}, "TOOL 2.0 (quillox-marven " DEVIO_TEST_PACKAGE_VERSION ")\n"},
                    OptionCase{"leading_blanks", {"  --help"}, "Usage: tool [FILE]\n"},
                    OptionCase{"no_tail", {}, std::nullopt},
                    OptionCase{"file_name", {"notes.txt"}, std::nullopt},
                    OptionCase{"option_and_more", {"--help", "me"}, std::nullopt},
                    OptionCase{"trailing_blank", {"--help "}, std::nullopt},
                    OptionCase{"upper_case", {"--HELP"}, std::nullopt},
                    OptionCase{"one_dash", {"-help"}, std::nullopt},
                    OptionCase{"short_version", {"-v"}, std::nullopt}),
    [](const testing::TestParamInfo<OptionCase>& i) { return std::string(i.param.name); });

TEST(Options, AFileOfThatNameIsTheProgramsToOpen) {
  testing_support::WorkingDir here("options");
  testing_support::write_bytes("--help", "a file\r\n");
  EXPECT_EQ(devio::option_answer({"--help"}, about), std::nullopt);
  // A DOS name matches an existing name in any case.
  testing_support::write_bytes("--VERSION", "a file\r\n");
  // The case differs from the file's, so an exact lookup on a case-sensitive file system would
  // miss it.
  EXPECT_EQ(devio::option_answer({"--version"}, about), std::nullopt);
  // Neither file is named `-h`, so this spelling still gets the help.
  EXPECT_EQ(devio::option_answer({"-h"}, about), "Usage: tool [FILE]\n");
}

}  // namespace
