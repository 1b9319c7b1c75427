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
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devio/console.h"
#include "devio/program.h"
#include "devio/terminal/glyphs.h"
#include "devio/terminal/keys.h"
#include "devio/terminal/pcm.h"
#include "devio/terminal/render.h"
#include "devio/terminal/terminal.h"
#include "devio/terminal/tty.h"

namespace devio {
namespace {

// At most one frame this often while the program computes.
constexpr double frame_interval = 1.0 / 60;
// How long the rest of an escape sequence may take to come: a slow link
// may part an arrow's bytes by tens of milliseconds.
constexpr double escape_wait = 0.1;
// How often typed keys are looked for while the program computes.
constexpr double input_interval = 0.01;
// How often a polling program's poll looks at the input, in nanoseconds of
// the coarse clock (which ticks every few milliseconds).
constexpr std::int64_t look_interval_ns = 1'000'000;

// The coarse monotonic clock: a few nanoseconds to read, where a poll that
// runs a million times a second cannot spend more.
std::int64_t coarse_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Autowrap off (the last column never scrolls), cursor hidden.
constexpr std::string_view welcome = "\x1b[?7l\x1b[?25l";
// The progressive keyboard protocol: the query, and its "disambiguate escape
// codes" mode pushed and popped, so that Esc comes as a sequence of its own.
constexpr std::string_view keyboard_query = "\x1b[?u";
constexpr std::string_view keyboard_push = "\x1b[>1u";
constexpr std::string_view keyboard_pop = "\x1b[<u";

class TerminalConsole : public Console {
 public:
  TerminalConsole(int in, int out)
      : in_(in),
        out_(out),
        renderer_(term::depth_from(std::getenv("COLORTERM"), std::getenv("TERM")), term::locale_is_utf8()),
        decoder_(term::locale_is_utf8()) {
    const char* sound = std::getenv("DEVIO_SOUND");
    bell_ = sound == nullptr || std::strcmp(sound, "off") != 0;
    pcm_wanted_ = sound != nullptr && std::strcmp(sound, "pcm") == 0;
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
    refresh_goodbye();
    term::set_welcome(welcome_again());
    term::enter_raw(in_, out_);
    term::install_signals(wake_[1]);
    query_size();
    std::string out(welcome);
    out += keyboard_query;  // a terminal that speaks the protocol answers
    // Moves what the shell showed up into the scrollback: the grid starts blank.
    out += "\x1b[" + std::to_string(renderer_.height()) + ";1H";
    out.append(static_cast<std::size_t>(renderer_.height()), '\n');
    send(out);
  }

  void finish() override {
    pcm_.reset();
    if (!dead_) send(goodbye());
    term::leave_raw();
    term::remove_signals();
  }

  double now() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now() - start_).count();
  }

  void sleep_until(double t) override {
    if (ending()) {
      if (!thrown_) hang_up();
      return;
    }
    for (;;) {
      double left = t - now();
      if (left <= 0) break;
      pump(std::min(left, until_bell()));
      attend();
      if (ending()) hang_up_once();
      if (ending()) return;
    }
  }

  void show(const Screen& screen, Show why) override {
    if (ending() && why != Show::ending) hang_up_once();
    attend();
    if (why == Show::update && now() - last_frame_ < frame_interval) return;
    draw(screen);
  }

  bool frame_due() override {
    if (ending()) hang_up_once();
    ring_due();
    return redraw_ || now() - last_frame_ >= frame_interval;
  }

  bool next_key(std::string& key, double timeout) override {
    if (ending()) hang_up();
    if (timeout <= 0) return poll_key(key);
    attend();
    double deadline = now() + timeout;
    // A Break that comes during the wait cuts it short. One already pending
    // waits like any poll: the caller acts on it when a key comes, and
    // returning at once would spin a polling program without ever reading.
    bool break_before = break_;
    for (;;) {
      if (!keys_.empty()) {
        key = std::move(keys_.front());
        keys_.pop_front();
        return true;
      }
      if (break_ && !break_before) return false;
      double t = now();
      if (t >= deadline) return false;
      double wait = std::min(deadline - t, until_bell());
      if (decoder_.pending()) wait = std::min(wait, std::max(0.0, escape_deadline_ - t));
      pump(wait);
      attend();
      if (ending()) hang_up();
    }
  }

  // A poll that never waits: the keys already decoded, and the input looked
  // at again once its interval has passed. Cheap, for a program that polls
  // between short steps of work.
  bool poll_key(std::string& key) {
    attend();
    if (keys_.empty() && coarse_ns() - last_look_ns_ >= look_interval_ns) {
      pump(0);
      if (ending()) hang_up();
    }
    if (keys_.empty()) return false;
    key = std::move(keys_.front());
    keys_.pop_front();
    return true;
  }

  bool take_break() override {
    if (!break_ && !ending()) {
      double t = now();
      if (t - last_look_ >= input_interval) pump(0);
    }
    bool b = break_;
    break_ = false;
    return b;
  }

  void flush_keys() override {
    if (!ending()) pump(0);
    keys_.clear();
  }

  void play(const Tone& tone) override {
    if (pcm_) return pcm_->play(tone);
    if (!bell_) return;
    bells_.push_back(tone.start);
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
      if (ending()) {
        thrown_ = true;  // the layer ends the program; nothing more to throw
        return DeviceWait::ending;
      }
      if (break_) return DeviceWait::brk;
      double t = now();
      if (deadline >= 0 && t >= deadline) return DeviceWait::timed_out;
      double wait = std::min(deadline < 0 ? 3600 : deadline - t, until_bell());
      if (decoder_.pending()) wait = std::min(wait, std::max(0.0, escape_deadline_ - t));
      pollfd device{fd, events, 0};
      pump(wait, &device);
      if (device.revents != 0) return DeviceWait::ready;
      attend();
    }
  }

  int signal_seen() const { return term::end_signal(); }

 private:
  bool ending() const { return dead_ || term::end_signal() != 0; }

  [[noreturn]] void hang_up() {
    thrown_ = true;
    throw Hangup{};
  }
  void hang_up_once() {
    if (!thrown_) hang_up();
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
      redraw_ = true;
    }
    if (term::take_continued()) {
      renderer_.invalidate();
      redraw_ = true;
    }
    if (redraw_ && shown_ && !dead_) draw(*shown_);
    ring_due();
  }

  // True when the terminal already shows `screen`: polling for keys costs nothing.
  bool unchanged(const Screen& screen) const {
    return !redraw_ && shown_ && shown_->row() == screen.row() && shown_->col() == screen.col() &&
           shown_->cursor_visible() == screen.cursor_visible() && shown_->border() == screen.border() &&
           std::memcmp(&shown_->at(1, 1), &screen.at(1, 1), sizeof(Cell) * rows * columns) == 0;
  }

  void draw(const Screen& screen) {
    if (unchanged(screen)) return;
    redraw_ = false;
    last_frame_ = now();
    if (!shown_) {
      shown_.emplace(screen);
    } else {
      *shown_ = screen;
    }
    frame_.clear();
    renderer_.frame(screen, frame_);
    if (frame_.empty()) return;
    send(frame_);
    refresh_goodbye();
  }

  // What gives the terminal back, on the normal end and from the signal
  // handlers alike: the keyboard protocol popped, then the renderer's part.
  std::string goodbye() const {
    std::string g = "\x18";  // CAN ends a sequence a signal may have cut short
    if (keyboard_pushed_) g += keyboard_pop;
    g += renderer_.goodbye().empty() ? std::string_view("\x1b[0m\x1b[?7h\x1b[?25h\r\n") : renderer_.goodbye();
    return g;
  }
  // What takes it again after a stop.
  std::string welcome_again() const {
    std::string w(welcome);
    if (keyboard_pushed_) w += keyboard_push;
    return w;
  }
  void refresh_goodbye() { term::set_goodbye(goodbye()); }

  void send(std::string_view data) {
    if (dead_) return;
    while (!data.empty()) {
      ssize_t n = ::write(out_, data.data(), data.size());
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        if (term::end_signal() != 0 && thrown_) return;  // ending: give up on a stuck terminal
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{out_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      } else {
        dead_ = true;
        return;
      }
    }
  }

  double until_bell() {
    if (bells_.empty()) return 3600;
    return std::max(0.0, bells_.front() - now());
  }

  void ring_due() {
    if (bells_.empty()) return;
    double t = now();
    bool ring = false;
    while (!bells_.empty() && bells_.front() <= t) {
      bells_.pop_front();
      ring = true;
    }
    if (ring) send("\a");
  }

  // Waits up to `seconds` for input or a signal, or for `device` too, and
  // decodes what came.
  void pump(double seconds, pollfd* device = nullptr) {
    pollfd p[3] = {{in_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {-1, 0, 0}};
    if (device != nullptr) p[2] = *device;
    int ms = seconds <= 0 ? 0 : static_cast<int>(std::ceil(std::min(seconds, 3600.0) * 1000));
    int n = ::poll(p, 3, ms);
    if (device != nullptr) device->revents = n > 0 ? p[2].revents : 0;
    double t = now();
    last_look_ = t;
    last_look_ns_ = coarse_ns();
    if (n > 0 && (p[1].revents & POLLIN) != 0) {
      char buf[64];
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
    if (n > 0 && p[0].revents != 0) {
      if ((p[0].revents & POLLNVAL) != 0) {
        dead_ = true;
        return;
      }
      char buf[512];
      ssize_t r = ::read(in_, buf, sizeof buf);
      if (r > 0) {
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(r)), events_);
        escape_deadline_ = t + escape_wait;
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        dead_ = true;  // end of input, or the terminal is gone
        return;
      }
    }
    if (decoder_.pending() && t >= escape_deadline_) decoder_.expire(events_);
    for (term::KeyEvent& e : events_) {
      if (e.protocol_reply) {
        if (!keyboard_pushed_) {
          keyboard_pushed_ = true;
          refresh_goodbye();  // popped on every way out from now on
          term::set_welcome(welcome_again());
          send(keyboard_push);
        }
      } else if (e.is_break) {
        break_ = true;
      } else {
        keys_.push_back(std::move(e.key));
      }
    }
    events_.clear();
  }

  int in_, out_;
  int wake_[2] = {-1, -1};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  term::Renderer renderer_;
  term::KeyDecoder decoder_;
  std::vector<term::KeyEvent> events_;
  std::deque<std::string> keys_;
  bool break_ = false;
  bool dead_ = false;
  bool thrown_ = false;
  bool redraw_ = false;
  bool bell_ = true;
  bool keyboard_pushed_ = false;
  bool pcm_wanted_ = false;
  std::unique_ptr<term::PcmPlayer> pcm_;
  std::deque<double> bells_;
  double last_frame_ = -1;
  double last_look_ = -1;
  std::int64_t last_look_ns_ = 0;
  double escape_deadline_ = 0;
  std::optional<Screen> shown_;
  std::string frame_;
};

}  // namespace

namespace {

// Why the terminal on stdin and stdout cannot run the program, or null.
const char* unusable_terminal() {
  if (!::isatty(0) || !::isatty(1)) return "needs a terminal: standard input and output must not be redirected";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "cannot use the terminal: TERM is not set, so its kind is unknown";
  if (std::strcmp(term, "dumb") == 0) return "cannot use the terminal: TERM=dumb has no cursor movement or colours";
  return nullptr;
}

}  // namespace

int run_terminal(const std::function<void()>& program, int argc, char** argv) {
  // Refused before anything changes, with the program's name and the reason.
  if (const char* why = unusable_terminal()) {
    const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "devio";
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    std::fprintf(stderr, "%s: %s\n", name, why);
    return 2;
  }
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status;
  int sig;
  {
    TerminalConsole console(0, 1);
    status = run(console, program, std::move(args));
    sig = console.signal_seen();
  }
  if (sig == SIGQUIT) return 128 + sig;
  if (sig != 0) {
    // Ends the way the signal would have ended it, now that all is written.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  return status;
}

}  // namespace devio
