// The version texts of the graphics runtime, exported as data.
#include "plv.h"

extern "C" {
const char *const libvkplv_version = "6.1.0.1296";
const char *const libvkplv_build_date = "Aug 21 2001";
}
