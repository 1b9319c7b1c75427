// HELLO in the terminal.
#include "devio/terminal/terminal.h"
#include "hello.h"

int main(int argc, char** argv) { return devio::run_terminal(hello, argc, argv); }
