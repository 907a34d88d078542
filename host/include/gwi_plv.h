/* The host window library gwi_plv: windows, printers and the accelerators of
   the graphics system. */
#ifndef CORVEX_HOST_GWI_PLV_H
#define CORVEX_HOST_GWI_PLV_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef GWI_PLV_BUILD
#define GWI_API __declspec(dllexport)
#else
#define GWI_API __declspec(dllimport)
#endif

/* Stores into *name the default printer's name, a text the caller releases
   with ytFree, and answers 1; with no default printer *name is left as it
   was and the answer is 0. */
GWI_API int GWI_GetDefaultPrinter(char **name);

/* Test support: the name GWI_GetDefaultPrinter reports (copied; null: no
   default printer, which is the state at load). */
GWI_API void gwiHostSetDefaultPrinter(const char *name);

#ifdef __cplusplus
}
#endif

#endif
