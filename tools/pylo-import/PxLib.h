#pragma once

// pxlib's header has no extern "C" guard of its own.
extern "C" {
#include <paradox.h>
}
