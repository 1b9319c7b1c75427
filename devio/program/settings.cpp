/*
 * Reads settings from environment variables afresh on each call and turns them into choices or
 * paths. One helper makes an unset variable an empty string, so unset and empty are treated alike.
 */
#include "devio/program/settings.h"

#include <cstdlib>
#include <cstring>

namespace devio {
namespace {

// The value of `name`, empty when it is unset.
std::string setting(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

TextSetting text_setting() {
  const std::string v = setting("DEVIO_TEXT");
  // Only these two spellings match; "Linux" falls through to dos.
  if (v == "linux" || v == "LINUX") return TextSetting::linux_text;
  if (v == "auto" || v == "AUTO") return TextSetting::by_content;
  return TextSetting::dos;
}

bool text_setting_given() { return !setting("DEVIO_TEXT").empty(); }

namespace detail {

bool lf_line_ends_asked() {
  const std::string v = setting("DEVIO_LINE_END");
  return v == "lf" || v == "LF";
}

std::string printer_destination() {
  std::string v = setting("DEVIO_PRINTER");
  return v.empty() ? "printer.out" : v;
}

SoundSetting sound_setting() {
  const std::string v = setting("DEVIO_SOUND");
  // Unset gives {true, false}, "pcm" {true, true} and "off" {false, false}.
  return {v != "off", v == "pcm"};
}

std::string drive_directory(char letter) {
  // The letter's case is kept: 'C' looks up DEVIO_DRIVE_C.
  const char name[] = {'D', 'E', 'V', 'I', 'O', '_', 'D', 'R', 'I', 'V', 'E', '_', letter, '\0'};
  return setting(name);
}

std::string temporary_directory() {
  std::string v = setting("TMPDIR");
  return v.empty() ? "/tmp" : v;
}

}  // namespace detail
}  // namespace devio
