// DOS name mapping of arbitrary names.
//
// The names are looked up in a small fixed tree, which is both the working
// directory and drive C:: mixed case, entries that differ only in case
// (in ASCII and in the letters of code page 437), directories, and host
// names in UTF-8 with characters code page 437 has, characters it lacks,
// bytes that are no UTF-8 and a trailing no-break space. Checked, for
// every byte:
// - the host path has no backslash, and taken back to code page 437 (as a
//   host name comes into a program) and mapped again, it is the same;
// - a relative, C: or other-drive name resolves as a plain model of the
//   rules says. Blanks at the end of a name are never part of it. A name
//   goes to the host with its codes above 127 as their characters in
//   UTF-8, except where its bytes are a UTF-8 character code page 437
//   lacks, which stays. Each component is looked up as it is, as typed in
//   code page 437 alone and as its bytes stand; for each of these, as
//   written when it exists, else the smallest entry equal ignoring case in
//   code page 437, where a character code page 437 lacks has no case; from
//   the first component not found on, the rest as written;
// - opening such a name for reading succeeds exactly for a file of the
//   tree, and otherwise fails with the number the rules give: 64 for a bad
//   name, 53 for a missing file in a directory that exists, 76 when the
//   directory is missing, 75 for a directory.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
    "B\xC3\xA4r.txt",                  // Bär.txt
    "\xC3\x96l/",                      // Öl/
    "\xC3\x96l/Stra\xC3\x9F" "e",      // Öl/Straße
    "\xC3\x87" "ava/",                 // Çava/
    "\xC3\xA7" "ava",                  // çava
    "\xC5\x81" "aki",                  // Łaki: Ł is not in code page 437
    "\xC5\x91" "x",                    // őx: neither is ő
    "\xE6\x97\xA5\xE6\x9C\xAC",        // 日本
    "\xC2\xB5\xC3\xB9\xC3\x91",        // µùÑ, whose codes are the bytes of 日
    "b\xE4r",                          // Latin-1, no UTF-8
    "nbsp\xC2\xA0",                    // ends in a no-break space
    "blank ",                          // ends in a blank: no DOS name reaches it
    "\xE2\x98\xBA",                    // ☺, the picture of code 1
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
      if (::mkdir(p.c_str(), 0700) != 0) std::abort();
    } else {
      std::ofstream(p) << e;
    }
  }
  std::atexit(remove_tree);
  if (::chdir(root.c_str()) != 0) std::abort();
  for (char c = 'A'; c <= 'Z'; ++c) ::unsetenv((std::string("DEVIO_DRIVE_") + c).c_str());
  ::setenv("DEVIO_DRIVE_C", root.c_str(), 1);
}

// Code page 437 from 128 on, as the PC shows it.
const char* const high_chars[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

// The letters of code page 437 above 127 that have a capital there too.
const char* const letter_pairs[][2] = {
    {"ç", "Ç"}, {"ü", "Ü"}, {"é", "É"}, {"ä", "Ä"}, {"å", "Å"}, {"æ", "Æ"}, {"ö", "Ö"}, {"ñ", "Ñ"},
};

// The length of the UTF-8 character at s[i] (the well-formed sequences of
// the UTF-8 standard, two bytes and more); 0 when there is none.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  auto in = [](unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  std::size_t left = s.size() - i;
  unsigned char b = at(0);
  if (in(b, 0xC2, 0xDF)) return left >= 2 && in(at(1), 0x80, 0xBF) ? 2 : 0;
  if (in(b, 0xE0, 0xEF)) {
    unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    return left >= 3 && in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(b, 0xF0, 0xF4)) {
    unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    return left >= 4 && in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// The code above 127 of one character in UTF-8, or -1.
int high_code(std::string_view ch) {
  static const std::map<std::string, int, std::less<>> codes = [] {
    std::map<std::string, int, std::less<>> m;
    for (int i = 0; i < 128; ++i) m[high_chars[i]] = 128 + i;
    return m;
  }();
  auto it = codes.find(ch);
  return it == codes.end() ? -1 : it->second;
}

unsigned char capital(unsigned char code) {
  static const std::array<unsigned char, 256> capitals = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const auto& pair : letter_pairs) t[high_code(pair[0])] = static_cast<unsigned char>(high_code(pair[1]));
    return t;
  }();
  return capitals[code];
}

// A DOS name on the host: codes above 127 as their characters, except a
// UTF-8 character code page 437 lacks, which stays as it is.
std::string to_host(std::string_view dos) {
  std::string out;
  for (std::size_t i = 0; i < dos.size();) {
    auto b = static_cast<unsigned char>(dos[i]);
    std::size_t n = b >= 0x80 ? utf8_length(dos, i) : 0;
    if (n > 0 && high_code(dos.substr(i, n)) < 0) {
      out += dos.substr(i, n);
      i += n;
    } else {
      out += b < 0x80 ? std::string(1, dos[i]) : std::string(high_chars[b - 128]);
      ++i;
    }
  }
  return out;
}

// The same with every code above 127 as its character.
std::string every_code_to_host(std::string_view dos) {
  std::string out;
  for (char c : dos) {
    auto b = static_cast<unsigned char>(c);
    out += b < 0x80 ? std::string(1, c) : std::string(high_chars[b - 128]);
  }
  return out;
}

// A host name as a program gets it: the characters code page 437 has as
// their codes, anything else as its bytes. With `fold`, as DOS compares
// names: the letters in capitals, and a stray byte taken for its code,
// while the bytes of a character code page 437 lacks are no letters.
std::string to_dos(std::string_view host, bool fold) {
  std::string out;
  for (std::size_t i = 0; i < host.size();) {
    auto b = static_cast<unsigned char>(host[i]);
    std::size_t n = b >= 0x80 ? utf8_length(host, i) : 0;
    if (n == 0) {
      out += static_cast<char>(fold ? capital(b) : b);
      ++i;
      continue;
    }
    int code = high_code(host.substr(i, n));
    if (code < 0) {
      out += host.substr(i, n);
    } else {
      out += static_cast<char>(fold ? capital(static_cast<unsigned char>(code)) : code);
    }
    i += n;
  }
  return out;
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

// One host spelling in `dir`: as it is, else ignoring case; empty when not
// there.
std::string find(const std::string& dir, const std::string& name) {
  std::map<std::string, bool> in = entries(dir);
  if (in.count(name)) return name;
  for (const auto& [entry, is_dir] : in)  // in order: the smallest first
    if (to_dos(entry, true) == to_dos(name, true)) return entry;
  return {};
}

struct Resolved {
  std::string path;   // relative to the root, as the host spells it
  bool found = true;  // every component exists
  bool is_dir = true;
  bool parent_is_dir = true;  // the directory of the last component exists
  bool too_long = false;      // a component longer than the host allows
};

// Empty when the name leaves the tree.
std::optional<Resolved> resolve(const std::vector<std::string>& components, bool trailing_slash) {
  Resolved r;
  std::vector<std::string> dirs = {""};  // the directories on the way; "" or ending in "/"
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& c = components[i];
    if (i + 1 == components.size()) r.parent_is_dir = r.found && r.is_dir;
    std::string found;
    if (r.found && r.is_dir && (c == "." || c == "..")) {
      if (c == "..") {
        if (dirs.size() == 1) return std::nullopt;
        dirs.pop_back();
      }
      found = c;
    } else if (r.found && r.is_dir) {
      for (const std::string& spelling : {to_host(c), every_code_to_host(c), c}) {
        found = find(dirs.back(), spelling);
        if (!found.empty()) break;
      }
      if (!found.empty()) {
        r.is_dir = entries(dirs.back())[found];
        dirs.push_back(dirs.back() + found + "/");
      }
    }
    if (found.empty()) {
      r.found = false;
      found = to_host(c);
    }
    r.too_long = r.too_long || found.size() > NAME_MAX;
    if (!r.path.empty()) r.path += "/";
    r.path += found;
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

bool drive_like(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Paths this much shorter than the host's limit are looked up whole.
constexpr std::size_t path_room = PATH_MAX - 2 * NAME_MAX;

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
  if (!drive_like(host) && host.size() < path_room) {
    std::string again = devio::host_path(to_dos(host, false));
    FUZZ_REQUIRE(again == host, shown(name) + " maps to " + shown(host) + ", which in code page 437 maps on to " +
                                    shown(again));
  }

  // Names inside the tree: relative ones, and C: ones; another drive has
  // no directory, so its names are relative.
  std::string rest = name;
  std::string prefix;
  if (drive_like(rest)) {
    if (rest[0] == 'c' || rest[0] == 'C') prefix = std::string(scratch_dir) + "/";
    rest.erase(0, 2);
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (rest.empty() || (rest[0] == '/' && prefix.empty())) return 0;
  std::vector<std::string> components;
  for (std::size_t i = 0; i <= rest.size();) {
    std::size_t slash = std::min(rest.find('/', i), rest.size());
    // Blanks at the end of a name are no part of it.
    std::string c = rest.substr(i, slash - i);
    c.erase(c.find_last_not_of(' ') + 1);
    if (!c.empty()) components.push_back(c);
    i = slash + 1;
  }
  if (components.empty()) return 0;
  bool trailing_slash = rest.back() == '/';
  std::optional<Resolved> want = resolve(components, trailing_slash);
  if (!want || prefix.size() + want->path.size() >= path_room) return 0;
  FUZZ_REQUIRE(host == prefix + want->path,
               shown(name) + " maps to " + shown(host) + ", the rules give " + shown(prefix + want->path));
  if (want->too_long) return 0;

  int got = open_error(name);
  int expected;
  if (name.find_first_of("*?") != std::string::npos) {
    expected = devio::err::bad_file_name;
  } else if (want->found && want->is_dir) {
    expected = devio::err::access_denied;
  } else if (want->found && !trailing_slash) {
    expected = 0;
  } else if (!trailing_slash && want->parent_is_dir) {
    expected = devio::err::file_not_found;
  } else {
    expected = devio::err::path_not_found;
  }
  FUZZ_REQUIRE(got == expected, "opening " + shown(name) + " (" + shown(host) + ") gives " + std::to_string(got) +
                                    ", the rules give " + std::to_string(expected));
  return 0;
}
