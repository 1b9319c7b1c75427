/*
 * Decides whether the command tail is just a request for help or the version and builds the answer
 * as a string; writing it out and turning the outcome into an exit status is a separate step.
 */
#include "devio/files/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "devio/files.h"

#ifndef DEVIO_PACKAGE_VERSION
#define DEVIO_PACKAGE_VERSION "unknown"
#endif

namespace devio {

std::optional<std::string> option_answer(const std::vector<std::string>& args, const HelpAndVersion& texts) {
  // The tail as the program sees it: the words joined by blanks, leading
  // blanks removed.
  std::string tail;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args[i];
  }
  // A tail of blanks alone makes the find give npos, which min cuts to the tail's size, so
  // everything is erased.
  tail.erase(0, std::min(tail.find_first_not_of(' '), tail.size()));
  const bool help = tail == "--help" || tail == "-h";
  if (!help && tail != "--version") return std::nullopt;
  struct stat st {};
  if (::stat(host_path(tail).c_str(), &st) == 0) return std::nullopt;
  if (help) return std::string(texts.usage);
  return std::string(texts.version) + " (quillox-marven " DEVIO_PACKAGE_VERSION ")\n";
}

std::optional<int> answer_option(int argc, char** argv, const HelpAndVersion& texts) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto text = option_answer(args, texts);
  if (!text) return std::nullopt;
  bool written = std::fwrite(text->data(), 1, text->size(), stdout) == text->size();
  // The flush stands first so that it runs even after a short write; an error held back by
  // buffering shows here.
  written = std::fflush(stdout) == 0 && written;
  return written ? 0 : 1;
}

}  // namespace devio
