// The terminal console on a pseudo-terminal that the test types into and
// closes: how a wait for a key ends.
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
  Session() {
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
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
