#include "viewer/page.h"

#include "devio/screen.h"
#include "devio/terminal/render.h"
