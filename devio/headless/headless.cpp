/*
 * Plays a console from a script in memory: the builder calls queue items, run hands this object to
 * the layer as its console, and next_key takes the items from the front. Time is a number that
 * moves only in sleep_until and when a scripted look finds no key, so nothing really waits.
 * Screens are copied as they are shown, for a test to look at after the run.
 */
#include "devio/headless/headless.h"

#include <cmath>

#include "devio/program.h"
#include "devio/text/codepage.h"

namespace devio {

std::string Headless::Snapshot::line(int row) const {
  std::string s = screen.text(row);
  // On a blank row the find gives npos, and npos + 1 wraps to 0, so the whole row is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string Headless::Snapshot::shown(int row) const {
  std::string s = screen.shown(row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string Headless::Snapshot::text() const {
  std::string out;
  int last = rows;
  while (last > 0 && line(last).empty()) --last;
  for (int r = 1; r <= last; ++r) {
    if (r > 1) out += '\n';
    out += line(r);
  }
  return out;
}

long Headless::Snapshot::ticks() const { return std::lround(slept * ticks_per_second); }

Headless& Headless::key(std::string key_string) {
  script_.push_back(Item{Item::typed, std::move(key_string)});
  return *this;
}

Headless& Headless::keys(std::string_view chars) {
  for (char c : chars) key(std::string(1, c));
  return *this;
}

Headless& Headless::line(std::string_view text) { return keys(text).key("\r"); }

Headless& Headless::typed(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char u = static_cast<unsigned char>(utf8[i]) < 0x80 ? Utf8Char{} : utf8_char_at(utf8, i);
    if (u.length == 0) {  // ASCII, or a byte that is no UTF-8: itself
      key(std::string(1, utf8[i++]));
      continue;
    }
    const int code = cp437_code(u.c);
    // An é, two bytes in UTF-8, becomes the single byte 0x82 here.
    key(code >= 0 ? std::string(1, static_cast<char>(code)) : std::string(utf8.substr(i, u.length)));
    i += u.length;
  }
  return *this;
}

Headless& Headless::press_break() {
  script_.push_back(Item{Item::brk, {}});
  return *this;
}

Headless& Headless::no_key() {
  script_.push_back(Item{Item::none, {}});
  return *this;
}

Headless& Headless::keep_frames(std::function<void()> also) {
  keep_frames_ = true;
  at_frame_ = std::move(also);
  return *this;
}

Headless& Headless::at_first_key(std::function<void()> change) {
  at_first_key_ = std::move(change);
  return *this;
}

int Headless::run(const std::function<void()>& program, std::vector<std::string> args) {
  return devio::run(*this, program, std::move(args));
}

std::vector<Headless::Snapshot> Headless::snapshots(Show why) const {
  std::vector<Snapshot> out;
  for (const auto& s : snapshots_)
    if (s.why == why) out.push_back(s);
  return out;
}

std::vector<Headless::Snapshot> Headless::frames(Show why) const {
  std::vector<Snapshot> out;
  for (const auto& s : frames_)
    if (s.why == why) out.push_back(s);
  return out;
}

const Headless::Snapshot* Headless::find(std::string_view text) const {
  for (const auto& s : snapshots_)
    if (s.screen.text().find(text) != std::string::npos) return &s;
  return nullptr;
}

void Headless::sleep_until(double t) {
  if (t <= now_) return;
  // Only a sleep that starts at the moment the pause was shown counts: shown at 2.0,
  // sleep_until(2.5) makes slept 0.5, and a further sleep adds nothing, since now_ has moved on.
  if (!snapshots_.empty() && snapshots_.back().why == Show::pausing && snapshots_.back().time == now_)
    snapshots_.back().slept += t - now_;
  now_ = t;
}

void Headless::show(const Screen& screen, Show why) {
  if (keep_frames_) {
    frames_.push_back(Snapshot{screen, why, now_});
    if (at_frame_) at_frame_();
  }
  if (why == Show::update) return;
  snapshots_.push_back(Snapshot{screen, why, now_});
}

bool Headless::next_key(std::string& key, double timeout) {
  if (at_first_key_) {
    // Taken out and cleared before the call, so that it cannot run a second time even if it leads
    // back here.
    auto change = std::move(at_first_key_);
    at_first_key_ = nullptr;
    change();
  }
  if (!script_.empty() && script_.front().kind == Item::brk) {
    script_.pop_front();
    // The break is only noted, and no time passes; take_break reports it once and clears it.
    break_ = true;
    return false;
  }
  if (!script_.empty() && script_.front().kind == Item::none) {
    script_.pop_front();
    now_ += timeout;
    return false;
  }
  // Thrown rather than returning false, since a program waiting for a key would otherwise ask
  // forever.
  if (script_.empty()) throw Hangup{};
  key = std::move(script_.front().key);
  script_.pop_front();
  return true;
}

bool Headless::take_break() {
  bool b = break_;
  break_ = false;
  return b;
}

}  // namespace devio
