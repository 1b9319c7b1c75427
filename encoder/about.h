// What MARVEN says about itself to --help and --version.
#pragma once

#include "devio/options.h"

namespace marven {

extern const devio::About about;

}  // namespace marven
