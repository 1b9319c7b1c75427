// DOS file names on the host's file system.
//
// "C:\DOS\FRED.TXT": the drive letter stands for the directory that
// DEVIO_DRIVE_C names (dropped when there is none), both kinds of slash
// separate directories, and a name that does not exist as written is
// looked up ignoring case, since DOS names have none. Blanks at the end of
// a name are no part of it, as in DOS. The programs' names are code page
// 437 and the host's UTF-8; a name that exists only in its bytes as they
// stand (written in another character set) is still found.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "devio/text/codepage.h"
#include "devio/files.h"
#include "devio/program/settings.h"

namespace devio {
namespace {

// A host name as DOS compares names: in code page 437, its letters in
// capitals. A character that code page 437 lacks keeps its UTF-8 bytes,
// which are no letters of it; a byte that is no UTF-8 counts as its code.
std::string folded(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  for (std::size_t i = 0; i < host.size();) {
    Utf8Char u = utf8_char_at(host, i);
    if (u.length == 0) {
      out += static_cast<char>(cp437_upper(static_cast<unsigned char>(host[i++])));
      continue;
    }
    if (int code = cp437_code(u.c); code >= 128) {
      out += static_cast<char>(cp437_upper(static_cast<unsigned char>(code)));
    } else {
      out.append(host.substr(i, u.length));
    }
    i += u.length;
  }
  return out;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The entry of `dir` that equals `name` ignoring case; the smallest such
// entry when there are several, so the choice does not depend on the order
// in which the directory lists them. Empty when none.
std::string match_in(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  const std::string key = folded(name);
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (folded(entry) == key && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

// `name` inside `dir` as the host spells it; empty when there is no such
// entry.
std::string find_entry(const std::string& dir, std::string_view name) {
  if (name == "." || name == ".." || exists(join(dir, name))) return std::string(name);
  return match_in(dir, name);
}

// Every code above 127 as its character in UTF-8.
std::string every_code_to_utf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      append_utf8(out, cp437_char(static_cast<std::uint8_t>(c)));
    }
  }
  return out;
}

}  // namespace

std::string host_path(std::string_view dos_name) {
  std::string rest(dos_name);
  std::string path;  // what the components are added to; empty: working directory
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    path = detail::drive_directory(static_cast<char>(cp437_upper(static_cast<unsigned char>(rest[0]))));
    rest.erase(0, 2);
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (!rest.empty() && rest[0] == '/' && path.empty()) path.push_back('/');

  bool matching = true;  // false once a directory on the way does not exist
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t slash = rest.find('/', i);
    std::size_t stop = slash == std::string::npos ? rest.size() : slash;
    std::string_view dos(rest.data() + i, stop - i);
    dos = dos.substr(0, dos.find_last_not_of(' ') + 1);
    if (!dos.empty()) {
      std::string name = cp437_to_utf8(dos);
      std::string found;
      if (matching) {
        // The name as made from the command tail, as typed in code page 437
        // alone (the two differ only where codes look like UTF-8), and as
        // its bytes stand.
        for (const std::string& spelling : {name, every_code_to_utf8(dos), std::string(dos)}) {
          found = find_entry(path, spelling);
          if (!found.empty()) break;
        }
      }
      if (found.empty()) {
        matching = false;
        found = name;
      }
      path = join(path, found);
    }
    if (slash == std::string::npos) break;
    if (stop + 1 == rest.size() && !path.empty() && path.back() != '/') path += '/';
    i = stop + 1;
  }
  return path;
}

}  // namespace devio
