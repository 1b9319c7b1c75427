/*
 * Answers a help or version option first, otherwise runs the program in a terminal.
 */
#include "devio/terminal/terminal.h"
#include "encoder/about.h"
#include "encoder/marven.h"

int main(int argc, char** argv) {
  if (auto status = devio::answer_option(argc, argv, marven::marven_help)) return *status;
  return devio::run_terminal(marven::program, argc, argv);
}
