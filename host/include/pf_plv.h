/* The host plotting library pf_plv: figures as real top-level windows, line
   plots, and the callbacks a figure carries. All functions are cdecl with C
   linkage.

   Exports of pf_plv.dll: pfInitialize, pfTerminate, PF_OnIdle and the
   pf... operations below. Recorded while the call record is on (ka.h):
   pfInitialize, pfTerminate, PF_OnIdle.

   Figures are objects of the table in libvkgcl; this library makes and
   keeps their windows in step with it: setting "Visible" shows or hides the
   window, deleting the object (gclDeleteObject, the runtime's close, the
   window's close box) destroys it.

   Callbacks are texts handed to the evaluator of the graphics runtime: the
   export inEvalCmd of the resource module given to the window library
   (gwiApplicationModule), called with the text. Without that module or
   export, a callback's text is printed as not evaluated. */
#ifndef CORVEX_HOST_PF_PLV_H
#define CORVEX_HOST_PF_PLV_H

#include "ka.h"

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef PF_PLV_BUILD
#define PF_API __declspec(dllexport)
#else
#define PF_API __declspec(dllimport)
#endif

/* Registers the figure window class and starts following the object table.
   Further calls only count; pfTerminate undoes one call, and the last one
   closes every figure and unregisters the class. */
PF_API void pfInitialize(void);
PF_API void pfTerminate(void);
/* Idle-time work between messages: repaints figures whose plot changed. */
PF_API void PF_OnIdle(void);

/* A new figure window titled "Figure N" or "Figure N: title"; answers its
   handle N. visible 0 makes it hidden; handleVisible 0 hides its handle
   from searches. Raises a host error when the graphics system is not
   started or the window cannot be made (no display). */
PF_API double pfFigure(const char *title, int visible, int handleVisible);
/* Plots the elements of a real numeric array, in storage order, as one line
   against 1, 2, ..., n. Raises a host error for an unknown figure or an
   array that is not real numeric. */
PF_API void pfPlot(double figure, const kaArray *values);
/* Sets the callback text of an event (null or "" removes it):
   "ButtonDownFcn" runs when the left mouse button goes down in the figure,
   "CloseRequestFcn" runs instead of closing when the figure is asked to
   close (close box, Alt+F4, the Quit accelerator); without one the figure
   closes. */
PF_API void pfSetCallback(double figure, const char *event, const char *text);
/* Runs text once, milliseconds from now, as a callback of the figure
   (nothing if the figure is closed before). */
PF_API void pfStartTimer(double figure, unsigned int milliseconds, const char *text);
/* Closes the figure (gclDeleteObject); 1 if it existed. */
PF_API int pfClose(double figure);
/* The figure's window, null for an unknown figure. */
PF_API HWND pfFigureWindow(double figure);
/* Draws the figure into a device context of the given size, as its window
   shows it; 0 for an unknown figure. */
PF_API int pfDrawFigure(double figure, HDC dc, int width, int height);

/* Test support: how many messages each figure window procedure took, in
   all (WM_CHAR only, to tell accelerators from typed keys). */
PF_API int pfHostCharMessages(void);

#ifdef __cplusplus
}
#endif

#endif
