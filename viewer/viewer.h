// The two viewer programs, run on whatever console devio is given, and
// what each one hands the shared viewer about itself.
#pragma once

#include <memory>

#include "viewer/line_source.h"

namespace viewer {

struct ViewerState;

// What makes a viewer the one it is. viewer/qxs and viewer/qxb each hold
// one; the shared viewer never asks which program it runs.
struct ViewerProgram {
  const char* welcome;                       // line 2 of the welcome screen
  std::unique_ptr<LineSource> (*new_source)();  // a fresh line source for a run
  // Armed once the file is open, for the counting pass and after, with the
  // viewer as it is then; none leaves the open failure exit armed.
  void (*after_open_handler)(const ViewerState&);
  // Print's width questions: after (E)ntire and after (S)creen; the Screen
  // one may also show "? ".
  const char* entire_width_prompt;
  const char* screen_width_prompt;
  bool screen_width_question;
};

// Start-up, counting pass, first page, then the keys until an exit.
[[noreturn]] void view(const ViewerProgram& program);

// QUILLOX (SMALL): holds every line in its table, at most 20000 lines.
extern const ViewerProgram qxs_program;
void qxs();
// QUILLOX (BIG): keeps no lines and reads the file again for every page.
extern const ViewerProgram qxb_program;
void qxb();

}  // namespace viewer
