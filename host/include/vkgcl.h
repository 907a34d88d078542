/* The host graphics object library libvkgcl: the table of graphics objects
   (the root, handle 0, and the figures) with their properties. It holds
   data only; the plotting library pf_plv owns the windows and follows the
   table through an observer. All functions are cdecl with C linkage.

   Exports of libvkgcl.dll: hGetInt, hSetInt, commitAllDatabaseUpdates and
   the gcl... operations below. Recorded while the call record is on (ka.h):
   hGetInt, hSetInt, commitAllDatabaseUpdates. */
#ifndef CORVEX_HOST_VKGCL_H
#define CORVEX_HOST_VKGCL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef LIBVKGCL_BUILD
#define GCL_API __declspec(dllexport)
#else
#define GCL_API __declspec(dllimport)
#endif

/* Properties, matched without regard to case:
   - root (handle 0): "Type" "root", "ShowHiddenHandles" (0 or 1, initially
     0): whether searches see figures whose handles are hidden.
   - figure (handles 1, 2, ...: the lowest number not in use): "Type"
     "figure", "Visible" (1 shown, 0 hidden), "HandleVisibility" (1 on, 0
     off: the handle is hidden from searches).
   In searches (gclFindObjects) integer properties match the texts "on"
   (non-zero) and "off" (zero). */

/* The value of an integer property in the low 8 bits of the answer; the
   upper bits carry nothing (see gclHostSetAnswerNoise). An unknown handle
   or property raises a host error. */
GCL_API uint32_t hGetInt(double handle, const char *property);
/* Sets an integer property; the observer hears of the change at once. An
   unknown handle or property raises a host error. */
GCL_API void hSetInt(double handle, const char *property, int value);
/* Applies pending changes: the observer's commit routine runs (the
   plotting library repaints figures whose data changed). */
GCL_API void commitAllDatabaseUpdates(void);

/* What the plotting library hears. Each routine may be null. */
typedef struct gclObserver {
    /* A figure is about to leave the table (closed through gclDeleteObject). */
    void (*deleting)(double handle);
    /* An integer property of a figure was set. */
    void (*changed)(double handle, const char *property, int value);
    /* commitAllDatabaseUpdates was called. */
    void (*commit)(void);
} gclObserver;
/* Installs the observer (copied; null: none). */
GCL_API void gclSetObserver(const gclObserver *observer);

/* A new figure object: its handle. It becomes the current figure. */
GCL_API double gclCreateFigure(int visible, int handleVisible);
/* Removes a figure: the observer hears of it first. 1 when a figure of
   that handle existed, else 0. The root cannot be deleted. */
GCL_API int gclDeleteObject(double handle);
/* 1 when the handle names a figure in the table. */
GCL_API int gclIsFigure(double handle);
/* The current figure (the latest created that still exists), 0 for none. */
GCL_API double gclCurrentFigure(void);
/* The handles of every figure in creation order, up to capacity; answers
   how many figures exist. */
GCL_API int gclFigures(double *handles, int capacity);

/* The objects whose properties match every (name, value) pair, the root
   first, then figures in creation order; figures with hidden handles only
   when the root's ShowHiddenHandles is set. Writes up to capacity handles
   and answers how many matched. A pair whose name is not a property of an
   object does not match that object; more than 16 pairs match nothing. */
GCL_API int gclFindObjects(int pairs, const char *const *names, const char *const *values, double *handles,
                           int capacity);

/* Test support: hGetInt answers its value with these upper 24 bits set
   (0 at load), to show that callers read only the low byte. */
GCL_API void gclHostSetAnswerNoise(uint32_t upperBits);
/* Test support: how many times commitAllDatabaseUpdates ran. */
GCL_API int gclHostCommitCount(void);

#ifdef __cplusplus
}
#endif

#endif
