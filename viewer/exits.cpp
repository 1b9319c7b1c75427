/*
 * Ends a viewer in one of three ways, each closing the files and clearing the screen before
 * devio::end_program. The functions are declared noreturn, so that last call must not come back.
 */
#include "viewer/exits.h"

#include "devio/files.h"
#include "devio/program.h"
#include "devio/screen.h"
#include "viewer/colours.h"

namespace viewer {

namespace {
constexpr double quitting_seconds = 1;
}

void quit_exit() {
  devio::clear_screen();
  devio::end_line();
  devio::print_text("  Quitting....");
  devio::end_line();
  // Holds the message for one second, since the clear below wipes it.
  devio::pause(quitting_seconds);
  devio::close_all();
  exit_colours();
  devio::clear_screen();
  devio::end_program();
}

void open_failure_exit() {
  devio::close_all();
  exit_colours();
  devio::clear_screen();
  devio::end_line();
  devio::print_text("Can't find the file specified...");
  devio::end_line();
  devio::end_program();
}

// Keeps the colours set last, where the other two exits change to the exit colours.
void too_big_exit() {
  static const char* const lines[] = {
      "This file was too big to read into memory.  Please use QXB.EXE to view",
      "your file.  QXB.EXE is a slower program than QXS.EXE, but you will not run",
      "into memory problems (in most cases).  ",
      "",
      "Both programs QXB.EXE (Quillox-Big) and QXS.EXE (Quillox-Small) are part",
      "of this file : QUILLOX2.ZIP.",
      "",
      "THANK YOU for using the QUILLOX series!!",
  };
  devio::close_all();
  devio::clear_screen();
  for (const char* line : lines) {
    devio::print_text(line);
    devio::end_line();
  }
  devio::end_program();
}

}  // namespace viewer
