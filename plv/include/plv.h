/* plv: the standalone graphics runtime. All exports are cdecl with C linkage
   and undecorated names. */
#ifndef CORVEX_PLV_H
#define CORVEX_PLV_H

#include <stdint.h>

#include "ka.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef PLV_BUILD
#define PLV_API
#else
#define PLV_API __declspec(dllimport)
#endif

/* The runtime's version and build date. */
PLV_API extern const char *const libvkplv_version;
PLV_API extern const char *const libvkplv_build_date;

#ifdef __cplusplus
}
#endif

#endif
