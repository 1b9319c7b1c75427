#include "devio/terminal/terminal.h"
#include "encoder/marven.h"

int main(int argc, char** argv) { return devio::run_terminal(marven::program, argc, argv); }
