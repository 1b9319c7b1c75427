#include <optional>

#include "devio/files.h"
#include "devio/input.h"
#include "devio/program.h"
#include "devio/screen.h"
#include "viewer/lines.h"
#include "viewer/page.h"
#include "viewer/viewer.h"

namespace viewer {

namespace {

// Start-up, counting pass, first page, then the keys until an exit.
[[noreturn]] void view(Program program) {
  text_colours();
  devio::clear_screen();
  ViewerState s;
  s.program = program;
  if (program == Program::qxs) s.line_table.resize(static_cast<std::size_t>(table_entries) + 1);
  s.file_name = devio::command_tail();

  devio::clear_screen();
  const char* const banner[] = {
      "",
      program == Program::qxs ? "  Welcome to QUILLOX (SMALL) Version 2.0"
                              : "  Welcome to QUILLOX (BIG) Version 2.0",
      "",
      "  Written by the Quillox viewer project.",
      "",
      "  Free to use and share.  Keys are listed on the top line of every page.",
  };
  for (const char* line : banner) {
    devio::print_text(line);
    devio::end_line();
  }
  devio::pause(1);

  if (s.file_name.empty()) {
    devio::end_line();
    devio::print_text("  You need to specify a filename (ie : c:\\dos\\fred.txt).  Enter it now :");
    devio::end_line();
    s.file_name = devio::input_text(std::nullopt, true);
  }

  devio::on_error(open_failure_exit);
  devio::open_input(s.file_name, 1);
  devio::clear_screen();
  if (program == Program::qxs) devio::on_error(too_big_exit);

  count_lines(s);
  repaint(s);
  key_loop(s);
}

}  // namespace

void qxs() { view(Program::qxs); }
void qxb() { view(Program::qxb); }

}  // namespace viewer
