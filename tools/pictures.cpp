// The README's pictures, made by the programs themselves: each runs a short
// key script on the headless console and draws the screen it ends on, cell by
// cell, as SVG in the PC's colours and glyphs: code page 437's, and any
// character a line of Linux text holds.
//
//   readme_pictures SAMPLE OUT_DIR           writes OUT_DIR/<name>.svg
//   readme_pictures --check SAMPLE DIR       fails when DIR's pictures differ
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "devio/headless/headless.h"
#include "devio/screen/model.h"
#include "devio/terminal/glyphs.h"
#include "devio/terminal/render.h"
#include "encoder/marven.h"
#include "viewer/viewer.h"

namespace {

namespace fs = std::filesystem;
using devio::Headless;

// On an 80 by 25 screen these make a picture of 820 by 520: 80 * 10 + 2 * 10 wide and 25 * 20 + 2
// * 10 high.
constexpr int cell_w = 10, cell_h = 20, margin = 10;

// The buffer holds exactly "#", six hex digits and the terminating null, so the colour value must
// fit in 24 bits.
std::string hex(int pc_colour) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(devio::term::pc_rgb(pc_colour)));
  return buf;
}

// Quotes pass through unescaped, so the result fits between tags but not inside an attribute
// value.
void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: devio::term::append_utf8(out, c);
  }
}

std::string svg(const devio::Screen& s, const std::string& title) {
  const int width = devio::columns * cell_w + 2 * margin;
  const int height = devio::rows * cell_h + 2 * margin;
  std::string out;
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
         "\" role=\"img\">\n";
  out += "<title>";
  // Each byte is taken as one character, so titles must stay ASCII: a UTF-8 letter would come out
  // as several. The cast keeps a negative char from turning into a huge code point.
  for (char c : title) append_escaped(out, static_cast<unsigned char>(c));
  out += "</title>\n";
  // The border colour fills the whole picture first; the cell backgrounds then cover all of it but
  // the margin.
  out += "<rect width=\"100%\" height=\"100%\" fill=\"" + hex(s.border()) + "\"/>\n";
  // Backgrounds: one rectangle per run of cells of one colour in a row.
  for (int row = 1; row <= devio::rows; ++row) {
    // No increment here: end stops one past the run and becomes the next col. The first cell
    // matches its own colour, so each turn moves on by at least one cell. A row of one colour
    // gives a single rectangle at x 10, 800 wide.
    for (int col = 1; col <= devio::columns;) {
      int bg = s.at(row, col).colour.background();
      int end = col;
      while (end <= devio::columns && s.at(row, end).colour.background() == bg) ++end;
      out += "<rect x=\"" + std::to_string(margin + (col - 1) * cell_w) + "\" y=\"" +
             std::to_string(margin + (row - 1) * cell_h) + "\" width=\"" + std::to_string((end - col) * cell_w) +
             "\" height=\"" + std::to_string(cell_h) + "\" fill=\"" + hex(bg) + "\"/>\n";
      col = end;
    }
  }
  // Glyphs: one text per run of one foreground colour, stretched to its cells
  // so that any monospace font keeps the columns.
  out += "<g font-family=\"'DejaVu Sans Mono', Consolas, 'Courier New', monospace\" font-size=\"16\" "
         "xml:space=\"preserve\">\n";
  for (int row = 1; row <= devio::rows; ++row) {
    int col = 1;
    while (col <= devio::columns) {
      // A blank cell draws no glyph. The right half of a wide character does not count as blank,
      // so a run ending in one is measured over both of its cells.
      auto blank = [&](int c) {
        const devio::Cell& cell = s.at(row, c);
        if (cell.unicode != 0 || cell.half == devio::Half::right) return false;
        return cell.code == ' ' || cell.code == 0 || cell.code == 255;
      };
      // Leading blanks are skipped, so a run begins on a visible glyph and its x is that glyph's
      // column.
      if (blank(col)) {
        ++col;
        continue;
      }
      int fg = s.at(row, col).colour.foreground();
      int end = col;
      int last = col;  // the last non-blank cell of the run
      // Blanks join a run whatever their foreground, since it would not show. With white glyphs in
      // columns 3, 4 and 6 and a grey blank in 5, one text covers all four cells, at x 30 with a
      // length of 40.
      while (end <= devio::columns && (blank(end) || s.at(row, end).colour.foreground() == fg)) {
        if (!blank(end)) last = end;
        ++end;
      }
      std::string text;
      for (int c = col; c <= last; ++c) {
        const devio::Cell& cell = s.at(row, c);
        if (cell.half == devio::Half::right) continue;  // drawn by its left half
        append_escaped(text, cell.unicode != 0 ? cell.unicode : devio::term::glyph_unicode(cell.code));
        // Marks follow their base character so that they combine with it; a zero is an empty slot.
        for (char32_t mark : cell.marks) {
          if (mark != 0) append_escaped(text, mark);
        }
      }
      // The baseline lies 15 below the top of the 20-high cell. The length counts cells, not
      // characters, so a wide character gets the room of two.
      out += "<text x=\"" + std::to_string(margin + (col - 1) * cell_w) + "\" y=\"" +
             std::to_string(margin + (row - 1) * cell_h + 15) + "\" textLength=\"" +
             std::to_string((last - col + 1) * cell_w) + "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" + hex(fg) +
             "\">" + text + "</text>\n";
      // Goes on after the last glyph, not at end; the blank test above then skips the trailing
      // blanks.
      col = last + 1;
    }
  }
  out += "</g>\n";
  // The cursor is drawn last, over the glyphs. The range test comes before s.at is asked for the
  // cell's colour. In row 1 the bar spans y 26 to 29, just above the cell's lower edge at 30.
  if (s.cursor_visible() && s.row() >= 1 && s.row() <= devio::rows && s.col() >= 1 && s.col() <= devio::columns) {
    out += "<rect x=\"" + std::to_string(margin + (s.col() - 1) * cell_w) + "\" y=\"" +
           std::to_string(margin + s.row() * cell_h - 4) + "\" width=\"" + std::to_string(cell_w) +
           "\" height=\"3\" fill=\"" + hex(s.at(s.row(), s.col()).colour.foreground()) + "\"/>\n";
  }
  out += "</svg>\n";
  return out;
}

// The screen a program waited on last, when its script ran out.
devio::Screen last_wait(const Headless& h) {
  // A run that never waited has no such snapshot and gives its last screen instead.
  auto waits = h.snapshots(devio::Show::waiting);
  return waits.empty() ? h.last().screen : waits.back().screen;
}

// A log as `git log --color=always --stat` sends it to a pager.
std::string git_log() {
  struct Commit {
    const char* hash;
    const char* author;
    const char* date;
    const char* subject;
    const char* file;
    const char* stat;
  };
  // Fixed entries keep the picture the same from run to run, which --check needs as it compares
  // bytes.
  const Commit commits[] = {
      {"9f3c2a1d4e5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d", "Анна Петрова <anna@example.org>", "Fri May 1 10:00:00 2026 +0200",
       "Перевод справки на русский язык", "doc/справка.txt", "| 12 \x1b[32m++++++++\x1b[m\x1b[31m----\x1b[m"},
      {"1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b", "山田 太郎 <taro@example.jp>", "Thu Apr 30 18:30:00 2026 +0900",
       "日本語の説明を追加する", "doc/説明.txt", "|  7 \x1b[32m+++++++\x1b[m"},
      {"0f1e2d3c4b5a69788796a5b4c3d2e1f0a9b8c7d6", "Ann Smith <ann@example.org>", "Wed Apr 29 09:15:00 2026 +0100",
       "Viewer: colours and overstrikes as pagers send them", "viewer/text_rule.cpp", "| 40 \x1b[32m++++++++++\x1b[m\x1b[31m--\x1b[m"},
  };
  std::string log;
  // Lines end in a line feed alone and hold UTF-8, the two things DEVIO_TEXT=auto judges a file
  // by.
  for (const Commit& c : commits) {
    log += std::string("\x1b[33mcommit ") + c.hash + "\x1b[m\n";
    log += std::string("Author: ") + c.author + "\n";
    log += std::string("Date:   ") + c.date + "\n\n";
    log += std::string("    ") + c.subject + "\n\n";
    log += std::string(" ") + c.file + " " + c.stat + "\n";
    log += " 1 file changed\n\n";
  }
  return log;
}

// The name becomes the file name without ".svg", the title the SVG's title element. make runs the
// program afresh and returns the screen to draw.
struct Picture {
  const char* name;
  const char* title;
  std::function<devio::Screen(const std::string& sample)> make;
};

// The file names inside the scripts are relative, so main must enter the scratch directory before
// calling any make.
std::vector<Picture> pictures() {
  return {
      {"qxs-find", "QXS showing the sample after a Find for QXB: the lines that hold it are white on black",
       [](const std::string& sample) {
         Headless h;
         // Find ignores case, so the lower-case answer also finds "QXB".
         h.keys("f").line("qxb");
         h.run(viewer::qxs, {sample});
         return last_wait(h);
       }},
      {"qxs-print", "QXS asking for the print width after the answer E (the entire document)",
       [](const std::string& sample) {
         Headless h;
         // The range question upper-cases its answer, so "e" counts as E. The script ends there,
         // which leaves the width question as the last wait.
         h.keys("p").line("e");
         h.run(viewer::qxs, {sample});
         return last_wait(h);
       }},
      {"qxs-too-big", "QXS ending on a file of more than 20000 lines",
       [](const std::string&) {
         std::string bytes;
         // One line more than the 20000 that QXS holds.
         for (int i = 1; i <= 20001; ++i) bytes += "Line " + std::to_string(i) + "\r\n";
         std::ofstream("big.txt", std::ios::binary) << bytes;
         Headless h;
         h.run(viewer::qxs, {"big.txt"});
         // The program ends by itself on this error, so the picture is its last screen, not one
         // that waits for a key.
         return h.last().screen;
       }},
      {"qxb-linux-text", "QXB under DEVIO_TEXT=auto showing git's coloured log with Cyrillic and Japanese",
       [](const std::string&) {
         std::ofstream("log.txt", std::ios::binary) << git_log();
         setenv("DEVIO_TEXT", "auto", 1);
         Headless h;
         h.run(viewer::qxb, {"log.txt"});
         // main cleared this variable for all the programs, so it is set for this run alone and
         // the later pictures do not see it.
         unsetenv("DEVIO_TEXT");
         return last_wait(h);
       }},
      {"marven-menu", "MARVEN's main menu after the keyword",
       [](const std::string&) {
         Headless h;
         h.line("harbour");
         h.run(marven::program);
         return last_wait(h);
       }},
      {"marven-codes", "MARVEN showing the codes of a typed line on the screen",
       [](const std::string&) {
         Headless h;
         h.line("harbour").line("c").line("t").line("Meet me at the old mill at noon.").line("").line("s");
         h.run(marven::program);
         return last_wait(h);
       }},
      {"marven-decode", "MARVEN decoding a code file that it wrote, to the screen",
       [](const std::string&) {
         // The first run writes mill.cod, which the second reads back under the same keyword, so
         // the order matters.
         Headless encode;
         encode.line("harbour").line("c").line("t").line("Meet me at the old mill at noon.").line("");
         encode.line("f").line("mill.cod").line("n");
         encode.run(marven::program);
         Headless h;
         h.line("harbour").line("d").line("f").line("mill.cod").line("s");
         h.run(marven::program);
         return last_wait(h);
       }},
  };
}

// Reads raw bytes; a file that cannot be opened gives an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Returns 2 for wrong usage, 1 when --check found a difference, and 0 otherwise.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool check = !args.empty() && args[0] == "--check";
  if (check) args.erase(args.begin());
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: readme_pictures [--check] SAMPLE DIR\n");
    return 2;
  }
  // Both paths are made absolute before the change of directory below, after which relative ones
  // would point into the scratch directory.
  const fs::path sample = fs::absolute(args[0]);
  const fs::path dir = fs::absolute(args[1]);
  // The programs write and read their files in a directory of their own, with
  // nothing from the environment steering them.
  for (const char* v : {"DEVIO_PRINTER", "DEVIO_LINE_END", "DEVIO_SOUND", "DEVIO_TEXT"}) unsetenv(v);
  // mkdtemp overwrites the X's in place, so the pattern has to be a writable string.
  std::string pattern = (fs::temp_directory_path() / "pictures-XXXXXX").string();
  const fs::path work = mkdtemp(pattern.data());
  const fs::path old = fs::current_path();
  fs::current_path(work);
  int differ = 0;
  for (const Picture& p : pictures()) {
    std::string made = svg(p.make(sample.string()), p.title);
    fs::path file = dir / (std::string(p.name) + ".svg");
    if (check) {
      // A missing picture counts as different. The loop goes on after a difference, so one check
      // names every stale picture.
      if (!fs::exists(file) || read_file(file) != made) {
        std::fprintf(stderr, "%s no longer shows what the programs show\n", file.c_str());
        ++differ;
      }
    } else {
      fs::create_directories(dir);
      // The temporary stream closes at the end of the statement, so the file is complete before
      // its name is printed.
      std::ofstream(file, std::ios::binary) << made;
      std::printf("%s\n", file.c_str());
    }
  }
  // Leaves the scratch directory before removing it with everything the programs wrote.
  fs::current_path(old);
  fs::remove_all(work);
  if (differ > 0) std::fprintf(stderr, "make them again with: bash scripts/pictures\n");
  return differ > 0 ? 1 : 0;
}
