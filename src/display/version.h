// The program's version, shown by the panel title and the usage screen. Its one
// source is the build's project version, which also names the package; the build
// writes it into quorvane_version.h.
#pragma once
#include "quorvane_version.h" // QUORVANE_VERSION

constexpr const char *VERSION_TEXT = QUORVANE_VERSION;
