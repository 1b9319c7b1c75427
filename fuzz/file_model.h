// A plain model of reading a file: the line, field and end rules.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "devio/program.h"
#include "devio/text.h"

namespace fuzz_support {

// The line, field and end rules, worked on the whole file at once.
struct FileModel {
  std::string data;  // up to the first Ctrl-Z
  std::size_t pos = 0;

  explicit FileModel(const std::string& file) : data(file.substr(0, file.find('\x1a'))) {}

  // A line, or the error number.
  std::optional<std::string> line(int& error) {
    if (pos == data.size()) {
      error = devio::err::input_past_end;
      return std::nullopt;
    }
    std::size_t cr = data.find('\r', pos);
    std::size_t stop = cr == std::string::npos ? data.size() : cr;
    if (stop - pos > devio::max_string) {
      error = devio::err::string_too_long;
      return std::nullopt;
    }
    std::string out = data.substr(pos, stop - pos);
    pos = stop;
    if (cr != std::string::npos) {
      ++pos;
      if (pos < data.size() && data[pos] == '\n') ++pos;
    }
    return out;
  }

  // The field's text, or the error number.
  std::optional<std::string> field(int& error) {
    while (pos < data.size() && data[pos] == ' ') ++pos;
    if (pos == data.size()) {
      error = devio::err::input_past_end;
      return std::nullopt;
    }
    std::string f;
    while (f.size() < 255 && pos < data.size() && data[pos] != ',' && data[pos] != ' ' && data[pos] != '\r') {
      if (data[pos] != '\t' && data[pos] != '\n') f += data[pos];
      ++pos;
    }
    while (pos < data.size() && (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\n')) ++pos;
    if (pos < data.size() && data[pos] == ',') {
      ++pos;
    } else if (pos < data.size() && data[pos] == '\r') {
      ++pos;
      if (pos < data.size() && data[pos] == '\n') ++pos;
    }
    return f;
  }

  bool at_end() const { return pos == data.size(); }
};

}  // namespace fuzz_support
