#include "devio/terminal/terminal.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) { return devio::run_terminal(viewer::qxb, argc, argv); }
