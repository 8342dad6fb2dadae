#pragma once
// Everything of the utility library in one include.

#include "kit/cout_buffer.h"
#include "kit/errors.h"
#include "kit/files.h"
#include "kit/flag.h"
#include "kit/format.h"
#include "kit/locks.h"
#include "kit/logging.h"
#include "kit/midi_names.h"
#include "kit/numeric_string_compare.h"
#include "kit/path.h"
#include "kit/ptr_map.h"
#include "kit/thread_names.h"
