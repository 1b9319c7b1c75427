/*
 * Drives one run from banner to farewell. The entry routine installs the error handler, turns away
 * any command line text, then asks for a keyword and a menu choice until a session is chosen or
 * the user quits; the keyword is expanded into the key before a session starts. One RunState,
 * local to the run, is handed to the sessions, while the code file step lives outside it so that
 * the handler can read it. After a session, run_again either restarts the program or goes on to
 * farewell, which ends it.
 */
#include "encoder/marven.h"

#include <string>

#include "devio/files.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "encoder/cipher.h"
#include "encoder/run_state.h"

namespace marven {

void say(std::string_view text) {
  devio::print_text(text);
  devio::end_line();
}

namespace {

void text_colours() { devio::set_colours(15, 1, 1); }
void exit_colours() { devio::set_colours(15, 0, 0); }

void empty_lines(int n) {
  for (int i = 0; i < n; ++i) devio::end_line();
}

void closing_lines() {
  empty_lines(2);
  say("   MARVEN 3.0 came to you in MARVEN3.ZIP from the MARVEN author.");
  say("   The author's contact is in the instructions that come with MARVEN.");
  empty_lines(1);
  devio::pause(2);
}

[[noreturn]] void command_line_refusal() {
  exit_colours();
  devio::clear_screen();
  empty_lines(2);
  say("   Command line parameters are no longer allowed!");
  say("   Please read the enclosed instructions before proceeding!");
  empty_lines(1);
  closing_lines();
  devio::end_program(2);  // a shell is told of a bad command line as of a bad option
}

// Runs where the error was raised, on top of the failed step; it never goes back there.
void error_handler() {
  const CodeFileStep& code = code_file_step();
  if (*code.step != '\0')
    devio::failure_context(std::string(code.step) + " " + code.name + ", line " + std::to_string(code.line));
  devio::clear_screen();
  empty_lines(2);
  say("An error has occurred!!  You may have entered a file name or directory");
  say("that doesn't exist, or you may have entered an invalid response to a ");
  say("question.  You may have tried to decode a file that's not an encrypted file.");
  say("You may have tried to read in too large of a file.  You may have misspelled");
  say("a file name or directory name....");
  empty_lines(1);
  say("Basically, something went wrong.  There are so many things that COULD");
  say("have gone wrong that it's not possible to cover them all here....");
  empty_lines(1);
  say("Please try again!!!!");
  empty_lines(1);
  devio::input_text("Press <ENTER> to continue : ");
  farewell();
}

void banner() {
  empty_lines(2);
  say("   Welcome to MARVEN 3.0, the keyword encoder, by the MARVEN author.");
  say("   Free to copy and share unchanged; use it at your own risk.");
  say("   Questions and comments: see the enclosed instructions for the author.");
  empty_lines(1);
  say("   *** PLEASE WAIT ***");
  devio::pause(2);
  devio::clear_screen();
}

// The keyword is the secret: it is typed with "*" echoed for each character.
void ask_keyword(RunState& s) {
  empty_lines(2);
  std::string typed = devio::input_secret("   Please enter a keyword : ");
  devio::clear_screen();
  s.keyword = devio::upper_case(devio::text_item(typed));
  // An empty keyword has to stop here, since expand_key divides 255 by its length.
  if (s.keyword.empty()) {
    refusal_tone();
    empty_lines(1);
    say("   Invalid keyword!");
    devio::pause(2);
    devio::restart_program();
  }
  // For "FRED" this makes floor(255 / 4) + 1 = 64 copies, 256 characters, cut to 255.
  s.key = expand_key(s.keyword);
}

}  // namespace

void store_line(RunState& s, float number, std::string line, devio::Loc where) {
  if (!(number >= 1 && number <= message_lines)) devio::raise(devio::err::subscript, where);
  s.message[static_cast<std::size_t>(number) - 1] = std::move(line);
}

const std::string& message_line(const RunState& s, float number) {
  return s.message[static_cast<std::size_t>(number) - 1];
}

std::string first_upper(const std::string& answer) { return devio::left_of(devio::upper_case(answer), 1); }

void refusal_tone() { devio::tone(200, 10); }

void run_again() {
  devio::clear_screen();
  empty_lines(2);
  std::string answer = first_upper(devio::input_text("   Run again? (Y or N) : "));
  if (answer == "Y") devio::restart_program();
  devio::close_all();
  devio::clear_screen();
  empty_lines(1);
  say("   Quitting....");
  devio::pause(1);
  farewell();
}

void farewell() {
  exit_colours();
  devio::clear_screen();
  closing_lines();
  devio::end_program();
}

void program() {
  RunState s;
  text_colours();
  devio::clear_screen();
  // The record is static and survives a restart, so a step or file name from an earlier run is
  // cleared before the handler can report it.
  code_file_step() = {};
  devio::on_error(error_handler);
  if (!devio::command_tail().empty()) command_line_refusal();
  banner();
  for (;;) {
    ask_keyword(s);
    empty_lines(2);
    s.menu_answer = first_upper(devio::input_text("   En(C)rypt, (D)ecrypt, or (Q)uit : "));
    if (s.menu_answer == "C") {
      encoding_session(s);
      // Does not return, so control never falls through to the next test.
      run_again();
    }
    if (s.menu_answer == "D") {
      decoding_session(s);
      run_again();
    }
    if (s.menu_answer == "Q") {
      devio::close_all();
      empty_lines(1);
      say("   Quitting.....");
      devio::pause(1);
      farewell();
    }
    // An unknown answer leads back to the keyword question, not just to the menu.
    empty_lines(1);
    say("   Invalid response! ");
    refusal_tone();
    devio::pause(2);
    devio::clear_screen();
  }
}

}  // namespace marven
