/* The host window library gwi_plv: the application's windows, printers and
   the accelerators of the graphics system. All functions are cdecl with C
   linkage.

   Exports of gwi_plv.dll: gwiInitializeApplication, gwiInitializeInstance,
   gwiSetupWindows, GWI_get_printer_setup, GWI_SetDontBufferFlag, gwiExit,
   GWI_CXTranslateAccelerator, GWI_GetDefaultPrinter and the gwi... helpers
   below. Recorded while the call record is on (ka.h): the first six. */
#ifndef CORVEX_HOST_GWI_PLV_H
#define CORVEX_HOST_GWI_PLV_H

#include <windows.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef GWI_PLV_BUILD
#define GWI_API __declspec(dllexport)
#else
#define GWI_API __declspec(dllimport)
#endif

/* The accelerator table the library loads from the application's resource
   module, and the commands its entries send to the figure a key was typed
   in. */
#define GWI_ACCELERATOR_TABLE "CORVEXACCEL"
#define GWI_COMMAND_QUIT 1020
#define GWI_COMMAND_CUT 1022
#define GWI_COMMAND_COPY 1023
#define GWI_COMMAND_PASTE 1024

/* Start-up: the module whose resources (cursors, icons, accelerators,
   dialogs) the library uses from now on. */
GWI_API void gwiInitializeApplication(HMODULE module);
GWI_API void gwiInitializeInstance(HMODULE module, int showCommand);
GWI_API void gwiSetupWindows(HMODULE module, int topLevel, int reserved);
GWI_API void GWI_get_printer_setup(int reserved1, int reserved2);
/* Figures are drawn straight to the screen, not through a back buffer. */
GWI_API void GWI_SetDontBufferFlag(void);
/* Shut-down: the resource module and its accelerators are let go. */
GWI_API void gwiExit(void);

/* Offers a message to the accelerator table CORVEXACCEL of the resource
   module: when it is an accelerator, the command goes to the top-level
   window the message was meant for and the answer is true. The answer is
   in the low byte; the upper bits carry nothing (see
   gwiHostSetAnswerNoise). No resource module, or a module without the
   table, answers false: there are no accelerators then. */
GWI_API uint32_t GWI_CXTranslateAccelerator(MSG *msg);

/* The resource module given to gwiInitializeApplication, null before it
   and after gwiExit. */
GWI_API HMODULE gwiApplicationModule(void);
/* 1 after GWI_SetDontBufferFlag (until gwiExit). */
GWI_API int gwiDontBuffer(void);

/* Stores into *name the default printer's name, a text the caller releases
   with ytFree, and answers 1; with no default printer *name is left as it
   was and the answer is 0. */
GWI_API int GWI_GetDefaultPrinter(char **name);

/* Test support: the name GWI_GetDefaultPrinter reports (copied; null: no
   default printer, which is the state at load). */
GWI_API void gwiHostSetDefaultPrinter(const char *name);
/* Test support: GWI_CXTranslateAccelerator answers with these upper 24
   bits set (0 at load). */
GWI_API void gwiHostSetAnswerNoise(uint32_t upperBits);

#ifdef __cplusplus
}
#endif

#endif
