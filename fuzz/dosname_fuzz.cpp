// DOS name mapping of arbitrary names.
//
// The names are looked up in a small fixed tree (mixed case, two entries
// that differ only in case, directories), which is both the working
// directory and drive C:. Checked:
// - the host path has no backslash, and mapping it again changes nothing
//   (for names in ASCII: the host's names are UTF-8);
// - a relative or C: name resolves as a plain model of the rules says:
//   each component as it is when it exists, else the smallest entry equal
//   ignoring case; from the first component not found on, the rest as
//   written; blanks at the end of a name are never part of it;
// - opening such a name for reading succeeds exactly for a file of the
//   tree, and otherwise fails with the number the rules give: 64 for a bad
//   name, 53 for a missing file in a directory that exists, 76 when the
//   directory is missing, 75 for a directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devio/files.h"
#include "devio/program.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::shown;

namespace {

char scratch_dir[] = "/tmp/dosname-fuzz-XXXXXX";

// The tree: directories (ending in "/") and files, relative to the root.
const std::vector<std::string> tree = {
    "Readme.TXT", "Sub/", "Sub/Data.cod", "Sub/Deep/", "Sub/Deep/x", "two", "TWO", "tail", "Mixed/", "Mixed/In.txt",
};

void remove_tree() {
  std::string root = scratch_dir;
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    std::string p = root + "/" + *it;
    if (it->back() == '/') {
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }
  ::rmdir(root.c_str());
}

void make_tree() {
  if (::mkdtemp(scratch_dir) == nullptr) std::abort();
  std::string root = scratch_dir;
  for (const std::string& e : tree) {
    std::string p = root + "/" + e;
    if (e.back() == '/') {
      ::mkdir(p.c_str(), 0700);
    } else {
      std::ofstream(p) << e;
    }
  }
  std::atexit(remove_tree);
  if (::chdir(root.c_str()) != 0) std::abort();
  for (char c = 'A'; c <= 'Z'; ++c) ::unsetenv((std::string("DEVIO_DRIVE_") + c).c_str());
  ::setenv("DEVIO_DRIVE_C", root.c_str(), 1);
}

unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

bool same_folded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The entries of directory `dir` ("" for the root, else "Sub/" and so on).
std::map<std::string, bool> entries(const std::string& dir) {
  std::map<std::string, bool> out;  // name -> is a directory
  for (const std::string& e : tree) {
    if (e.size() <= dir.size() || e.compare(0, dir.size(), dir) != 0) continue;
    std::string rest = e.substr(dir.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string::npos) {
      out[rest] = false;
    } else if (slash + 1 == rest.size()) {
      out[rest.substr(0, slash)] = true;
    }
  }
  return out;
}

struct Resolved {
  std::string path;   // relative to the root, as the host spells it
  bool found = true;  // every component exists
  bool is_dir = true;
  bool parent_is_dir = true;  // the directory of the last component exists
};

// One component in `dir`: as it is, else ignoring case; empty when not there.
std::string find(const std::string& dir, const std::string& name) {
  std::map<std::string, bool> in = entries(dir);
  if (in.count(name)) return name;
  for (const auto& [entry, is_dir] : in)  // in order: the smallest first
    if (same_folded(entry, name)) return entry;
  return {};
}

Resolved resolve(const std::vector<std::string>& components, bool trailing_slash) {
  Resolved r;
  std::string dir;  // "" or ending in "/"
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& c = components[i];
    std::string found = r.found && r.is_dir ? find(dir, c) : std::string{};
    if (i + 1 == components.size()) r.parent_is_dir = r.found && r.is_dir;
    if (found.empty()) {
      r.found = false;
      found = c;
    } else {
      r.is_dir = entries(dir)[found];
    }
    if (!r.path.empty()) r.path += "/";
    r.path += found;
    dir = r.path + "/";
  }
  if (trailing_slash && !r.path.empty()) r.path += "/";
  return r;
}

int open_error(const std::string& name) {
  try {
    devio::open_input(name, 1);
  } catch (const devio::Error& e) {
    devio::close_all();
    return e.number;
  }
  devio::close_all();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool made = (make_tree(), true);
  (void)made;
  std::string name(reinterpret_cast<const char*>(data), size);
  // An open refuses a name with code 0 before it is ever mapped.
  for (char& c : name)
    if (c == '\0') c = '0';

  std::string host = devio::host_path(name);
  FUZZ_REQUIRE(host.find('\\') == std::string::npos, shown(name) + " maps to " + shown(host));
  // Mapped again, a host path is taken for a DOS name: the same only where
  // the two character sets agree, below 128.
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  bool drive_like = host.size() >= 2 && host[1] == ':';
  if (ascii && !drive_like)
    FUZZ_REQUIRE(devio::host_path(host) == host, shown(name) + " maps to " + shown(host) + ", which maps on to " +
                                                     shown(devio::host_path(host)));

  // Names inside the tree: relative ones, and C: ones.
  std::string rest = name;
  std::string prefix;
  if (rest.size() >= 2 && rest[1] == ':' && (rest[0] == 'c' || rest[0] == 'C')) {
    rest.erase(0, 2);
    prefix = std::string(scratch_dir) + "/";
  } else if (rest.size() >= 2 && rest[1] == ':') {
    return 0;
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (rest.empty() || rest[0] == '/') return 0;
  // Codes above 127 become UTF-8 on the host; the tree has none.
  for (char c : rest)
    if (static_cast<unsigned char>(c) >= 0x80) return 0;
  std::vector<std::string> components;
  for (std::size_t i = 0; i <= rest.size();) {
    std::size_t slash = std::min(rest.find('/', i), rest.size());
    // Blanks at the end of a name are no part of it.
    std::string c = rest.substr(i, slash - i);
    c.erase(c.find_last_not_of(' ') + 1);
    if (c == "." || c == "..") return 0;  // may leave the tree
    if (c.size() > 255) return 0;         // longer than the host allows
    if (!c.empty()) components.push_back(c);
    i = slash + 1;
  }
  if (components.empty()) return 0;
  bool trailing_slash = rest.back() == '/';
  Resolved want = resolve(components, trailing_slash);
  FUZZ_REQUIRE(host == prefix + want.path,
               shown(name) + " maps to " + shown(host) + ", the rules give " + shown(prefix + want.path));

  int got = open_error(name);
  int expected;
  if (name.find_first_of("*?") != std::string::npos) {
    expected = devio::err::bad_file_name;
  } else if (want.found && want.is_dir) {
    expected = devio::err::access_denied;
  } else if (want.found && !trailing_slash) {
    expected = 0;
  } else if (!trailing_slash && want.parent_is_dir) {
    expected = devio::err::file_not_found;
  } else {
    expected = devio::err::path_not_found;
  }
  FUZZ_REQUIRE(got == expected, "opening " + shown(name) + " (" + shown(host) + ") gives " + std::to_string(got) +
                                    ", the rules give " + std::to_string(expected));
  return 0;
}
