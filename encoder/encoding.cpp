// The encoding session: a message typed or read from a text file becomes
// codes on the screen, on the printer or in a code file.
#include "devio/files.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "encoder/cipher.h"
#include "encoder/run_state.h"

namespace marven {

namespace {

void refuse(std::string_view message) {
  refusal_tone();
  devio::clear_screen();
  devio::end_line();
  say(message);
  devio::pause(2);
}

void ask_source(RunState& s) {
  for (;;) {
    devio::clear_screen();
    devio::end_line();
    devio::end_line();
    s.source_answer = first_upper(devio::input_text("   (T)ype in the msg manually or get the text from (F)ile? : "));
    if (s.source_answer == "T" || s.source_answer == "F") return;
    refuse("   Invalid Response!");
  }
}

void typed_lines(RunState& s) {
  s.line_count = 0;
  devio::clear_screen();
  devio::end_line();
  say("   Enter your lines below.  Press <ENTER> at the end of each line entered.");
  say("   Pressing <ENTER> on a blank line quits the input process.");
  devio::end_line();
  devio::end_line();
  for (;;) {
    devio::print_text("   ");
    std::string line = devio::input_line(std::nullopt);
    // The empty line only ends the input; it takes no place in the store.
    if (line.empty()) return;
    s.line_count += 1;
    store_line(s, s.line_count, std::move(line));
  }
}

void text_file(RunState& s) {
  devio::clear_screen();
  devio::end_line();
  say("   Enter path and file name below (ie c:\\fred\\ddd.txt) : ");
  devio::print_text(" : ");
  s.input_name = devio::input_line(std::nullopt);
  s.line_count = 0;
  devio::open_input(s.input_name, 1);
  // Empty lines of the file are stored too, unlike typed ones, and later come out as a bare 888
  // marker.
  while (!devio::at_end(1)) {
    s.line_count += 1;
    store_line(s, s.line_count, devio::read_line(1));
  }
  // File number 1 has to be free again before file_output opens it for the codes.
  devio::close_all();
}

void ask_output(RunState& s) {
  for (;;) {
    devio::clear_screen();
    devio::end_line();
    s.output_answer = first_upper(devio::input_text("   Send encoded text to (S)creen, (F)ile or (P)rinter? : "));
    if (s.output_answer == "S" || s.output_answer == "F" || s.output_answer == "P") return;
    refuse("   Invalid Input!");
  }
}

// Calls `out` with the code of every character of the line, in order.
template <typename Out>
void encode_line(const RunState& s, const std::string& line, Out out) {
  // Character p is paired with key character p, so every line starts over at the first one. With
  // "K" (75) as the key's first character, "H" (72) gives 72 - 75 = -3. An empty line makes no
  // calls, and at position 256 encode_char raises an error, since the key has 255 characters.
  int length = devio::length_of(line);
  for (int p = 1; p <= length; ++p) out(encode_char(devio::mid_of(line, p, 1), static_cast<float>(p), s.key));
}

// Returns early when the user quits at the paging prompt.
void screen_output(RunState& s) {
  for (float n = 1; n <= s.line_count; n += 1) {
    encode_line(s, message_line(s, n), show_code);
    show_line_end();
    devio::end_line();
    s.paging_answer = devio::input_text("   Press <ENTER> to see the next line coded...  (Q Quits) : ");
    devio::clear_screen();
    // Looks at the first character alone, so "quit" also stops the paging; an empty answer goes on
    // to the next line.
    std::string first = devio::left_of(s.paging_answer, 1);
    if (first == "Q" || first == "q") return;
  }
}

void printer_output(RunState& s) {
  for (float n = 1; n <= s.line_count; n += 1) {
    // The lambda is needed because print_code has a second, defaulted parameter: encode_line
    // passes the code alone, and a default argument is not available through a function pointer.
    // show_code has one parameter and can be passed directly.
    encode_line(s, message_line(s, n), [](float code) { print_code(code); });
    print_line_marker();
    devio::end_line();
  }
  print_form_feed();
}

void file_output(RunState& s) {
  devio::clear_screen();
  devio::end_line();
  devio::end_line();
  say("   Enter the path and file name to save encoded text to (ie C:\\fred.cod) :");
  s.code_name = devio::input_text(" : ");
  devio::end_line();
  say("   Writing to the file : " + s.code_name);
  devio::end_line();
  devio::open_output(s.code_name, 1);
  for (float n = 1; n <= s.line_count; n += 1) {
    encode_line(s, message_line(s, n), [](float code) { write_code(1, code); });
    write_line_marker(1);
  }
  // decoding_session reads until it meets 999, so this has to follow the last line. With no lines
  // stored, it is all that the file holds.
  write_message_marker(1);
  devio::end_line();
  devio::close_all();
  say("   Done!!!!");
}

}  // namespace

void encoding_session(RunState& s) {
  ask_source(s);
  if (s.source_answer == "T") {
    typed_lines(s);
  } else {
    text_file(s);
  }
  ask_output(s);
  if (s.output_answer == "S") {
    screen_output(s);
  } else if (s.output_answer == "P") {
    printer_output(s);
  } else {
    file_output(s);
  }
}

}  // namespace marven
