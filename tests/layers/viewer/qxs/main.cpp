/*
 * Returns 0 at once; building it exercises only the includes.
 */
#include "devio/terminal/terminal.h"
#include "viewer/viewer.h"

int main() { return 0; }
