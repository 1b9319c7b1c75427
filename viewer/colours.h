// The three colour settings of the viewer screens.
#pragma once

namespace viewer {

void text_colours();  // the page: white on blue
void bar_colours();   // the status bar, prompts and found lines: white on black
void exit_colours();  // the screen a program leaves behind

}  // namespace viewer
