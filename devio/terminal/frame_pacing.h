// When the terminal console draws: at most one frame an interval while the
// program computes, at once when a redraw has been asked for. A pause counts
// as the time of the frame it showed: the change that follows it (a cleared
// screen) waits an interval and goes out with what is drawn after it.
#pragma once

namespace devio::term {

class FramePacing {
 public:
  explicit FramePacing(double interval = 1.0 / 60) : interval_(interval) {}

  // True when a coalesced frame may be drawn at `now`.
  bool due(double now) const { return redraw_ || last_ < 0 || now - last_ >= interval_; }
  // A frame went out at `now`.
  void drawn(double now) {
    last_ = now;
    redraw_ = false;
  }
  // The program paused until `now` with the last frame on show.
  void paused(double now) {
    if (last_ >= 0) last_ = now;
  }
  // The terminal lost what it showed (a resize, a stop): redraw at once.
  void ask_redraw() { redraw_ = true; }
  bool redraw_asked() const { return redraw_; }

 private:
  double interval_;
  double last_ = -1;
  bool redraw_ = false;
};

}  // namespace devio::term
