/*
 * Holds the version line and the help text of each viewer as constant data. Both help texts are
 * put together at compile time from a usage part of their own and two shared blocks, one on pipes
 * and one on keys and settings. Each program's main hands its own constant to the option handling,
 * so nothing here runs or keeps state.
 */
#include "viewer/about.h"

namespace viewer {
namespace {

// A macro, because adjacent literals join only when the compiler sees them side by side, which a
// named constant would not allow. Each line but the last needs its closing backslash. The page of
// 23 lines is the window on rows 2 to 24.
#define VIEWER_KEYS_AND_SETTINGS                                                   \
  "Keys:\n"                                                              \
  "  Up, Down       move by the step (lines)\n"                         \
  "  Left, Right    move by the step (columns)\n"                       \
  "  1 to 9, 0      set the step to 1 to 9, or 10\n"                    \
  "  PgUp, PgDn     move by a page of 23 lines\n"                       \
  "  Home, End      the first, the last page\n"                         \
  "  F              find a text, ignoring case\n"                       \
  "  N              the next line that holds it\n"                      \
  "  P              print the whole file or the lines around the window\n" \
  "  Q, Esc         quit (Ctrl+C ends at once; Ctrl+Z suspends until fg)\n" \
  "\n"                                                                             \
  "Settings (environment):\n"                                                     \
  "  DEVIO_PRINTER   where printing goes: a file, or |command (run by /bin/sh -c);\n" \
  "                  unset: printer.out in the working directory\n"              \
  "  DEVIO_SOUND     bell (default), off, or pcm (the sound device)\n"           \
  "  DEVIO_DRIVE_C   the directory that drive C: stands for (any letter)\n"      \
  "  DEVIO_TEXT      linux: Linux text as a pager shows it (LF line ends, tabs,\n" \
  "                  every UTF-8 character, colour sequences, overstrikes);\n"   \
  "                  auto: each file by its line ends and UTF-8; dos (default):\n" \
  "                  DOS text; unset, a hint when a file looks like Linux text\n" \
  "  DEVIO_LINE_END  lf: a line feed alone also ends a line\n"                   \
  "  TMPDIR          where the copy of a pipe is kept (default /tmp)\n"

// Ends with a single line feed; the texts below add the empty line that parts it from the keys.
#define VIEWER_PIPES                                                                  \
  "Without FILE, or with FILE -, it views standard input when that is not a\n"      \
  "terminal (the keys then come from /dev/tty); when standard output is not a\n"   \
  "terminal, it copies the text there unchanged.\n"

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be private to this source. The line limit is plain text here and does not
// follow the code that applies it.
const devio::HelpAndVersion qxs_help{
    "QXS (QUILLOX SMALL) 2.0",
    "Usage: qxs [FILE]\n"
    "View the text file FILE on an 80 x 25 PC-style screen; without FILE, QXS\n"
    "asks for it. QXS holds the lines in memory, at most 20000: use qxb for a\n"
    "larger file.\n" VIEWER_PIPES
    "\n" VIEWER_KEYS_AND_SETTINGS
    "\n"
    "See qxs(1).\n"};

// Names no line limit, as the rereading source keeps only the line it read last and some file
// offsets.
const devio::HelpAndVersion qxb_help{
    "QXB (QUILLOX BIG) 2.0",
    "Usage: qxb [FILE]\n"
    "View the text file FILE on an 80 x 25 PC-style screen; without FILE, QXB\n"
    "asks for it. QXB keeps no lines and reads the file again for every page,\n"
    "so it views a file of any size.\n" VIEWER_PIPES
    "\n" VIEWER_KEYS_AND_SETTINGS
    "\n"
    "See qxb(1).\n"};

}  // namespace viewer
