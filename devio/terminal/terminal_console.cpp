// The terminal console: the Console seam over a POSIX terminal, built from
// its parts: the renderer (what to send), frame pacing (when), the key input,
// the bell queue, the hang-up state, and raw mode with the signals (tty.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devio/screen/console.h"
#include "devio/program.h"
#include "devio/program/eintr.h"
#include "devio/program/settings.h"
#include "devio/terminal/bell_queue.h"
#include "devio/terminal/control.h"
#include "devio/terminal/frame_pacing.h"
#include "devio/terminal/glyphs.h"
#include "devio/terminal/goodbye.h"
#include "devio/terminal/hangup.h"
#include "devio/terminal/key_input.h"
#include "devio/terminal/pcm.h"
#include "devio/terminal/render.h"
#include "devio/terminal/terminal.h"
#include "devio/terminal/tty.h"

namespace devio {
namespace {

// How often typed keys are looked for while the program computes, in
// nanoseconds of the coarse clock.
constexpr std::int64_t input_interval_ns = 10'000'000;
// How often a polling program's poll looks at the input, in nanoseconds of
// the coarse clock (which ticks every few milliseconds).
constexpr std::int64_t look_interval_ns = 1'000'000;
// The longest wait with nothing to wait for.
constexpr double forever = 3600;

// The coarse monotonic clock: a few nanoseconds to read, where a poll that
// runs a million times a second cannot spend more.
std::int64_t coarse_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class TerminalConsole : public Console {
 public:
  // `name`: the program's, as the line on standard error begins.
  TerminalConsole(int in, int out, std::string name = "devio")
      : in_(in),
        out_(out),
        name_(std::move(name)),
        renderer_(term::depth_from(std::getenv("COLORTERM"), std::getenv("TERM")), term::locale_is_utf8()),
        input_(term::locale_is_utf8()) {
    const detail::SoundSetting sound = detail::sound_setting();
    bell_ = sound.bell;
    pcm_wanted_ = sound.pcm;
  }

  ~TerminalConsole() override {
    for (int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }

  void begin() override {
    // No device: the bell stands in, without a word. The player reads the
    // console's clock by value: a hung device may keep it past the console.
    if (pcm_wanted_) {
      pcm_ = term::PcmPlayer::open([start = start_] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      });
    }
    if (::pipe(wake_) == 0) {
      for (int fd : wake_) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
    keep_goodbye();
    term::set_welcome(welcome());
    // The handlers first: a stop or continue from the first moment finds
    // the terminal taken once or not at all. Taking it sends the welcome.
    term::install_signals(wake_[1]);
    raw_ = term::enter_raw(in_, out_);
    query_size();
    std::string out(term::ctl::keyboard_query);  // a terminal that speaks the protocol answers
    // Moves what the shell showed up into the scrollback: the grid starts blank.
    term::ctl::append_position(out, renderer_.height(), 1);
    out.append(static_cast<std::size_t>(renderer_.height()), '\n');
    send(out);
  }

  void finish() override {
    pcm_.reset();
    // Given back once: by this goodbye, or by the stop that came before it.
    if (term::let_go() && !hangup_.terminal_lost()) send(goodbye());
    term::leave_raw();
    // Below the last screen, where the shell's prompt would go; a standard
    // error that is gone (SIGPIPE still ignored) loses only this line.
    std::string lines;
    for (const std::string* line : {&told_, &hint_}) {
      if (!line->empty()) lines += name_ + ": " + *line + "\n";
    }
    for (std::string_view rest = lines; !rest.empty();) {
      const ssize_t n = detail::retry_eintr([&] { return ::write(2, rest.data(), rest.size()); });
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    term::remove_signals();
  }

  void tell(const std::string& line) override { told_ = line; }
  void hint(const std::string& line) override { hint_ = line; }

  double now() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now() - start_).count();
  }

  void sleep_until(double t) override {
    if (hangup_.ending()) {
      hangup_.hang_up_once();
      return;
    }
    for (;;) {
      if (input_.break_pending()) return;
      double left = t - now();
      if (left <= 0) break;
      pump(std::min(left, bells_.until_next(now(), forever)));
      attend();
      if (hangup_.ending()) hangup_.hang_up_once();
      if (hangup_.ending()) return;
    }
    // The pause's frame counts as drawn now: what the program draws next goes
    // out as one frame, not its first change alone (a cleared screen, then
    // the page written on it).
    pacing_.paused(now());
  }

  void show(const Screen& screen, Show why) override {
    if (hangup_.ending() && why != Show::ending) hangup_.hang_up_once();
    attend();
    if (why == Show::update && !pacing_.due(now())) return;
    draw(screen);
  }

  bool frame_due() override {
    if (hangup_.ending()) hangup_.hang_up_once();
    ring_due();
    return pacing_.due(now());
  }

  bool next_key(std::string& key, double timeout) override {
    if (hangup_.ending()) hangup_.hang_up();
    if (timeout <= 0) return poll_key(key);
    attend();
    double deadline = now() + timeout;
    // A Break cuts the wait short: the caller acts on it at once.
    for (;;) {
      if (input_.next(key)) return true;
      if (input_.break_pending()) return false;
      double t = now();
      if (t >= deadline) return false;
      double wait = std::min({deadline - t, bells_.until_next(t, forever), input_.until_decided(t, forever)});
      pump(wait);
      attend();
      if (hangup_.ending()) hangup_.hang_up();
    }
  }

  bool take_break() override {
    // The coarse clock: a program that polls for keys looks here each time.
    if (!input_.break_pending() && !hangup_.ending() && coarse_ns() - last_look_ns_ >= input_interval_ns) pump(0);
    return input_.take_break();
  }

  void flush_keys() override {
    if (!hangup_.ending()) pump(0);
    input_.clear();
  }

  void play(const Tone& tone) override {
    if (pcm_) return pcm_->play(tone);
    if (!bell_) return;
    bells_.add(tone.start);
    ring_due();
  }

  void silence() override {
    if (pcm_) pcm_->silence();
    bells_.clear();
  }

  // A slow device: the keys and the signals are attended as in a key wait.
  DeviceWait wait_device(int fd, short events, double timeout) override {
    double deadline = timeout < 0 ? -1 : now() + timeout;
    for (;;) {
      if (hangup_.ending()) {
        hangup_.told();  // the layer ends the program; nothing more to throw
        return DeviceWait::ending;
      }
      if (input_.break_pending()) return DeviceWait::brk;
      double t = now();
      if (deadline >= 0 && t >= deadline) return DeviceWait::timed_out;
      double wait = std::min({deadline < 0 ? forever : deadline - t, bells_.until_next(t, forever),
                              input_.until_decided(t, forever)});
      pollfd device{fd, events, 0};
      pump(wait, &device);
      if (device.revents != 0) return DeviceWait::ready;
      attend();
    }
  }

  int signal_seen() const { return term::end_signal(); }
  bool terminal_lost() const { return hangup_.terminal_lost(); }

  bool text_on_standard_input() const override { return in_ != 0; }

 private:
  // A poll that never waits: the keys already decoded, and the input looked
  // at again once its interval has passed. Cheap, for a program that polls
  // between short steps of work.
  bool poll_key(std::string& key) {
    attend();
    if (!input_.has_key() && coarse_ns() - last_look_ns_ >= look_interval_ns) {
      pump(0);
      if (hangup_.ending()) hangup_.hang_up();
    }
    return input_.next(key);
  }

  void query_size() {
    winsize ws{};
    int w = columns, h = rows;
    if (::ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      w = ws.ws_col;
      h = ws.ws_row;
    }
    renderer_.resize(w, h);
  }

  // What the signals asked for: a new size, a full repaint after a stop,
  // bells that are due.
  void attend() {
    if (term::take_resized()) {
      query_size();
      pacing_.ask_redraw();
    }
    if (term::take_continued()) {
      renderer_.invalidate();
      pacing_.ask_redraw();
    }
    if (pacing_.redraw_asked() && shown_ && !hangup_.terminal_lost()) draw(*shown_);
    ring_due();
  }

  // True when the terminal already shows `screen`: polling for keys costs nothing.
  bool unchanged(const Screen& screen) const {
    return !pacing_.redraw_asked() && shown_ && shown_->row() == screen.row() && shown_->col() == screen.col() &&
           shown_->cursor_visible() == screen.cursor_visible() && shown_->border() == screen.border() &&
           std::memcmp(&shown_->at(1, 1), &screen.at(1, 1), sizeof(Cell) * rows * columns) == 0;
  }

  void draw(const Screen& screen) {
    if (unchanged(screen)) return;
    pacing_.drawn(now());
    if (!shown_) {
      shown_.emplace(screen);
    } else {
      *shown_ = screen;
    }
    frame_.clear();
    renderer_.frame(screen, frame_);
    if (frame_.empty()) return;
    send(frame_);
    keep_goodbye();
  }

  std::string goodbye() const {
    return term::goodbye(shown_ ? &*shown_ : nullptr, renderer_.view(), keyboard_pushed_);
  }
  // The same goodbye, ready for the signal handlers' restore.
  void keep_goodbye() { term::set_goodbye(goodbye()); }
  // What takes the terminal, at the start and again after a stop.
  std::string welcome() const {
    std::string w(term::ctl::autowrap_off);
    w += term::ctl::cursor_hidden;
    if (keyboard_pushed_) w += term::ctl::keyboard_push;
    return w;
  }

  void send(std::string_view data) {
    if (hangup_.terminal_lost()) return;
    // Stopped, or continued in the background: the shell has the terminal.
    // The screen is drawn whole when it is taken again.
    if (raw_ && !term::holding()) return;
    while (!data.empty()) {
      ssize_t n = ::write(out_, data.data(), data.size());
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        if (term::end_signal() != 0 && hangup_.was_told()) return;  // ending: give up on a stuck terminal
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{out_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      } else {
        hangup_.lose_terminal();
        return;
      }
    }
  }

  void ring_due() {
    if (!bells_.empty() && bells_.take_due(now())) send(term::ctl::bell);
  }

  // The terminal speaks the keyboard protocol: its mode pushed, popped on
  // every way out from now on, and pushed again after a stop.
  void use_keyboard_protocol() {
    if (keyboard_pushed_) return;
    keyboard_pushed_ = true;
    keep_goodbye();
    term::set_welcome(welcome());
    send(term::ctl::keyboard_push);
  }

  // Waits up to `seconds` for input or a signal, or for `device` too, and
  // decodes what came.
  void pump(double seconds, pollfd* device = nullptr) {
    pollfd p[3] = {{in_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {-1, 0, 0}};
    if (device != nullptr) p[2] = *device;
    int ms = seconds <= 0 ? 0 : static_cast<int>(std::ceil(std::min(seconds, forever) * 1000));
    int n = ::poll(p, 3, ms);
    if (device != nullptr) device->revents = n > 0 ? p[2].revents : 0;
    double t = now();
    last_look_ns_ = coarse_ns();
    if (n > 0 && (p[1].revents & POLLIN) != 0) {
      char buf[64];
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
    if (n > 0 && p[0].revents != 0) {
      if ((p[0].revents & POLLNVAL) != 0) {
        hangup_.lose_terminal();
        return;
      }
      char buf[512];
      ssize_t r = ::read(in_, buf, sizeof buf);
      if (r > 0) {
        input_.take(std::string_view(buf, static_cast<std::size_t>(r)), t);
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        hangup_.lose_terminal();  // end of input, or the terminal is gone
        return;
      }
    }
    input_.expire(t);
    if (input_.take_protocol_answer()) use_keyboard_protocol();
    if (input_.take_suspend()) {
      term::suspend();  // back here once continued
      attend();         // the screen drawn again
    }
  }

  int in_, out_;
  std::string name_;   // the program's name, as the line on standard error starts
  std::string told_;
  std::string hint_;
  int wake_[2] = {-1, -1};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  term::Renderer renderer_;
  term::FramePacing pacing_;
  term::KeyInput input_;
  term::BellQueue bells_;
  term::HangupState hangup_{term::end_signal};
  bool bell_ = true;
  bool keyboard_pushed_ = false;
  bool raw_ = false;  // the terminal's settings were read, so it is taken and given back
  bool pcm_wanted_ = false;
  std::unique_ptr<term::PcmPlayer> pcm_;
  std::int64_t last_look_ns_ = 0;
  std::optional<Screen> shown_;
  std::string frame_;
};

}  // namespace

namespace {

// Why the terminal on `in` (the keys) and stdout cannot run the program,
// or null.
const char* unusable_terminal(int in, KeysFrom keys) {
  if (keys == KeysFrom::controlling_terminal && in < 0)
    return "needs a terminal: there is no controlling terminal to take the keys from";
  if (!::isatty(in) || !::isatty(1)) return "needs a terminal: standard input and output must not be redirected";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "cannot use the terminal: TERM is not set, so its kind is unknown";
  if (std::strcmp(term, "dumb") == 0) return "cannot use the terminal: TERM=dumb has no cursor movement or colours";
  return nullptr;
}

}  // namespace

std::unique_ptr<Console> terminal_console(int in, int out) { return std::make_unique<TerminalConsole>(in, out); }

int run_terminal(const std::function<void()>& program, int argc, char** argv, KeysFrom keys) {
  const char* name = detail::program_name(argc, argv);
  int in = 0;
  if (keys == KeysFrom::controlling_terminal && ::isatty(1) && !::isatty(0))
    in = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Refused before anything changes, with the program's name and the reason.
  if (const char* why = unusable_terminal(in, keys)) {
    if (in > 0) ::close(in);
    std::fprintf(stderr, "%s: %s\n", name, why);
    return 2;
  }
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status;
  int sig;
  {
    TerminalConsole console(in, 1, name);
    status = run(console, program, std::move(args));
    sig = console.signal_seen();
    // The terminal gone is a hangup, whether SIGHUP came or was blocked.
    if (sig == 0 && console.terminal_lost()) sig = SIGHUP;
  }
  if (in > 0) ::close(in);
  if (sig == SIGQUIT) return 128 + sig;
  if (sig != 0) {
    // Ends the way the signal would have ended it, now that all is written.
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
  }
  return status;
}

}  // namespace devio
