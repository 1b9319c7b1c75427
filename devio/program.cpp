/*
 * Runs a program as a callback and turns the exceptions that leave it into endings. A numbered
 * error unwinds to run_once, which has dispatch give it to the armed handler or report it on the
 * screen. End, restart and Break travel as private exception types to run_program, where a restart
 * loops on the same Layer and the others go on to end_sequence. All of them share the Layer that
 * `current` points to, so on_error and check_break raise illegal_call outside a run.
 */
#include "devio/program.h"

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "devio/files.h"
#include "devio/layer.h"
#include "devio/text.h"

namespace devio {
namespace detail {
namespace {

Layer* current = nullptr;

// Unwinds to the frame for each way a program can end or begin again.
struct EndRequest {};
struct RestartRequest {};
struct BreakRequest {};
struct Reported {};

// Tones and the deferred paint are finished first, so the report is written onto the completed
// screen.
void report(Layer& l, const Error& e) {
  wait_tones(l);
  flush_lazy(l);
  l.lazy = nullptr;
  l.screen.set_colour(Colour::of(7, 0));
  l.screen.end_line();
  std::string text = "Error" + short_number(static_cast<float>(e.number));
  if (e.where.line() != 0) text += " at pgm-ctr:" + short_number(static_cast<long long>(e.where.line()));
  l.screen.write(text);
}

// Passes an error to the armed handler, or reports it; errors inside the
// handler are never trapped again.
void dispatch(Layer& l, Error e) {
  for (;;) {
    l.last_error = e;
    if (!l.armed || l.in_handler) {
      report(l, e);
      throw Reported{};
    }
    // Stays set when the handler throws, so the second pass can only report: if the handler for
    // error 53 raises 5, the report says 5.
    l.in_handler = true;
    Handler handler = l.handler;  // the handler may arm another one
    try {
      handler();
      // A handler that returns ends the program, here with status 0.
      return;
    } catch (const Error& again) {
      e = again;
    } catch (const std::bad_alloc&) {
      e = Error{err::out_of_memory, {}};
    } catch (const std::length_error&) {
      e = Error{err::out_of_memory, {}};
    }
  }
}

// Two nested tries are needed because an Error thrown from a catch clause is not seen by its
// sibling clauses, only by the outer try.
void run_once(Layer& l, const std::function<void()>& program) {
  try {
    try {
      program();
    } catch (const std::bad_alloc&) {
      throw Error{err::out_of_memory, {}};
    } catch (const std::length_error&) {
      throw Error{err::out_of_memory, {}};
    }
  } catch (const Error& e) {
    dispatch(l, e);
  }
}

void end_sequence(Layer& l) {
  l.ending = true;
  try {
    flush_lazy(l);
  } catch (...) {
    // The program is ending; a Break now changes nothing.
  }
  l.lazy = nullptr;
  wait_tones(l);
  l.console->silence();
  files_end();
  printer_end();
  l.console->show(l.screen, Show::ending);
}

}  // namespace

Layer& layer() {
  if (current == nullptr) throw Error{err::illegal_call, {}};
  return *current;
}

bool running() { return current != nullptr; }

void check_break() {
  Layer& l = layer();
  if (l.console->take_break()) {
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
  // Kept so that a run started inside another can hand the outer layer back.
  Layer* outer = current;
  current = &l;
  int status = 0;
  console.begin();
  files_start(std::move(args));
  for (;;) {
    try {
      try {
        run_once(l, program);
      } catch (const RestartRequest&) {
        files_end();
        stop_tones(l);
        l.handler = nullptr;
        l.armed = false;
        l.in_handler = false;
        l.last_error = Error{0, {}};
        l.lazy = nullptr;
        // A Break left over from the old run would end the new one at its first check_break.
        while (console.take_break()) {
        }
        continue;
      }
    } catch (const EndRequest&) {
    } catch (const BreakRequest&) {
    } catch (const Hangup&) {
    } catch (const Reported&) {
      status = 1;
    }
    break;
  }
  try {
    end_sequence(l);
  } catch (const Hangup&) {
    // Nobody is left to see the last frame; the files are closed already.
  }
  console.finish();
  current = outer;
  return status;
}

}  // namespace detail

void raise(int number, Loc where) { throw Error{number, where}; }

void on_error(Handler handler) {
  detail::Layer& l = detail::layer();
  // Disarming from inside a handler gives the error up: it is reported and the run ends with
  // status 1.
  if (!handler && l.in_handler) detail::report_last_now();
  l.armed = static_cast<bool>(handler);
  l.handler = std::move(handler);
  l.last_error = Error{0, {}};
}

void end_program() { detail::throw_end(); }
void restart_program() { detail::throw_restart(); }

int run(Console& console, const std::function<void()>& program, std::vector<std::string> args) {
  return detail::run_program(console, program, std::move(args));
}

float to_number(double x, Loc where) {
  // Checked while still a double, since casting an out-of-range value such as 1e39 is undefined;
  // NaN and infinities raise overflow too.
  if (!std::isfinite(x) || std::fabs(x) > std::numeric_limits<float>::max()) raise(err::overflow, where);
  float f = static_cast<float>(x);
  if (std::isinf(f)) raise(err::overflow, where);
  return f;
}

float divide(float a, float b, Loc where) {
  // Negative zero compares equal and is caught as well.
  if (b == 0.0f) raise(err::division_by_zero, where);
  // Dividing as doubles lets 1e38 / 0.01 reach the range check as about 1e40.
  return to_number(static_cast<double>(a) / b, where);
}

}  // namespace devio
