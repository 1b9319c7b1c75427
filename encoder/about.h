// What MARVEN says about itself to --help and --version.
#pragma once

#include "devio/files.h"

namespace marven {

extern const devio::About about;

}  // namespace marven
