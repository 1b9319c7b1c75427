// Typed-line input: the line editor and the item rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devio/program.h"

namespace devio {

inline constexpr std::size_t max_typed = 255;

// The first item of the typed line as a string. With `question`, "? " is
// shown after the prompt (or alone when there is none).
std::string input_text(std::optional<std::string_view> prompt, bool question = false);
// The first item of the typed line as a number (error 6 past the single range).
float input_number(std::optional<std::string_view> prompt, bool question = false,
                   Loc where = Loc::current());
// The typed line, unchanged.
std::string input_line(std::optional<std::string_view> prompt);

// Like input_line, but echoes one "*" for each typed character: for secrets.
std::string input_secret(std::optional<std::string_view> prompt);

// Off (the default), the line editor holds code page 437 and a typed
// character it lacks enters the line as the stand-in. On (Linux text), it
// takes every character typed, shows it, and returns the line in UTF-8.
void type_unicode(bool on);

// The item rule on a typed line.
std::string text_item(std::string_view line);
float number_item(std::string_view line, Loc where = Loc::current());

}  // namespace devio
