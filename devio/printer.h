// The printer: an 80-column byte stream with print zones, sent where
// DEVIO_PRINTER says (devio/printer/).
#pragma once

#include <string>
#include <string_view>

#include "devio/program.h"

namespace devio {

void printer_text(std::string_view s, Loc where = Loc::current());
// The same for UTF-8 text: a character, of however many bytes, counts its
// columns (two for a wide one, none for a combining mark) and is never cut
// by the line width.
void printer_text_utf8(std::string_view s, Loc where = Loc::current());
void printer_number(float x, Loc where = Loc::current());
void printer_zone(Loc where = Loc::current());
void printer_line_end(Loc where = Loc::current());

namespace detail {
// How the printer ended: `failure` is error 57 when its command exited
// with a status other than 0 or was killed (number 0 when it did not);
// `left_running` names a command still at work when the wait was over.
struct PrinterEnd {
  Error failure{0, {}};
  std::string left_running;
};
// Ends the printer destination (closes the device or the spooler's input)
// and waits a few seconds for a command to finish its job.
PrinterEnd printer_end();
// A new run: the printer column back to 0, no destination open.
void printer_start();
// How long a write to the printer may wait for it to take bytes before it
// fails with error 24; 30 seconds unless changed.
void set_printer_timeout(double seconds);
}  // namespace detail

}  // namespace devio
