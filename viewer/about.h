// What each viewer says about itself to --help and --version.
#pragma once

#include "devio/files.h"

namespace viewer {

extern const devio::HelpAndVersion qxs_help;
extern const devio::HelpAndVersion qxb_help;

}  // namespace viewer
