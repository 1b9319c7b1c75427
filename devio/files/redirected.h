// Standard input and output that are not a terminal: a viewer reads its
// text from a pipe, and at the start of one copies its text into it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devio {

// The name under which standard input is opened like a file.
inline constexpr std::string_view standard_input_name = "/dev/stdin";

// The name a viewer views for the command tail `tail`: standard input when
// it holds the text (the console takes its keys from elsewhere) and the
// tail is empty, or is "-" and no file has that name; the tail otherwise.
std::string viewed_name(std::string_view tail);

// When standard output is not a terminal: copies the file the command line
// names, or standard input as viewed_name tells, to standard output byte
// for byte, as a pager does, and returns the exit status: 0, or 1 with one
// line on standard error when it cannot be read or written. Nothing when
// standard output is a terminal; no console is ever made.
std::optional<int> pass_through(int argc, char** argv);

}  // namespace devio
