// The whole layer a program is written against: one header a group.
// A program includes these (or this one) and nothing else of devio; its
// main.cpp picks a console besides (devio/terminal/terminal.h, or
// devio/headless/headless.h in tests).
#pragma once

#include "devio/files.h"
#include "devio/printer.h"
#include "devio/program.h"
#include "devio/screen.h"
#include "devio/text.h"
#include "devio/version.h"
