// The command tail: the program's arguments as one string.
#include <algorithm>

#include "devio/text/codepage.h"
#include "devio/files/file_table.h"
#include "devio/files.h"

namespace devio {

namespace {
std::string tail;
}

std::string command_tail() { return tail; }

std::string detail::tail_of(const std::vector<std::string>& args) {
  std::string t;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) t += ' ';
    t += args[i];
  }
  t.erase(0, std::min(t.find_first_not_of(' '), t.size()));
  // The host's arguments are UTF-8; the program's strings are code page 437.
  return utf8_to_cp437(t);
}

void files_detail::command_tail_start(const std::vector<std::string>& args) { tail = detail::tail_of(args); }

}  // namespace devio
