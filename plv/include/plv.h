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

/* ---- small services ---- */

/* The default printer's name as a new text array; an empty text when there
   is no default printer. */
PLV_API kaArray *Zdefaultprinter_windows(void);

/* A colour of the diagram editor's palette, each component from 0 to 1. */
typedef struct bkDiaColor {
    double red;
    double green;
    double blue;
    int32_t index; /* -1 in every record */
} bkDiaColor;

/* The colour of a palette code, from a static read-only table; codes the
   table does not list (negative ones too) give the red of code 2. */
PLV_API const bkDiaColor *bkDiaColor2rgb(int32_t code);

/* A static text holding one line feed. */
PLV_API const char *GetNewline(void);

/* The frame-count setting: 100 until set. Only inGetMaxFrameCount reads it. */
PLV_API void inSetMaxFrameCount(int32_t count);
PLV_API int32_t inGetMaxFrameCount(void);

/* A wrapper record for a Java object, from ytCalloc: the caller owns it and
   releases it with ytFree. */
typedef struct inJavaData {
    uint32_t object;
    int32_t live; /* 1 */
} inJavaData;

/* A new record holding the object, or null when no memory is left. */
PLV_API inJavaData *inCreateJavaData(uint32_t object);
/* The record's object; 0 for a null record. */
PLV_API uint32_t inGetJavaObject(const inJavaData *data);

/* The runtime's zrtFindFirstFileName with the same three values. */
PLV_API uint32_t inFindFirstFileName(uint32_t a, uint32_t b, uint32_t c);

#ifdef __cplusplus
}
#endif

#endif
