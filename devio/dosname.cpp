// DOS file names on the host's file system.
//
// "C:\DOS\FRED.TXT": the drive letter stands for the directory that
// DEVIO_DRIVE_C names (dropped when there is none), both kinds of slash
// separate directories, and a name that does not exist as written is
// looked up ignoring case, since DOS names have none.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "devio/files.h"

namespace devio {
namespace {

unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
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
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (same_ignoring_case(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

// `name` inside `dir` as the host spells it; empty when there is no such
// entry. DOS ignores blanks at the end of a name, so they are tried
// without when the name is not there with them.
std::string find_entry(const std::string& dir, std::string_view name) {
  if (name == "." || name == ".." || exists(join(dir, name))) return std::string(name);
  if (std::string m = match_in(dir, name); !m.empty()) return m;
  std::size_t kept = name.find_last_not_of(' ');
  if (kept != std::string_view::npos && kept + 1 < name.size()) return find_entry(dir, name.substr(0, kept + 1));
  return {};
}

}  // namespace

std::string host_path(std::string_view dos_name) {
  std::string rest(dos_name);
  std::string path;  // what the components are added to; empty: working directory
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    std::string var = "DEVIO_DRIVE_";
    var += static_cast<char>(fold(static_cast<unsigned char>(rest[0])));
    const char* root = std::getenv(var.c_str());
    if (root != nullptr && *root != '\0') path = root;
    rest.erase(0, 2);
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (!rest.empty() && rest[0] == '/' && path.empty()) path = "/";

  bool matching = true;  // false once a directory on the way does not exist
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t slash = rest.find('/', i);
    std::size_t stop = slash == std::string::npos ? rest.size() : slash;
    std::string_view name(rest.data() + i, stop - i);
    if (!name.empty()) {
      std::string found = matching ? find_entry(path, name) : std::string{};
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
