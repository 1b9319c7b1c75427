// What MARVEN says about itself to --help and --version.
#pragma once

#include "devio/files.h"

namespace marven {

extern const devio::HelpAndVersion marven_help;

}  // namespace marven
