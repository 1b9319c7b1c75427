// The terminal console on a pseudo-terminal that the test types into and
// closes: how a wait for a key ends.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devio/screen/console.h"
#include "devio/terminal/terminal.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The console begun on a fresh pseudo-terminal, the test at its other side.
class Session {
 public:
  explicit Session(const char* lang = "C.UTF-8") {
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::setenv("LANG", lang, 1);
    ::unsetenv("DEVIO_SOUND");
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    console = devio::terminal_console(slave_, slave_);
    console->begin();
  }
  ~Session() {
    drain();
    console->finish();
    console.reset();
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The user types `bytes` after `delay` seconds.
  std::thread type_later(std::string bytes, double delay) {
    return std::thread([this, bytes, delay] {
      std::this_thread::sleep_for(std::chrono::duration<double>(delay));
      [[maybe_unused]] ssize_t n = ::write(master_, bytes.data(), bytes.size());
    });
  }
  // What the console has written to the terminal so far (waiting a moment
  // for it).
  std::string output() {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) break;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // The terminal's window is closed.
  void hang_up() {
    drain();
    ::close(master_);
    master_ = -1;
  }

  std::unique_ptr<devio::Console> console;

 private:
  // What the console wrote is read, so that it never fills the terminal.
  void drain() {
    if (master_ < 0) return;
    char buf[4096];
    for (int n = 0; ::ioctl(master_, FIONREAD, &n) == 0 && n > 0;) {
      if (::read(master_, buf, sizeof buf) <= 0) break;
    }
  }

  int master_ = -1, slave_ = -1;
};

class TerminalConsole : public ::testing::Test {
 protected:
  Session session_;
  std::unique_ptr<devio::Console>& console_ = session_.console;
  std::thread type_later(std::string bytes, double delay) { return session_.type_later(std::move(bytes), delay); }
};

TEST_F(TerminalConsole, AKeyTypedDuringAWaitEndsIt) {
  std::thread user = type_later("a", 0.1);
  std::string key;
  auto start = std::chrono::steady_clock::now();
  bool got = console_->next_key(key, 20);
  double took = seconds_since(start);
  user.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(key, "a");
  EXPECT_LT(took, 10);
}

// Ctrl+C during a wait ends the wait at once, without a key, and leaves
// Break to be taken.
TEST_F(TerminalConsole, CtrlCDuringAWaitCutsItShort) {
  std::thread user = type_later("\x03", 0.1);
  std::string key;
  auto start = std::chrono::steady_clock::now();
  bool got = console_->next_key(key, 20);
  double took = seconds_since(start);
  user.join();
  EXPECT_FALSE(got);
  EXPECT_LT(took, 10) << "the wait ran to its end";
  EXPECT_TRUE(console_->take_break());
  EXPECT_FALSE(console_->take_break());
}

// A Break not taken yet cuts the next wait short as well: the layer takes
// it after any wait that brings no key and ends the program at once, so a
// polling program never waits with one pending.
TEST_F(TerminalConsole, ABreakAlreadyPendingCutsTheNextWaitShort) {
  std::thread user = type_later("\x03", 0);
  user.join();
  std::string key;
  ASSERT_FALSE(console_->next_key(key, 5));  // ends on the Break
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(console_->next_key(key, 5));
  EXPECT_LT(seconds_since(start), 2.5) << "the wait ran to its end";
  EXPECT_TRUE(console_->take_break());
}

// A typed character that code page 437 lacks comes as its UTF-8; one it
// has as its code.
TEST_F(TerminalConsole, TypedCharactersComeAsCodesOrAsTheirUtf8) {
  std::thread user = type_later("\xD0\xBF\xC3\xA9\xE6\x97\xA5", 0);
  user.join();
  std::vector<std::string> keys;
  std::string key;
  while (keys.size() < 3 && console_->next_key(key, 5)) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"\xD0\xBF", "\x82", "\xE6\x97\xA5"}));
}

// The screen reaches the terminal with its characters of Linux text: in
// UTF-8 where the locale is, else as the stand-in's ASCII.
TEST(TerminalConsoleLinuxText, ShowsCharactersAsTheLocaleAllows) {
  struct Case {
    const char* lang;
    std::string sun, pe;  // what 日 and п are sent as
  };
  for (const Case& c : {Case{"C.UTF-8", "\xE6\x97\xA5", "\xD0\xBF"}, Case{"C", "# ", "#"}}) {
    SCOPED_TRACE(c.lang);
    Session session(c.lang);
    devio::Screen screen;
    std::vector<devio::Cell> cells;
    for (char32_t ch : U"<\u65E5\u043F>") devio::append_cells(cells, ch, screen.colour());
    screen.write_cells(cells);
    session.output();  // what begin wrote
    session.console->show(screen, devio::Show::waiting);
    const std::string out = session.output();
    EXPECT_NE(out.find("<" + c.sun + c.pe + ">"), std::string::npos) << testing::PrintToString(out);
  }
}

// A closed terminal gives end of input: a read of no bytes. That ends the
// program whatever errno a call before it left behind.
TEST(TerminalConsoleClosed, EndOfInputEndsTheWaitWhateverErrnoWasLeft) {
  for (int left : {0, EINTR, EAGAIN}) {
    SCOPED_TRACE("errno " + std::to_string(left));
    Session session;
    session.hang_up();
    std::string key;
    auto start = std::chrono::steady_clock::now();
    errno = left;
    EXPECT_THROW(session.console->next_key(key, 5), devio::Hangup);
    EXPECT_LT(seconds_since(start), 2.5) << "the console went on polling a closed terminal";
  }
}

}  // namespace
