/*
 * Answers a help or version option first, then tries passing the text through, and starts the
 * viewer only if neither gave a status.
 */
#include "devio/files.h"
#include "devio/terminal/terminal.h"
#include "viewer/about.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) {
  if (auto status = devio::answer_option(argc, argv, viewer::qxb_help)) return *status;
  if (auto status = devio::pass_through(argc, argv)) return *status;
  return devio::run_terminal(viewer::qxb, argc, argv, devio::KeysFrom::controlling_terminal);
}
