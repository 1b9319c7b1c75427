// The command tail: the program's arguments as one string.
#include <algorithm>

#include "devio/codepage.h"
#include "devio/file_table.h"
#include "devio/files.h"

namespace devio {

namespace {
std::string tail;
}

std::string command_tail() { return tail; }

void files_detail::command_tail_start(const std::vector<std::string>& args) {
  tail.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args[i];
  }
  tail.erase(0, std::min(tail.find_first_not_of(' '), tail.size()));
  // The host's arguments are UTF-8; the program's strings are code page 437.
  tail = utf8_to_cp437(tail);
}

}  // namespace devio
