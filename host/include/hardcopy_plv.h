/* The host hardcopy library hardcopy_plv: saves a figure as a picture file.
   All functions are cdecl with C linkage.

   Exports of hardcopy_plv.dll: hcInitialize and hcSaveFigure. Recorded
   while the call record is on (ka.h): hcInitialize. */
#ifndef CORVEX_HOST_HARDCOPY_PLV_H
#define CORVEX_HOST_HARDCOPY_PLV_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef HARDCOPY_PLV_BUILD
#define HC_API __declspec(dllexport)
#else
#define HC_API __declspec(dllimport)
#endif

HC_API void hcInitialize(void);

/* Draws the figure as its window shows it into a picture of width by height
   pixels (each from 16 to 8192) and writes it to path: a Windows bitmap
   (24 bits a pixel) when the name ends in ".bmp", else a PNG (8-bit RGB,
   compressed). The figure need not be visible, nor its window on screen.
   Raises a host error for an unknown figure, a size out of range or a file
   that cannot be written (which is then removed; the message ends with the
   platform's reason). */
HC_API void hcSaveFigure(double figure, const char *path, int width, int height);

#ifdef __cplusplus
}
#endif

#endif
