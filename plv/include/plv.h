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

/* ---- Start-up and shut-down ----

   vfnPFInitialize starts the graphics system on the first call not matched
   by vfnPFTerminate and only counts the others; the vfnPFTerminate that
   brings the count back to zero stops it. argc may be changed by the
   runtime's root start-up; with a null argv both arguments are replaced by
   a private vector holding "dummy". A failed load of libvkplvm.dll raises
   "Loading of Z-File Library failed" and leaves the count as it was, so
   the next call starts over. */
PLV_API void vfnPFInitialize(int *argc, char **argv);
PLV_API void vfnPFTerminate(void);
/* For libraries built against the runtime: the runtime and the graphics
   system come up on the caller's first initialisation (its counter at 0)
   and go down on its last termination, after the figure wait loop. The
   first argument is used only by address; libdesc is opaque. The first
   argument is pointer-wide (32 bits in the 32-bit build, 64 in the 64-bit
   one), as a pointer may be passed there. */
PLV_API int32_t zrtLibpfInit(intptr_t unused, int32_t *counter, void *libdesc);
PLV_API void zrtLibpfTerm(intptr_t unused, int32_t *counter, void *libdesc);

/* ---- Figure handles and the wait loop ----

   A graphics handle is a double (the root is 0); handle arrays are real
   double arrays, owned by the caller of the creating exports (release them
   with vfnFreeHandles or kaDestroyArray). */
PLV_API kaArray *vfnAllocFigureHandle(int32_t handle);
PLV_API kaArray *vfnAllocHandle(double handle);
/* Rows times columns; 0 for null. */
PLV_API int32_t vfnNumHandles(const kaArray *handles);
/* Element i (from 0, storage order) as a new 1-by-1 array. An index
   outside the array, or handles that are not a double array, raise a
   host error. */
PLV_API kaArray *vfnGetNthHandle(int32_t index, const kaArray *handles);
PLV_API void vfnFreeHandles(kaArray *handles);
/* Pumps the thread's window messages until no visible figure is left;
   returns at once when there is none. */
PLV_API void vfnPFWaitForFiguresToDie(void);

/* ---- Callback and expression evaluation ---- */

/* An evaluator: expression, workspace flag, and two values passed on to the
   runtime's string evaluation. The two values are pointer-wide (32 bits in
   the 32-bit build, 64 in the 64-bit one): they may carry addresses. */
typedef int32_t (*EvalInWSFcn)(const char *expression, int32_t workspace, uintptr_t a, uintptr_t b);

/* Installs the evaluator of inEvalExpInWS, inEvalExp and inEvalCmd; null
   brings back the default one, which evaluates with the runtime inside an
   error trap and reports a failure on the application's output. */
PLV_API void inSetEvalInWSFcn(EvalInWSFcn evaluator);
PLV_API int32_t inEvalExpInWS(const char *expression, int32_t workspace, uintptr_t a, uintptr_t b);
PLV_API int32_t inEvalExp(const char *expression, uintptr_t a, uintptr_t b);
PLV_API int32_t inEvalCmd(const char *command);
/* Calls a function with the n argument arrays protected (reference counts
   raised for the call): inCallFcn through vfnFeval_12 (nresults, results,
   n, args, function), inFullFevalFcn through zrtFevalArray (nresults,
   results, n, args). nresults, results and function are passed on
   unchanged. */
PLV_API void inCallFcn(int32_t nresults, kaArray **results, int32_t n, kaArray **args, const kaArray *function);
PLV_API void inFullFevalFcn(int32_t nresults, kaArray **results, int32_t n, kaArray **args);
/* inCallFcn inside an error trap: 0 when the call succeeded; 1 when it
   failed, after the arrays it made are released and the argument counts
   lowered again. With keep 0 the error is then raised again. */
PLV_API int32_t inCallFcnWithTrap(int32_t nresults, kaArray **results, int32_t n, kaArray **args,
                                  const kaArray *function, uint8_t keep);
/* The echo flag: when set, the default evaluator prints "Callback: " and
   each expression before evaluating it. inEcho answers the previous flag. */
PLV_API int32_t inEcho(int32_t echo);
PLV_API int32_t inGetEcho(void);

/* ---- Linked queue ----

   A first-in, first-out ring through a header; the links sit at the start
   of the caller's elements, and the queue allocates nothing. */
typedef struct qnQLink {
    struct qnQLink *prev;
    struct qnQLink *next;
} qnQLink;
typedef struct qnQHeader {
    struct qnQLink *prev;
    struct qnQLink *next;
    uint32_t flags;
} qnQHeader;
/* An empty queue with the caller's flags; null stays null. */
PLV_API qnQHeader *qnQInitHeader(qnQHeader *header, uint32_t flags);
/* Appends the element as the newest and answers it; a null header or
   element queues nothing and answers null. */
PLV_API void *qnQEnqueue(qnQHeader *header, void *element);
/* Takes the oldest element off, or answers null when the queue is empty
   (or the header null). */
PLV_API void *qnQDequeue(qnQHeader *header);

/* ---- Graphics program main ----

   Runs a compiled graphics application: starts the runtime and the
   graphics system, calls mainFunction with the command-line words (without
   the program name) as separate text arguments, waits until no visible
   figure is left, shuts everything down in reverse order and answers the
   exit code. With returnsValue set, the exit code is the first element of
   the main function's first result: a numeric (or logical) array's
   element truncated toward zero (NaN gives 0, values beyond the 32-bit
   range the nearest end of it); anything else, or no result, gives 0.
   With returnsValue clear it is 0. */
typedef void (*zrtMainFunction)(int nresults, kaArray *results[], int nargs, kaArray *args[]);
PLV_API int32_t zrtMainpf(int32_t argc, char **argv, zrtMainFunction mainFunction, uint8_t returnsValue,
                          void *libdesc);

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
   releases it with ytFree. The object is pointer-wide (it may be an
   address): the record takes 8 bytes in the 32-bit build and 16 in the
   64-bit one. */
typedef struct inJavaData {
    uintptr_t object;
    int32_t live; /* 1 */
} inJavaData;

/* A new record holding the object, or null when no memory is left. */
PLV_API inJavaData *inCreateJavaData(uintptr_t object);
/* The record's object; 0 for a null record. */
PLV_API uintptr_t inGetJavaObject(const inJavaData *data);

/* The runtime's zrtFindFirstFileName with the same three values
   (pointer-wide, as there). */
PLV_API uintptr_t inFindFirstFileName(uintptr_t a, uintptr_t b, uintptr_t c);

#ifdef __cplusplus
}
#endif

#endif
