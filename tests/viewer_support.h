// What the viewer suites share: the two viewers, their colours and texts,
// and a fixture that writes text files into a fresh directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "devio/headless/headless.h"
#include "devio/screen.h"
#include "tests/support.h"
#include "viewer/viewer.h"

namespace viewer_testing {

inline const devio::Colour text_colour = devio::Colour::of(15, 1);
inline const devio::Colour bar_colour = devio::Colour::of(15, 0);
inline const double tick = 1 / devio::ticks_per_second;
inline const std::string status_start =
    "  Arrows  <End>  (F)ind  <Home>  (N)ext  <PGDN>  <PGUP>  (P)rint  (Q)uit  MV=";

// The two viewers as the suites run them.
struct Viewer {
  const char* name;
  std::function<void()> program;
  const viewer::ViewerProgram* description;  // for a suite that builds the state itself
  bool is_qxs;
  const char* welcome;
};

inline const Viewer qxs{"QXS", viewer::qxs, &viewer::qxs_program, true, "  Welcome to QUILLOX (SMALL) Version 2.0"};
inline const Viewer qxb{"QXB", viewer::qxb, &viewer::qxb_program, false, "  Welcome to QUILLOX (BIG) Version 2.0"};
inline const Viewer both[] = {qxs, qxb};

inline std::string numbered(long long n) { return "Line " + std::to_string(n); }

// The numbers of the file lines "Line n" on rows 2 to 24 of a page, 0 for a
// row that holds no such line.
inline std::vector<long long> window_lines(const devio::Headless::Snapshot& s) {
  std::vector<long long> out;
  for (int row = 2; row <= 24; ++row) {
    std::string t = s.line(row);
    out.push_back(t.rfind("Line ", 0) == 0 ? std::stoll(t.substr(5)) : 0);
  }
  return out;
}

class ViewerFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = tmp_.file(name);
    testing_support::write_bytes(path, bytes);
    return path;
  }

  // The given lines, each ended by CR LF.
  std::string file_of(const std::vector<std::string>& lines, const std::string& name = "text.txt") {
    std::string bytes;
    for (const auto& l : lines) bytes += l + "\r\n";
    return write(name, bytes);
  }

  // n lines "Line 1" ... "Line n", each ended by CR LF.
  std::string lines_file(long long n, const std::string& name = "lines.txt") {
    std::string bytes;
    for (long long i = 1; i <= n; ++i) bytes += numbered(i) + "\r\n";
    return write(name, bytes);
  }

 private:
  testing_support::TempDir tmp_{"viewer"};

 protected:
  std::filesystem::path dir_ = tmp_.path;
};

}  // namespace viewer_testing
