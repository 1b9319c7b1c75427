// An in-memory console with a virtual clock, for tests and benchmarks.
//
//   Headless h;
//   h.line("notes.txt").key(key::down).keys("q");
//   h.run(program);
//   EXPECT_EQ(h.last().line(2), "  Quitting....");
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/screen/console.h"

namespace devio {

class Headless : public Console {
 public:
  // What the screen showed when the program waited for a key, paused or ended.
  struct Snapshot {
    Screen screen;
    Show why;
    double time;         // virtual seconds since the start
    double slept = 0;    // for a pause: how long it lasted, in seconds
    // Row `row` with its trailing blanks removed.
    std::string line(int row) const;
    // Row `row` in UTF-8 as a terminal shows it (Screen::shown), trailing
    // blanks removed.
    std::string shown(int row) const;
    // Every row, trailing blanks removed, joined by '\n', without the empty
    // rows at the bottom.
    std::string text() const;
    Colour colour(int row, int col) const { return screen.at(row, col).colour; }
    // Pause length in clock ticks, rounded to the nearest tick.
    long ticks() const;
  };

  // The script: keys are taken in the order given, all typed ahead. Once it
  // is used up, a look for a key finds the input gone, as when a terminal
  // is closed: the program ends through the end sequence.
  Headless& key(std::string key_string);
  Headless& keys(std::string_view chars);  // one key per character
  Headless& line(std::string_view text);   // the characters, then Enter
  // One key per character of `utf8`, as the terminal console delivers it:
  // ASCII as itself, a character code page 437 has as its code, any other
  // as its UTF-8 bytes.
  Headless& typed(std::string_view utf8);
  Headless& press_break();
  // Break pressed at this moment, from inside the running program: it is
  // pending until the layer next looks for it.
  void break_now() { break_ = true; }
  // One look at the keyboard finds no key; a wait for one lasts its whole
  // timeout on the virtual clock.
  Headless& no_key();

  // Options, set before the run.
  // Every frame is due at once and kept, Show::update ones too, as a
  // terminal could have drawn them; `also` runs as each is kept.
  Headless& keep_frames(std::function<void()> also = {});
  // `change` runs once, when the program first looks for a key: the world
  // changing under a running program (a file cut or removed).
  Headless& at_first_key(std::function<void()> change);

  // Runs `program` on this console; returns its exit status (see run).
  int run(const std::function<void()>& program, std::vector<std::string> args = {});

  const std::vector<Snapshot>& snapshots() const { return snapshots_; }
  std::vector<Snapshot> snapshots(Show why) const;
  // With keep_frames: every frame shown, oldest first.
  const std::vector<Snapshot>& frames() const { return frames_; }
  std::vector<Snapshot> frames(Show why) const;
  // The first snapshot that shows `text` anywhere; null when none does.
  const Snapshot* find(std::string_view text) const;
  // The screen as it was when the program ended.
  const Snapshot& last() const { return snapshots_.back(); }
  const std::vector<Tone>& tones() const { return tones_; }
  // The line the layer told about a failed run; empty when none.
  const std::string& told() const { return told_; }
  // The hint told at the end (hint_at_end); empty when none.
  const std::string& hinted() const { return hinted_; }
  // Virtual times at which the tones were silenced.
  const std::vector<double>& silences() const { return silences_; }
  // Keys the program has not taken.
  std::size_t keys_left() const { return script_.size(); }
  double now() override { return now_; }

  // Console
  bool frame_due() override { return keep_frames_; }
  void sleep_until(double t) override;
  void show(const Screen& screen, Show why) override;
  bool next_key(std::string& key, double timeout) override;
  bool take_break() override;
  void flush_keys() override { script_.clear(); }
  void play(const Tone& tone) override { tones_.push_back(tone); }
  void silence() override { silences_.push_back(now_); }
  void tell(const std::string& line) override { told_ = line; }
  void hint(const std::string& line) override { hinted_ = line; }

 private:
  struct Item {
    enum Kind { typed, brk, none } kind;
    std::string key;
  };
  std::deque<Item> script_;
  bool break_ = false;
  double now_ = 0;
  std::vector<Snapshot> snapshots_;
  bool keep_frames_ = false;
  std::function<void()> at_frame_;
  std::vector<Snapshot> frames_;
  std::function<void()> at_first_key_;
  std::vector<Tone> tones_;
  std::vector<double> silences_;
  std::string told_;
  std::string hinted_;
};

}  // namespace devio
