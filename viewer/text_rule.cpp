#include "viewer/text_rule.h"

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/text.h"
#include "viewer/state.h"

namespace viewer {

void choose_text_rule(ViewerState& s) {
  switch (devio::text_setting()) {
    case devio::TextSetting::dos:
      s.linux_text = false;
      return;
    case devio::TextSetting::linux_text:
      s.linux_text = true;
      break;
    case devio::TextSetting::by_content:
      s.linux_text = devio::looks_like_linux_text(devio::peek_input(viewed_file, devio::text_sample_size));
      break;
  }
  devio::read_as_linux_text(s.linux_text);
}

std::string_view shown_line(const ViewerState& s, const std::string& line, std::string& cells) {
  if (!s.linux_text) return line;
  return devio::linux_cells(line, cells);
}

void upper_in_place(const ViewerState& s, std::string& text) {
  if (s.linux_text) {
    devio::linux_upper_in_place(text);
  } else {
    devio::upper_case_in_place(text);
  }
}

bool holds_search(const ViewerState& s, std::string& line, std::string& cells) {
  std::string& shown = s.linux_text && devio::linux_cells(line, cells).data() == cells.data() ? cells : line;
  upper_in_place(s, shown);
  return devio::find_text(1, shown, s.search_string) > 0;
}

std::string_view skip_key(const ViewerState& s) {
  const std::string_view text = s.search_string;
  if (!s.linux_text) return text;
  // Printable ASCII other than the blank stands in the file as it shows:
  // the longest run of it in the search string is in every line that holds
  // the string (a blank may be a tab's, any other character other bytes).
  std::string_view best;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool plain = i < text.size() && text[i] > ' ' && text[i] < '\x7F';
    if (plain) continue;
    if (i - start > best.size()) best = text.substr(start, i - start);
    start = i + 1;
  }
  return best;
}

void print_cut(const ViewerState& s, const std::string& line, int start, int width) {
  if (!s.linux_text) {
    devio::printer_text(devio::mid_of(line, start, width));
    return;
  }
  (void)devio::mid_of(std::string(), start, width);  // its errors: the cut is made below
  devio::LinuxPiece piece;
  devio::linux_piece(line, static_cast<std::size_t>(start), static_cast<std::size_t>(width), piece);
  if (piece.utf8) {
    devio::printer_text_utf8(piece.bytes);
  } else {
    devio::printer_text(piece.bytes);
  }
}

}  // namespace viewer
