/*
 * Defines the version line and the usage text that main hands to the option handling.
 */
#include "encoder/about.h"

namespace marven {

// The header's extern declaration has to come before this definition: a const at namespace scope
// is otherwise private to its own source file, and main could not link to it. The strings after
// the first have no commas between them and join into one usage text.
const devio::HelpAndVersion marven_help{
    "MARVEN 3.0",
    "Usage: marven\n"
    "Turn a message into signed numbers under a keyword, and numbers back into\n"
    "text. MARVEN takes no arguments; it asks, a line at a time:\n"
    "\n"
    "  Please enter a keyword            the same keyword gives the text back\n"
    "  En(C)rypt, (D)ecrypt, or (Q)uit\n"
    "  encoding: (T)ype the message or read it from a (F)ile, then send the\n"
    "            codes to the (S)creen, a code (F)ile or the (P)rinter\n"
    "  decoding: codes from the (K)eyboard or a code (F)ile, text to a (F)ile,\n"
    "            the (S)creen or the (P)rinter\n"
    "  Run again? (Y or N)\n"
    "\n"
    "Settings (environment):\n"
    "  DEVIO_PRINTER   where printing goes: a file, or |command (run by /bin/sh -c);\n"
    "                  unset: printer.out in the working directory\n"
    "  DEVIO_SOUND     bell (default), off, or pcm (the sound device)\n"
    "  DEVIO_DRIVE_C   the directory that drive C: stands for (any letter)\n"
    "  DEVIO_TEXT      linux or auto: a line feed alone also ends a line read;\n"
    "                  dos (default): only CR or CR LF\n"
    "  DEVIO_LINE_END  lf: a line feed alone also ends a line\n"
    "\n"
    "See marven(1).\n"};

}  // namespace marven
