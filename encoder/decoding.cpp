// The decoding session: codes typed one by one or read from a code file
// become text in a file, on the screen or on the printer.
#include "devio/files.h"
#include "devio/printer.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "encoder/cipher.h"
#include "encoder/run_state.h"

namespace marven {

namespace {

// False when the user quits before anything is read.
bool ask_source(RunState& s) {
  for (;;) {
    devio::clear_screen();
    devio::end_line();
    devio::end_line();
    std::string answer = devio::input_text("   Get encrypted codes from (K)eyboard or (F)ile? (Q Quits) : ");
    s.key_position = 0;
    devio::clear_screen();
    s.source_answer = first_upper(answer);
    if (s.source_answer == "Q") return false;
    if (s.source_answer == "K" || s.source_answer == "F") break;
    devio::end_line();
    devio::end_line();
    refusal_tone();
    say("   Invalid input!");
    devio::pause(2);
  }
  if (s.source_answer == "F") {
    devio::clear_screen();
    devio::end_line();
    devio::end_line();
    s.code_name = devio::input_text("   Enter path/file name : ");
    devio::open_input(s.code_name, 1);
    // The record is filled only once the file is open, so a failed open is not reported with a
    // line number. Lines count from 1, and the step stays empty until a code is read.
    code_file_step() = {"", s.code_name, 1};
  }
  return true;
}

void ask_output(RunState& s) {
  for (;;) {
    devio::clear_screen();
    devio::end_line();
    devio::end_line();
    s.output_answer = first_upper(devio::input_text("   Output to (F)ile, (S)creen, or (P)rinter? : "));
    if (s.output_answer == "F" || s.output_answer == "S" || s.output_answer == "P") break;
    refusal_tone();
    devio::end_line();
    say("   Invalid Selection!");
    devio::pause(2);
  }
  if (s.output_answer == "F") {
    devio::clear_screen();
    devio::end_line();
    s.text_name = devio::input_text("   Enter path/file name to output text to : ");
    devio::open_output(s.text_name, 2);
  }
}

// For a code file the step is still "decoding" on return, so an error raised by decode_code is
// reported against the file; decoding_session clears it once the code is dealt with. Keyboard
// input leaves the step empty, so its errors carry no file or line.
float next_code(RunState& s) {
  if (s.source_answer != "F") return devio::input_number("   Enter a number (999 Quits) : ");
  CodeFileStep& step = code_file_step();
  step.step = "reading";
  float code = read_code(1);
  step.step = "decoding";
  return code;
}

void line_ends(RunState& s) {
  s.key_position = 0;
  if (s.output_answer == "F") {
    // Each line of the text file gets a trailing space before its line end. The screen line is
    // ended as well because put_decoded echoes the text there.
    devio::write_text(2, " ");
    devio::write_line_end(2);
    devio::end_line();
  } else if (s.output_answer == "P") {
    devio::printer_line_end();
  } else {
    devio::end_line();
    devio::end_line();
    s.line_answer = devio::input_text("Press <ENTER> to see the next line (Q Quits) : ");
    // Only the single letter counts here; a longer answer such as "quit" goes on to the next line.
    // Files are closed before the restart begins a fresh run.
    if (s.line_answer == "Q" || s.line_answer == "q") {
      devio::close_all();
      devio::restart_program();
    }
    devio::end_line();
  }
}

void message_ends(RunState& s) {
  if (s.output_answer == "P") {
    print_form_feed();
    devio::close_all();
    return;
  }
  devio::close_all();
  devio::end_line();
  devio::input_text("Press <ENTER> to continue : ");  // only the Enter counts
  devio::clear_screen();
}

void put_decoded(const RunState& s) {
  if (s.output_answer == "F") {
    devio::write_text(2, s.decoded);
    devio::print_text(s.decoded);
  } else if (s.output_answer == "S") {
    devio::print_text(s.decoded);
  } else {
    devio::printer_text(s.decoded);
  }
}

}  // namespace

CodeFileStep& code_file_step() {
  static CodeFileStep step;
  return step;
}

void decoding_session(RunState& s) {
  if (!ask_source(s)) return;
  ask_output(s);
  for (;;) {
    s.code = next_code(s);
    // Positions count from 1 within a line, and line_ends sets them back to 0, so the first code
    // after a line marker meets the first key character again. With "K" (75) there, code -3 gives
    // 72, which is "H".
    s.key_position += 1;
    if (s.code == end_of_line) {
      code_file_step().step = "";
      ++code_file_step().line;
      line_ends(s);
    } else if (s.code == end_of_message) {
      code_file_step().step = "";
      message_ends(s);
      return;
    } else {
      s.decoded = decode_code(s.code, s.key_position, s.key);
      code_file_step().step = "";
      put_decoded(s);
    }
  }
}

}  // namespace marven
