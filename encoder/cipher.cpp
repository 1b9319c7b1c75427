#include "encoder/cipher.h"

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/screen.h"
#include "devio/text.h"

namespace marven {

using devio::Loc;

namespace {
// A marker as it is written: its digits alone, without a sign position.
const std::string line_marker = std::to_string(static_cast<int>(end_of_line));
const std::string message_marker = std::to_string(static_cast<int>(end_of_message));
}  // namespace

std::string expand_key(const std::string& keyword, Loc where) {
  float copies = devio::floor_of(devio::divide(key_length, static_cast<float>(devio::length_of(keyword)), where)) + 1;
  return devio::left_of(devio::repeat_text(devio::to_whole(copies, where), keyword, where), key_length, where);
}

namespace {
// The key character's value; an empty key character (past position 255) is refused.
float key_value(float position, const std::string& key, Loc where) {
  // A whole position inside the key (every one the sessions use): its byte.
  if (position >= 1 && position <= static_cast<float>(key.size()) && position == devio::floor_of(position))
    return static_cast<float>(static_cast<unsigned char>(key[static_cast<std::size_t>(position) - 1]));
  return static_cast<float>(devio::code_of(devio::mid_of(key, devio::to_whole(position, where), 1, where), where));
}
}  // namespace

float encode_char(const std::string& ch, float position, const std::string& key, Loc where) {
  float text_value = static_cast<float>(devio::code_of(ch, where));
  return text_value - key_value(position, key, where);
}

std::string decode_code(float code, float position, const std::string& key, Loc where) {
  // A whole code at a whole position inside the key (every code of a code
  // file MARVEN wrote): the sum is exact, and within a character's values it
  // is that character. Any other sum takes the general way and its errors.
  if (position >= 1 && position <= static_cast<float>(key.size()) && code >= -512 && code <= 512) {
    const int at = static_cast<int>(position), whole = static_cast<int>(code);
    if (static_cast<float>(at) == position && static_cast<float>(whole) == code) {
      const int sum = static_cast<unsigned char>(key[static_cast<std::size_t>(at) - 1]) + whole;
      if (sum >= 0 && sum <= 255) return std::string(1, static_cast<char>(sum));
    }
  }
  float sum = devio::to_number(static_cast<double>(key_value(position, key, where)) + code, where);
  return devio::char_of(devio::to_whole(sum, where), where);
}

void show_code(float code) { devio::print_number(code); }

void show_line_end() {
  devio::print_text(line_marker);
  devio::end_line();
}

void write_code(int file, float code, Loc where) {
  devio::write_number(file, code, where);
  devio::write_text(file, ",", where);
}

void write_line_marker(int file, Loc where) {
  devio::write_text(file, line_marker, where);
  devio::write_line_end(file, where);
}

void write_message_marker(int file, Loc where) {
  devio::write_text(file, message_marker, where);
  devio::write_line_end(file, where);
}

void print_code(float code, Loc where) {
  devio::printer_number(code, where);
  devio::printer_zone(where);
}

void print_line_marker(Loc where) {
  devio::printer_text(line_marker, where);
  devio::printer_line_end(where);
}

void print_form_feed(Loc where) {
  devio::printer_text("\f", where);
  devio::printer_line_end(where);
}

float read_code(int file, Loc where) { return devio::read_number_field(file, where); }

}  // namespace marven
