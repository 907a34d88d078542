/* The host compiled-code runtime libtorun. */
#ifndef CORVEX_HOST_TORUN_H
#define CORVEX_HOST_TORUN_H

#include "ka.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef LIBTORUN_BUILD
#define TORUN_API __declspec(dllexport)
#else
#define TORUN_API __declspec(dllimport)
#endif

/* The record a caller keeps while its trap is registered. */
typedef kaTrapContext zrtTryCatchContext;
typedef kaTrapRoutine zrtTrapRoutine;

/* While registered, a raised error calls the trap routine, which is to
   long-jump to the innermost trap's buffer (zrtGetSetjmpData(-1)). */
TORUN_API void zrtEnterTryCatchContext(zrtTryCatchContext *context, jmp_buf *buffer, zrtTrapRoutine trap);
TORUN_API void zrtExitTryCatchContext(zrtTryCatchContext *context, int failed);
TORUN_API void zrtCleanupProtectedItems(void);
TORUN_API jmp_buf *zrtGetSetjmpData(int which);

/* A new text array holding the text. */
TORUN_API kaArray *zrtCreateString(const char *text);

/* File search. This host records the three values (zrtHostLastFindFirstFileName)
   and answers the value set with zrtHostSetFindFirstFileNameResult (0 until set). */
TORUN_API uint32_t zrtFindFirstFileName(uint32_t a, uint32_t b, uint32_t c);
TORUN_API void zrtHostSetFindFirstFileNameResult(uint32_t result);
/* The number of calls so far; the last call's values go to args. */
TORUN_API int zrtHostLastFindFirstFileName(uint32_t args[3]);

/* Raises a host error with the text of the message array. */
TORUN_API KA_NORETURN void vfnError(const kaArray *message);
/* A new text array holding the last error message. */
TORUN_API kaArray *vfnLasterr(const kaArray *unused);

#ifdef __cplusplus
}
#endif

#endif
