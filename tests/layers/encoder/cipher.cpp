#include "encoder/cipher.h"

#  include <devio/headless/headless.h>
