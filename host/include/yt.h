/* The host utility library libyt. */
#ifndef CORVEX_HOST_YT_H
#define CORVEX_HOST_YT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef LIBYT_BUILD
#define YT_API __declspec(dllexport)
#else
#define YT_API __declspec(dllimport)
#endif

/* Recorded while the call record is on (ka.h): ytLoadLibrary,
   ytFindSymbolInLibrary and ytResetFPU. */

/* Loads a library by file name: its handle, or null with the Windows error
   code in *error (error may be null). */
YT_API void *ytLoadLibrary(const char *fileName, unsigned long *error);
/* The entry point of that name in the library, or null. */
YT_API void *ytFindSymbolInLibrary(void *library, const char *name);
/* Restores the floating-point unit's default settings: x87 and SSE control
   words, all exceptions masked, round to nearest. */
YT_API void ytResetFPU(void);
/* Formatted text on the application's output (the host output channel). */
YT_API int ytPrintf(const char *format, ...);
YT_API void *ytCalloc(size_t count, size_t size);
YT_API void ytFree(void *block);

/* COM registration of an in-process server, one class per call, in the
   machine's class registry (HKEY_CLASSES_ROOT). A component's
   DllRegisterServer and DllUnregisterServer call these (through varcon's
   zrtRegisterServer and zrtUnregisterServer) once for each class it serves.
   Every argument and the answer are pointer-wide values (uintptr_t): 32 bits
   in the 32-bit build, 64 bits in the 64-bit one, so that a pointer or a
   module handle passes whole (image bases of 64-bit modules lie above
   4 GB); numbers are passed as such.

   ytRegisterServer(module, clsid, description, progId, currentProgId,
                    threadingModel, typeLibIndex, flags, reserved)
     module         HMODULE of the server DLL. Its full path becomes the
                    class's InprocServer32; the type library is read from it.
     clsid          const CLSID *, the class.
     description    const char *, the class's name shown by tools (the
                    default value of its keys), or null.
     progId         const char *, the versioned ProgID ("Corvex.Demo.1"),
                    or null.
     currentProgId  const char *, the version-independent ProgID
                    ("Corvex.Demo"), whose CurVer names progId; or null.
     threadingModel const char *: "Apartment", "Both", "Free" or
                    "Neutral"; null writes none (the main single-threaded
                    apartment).
     typeLibIndex   the number of the module's TYPELIB resource to register
                    (1 for the usual first one), or 0 for none. The library
                    is registered with RegisterTypeLib (its interfaces
                    included) and named under the class's TypeLib and
                    Version keys. Registering it again for the next class
                    of the same module is harmless.
     flags          YT_SERVER_PROGRAMMABLE (1): mark the class as an
                    Automation server (its Programmable key). Other bits
                    must be 0.
     reserved       must be 0.
   Writes CLSID\{clsid} (description, InprocServer32 with ThreadingModel,
   ProgID, VersionIndependentProgID, TypeLib, Version, Programmable), the
   two ProgID keys (description, CLSID, CurVer) and the type library.
   Answers an HRESULT: S_OK; E_INVALIDARG for a null module or clsid, an
   unknown flag, a non-zero reserved value or a ProgID of more than 39
   characters; SELFREG_E_CLASS (0x80040201) when a key cannot be written;
   SELFREG_E_TYPELIB (0x80040200) when the type library cannot be loaded
   from the module or registered. What was written before a failure stays;
   the caller undoes it with ytUnregisterServer.

   ytUnregisterServer(module, clsid, typeLibIndex)
     Removes the ProgID keys that the class's ProgID and
     VersionIndependentProgID name, as long as they still name this class
     (a ProgID taken over by another class stays), then the whole
     CLSID\{clsid} key, then the registration of the module's type
     library typeLibIndex (0: none; module may then be null) when it is
     registered. Keys already absent are not failures, so a second
     unregistration succeeds too. Answers S_OK; E_INVALIDARG for a null
     clsid, or a null module with a type library to remove;
     SELFREG_E_CLASS when a key cannot be removed; SELFREG_E_TYPELIB when
     the type library cannot be read or unregistered.

   On 64-bit Windows, where 32-bit and 64-bit programs see class keys of
   their own while ProgIDs, type libraries (with their interfaces) and
   AppIDs are shared by both, a class that the other view still registers
   (the server's other build, side by side) keeps the shared keys: only
   this view's CLSID\{clsid} key and this bitness's entry of the type
   library (TypeLib\{libid}\{version}\{lcid}\win32 or win64) are
   removed, so that the other build goes on working.

   Nothing else is touched: in particular no Interface key other than
   those of the registered type library's own interfaces. */
#define YT_SERVER_PROGRAMMABLE 1u

YT_API uintptr_t ytRegisterServer(uintptr_t module, uintptr_t clsid, uintptr_t description, uintptr_t progId,
                                  uintptr_t currentProgId, uintptr_t threadingModel, uintptr_t typeLibIndex,
                                  uintptr_t flags, uintptr_t reserved);
YT_API uintptr_t ytUnregisterServer(uintptr_t module, uintptr_t clsid, uintptr_t typeLibIndex);

/* Registration of spreadsheet add-in components. What they register is the
   utility library's own business; this host records each call and answers
   the value set with ytHostSetRegistrationResult (0 until set). Pointer-wide
   values, as above. */
YT_API uintptr_t ytRegisterCorVexXLComponent(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                             uintptr_t a5, uintptr_t a6, uintptr_t a7, uintptr_t a8);
YT_API uintptr_t ytUnRegisterCorVexXLComponent(uintptr_t a1, uintptr_t a2, uintptr_t a3);

/* Test support: the last call the four registration services received (its
   function name and arguments; answers the argument count, 0 before any
   call), and the count of live ytCalloc blocks. ytHostSetRegistrationResult
   sets the answer of the four services: while it is not 0, they record the
   call and answer it without doing anything else (ytRegisterServer and
   ytUnregisterServer then touch no registry and read no argument); 0, the
   value at start, lets them do their work. */
YT_API void ytHostSetRegistrationResult(uintptr_t result);
YT_API int ytHostLastRegistration(char *name, int nameSize, uintptr_t args[9]);
YT_API int ytHostLiveBlocks(void);

/* Test support: ytLoadLibrary refuses the named file (null: refuses none)
   as if it were missing, with ERROR_MOD_NOT_FOUND; ytFindSymbolInLibrary
   answers null for the named entry point (null: hides none). */
YT_API void ytHostRefuseLoad(const char *fileName);
YT_API void ytHostHideSymbol(const char *name);

#ifdef __cplusplus
}
#endif

#endif
