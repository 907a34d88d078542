/* The host compiled-code runtime libtorun. All functions are cdecl with C
   linkage.

   Exports of libtorun.dll: every operation declared here. Recorded while
   the call record is on (ka.h): the runtime start and stop, the library
   and root start-up, zrtRegisterPFFunctions, zrtLibInitCommon,
   zrtPlxInitGlobals, zrtLibTermCommon, contexts and function scopes,
   zrtInitialize, zrtCreateString, zrtCreateCellFromStrings,
   zrtCreateDoubleMatrix, zrtGetPr, vfnAssign, vfnCreateColonIndex,
   vfnIndexRef, the two output requests, zrtFeval, vfnFeval_12,
   zrtFevalArray, vfnFindobj, zrtEvalString, vfnLasterr, vfnError and the
   try/catch operations. */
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

/* ---- Runtime start and stop ---- */

/* Outermost start and stop; they nest (a count). A count of 0 means the
   vector is not read. */
TORUN_API void zrtLibtorunInitialize(int count, char **vector);
TORUN_API void zrtLibtorunTerminate(void);
/* First step of a graphics start-up: the program's name. */
TORUN_API void zrtInitLibrary(const char *programName, int reserved);
/* The root start-up reads the command line: it takes out the runtime's own
   options, the words that begin with "-zrt:", moving the words after them
   forward and lowering *count (a null count stands for the number of
   entries before the first null one). */
TORUN_API void zrtInitCorvexRoot(int *count, char **vector);
/* Makes the graphics functions known to zrtEvalString and the feval
   operations: close and set (see the function table below). */
TORUN_API void zrtRegisterPFFunctions(int reserved1, int reserved2);
/* Per-application set-up and tear-down; the descriptor is opaque (recorded
   as 0x and eight hex digits). */
TORUN_API void zrtLibInitCommon(void *libdesc);
TORUN_API void zrtPlxInitGlobals(void *libdesc);
TORUN_API void zrtLibTermCommon(void *libdesc);

/* ---- Contexts and function scopes ----

   Both bracket the arrays made inside them: each opens a new allocation
   list of libka, and its close destroys every array still in the list
   (neither protected by a reference count nor given scope 0), then makes
   the previous list current again. Restoring a context also closes the
   function scopes left open inside it; closing a function scope when the
   innermost bracket is a context does nothing. */
TORUN_API void vfnEnterNewContext(int reserved1, int reserved2);
TORUN_API void vfnRestorePreviousContext(int reserved1, int reserved2);
TORUN_API void vfnInitFcn(void);
TORUN_API void vfnCleanupFcn(void);
/* Test support: how many contexts and function scopes are open. */
TORUN_API int zrtHostOpenScopes(void);

/* ---- Arrays ---- */

/* The empty value of an array variable: null (no array). */
TORUN_API kaArray *zrtInitialize(const kaArray *unused);
/* A new text array holding the text. */
TORUN_API kaArray *zrtCreateString(const char *text);
/* A new 1-by-count cell array of texts (count below 0 counts as 0; a null
   entry gives an empty text). */
TORUN_API kaArray *zrtCreateCellFromStrings(int count, char **texts);
TORUN_API kaArray *zrtCreateDoubleMatrix(int m, int n, kaComplexity complexity);
TORUN_API double *zrtGetPr(const kaArray *array);
/* The variable takes the value itself (no copy); its old value, when a
   different array, is destroyed. */
TORUN_API void vfnAssign(kaArray **variable, kaArray *value);

/* The colon index ":" (a new text array). */
TORUN_API kaArray *vfnCreateColonIndex(void);
/* Indexing. This runtime knows content indexing of a cell array with a
   colon, vfnIndexRef(cell, "{?}", colon): the answer is an argument list,
   a new cell array (a deep copy) marked so that zrtFeval passes each of its
   cells as an argument of its own (an empty cell as null). Anything else
   raises a host error. */
TORUN_API kaArray *vfnIndexRef(const kaArray *array, const char *index, ...);

/* ---- Calling functions ---- */

/* A compiled function: fills up to nresults result slots (at least one slot
   is always there, for a result the function makes anyway) from nargs
   arguments. Results belong to the caller; arguments to whoever made
   them. */
typedef void (*zrtFunction)(int nresults, kaArray *results[], int nargs, kaArray *args[]);

/* Registers a function under a name for zrtEvalString, vfnFeval_12 and
   zrtFevalArray (a later registration of the name replaces it). Built in:
   "error" (raises its text argument), "disp" (prints a text or the numbers
   of a real array, one line). After zrtRegisterPFFunctions also "close"
   (close(h, ...) closes figures, close('all') every one, close alone the
   current figure) and "set" (set(h, name, value) sets an integer property
   with hSetInt; 'on' and 'off' stand for 1 and 0). */
TORUN_API void zrtRegisterFunction(const char *name, zrtFunction function);

/* Output requests for zrtFeval. */
typedef int zrtOutputRequest;
#define zrtREQUEST_ANS 0
#define zrtREQUEST_VALUE 1
/* No result kept: the function is called for no results, and a result it
   makes anyway is destroyed. */
TORUN_API zrtOutputRequest zrtAnsVarargout(void);
/* The first result: the function is called for one result. */
TORUN_API zrtOutputRequest zrtValueVarargout(void);
/* Calls a compiled function with the arguments up to the closing null,
   each argument list (vfnIndexRef) spread into its cells. With the value
   request answers the first result (the caller's) or null; with the ans
   request answers null. */
TORUN_API kaArray *zrtFeval(zrtOutputRequest request, zrtFunction function, ...);
/* Calls the registered function named by the text array function with n
   arguments, for nresults results stored into results (which may be null
   when nresults is 0). An unknown name raises "Undefined function 'name'". */
TORUN_API void vfnFeval_12(int nresults, kaArray **results, int n, kaArray **args, const kaArray *function);
/* The same with the function's name as the first of the n arrays. */
TORUN_API void zrtFevalArray(int nresults, kaArray **results, int n, kaArray **args);

/* Evaluates a text of the least language that runs figure callbacks: one
   call of a registered function, name or name(argument, ...), each
   argument a number or a text in single quotes ('' for a quote), with an
   optional closing semicolon; blanks are free between the parts. Anything
   else raises "Cannot evaluate: ..." naming the text; an unknown name
   raises "Undefined function 'name'". The two values are the caller's
   and are not used here; they are pointer-wide, as they may carry
   addresses. */
TORUN_API void zrtEvalString(uintptr_t a, uintptr_t b, const char *text);

/* The graphics objects whose properties match: name and value text arrays
   in pairs up to the closing null, as libvkgcl's gclFindObjects matches
   them (figures with hidden handles only while the root's
   "ShowHiddenHandles" is set). A new real double column of handles,
   0-by-1 when none matched. Raises a host error for a property without a
   value or an argument that is not text. */
TORUN_API kaArray *vfnFindobj(const kaArray *property, ...);

/* ---- Errors ---- */

/* Raises a host error with the text of the message array. */
TORUN_API KA_NORETURN void vfnError(const kaArray *message);
/* A new text array holding the last error message. */
TORUN_API kaArray *vfnLasterr(const kaArray *unused);

/* The record a caller keeps on its stack while its trap is registered:
   128 bytes, all of which this runtime may fill. */
typedef struct zrtTryCatchContext {
    kaTrapContext trap;
    struct zrtTryCatchContext *outer;  /* the trap registered before */
    int openScopes;                    /* contexts and scopes open at entry */
    unsigned char reserved[128 - sizeof(kaTrapContext) - sizeof(void *) - sizeof(int)];
} zrtTryCatchContext;
typedef kaTrapRoutine zrtTrapRoutine;

/* While registered, a raised error calls the trap routine, which is to call
   zrtCleanupProtectedItems and long-jump to the innermost trap's buffer
   (zrtGetSetjmpData(-1)). zrtCleanupProtectedItems closes the contexts and
   function scopes opened since the innermost trap was entered, destroying
   their temporaries; zrtExitTryCatchContext with failed set does the same
   for its trap, in case its routine did not. */
TORUN_API void zrtEnterTryCatchContext(zrtTryCatchContext *context, jmp_buf *buffer, zrtTrapRoutine trap);
TORUN_API void zrtExitTryCatchContext(zrtTryCatchContext *context, int failed);
TORUN_API void zrtCleanupProtectedItems(void);
TORUN_API jmp_buf *zrtGetSetjmpData(int which);

/* ---- File search ---- */

/* This host records the three values (zrtHostLastFindFirstFileName)
   and answers the value set with zrtHostSetFindFirstFileNameResult (0 until set).
   The values and the answer are pointer-wide: 32 bits in the 32-bit build,
   64 in the 64-bit one. */
TORUN_API uintptr_t zrtFindFirstFileName(uintptr_t a, uintptr_t b, uintptr_t c);
TORUN_API void zrtHostSetFindFirstFileNameResult(uintptr_t result);
/* The number of calls so far; the last call's values go to args. */
TORUN_API int zrtHostLastFindFirstFileName(uintptr_t args[3]);

#ifdef __cplusplus
}
#endif

#endif
