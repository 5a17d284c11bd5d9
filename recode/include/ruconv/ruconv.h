/* libruconv: Russian and Cyrillic text between character sets.
 *
 *   convert.h  streaming conversion between any two character sets
 *   detect.h   which character set (or which wrong decodings) a text is in
 *   repair.h   text that went through wrong decodings given back
 *   window.h   the six byte-for-byte directions between the code pages
 *   file.h     a file into another file, safely
 *   job.h      the desktop program's file job, chunk by chunk
 *
 * Every object is an opaque handle made by a *_new or a call that gives it,
 * and released by its *_free; every call that can fail gives a
 * ruconv_status. Handles may be used from several threads as long as no
 * two use one handle at once. Link with pkg-config's ruconv or CMake's
 * ruconv::ruconv. */
#ifndef RUCONV_RUCONV_H
#define RUCONV_RUCONV_H

#include "ruconv/common.h"
#include "ruconv/convert.h"
#include "ruconv/detect.h"
#include "ruconv/file.h"
#include "ruconv/job.h"
#include "ruconv/repair.h"
#include "ruconv/window.h"

#endif
