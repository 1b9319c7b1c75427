// The options a Linux user tries first: --help (or -h) and --version.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace devio {

// What a program says about itself when asked from the shell.
struct HelpAndVersion {
  const char* version;  // one line: the program's name and version
  const char* usage;    // what it does, its keys or menu, its settings
};

// The answer to a command tail that is a whole --help, -h or --version, when
// no file of that name exists (a file named so is the program's to open):
// the usage, or the version line with the package's version. Nothing for any
// other tail.
std::optional<std::string> option_answer(const std::vector<std::string>& args, const HelpAndVersion& texts);

// Writes option_answer for argv[1..] to standard output, before any console
// is made, and returns the exit status: 0, or 1 when it cannot be written.
// Nothing when the tail is the program's own.
std::optional<int> answer_option(int argc, char** argv, const HelpAndVersion& texts);

}  // namespace devio
