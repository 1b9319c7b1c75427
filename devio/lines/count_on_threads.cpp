// The counting pass on three threads. Handing the pieces one thread reads
// to another that counts them costs the copy between the processors'
// caches, as much as it saves; so each thread reads and counts pieces of
// its own, the program's thread every third from the first, two helpers
// the others, and only the counts cross. Anything but a plain piece (the
// file's end, a Ctrl-Z under the DOS rule, a stretch without a line end
// where a line may be too long, a failed read) ends this and is left to
// the exact reading.
#include "devio/lines/count_on_threads.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "devio/files.h"
#include "devio/files/file_table.h"
#include "devio/lines/buffer_layout.h"
#include "devio/lines/count_seams.h"
#include "devio/lines/line_rule.h"
#include "devio/program/eintr.h"
#include "devio/program/threads.h"

namespace devio {

namespace detail {
CountRingHooks count_ring_hooks;
}

namespace {

using namespace files_detail;

constexpr std::uint64_t ring = 16;  // pieces a helper may count ahead
constexpr std::uint64_t helpers = 2;
constexpr std::uint64_t threads = helpers + 1;

// A piece's line ends, by scan block; plain when every scan block holds
// one and no Ctrl-Z that ends the data.
struct PieceCounts {
  bool plain = false;
  std::uint16_t ends[scan_blocks_per_piece] = {};
};

ssize_t read_at(int fd, char* to, std::size_t size, off_t from) {
  return detail::retry_eintr([&] { return ::pread(fd, to, size, from); });
}

// Where in `buf` (a page and the size read long at least) the bytes read
// from `from` go.
char* landed(char* buf, off_t from) { return buf + landing(buf, static_cast<std::size_t>(from)); }

// Reads and counts piece j through `buf` by `scans`, with the byte before
// it (whether an LF at its start follows a CR); a Ctrl-Z makes it plain
// only where it ends no data (`ctrl_z_ends` false: Linux text).
void count_piece(int fd, const LineScans& scans, bool ctrl_z_ends, std::uint64_t j, char* buf, PieceCounts& p) {
  p.plain = false;
  const off_t start = static_cast<off_t>(j * count_piece_size);
  const off_t from = j > 0 ? start - 1 : 0;
  const std::size_t size = count_piece_size + (j > 0);
  char* at = landed(buf, from);
  if (read_at(fd, at, size, from) != static_cast<ssize_t>(size)) return;
  const char* data = at + (j > 0);
  bool crs = false;
  for (std::size_t w = 0; w < scan_blocks_per_piece; ++w) {
    const char* x = data + w * scan_block;
    bool ctrl_z = false;
    const std::uint64_t n = scans.scan_block_ends(x, ctrl_z, (j > 0 || w > 0) && x[-1] == '\r', crs);
    if ((ctrl_z && ctrl_z_ends) || n == 0) return;
    p.ends[w] = static_cast<std::uint16_t>(n);
  }
  p.plain = true;
}

// Where the line after the m-th line end (from 1) of plain piece j starts,
// under the LF rule with `lf_ends`; -1 when the read fails.
long long after_end(int fd, bool lf_ends, std::uint64_t j, const PieceCounts& p, std::uint64_t m, char* buf) {
  std::size_t w = 0;
  while (m > p.ends[w]) m -= p.ends[w++];
  const off_t start = static_cast<off_t>(j * count_piece_size + w * scan_block);
  const off_t from = start > 0 ? start - 1 : 0;
  char* at = landed(buf, from);
  const ssize_t n = read_at(fd, at, scan_block + 2, from);
  if (n < static_cast<ssize_t>(scan_block + (start > 0))) return -1;
  const char* x = at + (start > 0);
  const auto got = static_cast<std::size_t>(n) - (start > 0);
  for (std::size_t i = 0; i < scan_block; ++i) {
    const char before = i > 0 || start > 0 ? x[i - 1] : 0;
    const bool end = x[i] == '\r' || (lf_ends && x[i] == '\n' && before != '\r');
    if (!end || --m > 0) continue;
    const bool lf_after = x[i] == '\r' && i + 1 < got && x[i + 1] == '\n';
    return static_cast<long long>(start) + static_cast<long long>(i + 1 + lf_after);
  }
  return -1;  // not reached: the piece counted that many
}

// A helper's pieces (the h-th of every `threads`, from 1) in a ring,
// counted ahead of the reader.
class Helper {
 public:
  Helper(int fd, const LineScans& scans, bool ctrl_z_ends, std::uint64_t h)
      : fd_(fd), scans_(scans), ctrl_z_ends_(ctrl_z_ends), h_(h), buf_(std::make_unique<char[]>(count_storage)) {
    thread_ = detail::quiet_thread([this] { run(); }, "count");  // the name: for the fault seam of the tests
  }
  ~Helper() {
    stop_.store(true);
    handoff_.wake();
    thread_.join();
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  // The helper's i-th piece, waited for; valid until the next call.
  const PieceCounts& take(std::uint64_t i) {
    if (i > 0) {
      taken_.store(i);  // piece i - 1 is done with
      handoff_.wake();
    }
    handoff_.await([&] { return counted_.load() > i; });
    return ring_[i % ring];
  }

 private:
  void run() {
    for (std::uint64_t i = 0;; ++i) {
      handoff_.await([&] {
        if (stop_.load() || i < taken_.load() + ring) return true;
        if (detail::count_ring_hooks.ring_full) detail::count_ring_hooks.ring_full(h_, i);
        return false;
      });
      if (stop_.load()) return;
      PieceCounts& p = ring_[i % ring];
      count_piece(fd_, scans_, ctrl_z_ends_, threads * i + h_, buf_.get(), p);
      counted_.store(i + 1);
      handoff_.wake();
      if (!p.plain) return;
    }
  }

  const int fd_;
  const LineScans& scans_;
  const bool ctrl_z_ends_;
  const std::uint64_t h_;
  std::unique_ptr<char[]> buf_;
  PieceCounts ring_[ring];
  std::atomic<std::uint64_t> counted_{0}, taken_{0};
  std::atomic<bool> stop_{false};
  detail::Handoff handoff_;
  std::thread thread_;
};

}  // namespace

long long count_plain_lines(int file, long long spacing, const std::function<void(long long)>& place,
                            const std::function<void(long long)>& counted, Loc where) {
  File& f = slot(file, Mode::input, where);
  if (!f.regular || f.in.offset != 0 || f.in.pos != f.in.end || f.in.ended || f.in.ahead || spacing <= 0) return 0;
  // The file's scans as it stands: the helpers read nothing that the
  // program's thread may change.
  const LineScans& scans = scans_of(f);
  const bool ctrl_z_ends = f.in.ctrl_z_ends;
  std::unique_ptr<Helper> helper[helpers];
  try {
    for (std::uint64_t h = 0; h < helpers; ++h) helper[h] = std::make_unique<Helper>(f.fd, scans, ctrl_z_ends, h + 1);
  } catch (const std::exception&) {
    return 0;  // the exact reading counts them all
  }
  char* own = f.in.buf.get();  // the program's pieces are read into the file's buffer
  char scratch[scan_block + 2 + page];
  // The last line start known exactly, and the lines before it.
  long long known = 0, lines = 0;
  std::uint64_t total = 0, before_last = 0;  // line ends of the plain pieces, up to the last one
  long long last_plain = -1;
  PieceCounts mine, last;
  const auto step = static_cast<std::uint64_t>(spacing);
  for (std::uint64_t j = 0;; ++j) {
    const PieceCounts* p = &mine;
    if (j % threads == 0) {
      count_piece(f.fd, scans, ctrl_z_ends, j, own, mine);
    } else {
      if (detail::count_ring_hooks.before_take) detail::count_ring_hooks.before_take(j % threads, j / threads);
      p = &helper[j % threads - 1]->take(j / threads);
    }
    if (!p->plain) break;
    std::uint64_t here = 0;
    for (const std::uint16_t n : p->ends) here += n;
    // The places that fall in this piece.
    bool found = true;
    for (std::uint64_t k = total / step + 1; found && k * step <= total + here; ++k) {
      const long long at = after_end(f.fd, scans.lf_ends, j, *p, k * step - total, scratch);
      found = at >= 0;
      if (!found) break;
      place(at);
      known = at;
      lines = static_cast<long long>(k * step);
    }
    if (!found) break;
    before_last = total;
    total += here;
    last = *p;
    last_plain = static_cast<long long>(j);
    counted(static_cast<long long>(total));
  }
  for (auto& h : helper) h.reset();
  if (last_plain >= 0 && static_cast<long long>(total) > lines) {
    const long long at = after_end(f.fd, scans.lf_ends, static_cast<std::uint64_t>(last_plain), last, total - before_last, scratch);
    if (at >= 0) {
      known = at;
      lines = static_cast<long long>(total);
    }
  }
  read_input_from(file, known, where);
  return lines;
}

}  // namespace devio
