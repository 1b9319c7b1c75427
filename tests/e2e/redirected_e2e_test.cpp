// The viewers at either end of a pipe: text on standard input or from a
// FIFO, with the keys and the screen on the controlling terminal, and the
// text copied through when standard output is not a terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "tests/support.h"

namespace {

using e2e::Feed;
using e2e::Options;
using e2e::Term;
using testing_support::TempDir;

const std::string& status_line = e2e::viewer_status_line;

std::string line_text(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "Line %03d of the pipe", n);
  return buf;
}

// Lines 1 to `count`, each ended by CR LF.
std::string numbered(int count) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) bytes += line_text(n) + "\r\n";
  return bytes;
}

// What a directory holds.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// The program's open descriptors that lead into `dir`.
int descriptors_into(pid_t pid, const std::string& dir) {
  int found = 0;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& e : std::filesystem::directory_iterator(fds)) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.starts_with(dir + "/")) ++found;
  }
  return found;
}

bool window_shows(Term& t, int first) {
  return t.wait_for([&] {
    return t.row(1) == status_line && t.row(2) == line_text(first) && t.row(24) == line_text(first + 22);
  });
}

bool any_row_starts(Term& t, const std::string& text) {
  return t.wait_for([&] {
    for (int r = 1; r <= t.rows(); ++r)
      if (t.row(r).starts_with(text)) return true;
    return false;
  });
}

bool in_bar_colours(const Term& t, int row) {
  VTermScreenCell c = t.cell(row, 1);
  return VTERM_COLOR_IS_RGB(&c.bg) && c.bg.rgb.red == 0 && c.bg.rgb.green == 0 && c.bg.rgb.blue == 0;
}

// ---- text on standard input ----

struct PipedCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
};

void PrintTo(const PipedCase& c, std::ostream* os) { *os << c.name; }

class PipedIn : public testing::TestWithParam<PipedCase> {};

// 30 lines on a pipe: the first page, End, a Find that rereads the text,
// and a Print of the whole of it.
TEST_P(PipedIn, ViewsFindsAndPrintsWhatCameOnThePipe) {
  const PipedCase& c = GetParam();
  TempDir dir("piped-e2e");
  std::filesystem::create_directory(dir.file("tmp"));
  Feed feed(numbered(30));
  Options o;
  o.dir = dir.path.string();
  o.input = feed.read_end();
  o.env.push_back("DEVIO_PRINTER=" + dir.file("printer.out"));
  o.env.push_back("TMPDIR=" + dir.file("tmp"));
  Term t(c.program, c.args, o);
  ASSERT_TRUE(window_shows(t, 1)) << "row 1: " << t.row(1) << "\nrow 2: " << t.row(2) << "\nrow 9: " << t.row(9);
  for (int r = 7; r <= 9; ++r) EXPECT_NE(t.row(r), "  You need to specify a filename (ie : c:\\dos\\fred.txt).  Enter it now :");

  t.type("\x1b[F");
  ASSERT_TRUE(window_shows(t, 8)) << "End: row 2: " << t.row(2);

  t.type("f");
  ASSERT_TRUE(t.wait_row(1, "Enter Search String :")) << t.row(1);
  t.type("line 025\r");
  ASSERT_TRUE(window_shows(t, 3)) << "Find: row 24: " << t.row(24);
  EXPECT_TRUE(in_bar_colours(t, 24)) << "the found line is highlighted";
  EXPECT_FALSE(in_bar_colours(t, 23));

  t.type("p");
  ASSERT_TRUE(any_row_starts(t, "(E)ntire document or (S)creen only :")) << t.row(2);
  t.type("e\r");
  ASSERT_TRUE(any_row_starts(t, "Enter")) << t.row(2);
  t.type("80\r");
  ASSERT_TRUE(window_shows(t, 3)) << "after Print: row 2: " << t.row(2);
  t.type("q");
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
  EXPECT_EQ(testing_support::read_bytes(dir.file("printer.out")), numbered(30) + "\f\r\n");
}

INSTANTIATE_TEST_SUITE_P(Viewers, PipedIn,
                         testing::Values(PipedCase{"QxsNoTail", QXS_PATH, {}}, PipedCase{"QxbNoTail", QXB_PATH, {}},
                                         PipedCase{"QxsDash", QXS_PATH, {"-"}}, PipedCase{"QxbDash", QXB_PATH, {"-"}},
                                         // as a process substitution names its pipe
                                         PipedCase{"QxbDevFd", QXB_PATH, {"/dev/fd/0"}}),
                         [](const testing::TestParamInfo<PipedCase>& i) { return std::string(i.param.name); });

// A file named "-" is a file like any other.
TEST(PipedInDash, AFileNamedDashIsViewedInsteadOfThePipe) {
  TempDir dir("piped-e2e");
  testing_support::write_bytes(dir.file("-"), numbered(40).substr(line_text(1).size() + 2));
  Feed feed(numbered(30));
  Options o;
  o.dir = dir.path.string();
  o.input = feed.read_end();
  Term t(QXS_PATH, {"-"}, o);
  EXPECT_TRUE(window_shows(t, 2)) << "row 2: " << t.row(2);
}

// Linux text on a pipe, told by DEVIO_TEXT=auto from its first line end:
// tabs to every eighth column, UTF-8 as its characters, the euro sign (which
// code page 437 lacks) too; QXB rereads it from its copy.
TEST(PipedIn, LinuxTextByTheAutoSetting) {
  for (const char* program : {QXS_PATH, QXB_PATH}) {
    SCOPED_TRACE(program);
    TempDir dir("piped-e2e");
    std::filesystem::create_directory(dir.file("tmp"));
    Feed feed("tcpmux\t\t1/tcp\ncaf\xC3\xA9 \xE2\x82\xAC\n");
    Options o;
    o.dir = dir.path.string();
    o.input = feed.read_end();
    o.env.push_back("DEVIO_TEXT=auto");
    o.env.push_back("TMPDIR=" + dir.file("tmp"));
    Term t(program, {}, o);
    ASSERT_TRUE(t.wait_row(2, "tcpmux          1/tcp")) << "row 2: " << t.row(2);
    EXPECT_EQ(t.row(3), "caf\xC3\xA9 \xE2\x82\xAC");
    t.type("\x1b[F");  // End: the page again
    ASSERT_TRUE(t.wait_row(1, "  Arrows")) << t.row(1);
    EXPECT_TRUE(t.wait_row(3, "caf\xC3\xA9 \xE2\x82\xAC")) << "row 3: " << t.row(3);
    t.type("q");
    std::optional<int> st = t.wait_exit();
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
  }
}

// A FIFO named on the command line, counted once and then paged back and
// forth: every page after the first comes from the copy.
TEST(QxbOnAFifo, PagesBackAndForth) {
  TempDir dir("fifo-e2e");
  std::string fifo = dir.file("lines");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for QXB to open it
    std::string b = numbered(100);
    if (fd >= 0) {
      [[maybe_unused]] ssize_t n = ::write(fd, b.data(), b.size());
      ::close(fd);
    }
  });
  struct Release {
    std::string path;
    std::thread& t;
    ~Release() {
      int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a writer still waiting goes on
      t.join();
      if (fd >= 0) ::close(fd);
    }
  } release{fifo, writer};
  Options o;
  o.dir = dir.path.string();
  Term t(QXB_PATH, {"lines"}, o);
  ASSERT_TRUE(window_shows(t, 1)) << "row 2: " << t.row(2);
  const struct {
    const char* key;
    int first;
  } moves[] = {{"\x1b[6~", 24}, {"\x1b[6~", 47}, {"\x1b[5~", 24}, {"\x1b[F", 78}, {"\x1b[H", 1}, {"\x1b[F", 78}};
  for (const auto& m : moves) {
    t.type(m.key);
    t.pump(100);
    ASSERT_TRUE(window_shows(t, m.first)) << "row 2: " << t.row(2);
  }
}

// 200,000 lines of mixed lengths on a pipe: QXB counts them and shows the
// last page, and its memory stays flat, the copy being on disk.
TEST(QxbOnALongPipe, ShowsTheLastPageInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory hides the program's";
#endif
  constexpr int count = 200'000;
  std::string bytes;
  for (int n = 1; n <= count; ++n) {
    std::string line = "Line " + std::to_string(n) + " ";
    line.append(static_cast<std::size_t>((n * 37) % 150), static_cast<char>('a' + n % 26));
    bytes += line + "\r\n";
  }
  TempDir dir("long-pipe-e2e");
  Feed feed(bytes);
  Options o;
  o.dir = dir.path.string();
  o.input = feed.read_end();
  o.env.push_back("TMPDIR=" + dir.path.string());
  Term t(QXB_PATH, {}, o);
  ASSERT_TRUE(t.wait_row(1, status_line, 120)) << "row 1: " << t.row(1);
  t.type("\x1b[F");
  ASSERT_TRUE(t.wait_row(24, "Line 200000 ", 120)) << "row 24: " << t.row(24);
  EXPECT_TRUE(t.row(23).starts_with("Line 199999 ")) << t.row(23);
  long peak = t.peak_kib();
  std::printf("QXB on a pipe of %d lines (%zu bytes): peak resident memory %ld KiB\n", count, bytes.size(), peak);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 8 * 1024);
}

// The copy has no name while QXB runs and is gone with it, however it ends.
class CopyGone : public testing::TestWithParam<int> {};

TEST_P(CopyGone, WhenQxbEnds) {
  const int way = GetParam();
  TempDir dir("copy-e2e");
  std::string tmp = dir.file("tmp");
  std::filesystem::create_directory(tmp);
  Feed feed(numbered(30));
  Options o;
  o.dir = dir.path.string();
  o.input = feed.read_end();
  o.env.push_back("TMPDIR=" + tmp);
  Term t(QXB_PATH, {}, o);
  ASSERT_TRUE(window_shows(t, 1)) << "row 2: " << t.row(2);
  EXPECT_EQ(descriptors_into(t.pid(), tmp), 1) << "the copy is open, under TMPDIR";
  EXPECT_TRUE(entries(tmp).empty()) << "and has no name there";
  if (way == SIGTERM) {
    ::kill(t.pid(), SIGTERM);
  } else if (way == SIGINT) {
    t.type("\x03");
    t.pump(200);
    t.type("1");  // Break is taken at the next key
  } else {
    t.type("\x1b");
  }
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value()) << "QXB did not end";
  EXPECT_EQ(e2e::shell_status(*st), way == 0 ? 0 : 128 + way) << "wait status " << *st;
  EXPECT_TRUE(entries(tmp).empty());
}

INSTANTIATE_TEST_SUITE_P(WaysOut, CopyGone, testing::Values(0, SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& p) {
                           return std::string(p.param == 0 ? "Esc" : p.param == SIGINT ? "CtrlC" : "Sigterm");
                         });

// A socket on standard input is read like a pipe: copied, and viewed.
TEST(QxbOnASocket, ViewsWhatCameOnIt) {
  TempDir dir("socket-e2e");
  std::filesystem::create_directory(dir.file("tmp"));
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ::signal(SIGPIPE, SIG_IGN);
  std::thread writer([fd = sv[1]] {
    const std::string b = numbered(30);
    for (std::string_view left = b; !left.empty();) {
      const ssize_t n = ::write(fd, left.data(), left.size());
      if (n <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
  Options o;
  o.dir = dir.path.string();
  o.input = sv[0];
  o.env.push_back("TMPDIR=" + dir.file("tmp"));
  o.error_file = dir.file("stderr");
  Term t(QXB_PATH, {}, o);
  const bool shown = window_shows(t, 1);
  writer.join();
  ::close(sv[0]);
  ASSERT_TRUE(shown) << "row 2: " << t.row(2) << "\nrow 9: " << t.row(9) << "\nstderr: "
                     << testing_support::read_bytes(dir.file("stderr"));
  t.type("\x1b[F");
  EXPECT_TRUE(window_shows(t, 8)) << "End, read from the copy: row 2: " << t.row(2);
  t.type("q");
  std::optional<int> st = t.wait_exit();
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
}

// The copy of standard input cannot be made: the line says so, and where.
TEST(CopyOfStandardInput, ThatCannotBeMadeIsToldAsTheCopys) {
  TempDir dir("copy-fails-e2e");
  testing_support::write_bytes(dir.file("plain"), "");
  const struct {
    const char* what;
    std::string tmpdir;
    std::string cause;
  } cases[] = {
      {"TMPDIR missing", dir.file("missing"),
       "qxb: error 76 (path not found) keeping a copy of standard input in " + dir.file("missing") +
           ": No such file or directory\n"},
      {"TMPDIR a file", dir.file("plain"),
       "qxb: error 76 (path not found) keeping a copy of standard input in " + dir.file("plain") +
           ": Not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Feed feed(numbered(30));
    Options o;
    o.dir = dir.path.string();
    o.input = feed.read_end();
    o.env.push_back("TMPDIR=" + c.tmpdir);
    o.error_file = dir.file("stderr");
    Term t(QXB_PATH, {}, o);
    std::optional<int> st = t.wait_exit();
    ASSERT_TRUE(st.has_value()) << "QXB did not end";
    EXPECT_EQ(e2e::shell_status(*st), 1) << "wait status " << *st;
    EXPECT_EQ(testing_support::read_bytes(dir.file("stderr")), c.cause);
  }
}

// Standard input redirected and no controlling terminal to take the keys
// from: refused as before, with nothing changed.
TEST(PipedInWithoutATerminal, IsRefusedWithStatusTwo) {
  for (const char* program : {QXS_PATH, QXB_PATH}) {
    SCOPED_TRACE(program);
    int master, slave, err[2];
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::pipe(err), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();  // no controlling terminal; the pty is only standard output
      int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(slave, 1);
      ::dup2(err[1], 2);
      char* const envp[] = {const_cast<char*>("TERM=xterm-256color"), nullptr};
      ::execle(program, program, static_cast<char*>(nullptr), envp);
      ::_exit(127);
    }
    ::close(err[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    char buf[512];
    ssize_t n = ::read(err[0], buf, sizeof buf);
    std::string error(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    EXPECT_TRUE(e2e::exited_with(st, 2)) << "wait status " << st;
    std::string name = std::filesystem::path(program).filename().string();
    EXPECT_TRUE(error.starts_with(name + ": needs a terminal")) << error;
    pollfd p{master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "nothing reached the terminal";
    for (int fd : {master, slave, err[0]}) ::close(fd);
  }
}

// ---- standard output not a terminal ----

// What a viewer copied to standard output, and how it ended.
struct Copied {
  int status = -1;
  std::string out, err;
  bool terminal_untouched = false;  // nothing written to the terminal on stdin, its settings kept
};

// How the test reads the pipe on the program's standard output: at once
// and as fast as it can, unless told otherwise.
struct Reader {
  bool nonblocking = false;  // the program's end of the pipe is O_NONBLOCK
  bool once_full = false;    // the first read waits until the pipe is full
  std::size_t read_size = 65536;
  std::chrono::milliseconds between_reads{0};
};

// Waits until the pipe read on `fd` holds all it can take, or `pid` has
// ended, or the patience runs out.
void wait_full(int fd, pid_t pid) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  const auto deadline = e2e::Clock::now() + std::chrono::duration<double>(e2e::patience);
  while (e2e::Clock::now() < deadline) {
    int held = 0;
    if (::ioctl(fd, FIONREAD, &held) != 0 || held >= capacity) return;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs `program` with standard output on a pipe, or on a file when
// `to_file`; standard input is `feed` or else a terminal.
Copied run_copying(const char* program, const std::vector<std::string>& args, Feed* feed, bool to_file,
                   const std::string& dir, const Reader& reader = {}) {
  Copied r;
  int out[2], err[2], master, slave;
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return r;
  if (reader.nonblocking && ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK) != 0) return r;
  termios before{};
  tcgetattr(slave, &before);
  std::string out_file = dir + "/out";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(feed != nullptr ? feed->read_end() : slave, 0);
    int o = to_file ? ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : out[1];
    ::dup2(o, 1);
    ::dup2(err[1], 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<std::string> a = args;
    std::vector<char*> argv{const_cast<char*>(program)};
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    char* const envp[] = {const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("LANG=C.UTF-8"), nullptr};
    ::execve(program, argv.data(), envp);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (reader.once_full) wait_full(out[0], pid);
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (::poll(p, 2, 20000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = ::read(p[i].fd, buf, i == 0 ? std::min(reader.read_size, sizeof buf) : sizeof buf);
      if (i == 0) std::this_thread::sleep_for(reader.between_reads);
      if (n <= 0) {
        ::close(p[i].fd);
        p[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
    }
  }
  ::waitpid(pid, &r.status, 0);
  if (to_file) r.out = testing_support::read_bytes(out_file);
  termios after{};
  tcgetattr(slave, &after);
  pollfd m{master, POLLIN, 0};
  r.terminal_untouched = e2e::same_settings(before, after) && ::poll(&m, 1, 0) == 0;
  for (int fd : {p[0].fd, p[1].fd, master, slave})
    if (fd >= 0) ::close(fd);
  return r;
}

// Every byte value, line ends of each kind, a Ctrl-Z in the middle, more
// than one read's worth.
std::string awkward_text() {
  std::string b;
  for (int i = 0; b.size() < 200'000; ++i) {
    b += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    if (i % 500 == 0)
      for (int c = 0; c < 256; ++c) b += static_cast<char>(c);
  }
  return b;
}

struct CopyCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  bool piped_in;
  bool to_file;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class OutputNotATerminal : public testing::TestWithParam<CopyCase> {};

TEST_P(OutputNotATerminal, CopiesTheTextByteForByte) {
  const CopyCase& c = GetParam();
  TempDir dir("copy-out-e2e");
  const std::string text = awkward_text();
  testing_support::write_bytes(dir.file("notes.txt"), text);
  std::optional<Feed> feed;
  if (c.piped_in) feed.emplace(text);
  Copied r = run_copying(c.program, c.args, feed ? &*feed : nullptr, c.to_file, dir.path.string());
  EXPECT_TRUE(e2e::exited_with(r.status, 0)) << "wait status " << r.status << ": " << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.size(), text.size());
  EXPECT_TRUE(r.out == text) << "the bytes differ";
  EXPECT_TRUE(r.terminal_untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Viewers, OutputNotATerminal,
    testing::Values(CopyCase{"QxsFileToAPipe", QXS_PATH, {"notes.txt"}, false, false},
                    CopyCase{"QxbFileToAFile", QXB_PATH, {"notes.txt"}, false, true},
                    CopyCase{"QxbDosNameToAPipe", QXB_PATH, {"NOTES.TXT"}, false, false},
                    CopyCase{"QxsPipeToAPipe", QXS_PATH, {}, true, false},
                    CopyCase{"QxbDashToAFile", QXB_PATH, {"-"}, true, true}),
    [](const testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

// A standard output that is non-blocking and full, its reader slow: the
// program waits for room each time, and every byte arrives.
TEST(OutputOnAFullPipe, IsWaitedOnWhenItIsNonBlocking) {
  TempDir dir("copy-out-e2e");
  std::string text;
  for (int n = 0; text.size() < (4u << 20); ++n) {
    text.append(static_cast<std::size_t>(n % 1000 == 0 ? 9000 : (n * 37) % 211), static_cast<char>('a' + n % 26));
    text += "\r\n";
  }
  testing_support::write_bytes(dir.file("long.txt"), text);
  Reader slow;
  slow.nonblocking = true;
  slow.once_full = true;
  slow.read_size = 8192;
  slow.between_reads = std::chrono::milliseconds(1);
  Copied r = run_copying(QXB_PATH, {"long.txt"}, nullptr, false, dir.path.string(), slow);
  EXPECT_TRUE(e2e::exited_with(r.status, 0)) << "wait status " << r.status << ": " << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.size(), text.size());
  EXPECT_TRUE(r.out == text) << "the bytes differ";
}

TEST(OutputNotATerminalFailures, SayWhyOnStandardErrorWithStatusOne) {
  TempDir dir("copy-out-e2e");
  std::filesystem::create_directory(dir.file("folder"));
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"missing.txt"}, "qxs: missing.txt: No such file or directory\n"},
      {{"folder"}, "qxs: folder: Is a directory\n"},
      {{}, "qxs: no file named and standard input is a terminal: nothing to copy\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Copied r = run_copying(QXS_PATH, c.args, nullptr, false, dir.path.string());
    EXPECT_TRUE(e2e::exited_with(r.status, 1)) << "wait status " << r.status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error);
    EXPECT_TRUE(r.terminal_untouched);
  }
}

}  // namespace
