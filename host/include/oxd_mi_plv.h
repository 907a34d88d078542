/* The host object-dictionary library oxd_mi_plv: the opaque interface the
   graphics libraries use to reach objects of the environment. All
   functions are cdecl with C linkage.

   Exports of oxd_mi_plv.dll: ouInitOpaqueOXDInterface,
   ouTerminateOXDOpaqueInterface (both recorded while the call record is on,
   ka.h) and ouHostInterfaceUp. */
#ifndef CORVEX_HOST_OXD_MI_PLV_H
#define CORVEX_HOST_OXD_MI_PLV_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef OXD_MI_PLV_BUILD
#define OXD_API __declspec(dllexport)
#else
#define OXD_API __declspec(dllimport)
#endif

OXD_API void ouInitOpaqueOXDInterface(void);
OXD_API void ouTerminateOXDOpaqueInterface(void);
/* Test support: 1 between ouInitOpaqueOXDInterface and
   ouTerminateOXDOpaqueInterface. */
OXD_API int ouHostInterfaceUp(void);

#ifdef __cplusplus
}
#endif

#endif
