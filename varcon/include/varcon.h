/* varcon: conversion between OLE Automation VARIANTs and host arrays, for
   COM components built on the host runtime. All exports are cdecl with C
   linkage and undecorated names. */
#ifndef CORVEX_VARCON_H
#define CORVEX_VARCON_H

#include <windows.h>
#include <oaidl.h>
#include <stdarg.h>
#include <stdint.h>

#include "ka.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef VARCON_BUILD
#define VARCON_API
#else
#define VARCON_API __declspec(dllimport)
#endif

/* Conversion options. Clients own the record: fill it with
   zrtInitConversionFlags and zrtGetConversionFlags, or set the fields
   themselves. The layout is fixed: 32 bytes, offsets 0 to 28 as below. */
typedef struct ConversionFlags {
    int32_t inputRegroup;       /* 0: regrouping of arrays made from VARIANTs */
    int32_t inputRegroupDepth;  /* 4 */
    int32_t outputRegroup;      /* 8: regrouping of arrays before they become VARIANTs */
    int32_t outputRegroupDepth; /* 12 */
    uint8_t fitRange;           /* 16: resize a Range to the array written into it */
    uint8_t reverseDims;        /* 17: reverse the dimensions of SAFEARRAYs made */
    int32_t reverseDepth;       /* 20: cell level at which reverseDims applies */
    int32_t targetClass;        /* 24: host class VARIANT data becomes; 0 natural, kaCHAR_CLASS text */
    int32_t dateForm;           /* 28: 1 makes dates text */
} ConversionFlags;

enum { REGROUP_NONE = 0, REGROUP_JOIN = 1, REGROUP_SPLIT = 2 };

enum {
    CONV_E_INVALID_INPUT = -1,
    CONV_E_NO_MEMORY = -2,
    CONV_E_INVALID_VARIANT = -3,
    CONV_E_VARIANT_ACCESS = -4,
    CONV_E_UNSUPPORTED_VARIANT = -5,
    CONV_E_UNSUPPORTED_ARRAY = -6,
    CONV_E_COPY_FROM_OBJECT = -7,
    CONV_E_COPY_TO_OBJECT = -8
};

/* The client's options object: an Automation object read by method
   position (get_ArrayOptions at 7, get_DataOptions at 9). */
typedef struct IConversionOptions IConversionOptions;

/* Conversions. Both raise a host error with the status's message when they
   fail, after releasing every temporary, and return 0 otherwise. What they
   make belongs to the caller: arrays (kaDestroyArray), VARIANT contents
   (VariantClear). */
VARCON_API int zrtkaArray2Variant(const kaArray *array, VARIANT *target, const ConversionFlags *flags);
VARCON_API int zrtVariant2kaArray(const VARIANT *source, kaArray **result, const ConversionFlags *flags);

VARCON_API HRESULT zrtGetConversionFlags(IConversionOptions *options, ConversionFlags *flags);
VARCON_API ConversionFlags *zrtInitConversionFlags(ConversionFlags *flags);
VARCON_API bool zrtisVisualBasicDefault(const VARIANT *argument);

VARCON_API int zrtRequestGlobalLock(void);
VARCON_API int zrtReleaseGlobalLock(void);

/* The registration forwarders pass their arguments to the utility library's
   ytRegisterServer, ytUnregisterServer, ytRegisterCorVexXLComponent and
   ytUnRegisterCorVexXLComponent unchanged and in order, and answer what it
   answers. Arguments and answers are pointer-wide (uintptr_t): 32 bits in the
   32-bit build, 64 bits in the 64-bit one, so that pointers and module
   handles pass whole; their meaning is the utility library's. */
VARCON_API uintptr_t zrtRegisterServer(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                                       uintptr_t a6, uintptr_t a7, uintptr_t a8, uintptr_t a9);
VARCON_API uintptr_t zrtUnregisterServer(uintptr_t a1, uintptr_t a2, uintptr_t a3);
VARCON_API uintptr_t zrtRegisterCorVexXLComponent(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                                  uintptr_t a5, uintptr_t a6, uintptr_t a7, uintptr_t a8);
VARCON_API uintptr_t zrtUnRegisterCorVexXLComponent(uintptr_t a1, uintptr_t a2, uintptr_t a3);

/* Variable argument lists. A packed list is a VARIANT of type
   VT_VARIANT|VT_ARRAY holding a one-dimensional SAFEARRAY (lower bound 1) of
   the values. Both argument lists end with a null VARIANT pointer. A non-zero
   copyMode copies with VariantCopyInd (references are stored as the values
   they refer to), zero with VariantCopy (an exact copy).

   zrtPackVariantList clears *list and packs the arguments that were not
   omitted; it answers how many it packed (0: none, the list left VT_EMPTY),
   or -1 for a null list.

   zrtUnpackVariantList hands the elements of a packed list, from element
   start (counted from 0), to the destinations that were not omitted, in
   order; a destination holding an object (a spreadsheet Range) receives the
   value in its Value property, resized to an array's shape when fit is
   non-zero. It answers the index after the last element handed out, 1 when
   the list is a single (not packed) value that was stored, 0 when nothing
   could be handed out, or -1 for a null list. The list is never changed. */
VARCON_API int zrtPackVariantList(VARIANT *list, uint8_t copyMode, ...);
VARCON_API int zrtUnpackVariantList(const VARIANT *list, uint8_t copyMode, int32_t start, uint8_t fit, ...);

/* Turns host day numbers (and date texts) into OLE dates in place: numbers,
   references to them, texts, arrays of these, arrays of VARIANTs and the
   Value of objects such as spreadsheet Ranges. OLE date = day number -
   693960. Answers how many values were converted (0 for none). */
VARCON_API int zrtCorvexDate2VariantDate(VARIANT *value);

/* Diagnostic dumps. Every piece of text goes first to the callback, when one
   is given, with its printf-style format and the arguments that go with it
   (64-bit values are spelled %I64d / %I64u); then, when print is non-zero,
   onto standard output or, with usePlxPrintf non-zero, through the host's
   plxPrintf. depth sets the indentation: that many tabs, at most 128. The
   callback's result is not used. */
typedef int(__cdecl *DumpCallback)(const char *format, va_list args);
VARCON_API void zrtPrintVariant(VARIANT value, int32_t depth, uint8_t usePlxPrintf, uint8_t print, DumpCallback callback);
VARCON_API void zrtPrintkaArray(const kaArray *array, int32_t depth, uint8_t usePlxPrintf, uint8_t print,
                                DumpCallback callback);

VARCON_API extern const char *const libvkvarcon_version;
VARCON_API extern const char *const libvkvarcon_build_date;

#ifdef __cplusplus
}
#endif

#endif
