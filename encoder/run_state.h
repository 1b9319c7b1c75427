// The state of one run of MARVEN and the steps its sessions share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devio/program.h"

namespace marven {

inline constexpr int message_lines = 10000;

struct RunState {
  std::string keyword;  // as typed, upper-cased
  std::string key;      // the keyword expanded to 255 characters
  std::string menu_answer;

  // The message being encoded: lines 1 to line_count are in use.
  std::vector<std::string> message = std::vector<std::string>(message_lines);
  float line_count = 0;

  // Answers and file names of the sessions.
  std::string source_answer;
  std::string input_name;
  std::string output_answer;
  std::string code_name;
  std::string text_name;
  std::string paging_answer;
  std::string line_answer;

  float key_position = 0;  // of the next code within its decoded line
  float code = 0;
  std::string decoded;
};

// What decoding from a code file is doing, for the line that tells a
// failure: "reading" or "decoding", empty outside that; the file; and its
// line, counted by the line markers (MARVEN writes one at each line's end).
// It outlives the run's state, which an error may unwind before the
// handler runs.
struct CodeFileStep {
  const char* step = "";
  std::string name;
  long long line = 1;
};
CodeFileStep& code_file_step();

// Stores a message line at `number` (1 to 10000; error 9 beyond).
void store_line(RunState& s, float number, std::string line, devio::Loc where = devio::Loc::current());
const std::string& message_line(const RunState& s, float number);

// The first character of an answer, upper-cased ("" for an empty answer).
std::string first_upper(const std::string& answer);

// Shows `text` and ends the line.
void say(std::string_view text);

// A refused answer sounds this.
void refusal_tone();

void encoding_session(RunState& s);
void decoding_session(RunState& s);

// Where every session ends; neither returns.
[[noreturn]] void run_again();
[[noreturn]] void farewell();

}  // namespace marven
