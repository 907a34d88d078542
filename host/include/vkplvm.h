/* The run-time library libvkplvm, which the graphics runtime loads by name
   ("libvkplvm.dll") at start-up and reaches only through the three entry
   points below, looked up by name. Nothing links against it. All entry
   points take no arguments, are cdecl with C linkage, and are recorded
   while the call record is on (ka.h).

   Exports of libvkplvm.dll: libvkplvmInitialize, vfnCorvexrc,
   libvkplvmTerminate, libvkplvmHostState. */
#ifndef CORVEX_HOST_VKPLVM_H
#define CORVEX_HOST_VKPLVM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up of the library. */
typedef void (*libvkplvmInitializeEntry)(void);
/* The library's start-up routine, run after its initialisation. */
typedef void (*vfnCorvexrcEntry)(void);
/* Shut-down of the library. */
typedef void (*libvkplvmTerminateEntry)(void);

/* Test support (found with GetProcAddress): how many times each entry point
   ran, in the order initialise, start-up routine, terminate. */
typedef void (*libvkplvmHostStateEntry)(int counts[3]);

#ifdef __cplusplus
}
#endif

#endif
