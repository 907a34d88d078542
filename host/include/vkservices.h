/* The host services library libvkservices: features the graphics libraries
   switch on. All functions are cdecl with C linkage.

   Exports of libvkservices.dll: svRegisterFeature (recorded while the call
   record is on, ka.h) and svIsFeatureRegistered. */
#ifndef CORVEX_HOST_VKSERVICES_H
#define CORVEX_HOST_VKSERVICES_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef LIBVKSERVICES_BUILD
#define SV_API __declspec(dllexport)
#else
#define SV_API __declspec(dllimport)
#endif

/* Registers a feature by name (such as "DetachableToolbar"); the three
   values are the feature's own settings, kept with it. Registering a name
   again replaces its settings. */
SV_API void svRegisterFeature(const char *name, int setting1, int setting2, int setting3);
/* 1 when a feature of that name (case ignored) has been registered. */
SV_API int svIsFeatureRegistered(const char *name);

#ifdef __cplusplus
}
#endif

#endif
