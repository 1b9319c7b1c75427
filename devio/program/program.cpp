#include "devio/program.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/program/running.h"
#include "devio/text.h"
#include "devio/text/codepage.h"

namespace devio {
namespace detail {
namespace {

Layer* current = nullptr;

struct Meaning {
  int number;
  std::string_view text;
};

// The error numbers the layer raises and what each means.
constexpr std::array<Meaning, 23> meanings = {{
    {err::illegal_call, "illegal function call"},
    {err::overflow, "overflow"},
    {err::out_of_memory, "out of memory"},
    {err::subscript, "index outside the bounds of a table"},
    {err::division_by_zero, "division by zero"},
    {err::string_too_long, "string longer than 32750 characters"},
    {err::printer_timeout, "printer time-out"},
    {err::out_of_paper, "printer out of paper"},
    {err::file_not_open, "file number not open"},
    {err::file_not_found, "file not found"},
    {err::bad_file_mode, "file used against its mode"},
    {err::file_already_open, "file number already open"},
    {err::device_io, "device I/O error"},
    {err::disk_full, "disk full"},
    {err::input_past_end, "read past the end of a file"},
    {err::bad_file_name, "bad file name"},
    {err::too_many_files, "too many files"},
    {err::device_unavailable, "device unavailable"},
    {err::write_protected, "write-protected disk or locked file"},
    {err::drive_not_ready, "drive not ready"},
    {err::disk_media, "disk media error"},
    {err::access_denied, "path or file access refused"},
    {err::path_not_found, "path not found"},
}};

// Unwind to the frame for each way a program can end or begin again.
struct EndRequest {};
struct RestartRequest {};
struct BreakRequest {};
struct Reported {};

// The ways one run of the program ends.
enum class Ending {
  end,        // end_program, the program's last statement, or a handler that returned
  restart,    // restart_program
  report,     // an error with no handler to take it: the report is on the screen
  break_key,  // Break
  hangup,     // the console's input is gone
};

// What a shell is told for each ending. A handler runs only after an error
// and ends the program, so an end from inside one is a failure too.
int exit_status(const Layer& l, Ending ending) {
  switch (ending) {
    case Ending::end:
      if (l.asked_status) return *l.asked_status;
      [[fallthrough]];
    case Ending::hangup:
      return l.in_handler ? 1 : 0;
    case Ending::report:
      return 1;
    case Ending::break_key:
      return 130;  // as a shell tells an interrupt: 128 + SIGINT
    case Ending::restart:
      break;
  }
  return 1;
}

// The line goes to a terminal, and names in it are the user's: a control
// character, a C1 control or a byte that is no UTF-8 is written as ls -b
// writes it (\033, \233), never raw, so that no name can drive the terminal.
std::string escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto octal = [&](unsigned char c) {
    const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                           static_cast<char>('0' + (c & 7))};
    out.append(digits, sizeof digits);
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) {
        octal(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8_char_at(s, i).length;
    if (n == 0) {
      octal(c);
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      octal(c);  // a C1 control written in UTF-8: both its bytes
      octal(static_cast<unsigned char>(s[i + 1]));
      i += 2;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The line that tells why a run failed: "error 57 (device I/O error)
// printing to |lp: the command exited with status 1", or the program's
// own words with the number after them.
std::string cause_line(const Error& e) {
  if (!e.own_words.empty()) return escaped(e.own_words) + " (error " + std::to_string(e.number) + ")";
  std::string line = "error " + std::to_string(e.number);
  std::string_view meaning = error_meaning(e.number);
  if (!meaning.empty()) line.append(" (").append(meaning).append(")");
  if (!e.what_failed.empty()) line.append(" ").append(escaped(e.what_failed));
  return line;
}

void report(Layer& l, const Error& e) {
  l.failure = e;
  wait_tones(l);
  flush_lazy(l);
  l.lazy = nullptr;
  l.screen.set_colour(Colour::of(7, 0));
  l.screen.end_line();
  std::string text = "Error" + short_number(static_cast<float>(e.number));
  if (e.where.line() != 0) text += " at pgm-ctr:" + short_number(static_cast<long long>(e.where.line()));
  l.screen.write(text);
}

// Hands an error to the armed handler. The handler runs where it is called,
// on top of the failing program's frames, and ends by ending or restarting;
// one that returns ends the program. Returns only when no handler takes the
// error: the trap is disarmed, a handler already runs, the run is over, or
// the layer itself catches errors here.
void offer(Layer& l, const Error& e) {
  l.last_error = e;
  if (!l.armed || l.in_handler || l.ended || l.holding > 0) return;
  l.in_handler = true;
  l.failure = e;
  l.painting = false;  // the handler's messages must be seen, even from inside a paint
  Handler handler = l.handler;  // the handler may arm another one
  handler();
  throw EndRequest{};
}

// An error that reached the frame without meeting the trap: one the
// program threw itself, or one raised in a handler. The program's frames
// are gone; the trap takes it as `raise` would have, or it is reported.
[[noreturn]] void take(Layer& l, const Error& e) {
  offer(l, e);
  report(l, e);
  throw Reported{};
}

// Runs `step` and says how the run ended, or gives the error that reached
// the frame. Every exception ends here: the layer's own as they are, the
// standard library's as the numbered error that fits.
template <class Step>
std::optional<Ending> attempt(const Step& step, Error& error) {
  try {
    step();
    return Ending::end;
  } catch (const EndRequest&) {
    return Ending::end;
  } catch (const RestartRequest&) {
    return Ending::restart;
  } catch (const Reported&) {
    return Ending::report;
  } catch (const BreakRequest&) {
    return Ending::break_key;
  } catch (const Hangup&) {
    return Ending::hangup;
  } catch (const Error& e) {
    error = e;
  } catch (const std::bad_alloc&) {
    error = Error{err::out_of_memory, {}};
  } catch (const std::length_error&) {  // a string or table that cannot grow
    error = Error{err::out_of_memory, {}};
  } catch (const std::out_of_range&) {
    error = Error{err::subscript, {}};
  } catch (...) {
    error = Error{err::illegal_call, {}};
  }
  return std::nullopt;
}

// One run of the program, from its first statement to one of its endings.
Ending run_once(Layer& l, const std::function<void()>& program) {
  Error error{0, {}};
  std::optional<Ending> ending = attempt(program, error);
  while (!ending) ending = attempt([&] { take(l, error); }, error);
  return *ending;
}

// A new run: closed files, no tones, a fresh trap and no Break; the screen
// and the printer column stay.
void begin_again(Layer& l) {
  l.handler = nullptr;
  l.armed = false;
  l.in_handler = false;
  l.asked_status.reset();
  l.failure.reset();
  files_end();
  stop_tones(l);
  l.last_error = Error{0, {}};
  l.lazy = nullptr;
  l.painting = false;
  l.break_taken = false;
  while (l.console->take_break()) {
  }
}

// Returns the failure of writing out the files as they are closed, or
// else of the printer's command; its number is 0 when there was none.
// `note` gets a printer command left running. After Break the tones stop
// at once: the user asked the program to end now.
Error end_sequence(Layer& l, Ending ending, std::string& note) {
  l.ending = true;
  try {
    flush_lazy(l);
  } catch (...) {
    // The program is ending; a Break now changes nothing.
  }
  l.lazy = nullptr;
  if (ending == Ending::break_key) stop_tones(l);
  wait_tones(l);
  l.console->silence();
  Error closing = files_end();
  PrinterEnd printer = printer_end();
  note = std::move(printer.left_running);
  l.console->show(l.screen, Show::ending);
  return closing.number != 0 ? closing : printer.failure;
}

// The program's layer is the running one, and its console is taken, for
// as long as this lives: every way out of `run` gives both back.
class Running {
 public:
  Running(Layer& l, Console& console) : console_(console), outer_(current) {
    console_.begin();
    current = &l;
  }
  ~Running() {
    current = outer_;
    console_.finish();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  Console& console_;
  Layer* outer_;
};

}  // namespace

Layer& layer() {
  if (current == nullptr) throw Error{err::illegal_call, {}};
  return *current;
}

bool running() { return current != nullptr; }

const char* program_name(int argc, char** argv) {
  const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "devio";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  return name;
}

void check_break() {
  Layer& l = layer();
  // Once taken, a Break stays taken: a step that swallows its unwinding (a
  // destructor that paints) only hands it on to the next check.
  if (l.break_taken || l.console->take_break()) {
    l.break_taken = true;
    l.console->flush_keys();
    throw BreakRequest{};
  }
}

void report_last_now() {
  Layer& l = layer();
  report(l, l.last_error);
  throw Reported{};
}

[[noreturn]] void throw_end() { throw EndRequest{}; }
[[noreturn]] void throw_restart() { throw RestartRequest{}; }

int run_program(Console& console, const std::function<void()>& program,
                std::vector<std::string> args) {
  Layer l;
  l.console = &console;
  Running running(l, console);
  files_start(std::move(args));
  printer_start();
  Ending ending = run_once(l, program);
  while (ending == Ending::restart) {
    begin_again(l);
    ending = run_once(l, program);
  }
  int status = exit_status(l, ending);
  l.ended = true;
  Error closing{0, {}};
  std::string note;
  try {
    closing = end_sequence(l, ending, note);
  } catch (...) {
    // Nobody may be left to see the last frame, and a failure while the
    // program ends is not reported again: the process ends all the same.
  }
  // Written text lost as the files or the printer were closed: a failed
  // run, not a good end.
  if (status == 0 && closing.number != 0) {
    status = 1;
    l.failure = closing;
  }
  if (status == 1 && l.failure) {
    console.tell(cause_line(*l.failure));
  } else if (!note.empty()) {
    console.tell(escaped(note));
  }
  if (!l.hint.empty()) console.hint(escaped(l.hint));
  return status;
}

}  // namespace detail

std::string_view error_meaning(int number) {
  for (const detail::Meaning& m : detail::meanings)
    if (m.number == number) return m.text;
  return {};
}

void raise(int number, Loc where) { raise(number, std::string(), where); }

void raise(int number, std::string what_failed, Loc where) {
  const Error e{number, where, std::move(what_failed)};
  if (detail::running()) detail::offer(detail::layer(), e);
  throw e;
}

void on_error(Handler handler) {
  detail::Layer& l = detail::layer();
  if (!handler && l.in_handler) detail::report_last_now();
  l.armed = static_cast<bool>(handler);
  l.handler = std::move(handler);
  l.last_error = Error{0, {}};
}

void explain_failure(std::string words, std::initializer_list<int> numbers) {
  detail::Layer& l = detail::layer();
  if (!l.in_handler || !l.failure) return;
  bool named = numbers.size() == 0;
  for (int n : numbers) named = named || n == l.failure->number;
  if (named) l.failure->own_words = cp437_to_utf8(words);
}

void failure_context(std::string what_failed) {
  detail::Layer& l = detail::layer();
  if (l.in_handler && l.failure && l.failure->what_failed.empty()) l.failure->what_failed = cp437_to_utf8(what_failed);
}

void hint_at_end(std::string words) { detail::layer().hint = cp437_to_utf8(words); }

void end_program() { detail::throw_end(); }

void end_program(int status) {
  detail::layer().asked_status = status;
  detail::throw_end();
}
void restart_program() { detail::throw_restart(); }

int run(Console& console, const std::function<void()>& program, std::vector<std::string> args) {
  return detail::run_program(console, program, std::move(args));
}

float to_number(double x, Loc where) {
  if (!std::isfinite(x) || std::fabs(x) > std::numeric_limits<float>::max()) raise(err::overflow, where);
  float f = static_cast<float>(x);
  if (std::isinf(f)) raise(err::overflow, where);
  return f;
}

float divide(float a, float b, Loc where) {
  if (b == 0.0f) raise(err::division_by_zero, where);
  return to_number(static_cast<double>(a) / b, where);
}

}  // namespace devio
