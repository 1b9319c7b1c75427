#include "viewer/lines.h"

#include "devio/files.h"
#include "devio/files/file_table.h"
