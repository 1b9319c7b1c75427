/*
 * Runs a viewer from its welcome screen to the key loop. The file name comes from the command line
 * or, when that is empty, from a prompt. The file is then opened, its text rule chosen, its lines
 * counted and the first page drawn, each step relying on the state record the earlier ones filled.
 */
#include <optional>

#include "devio/files.h"
#include "devio/screen.h"
#include "devio/program.h"
#include "viewer/colours.h"
#include "viewer/exits.h"
#include "viewer/key_loop.h"
#include "viewer/lines.h"
#include "viewer/repaint.h"
#include "viewer/text_rule.h"
#include "viewer/viewer.h"

namespace viewer {

namespace {
constexpr double welcome_seconds = 1;
}

ViewerState::ViewerState(const ViewerProgram& which) : program(&which), source(which.new_source()) {}

void view(const ViewerProgram& program) {
  text_colours();
  devio::clear_screen();
  ViewerState s(program);
  s.file_name = devio::viewed_name(devio::command_tail());

  devio::clear_screen();
  const char* const banner[] = {
      "",
      program.welcome,
      "",
      "  Written by the Quillox viewer project.",
      "",
      "  Free to use and share.  Keys are listed on the top line of every page.",
  };
  for (const char* line : banner) {
    devio::print_text(line);
    devio::end_line();
  }
  devio::pause(welcome_seconds);

  if (s.file_name.empty()) {
    devio::end_line();
    devio::print_text("  You need to specify a filename (ie : c:\\dos\\fred.txt).  Enter it now :");
    devio::end_line();
    // Where Linux text may be asked for, a name is typed as the host spells it.
    const bool host_names = devio::text_setting() != devio::TextSetting::dos;
    // Only for typing the name: unless the setting is DOS, choose_text_rule sets it again for the
    // file.
    devio::type_unicode(host_names);
    s.file_name = devio::input_text(std::nullopt, true);
    if (host_names) s.file_name = devio::utf8_to_cp437(s.file_name);
  }

  devio::on_error(open_failure_exit);
  devio::open_input(s.file_name, viewed_file);
  // Has to precede the counting pass, as the rule also settles how line ends are read.
  choose_text_rule(s);
  devio::clear_screen();
  // Replaces the open failure exit only now that the file is open. The handler refers to `s`,
  // which stays alive because view never returns.
  if (program.after_open_handler != nullptr)
    devio::on_error([&s, handler = program.after_open_handler] { handler(s); });

  count_lines(s);
  hint_after_count(s);
  repaint(s);
  key_loop(s);
}

}  // namespace viewer
