// The programs as built, in a pseudo-terminal, under faults of the world
// around them: the viewed file changed under a viewer, the terminal closed
// under it, a FIFO with no writer, a signal in the middle of MARVEN's file
// output. Asserted: what the user sees, what is on disk, how they end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using e2e::Clock;
using e2e::Options;
using e2e::Term;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

const std::string status_start = "  Arrows  <End>  (F)ind  <Home>  (N)ext  <PGDN>  <PGUP>  (P)rint  (Q)uit  MV=";
const std::string too_big = "This file was too big to read into memory.  Please use QXB.EXE to view";
const std::string cant_find = "Can't find the file specified...";
const std::string counting = "  Determining number of lines in file :";

void expect_given_back(const Term& t) {
  EXPECT_TRUE(e2e::same_settings(t.settings_now(), t.settings_before()));
  EXPECT_TRUE(t.cursor_visible());
}

std::string lines(const std::string& word, int count) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) bytes += word + " " + std::to_string(n) + "\r\n";
  return bytes;
}

// ---- the viewed file deleted, cut short or replaced while it is shown ----

enum class Change { deleted, cut, replaced };

struct ChangeCase {
  const char* name;
  bool qxs;
  Change change;
  // What row 1 or 2 shows after the next page: a page from "Line 2" or
  // "Other 2", or an exit's text (the program has then ended).
  std::string row1, row2;
  bool ends;
};

class ViewedFileChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(ViewedFileChanges, AsTheUserSeesIt) {
  const ChangeCase& c = GetParam();
  TempDir dir("faults-e2e");
  std::string path = dir.file("view.txt");
  write_bytes(path, lines("Line", 60));
  write_bytes(dir.file("other.txt"), lines("Other", 60));
  Options o;
  o.dir = dir.path.string();
  Term t(c.qxs ? QXS_PATH : QXB_PATH, {"view.txt"}, o);
  ASSERT_TRUE(t.wait_row(24, "Line 23")) << t.row(24);
  switch (c.change) {
    case Change::deleted: fs::remove(path); break;
    case Change::cut: fs::resize_file(path, 4); break;  // "Line": one line
    case Change::replaced: fs::rename(dir.file("other.txt"), path); break;
  }
  t.type("\x1b[B");  // Down: the next page is read again
  if (c.ends) {
    std::optional<int> st = t.wait_exit();
    ASSERT_TRUE(st.has_value()) << "it did not end; row 1: " << t.row(1);
    EXPECT_TRUE(e2e::exited_with(*st, 1)) << "wait status " << *st << ": an end by the error exit";
    EXPECT_EQ(t.row(1), c.row1);
    EXPECT_EQ(t.row(2), c.row2);
  } else {
    ASSERT_TRUE(t.wait_for([&] { return t.row(1).starts_with(status_start) && t.row(2) == c.row2; }))
        << "row 1: " << t.row(1) << "\nrow 2: " << t.row(2);
    EXPECT_EQ(t.row(24), c.row2.substr(0, c.row2.find(' ')) + " 24");
    t.type("q");
    std::optional<int> st = t.wait_exit();
    ASSERT_TRUE(st.has_value()) << "it did not end on q";
    EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
  }
  expect_given_back(t);
  // A viewer only reads: the file is as the test left it.
  if (c.change == Change::cut) {
    EXPECT_EQ(read_bytes(path), "Line");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ViewedFileChanges,
    testing::Values(ChangeCase{"qxs_deleted", true, Change::deleted, too_big, "your file.  QXB.EXE is a slower program than QXS.EXE, but you will not run", true},
                    ChangeCase{"qxb_deleted", false, Change::deleted, "", cant_find, true},
                    // QXS holds its lines: a shorter file changes nothing it shows.
                    ChangeCase{"qxs_cut", true, Change::cut, "", "Line 2", false},
                    ChangeCase{"qxb_cut", false, Change::cut, "", cant_find, true},
                    ChangeCase{"qxs_replaced", true, Change::replaced, "", "Line 2", false},
                    ChangeCase{"qxb_replaced", false, Change::replaced, "", "Other 2", false}),
    [](const testing::TestParamInfo<ChangeCase>& i) { return std::string(i.param.name); });

// ---- the terminal closed under a running viewer ----

// A FIFO that a thread of the test fills with lines until told to stop: a
// file without end. The FIFO is open for writing before the viewer opens it.
class EndlessFifo {
 public:
  explicit EndlessFifo(const std::string& path) {
    ::mkfifo(path.c_str(), 0600);
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    writer_ = std::thread([this] {
      std::string chunk = lines("endless", 1000);
      while (!stop_) {
        if (::write(fd_, chunk.data(), chunk.size()) < 0) {
          pollfd p{fd_, POLLOUT, 0};
          ::poll(&p, 1, 10);
        }
      }
    });
  }
  ~EndlessFifo() {
    stop_ = true;
    writer_.join();
    ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

// The count on the progress line, or -1.
long long progress(const Term& t) {
  std::string row = t.row(1);
  if (!row.starts_with(counting)) return -1;
  return std::atoll(row.c_str() + counting.size());
}

TEST(TerminalClosed, UnderQxbCountingEndsItAtOnce) {
  TempDir dir("faults-e2e");
  EndlessFifo fifo(dir.file("endless"));
  ASSERT_TRUE(fifo.ok());
  Options o;
  o.dir = dir.path.string();
  Term t(QXB_PATH, {"endless"}, o);
  ASSERT_TRUE(t.wait_for([&] { return progress(t) > 10000; })) << "row 1: " << t.row(1);
  auto closed = Clock::now();
  t.hang_up();
  std::optional<int> st = t.wait_exit(5);
  ASSERT_TRUE(st.has_value()) << "QXB went on counting with its terminal gone";
  double took = since(closed);
  std::printf("QXB counting, terminal closed: ended after %.3f s\n", took);
  EXPECT_LT(took, 2.0);
}

TEST(TerminalClosed, UnderAViewerWaitingForAKeyEndsItAtOnce) {
  for (const char* program : {QXS_PATH, QXB_PATH}) {
    SCOPED_TRACE(program);
    TempDir dir("faults-e2e");
    write_bytes(dir.file("view.txt"), lines("Line", 60));
    Options o;
    o.dir = dir.path.string();
    Term t(program, {"view.txt"}, o);
    ASSERT_TRUE(t.wait_row(24, "Line 23")) << t.row(24);
    t.settle();
    auto closed = Clock::now();
    t.hang_up();
    std::optional<int> st = t.wait_exit(5);
    ASSERT_TRUE(st.has_value()) << "the viewer did not end with its terminal gone";
    EXPECT_LT(since(closed), 2.0);
  }
}

// ---- a FIFO with no writer ----

// It opens at once and reads as an empty file: the viewer shows what it
// shows for one, and takes keys.
TEST(FifoWithoutWriter, IsViewedAsAnEmptyFile) {
  for (const char* program : {QXS_PATH, QXB_PATH}) {
    SCOPED_TRACE(program);
    TempDir dir("faults-e2e");
    ASSERT_EQ(::mkfifo(dir.file("quiet").c_str(), 0600), 0);
    Options o;
    o.dir = dir.path.string();
    Term t(program, {"quiet"}, o);
    ASSERT_TRUE(t.wait_row(1, "  Working...", 10)) << "row 1: " << t.row(1);
    t.settle();
    EXPECT_EQ(t.row(2), "");
    t.type("q");
    ASSERT_TRUE(t.wait_row(2, "  Quitting....", 5)) << "row 2: " << t.row(2);
    std::optional<int> st = t.wait_exit();
    ASSERT_TRUE(st.has_value()) << "it did not end on q";
    EXPECT_TRUE(e2e::exited_with(*st, 0)) << "wait status " << *st;
    expect_given_back(t);
  }
}

// ---- a signal in the middle of MARVEN's file output ----

// MARVEN encrypts a text file of 4000 lines of 250 characters under the
// key "KEY" into a code file: about 4 MB of codes.
struct BigMessage {
  std::string text, codes;
  BigMessage() {
    std::vector<std::string> lines;
    for (int n = 0; n < 4000; ++n) {
      std::string line;
      for (int p = 1; p <= 250; ++p) line += static_cast<char>(' ' + (n * 13 + p * 7) % 95);
      text += line + "\r\n";
      lines.push_back(std::move(line));
    }
    codes = testing_support::code_file_of(lines, "KEY");
  }
};

const BigMessage& big_message() {
  static const BigMessage m;
  return m;
}

// Runs MARVEN up to the code file's name and sends it; `code_file` is
// the name typed.
void start_file_output(Term& t, const std::string& text_file, const std::string& code_file) {
  ASSERT_TRUE(t.wait_row(3, "   Please enter a keyword :")) << t.row(3);
  t.type("key\r");
  ASSERT_TRUE(t.wait_row(3, "   En(C)rypt")) << t.row(3);
  t.type("c\r");
  ASSERT_TRUE(t.wait_row(3, "   (T)ype in the msg")) << t.row(3);
  t.type("f\r");
  ASSERT_TRUE(t.wait_row(2, "   Enter path and file name below")) << t.row(2);
  t.type(text_file + "\r");
  ASSERT_TRUE(t.wait_for([&] { return t.row(2).starts_with("   Send encoded text to"); })) << t.row(2);
  t.type("f\r");
  ASSERT_TRUE(t.wait_for([&] { return t.row(3).starts_with("   Enter the path and file name to save"); })) << t.row(3);
  t.type(code_file + "\r");
}

class SignalDuringFileOutput : public testing::TestWithParam<int> {};

// To a regular file, whose writes never wait: the program notices the
// signal at its next look at the terminal, after the output, and the code
// file is whole.
TEST_P(SignalDuringFileOutput, ToAFileLeavesEveryCodeWritten) {
  int sig = GetParam();
  TempDir dir("faults-e2e");
  write_bytes(dir.file("message.txt"), big_message().text);
  Options o;
  o.dir = dir.path.string();
  Term t(MARVEN_PATH, {}, o);
  // The signal goes the moment the terminal shows the output has begun.
  bool sent = false;
  t.on_change([&](int row) {
    if (!sent && row == 6 && t.row(6).starts_with("   Writing to the file : message.cod")) {
      ::kill(t.pid(), sig);
      sent = true;
    }
  });
  start_file_output(t, "message.txt", "message.cod");
  ASSERT_TRUE(t.wait_for([&] { return sent; }, 10)) << t.row(6);
  std::optional<int> st = t.wait_exit(10);
  ASSERT_TRUE(st.has_value()) << "MARVEN did not end";
  EXPECT_TRUE(e2e::killed_by(*st, sig)) << "wait status " << *st;
  std::string got = read_bytes(dir.file("message.cod"));
  EXPECT_EQ(got.size(), big_message().codes.size());
  EXPECT_TRUE(got == big_message().codes) << "the code file differs from the codes";
  expect_given_back(t);
}

// Reads what is waiting in the FIFO behind `reader` into `got`, up to
// `most` bytes and no more: the rest stays for the writer to be stopped
// by, however quickly this reader runs beside it.
void read_waiting(int reader, std::string& got, std::size_t most) {
  char buf[4096];
  ssize_t n;
  while (got.size() < most && (n = ::read(reader, buf, std::min(sizeof buf, most - got.size()))) > 0)
    got.append(buf, static_cast<std::size_t>(n));
}

// To a FIFO the test stops reading: MARVEN waits on it with the pipe full,
// ends at once on the signal, and what went into the FIFO is the start of
// the codes.
TEST_P(SignalDuringFileOutput, ToAStalledFifoEndsAtOnceWithTheStartOfTheCodes) {
  int sig = GetParam();
  TempDir dir("faults-e2e");
  write_bytes(dir.file("message.txt"), big_message().text);
  std::string fifo = dir.file("codes");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Options o;
  o.dir = dir.path.string();
  Term t(MARVEN_PATH, {}, o);
  start_file_output(t, "message.txt", "codes");
  // Read a first part, then nothing: the pipe fills and MARVEN waits.
  std::string got;
  ASSERT_TRUE(t.wait_for([&] {
    read_waiting(reader, got, 200001);
    return got.size() > 200000;
  })) << got.size() << " bytes came";
  t.pump(300);
  ::kill(t.pid(), sig);
  auto sent = Clock::now();
  std::optional<int> st = t.wait_exit(5);
  ASSERT_TRUE(st.has_value()) << "MARVEN stayed blocked on the FIFO";
  EXPECT_LT(since(sent), 2.0);
  EXPECT_TRUE(e2e::killed_by(*st, sig)) << "wait status " << *st;
  read_waiting(reader, got, big_message().codes.size());
  ::close(reader);
  ASSERT_LT(got.size(), big_message().codes.size());
  EXPECT_TRUE(big_message().codes.compare(0, got.size(), got) == 0) << "what came is not the start of the codes";
  expect_given_back(t);
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalDuringFileOutput, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& i) { return i.param == SIGTERM ? "sigterm" : "sighup"; });

// ---- a device that fails under the output: its reader gone, the file-size limit ----

// 3000 lines of 70 characters: more than a pipe holds.
std::string long_document() {
  std::string bytes;
  for (int n = 1; n <= 3000; ++n) bytes += std::string(70, static_cast<char>('a' + n % 26)) + "\r\n";
  return bytes;
}

// QXS prints the whole document at width 80, which sends each line as it is.
void print_entire(Term& t) {
  ASSERT_TRUE(t.wait_row(1, status_start)) << t.row(1);
  t.type("p");
  ASSERT_TRUE(t.wait_for([&] { return t.row(2).starts_with("(E)ntire document or (S)creen only"); })) << t.row(2);
  t.type("e\r");
  ASSERT_TRUE(t.wait_for([&] { return t.row(2).starts_with("Enter Width"); })) << t.row(2);
  t.type("80\r");
}


// The end of a run that failed at its output: the exit screen, status 1,
// the terminal given back and the cause on standard error.
void expect_failed_run(Term& t, const std::string& screen_row1, const std::string& error_file, const std::string& cause) {
  std::optional<int> st = t.wait_exit(10);
  ASSERT_TRUE(st.has_value()) << "the program did not end";
  EXPECT_TRUE(e2e::exited_with(*st, 1)) << "wait status " << *st;
  bool shown = false;
  for (int r = 1; r <= t.rows(); ++r) shown = shown || t.row(r).starts_with(screen_row1);
  EXPECT_TRUE(shown) << "no " << screen_row1;
  expect_given_back(t);
  EXPECT_EQ(read_bytes(error_file), cause);
}

TEST(DeviceFails, AFifoPrinterWhoseReaderGoesIsErrorFiftySevenWithTheStartPrinted) {
  TempDir dir("faults-e2e");
  const std::string document = long_document();
  write_bytes(dir.file("long.txt"), document);
  const std::string fifo = dir.file("printer");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Options o;
  o.dir = dir.path.string();
  o.error_file = dir.file("stderr");
  o.env.push_back("DEVIO_PRINTER=" + fifo);
  Term t(QXS_PATH, {"long.txt"}, o);
  // Opened once the program runs, so that the test alone holds the reader.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  print_entire(t);
  std::string got;
  ASSERT_TRUE(t.wait_for([&] {
    read_waiting(reader, got, 50001);
    return got.size() > 50000;
  })) << got.size() << " bytes came";
  ::close(reader);  // the reader goes away with the pipe full behind it
  expect_failed_run(t, too_big, dir.file("stderr"),
                    "qxs: error 57 (device I/O error) printing to " + fifo + ": Broken pipe\n");
  EXPECT_TRUE(document.compare(0, got.size(), got) == 0) << "what was printed is not the start of the document";
}

TEST(DeviceFails, AFifoCodeFileWhoseReaderGoesIsErrorFiftySevenWithTheStartWritten) {
  TempDir dir("faults-e2e");
  write_bytes(dir.file("message.txt"), big_message().text);
  const std::string fifo = dir.file("codes");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Options o;
  o.dir = dir.path.string();
  o.error_file = dir.file("stderr");
  Term t(MARVEN_PATH, {}, o);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  start_file_output(t, "message.txt", "codes");
  std::string got;
  ASSERT_TRUE(t.wait_for([&] {
    read_waiting(reader, got, 200001);
    return got.size() > 200000;
  })) << got.size() << " bytes came";
  ::close(reader);
  ASSERT_TRUE(t.wait_for([&] { return t.row(3).starts_with("An error has occurred!!"); })) << t.row(3);
  t.type("\r");
  expect_failed_run(t, "   MARVEN 3.0 came to you in MARVEN3.ZIP", dir.file("stderr"),
                    "marven: error 57 (device I/O error) writing to codes: Broken pipe\n");
  EXPECT_TRUE(big_message().codes.compare(0, got.size(), got) == 0) << "what came is not the start of the codes";
}

TEST(DeviceFails, TheFileSizeLimitUnderAPrintIsErrorSixtyOneWithEveryByteBeforeIt) {
  TempDir dir("faults-e2e");
  const std::string document = long_document();
  write_bytes(dir.file("long.txt"), document);
  const std::string printer = dir.file("printer.out");
  constexpr rlim_t limit = 20000;
  Options o;
  o.dir = dir.path.string();
  o.error_file = dir.file("stderr");
  o.env.push_back("DEVIO_PRINTER=" + printer);
  o.limits.push_back({RLIMIT_FSIZE, limit});
  Term t(QXS_PATH, {"long.txt"}, o);
  print_entire(t);
  expect_failed_run(t, too_big, dir.file("stderr"),
                    "qxs: error 61 (disk full) printing to " + printer + ": File too large\n");
  EXPECT_TRUE(read_bytes(printer) == document.substr(0, limit)) << "the printer file is not the document's start";
}

TEST(DeviceFails, TheFileSizeLimitUnderMarvensFileOutputIsErrorSixtyOneWithEveryByteBeforeIt) {
  TempDir dir("faults-e2e");
  write_bytes(dir.file("message.txt"), big_message().text);
  constexpr rlim_t limit = 100000;
  Options o;
  o.dir = dir.path.string();
  o.error_file = dir.file("stderr");
  o.limits.push_back({RLIMIT_FSIZE, limit});
  Term t(MARVEN_PATH, {}, o);
  start_file_output(t, "message.txt", "message.cod");
  ASSERT_TRUE(t.wait_for([&] { return t.row(3).starts_with("An error has occurred!!"); })) << t.row(3);
  t.type("\r");
  expect_failed_run(t, "   MARVEN 3.0 came to you in MARVEN3.ZIP", dir.file("stderr"),
                    "marven: error 61 (disk full) writing to message.cod: File too large\n");
  EXPECT_TRUE(read_bytes(dir.file("message.cod")) == big_message().codes.substr(0, limit))
      << "the code file is not the start of the codes";
}

}  // namespace
