#pragma once

// The checked readers and the temporary-file writer live with the shared helpers, which use them for the
// settings, account and device files; this path names the same functions.
#include "core/shared/TreeFiles.h"
