// The settings a user gives the layer through the environment: every
// DEVIO_* variable and TMPDIR is read here and nowhere else, so each
// setting's name, its values and its default stand in one place. Each is
// read when it is asked for: a program start (and a test) sees the
// environment as it is then.
#pragma once

#include <string>

namespace devio {

// DEVIO_TEXT: "linux", "auto", and anything else (unset too) the DOS rules.
enum class TextSetting { dos, linux_text, by_content };
TextSetting text_setting();
// Whether DEVIO_TEXT is given at all (set and not empty), whatever its value.
bool text_setting_given();

namespace detail {

// DEVIO_LINE_END=lf: an LF alone ends a line too.
bool lf_line_ends_asked();

// DEVIO_PRINTER: where the printer's bytes go ("|command" for a command);
// unset or empty, the file printer.out.
std::string printer_destination();

// DEVIO_SOUND: "off" no sound at all, "pcm" a square wave on the sound
// device (the bell where there is none), anything else the terminal's bell.
struct SoundSetting {
  bool bell = true;
  bool pcm = false;
};
SoundSetting sound_setting();

// DEVIO_DRIVE_<letter> (the letter in capitals): the directory a DOS drive
// letter stands for; empty when none is set.
std::string drive_directory(char letter);

// TMPDIR: where the copies of inputs read once are kept; /tmp when unset.
std::string temporary_directory();

}  // namespace detail
}  // namespace devio
