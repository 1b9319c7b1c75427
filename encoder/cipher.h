// The cipher: expanded key, codes of characters, and the text forms in which
// codes travel (screen, printer, code file).
#pragma once

#include <string>

#include "devio/program.h"

namespace marven {

// Longest key, and so longest line the cipher can handle.
inline constexpr int key_length = 255;

// Markers no character can produce.
inline constexpr float end_of_line = 888;
inline constexpr float end_of_message = 999;

// The keyword written out again and again, cut to 255 characters.
std::string expand_key(const std::string& keyword, devio::Loc where = devio::Loc::current());

// Value of the text character minus the value of the key character at
// `position`; position 256 and on have no key character (error 5).
float encode_char(const std::string& ch, float position, const std::string& key,
                  devio::Loc where = devio::Loc::current());

// The character whose value is the key character's value plus `code`;
// error 5 when there is no such character.
std::string decode_code(float code, float position, const std::string& key,
                        devio::Loc where = devio::Loc::current());

// Screen form: codes follow one another directly, "888" ends the line.
void show_code(float code);
void show_line_end();

// Code file form: every code followed by ",", "888" and "999" on their own.
void write_code(int file, float code, devio::Loc where = devio::Loc::current());
void write_line_marker(int file, devio::Loc where = devio::Loc::current());
void write_message_marker(int file, devio::Loc where = devio::Loc::current());

// Printer form: one code per print zone, "888" at the next zone, and a
// form feed after the message.
void print_code(float code, devio::Loc where = devio::Loc::current());
void print_line_marker(devio::Loc where = devio::Loc::current());
void print_form_feed(devio::Loc where = devio::Loc::current());

// The next code of a code file.
float read_code(int file, devio::Loc where = devio::Loc::current());

}  // namespace marven
