/*
 * Wraps devio::set_colours in three fixed settings, so that callers name a purpose instead of
 * colour numbers.
 */
#include "viewer/colours.h"

#include "devio/screen.h"

namespace viewer {

namespace {
constexpr int white = 15;
constexpr int blue = 1;
constexpr int black = 0;
}  // namespace

void text_colours() { devio::set_colours(white, blue, blue); }
void bar_colours() { devio::set_colours(white, black, blue); }
void exit_colours() { devio::set_colours(white, black, black); }

}  // namespace viewer
