// What each viewer says about itself to --help and --version.
#pragma once

#include "devio/files.h"

namespace viewer {

extern const devio::About qxs_about;
extern const devio::About qxb_about;

}  // namespace viewer
