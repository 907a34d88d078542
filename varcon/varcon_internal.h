// Routines shared inside the conversion library. They report failure by a
// status (0 or a negative CONV_E_ value) or an HRESULT and never raise: only
// the two conversion exports raise, after every temporary is released.
#pragma once

#include "bounds.h"
#include "varcon.h"

#include <oleauto.h>
#include <stddef.h>
#include <stdint.h>

// ---- statuses ----

// Raises a negative conversion status as a host error with its message;
// returns at once for 0 and positive statuses.
void RaiseConversionError(int status);

// The message a status is raised with.
const char *ConversionErrorMessage(int status);

// ---- host array to VARIANT ----

int ArrayToVariant(const kaArray *array, VARIANT *target, const ConversionFlags *flags);
HRESULT RangeWriteArray(const kaArray *array, IDispatch **slot, const ConversionFlags *flags);
VARTYPE ClassToVarType(kaClassID classID, bool *plainNumeric, int *elementSize);
HRESULT ElementToVariantBool(kaClassID classID, const void *element, VARIANT_BOOL *target);
int ReverseVariantDims(VARIANT *value);
int IndexToSubscripts(LONG index, int dimCount, const LONG *lengths, const LONG *lowerBounds, LONG *subscripts);
int SubscriptsToIndex(LONG *index, int dimCount, const LONG *lengths, const LONG *lowerBounds,
                      const LONG *subscripts);
void *VariantDataPointer(const VARIANT *value);

// ---- regrouping of host arrays ----

// Both destroy what *result holds on entry and set it to null. Above 0: a
// regrouped copy is in *result; 0 or less: the input is to be used
// unchanged. A pass that runs out of memory answers 0 with nothing made;
// one that meets nesting beyond kMaxHostNesting answers
// CONV_E_UNSUPPORTED_ARRAY with nothing made.
int JoinCells(const kaArray *array, kaArray **result, int depth);
int SplitToCells(const kaArray *array, kaArray **result, int depth);
// Regroups an array as a conversion option asks: JoinCells for REGROUP_JOIN,
// SplitToCells for REGROUP_SPLIT, nothing for every other value. 0 with the
// regrouped copy (the caller's) in *copy, or with null when the array is to
// be used unchanged; CONV_E_NO_MEMORY when the host could not make the copy
// and CONV_E_UNSUPPORTED_ARRAY for nesting beyond kMaxHostNesting, nothing
// made.
int RegroupArray(int32_t option, const kaArray *array, int depth, kaArray **copy);

// ---- VARIANT to host array ----

int VariantToArray(const VARIANT *source, kaArray **result, const ConversionFlags *flags);
int SafeArrayToArray(SAFEARRAY *array, VARTYPE type, kaArray **result, const ConversionFlags *flags);
kaClassID NaturalClassOf(VARTYPE type, bool *direct, int *elementSize);
HRESULT VariantToCharArray(VARTYPE type, const void *value, kaArray **result);
int SafeArrayElementCount(const SAFEARRAY *array);

// ---- element coercion ----

int CoerceElement(VARTYPE type, kaClassID naturalClass, bool direct, int elementSize, const void *source,
                  kaClassID targetClass, void *destination);
HRESULT CoerceToDouble(VARTYPE type, const void *source, double *destination);
HRESULT CoerceToSingle(VARTYPE type, const void *source, float *destination);
HRESULT CoerceToInt8(VARTYPE type, const void *source, signed char *destination);
HRESULT CoerceToUint8(VARTYPE type, const void *source, unsigned char *destination);
HRESULT CoerceToInt16(VARTYPE type, const void *source, short *destination);
HRESULT CoerceToUint16(VARTYPE type, const void *source, unsigned short *destination);
HRESULT CoerceToInt32(VARTYPE type, const void *source, LONG *destination);
HRESULT CoerceToUint32(VARTYPE type, const void *source, ULONG *destination);
void SaturateElement(kaClassID targetClass, void *destination, bool positive);
int ValueSign(VARTYPE type, const void *source);

// ---- Automation objects and spreadsheet Ranges ----

extern const GUID IID_Range;  // {00020846-0000-0000-C000-000000000046}

// Whether the object's type information names IID_Range. The type
// information and its attribute are released before it returns.
HRESULT IsRangeObject(IDispatch *object, bool *isRange);
bool GuidEquals(const GUID *a, const GUID *b);
// Reads the object's Value into *result. A Value that is another object is
// read in turn, up to kRangeValueChainLimit objects in all (the one asked
// included); a longer chain, such as an object whose Value is itself, fails
// with HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW).
HRESULT RangeReadValue(IDispatch *object, VARIANT *result);
HRESULT RangeWriteValue(VARIANT *value, IDispatch **slot, bool fit);
HRESULT RangeResize(IDispatch **slot, int rows, int columns);
HRESULT RangeGetSize(IDispatch *range, int *rows, int *columns);
// Looks up "Value" on the object and puts the value into it.
HRESULT RangePutValue(IDispatch *object, VARIANT *value);
// The rows and columns an array value fills in a Range; false (and nothing
// written) unless the value holds a SAFEARRAY directly, not by reference.
bool RangeShapeOf(const VARIANT *value, int *rows, int *columns);

// ---- bounded walks over what a client hands over ----
//
// One call of the VARIANT conversion, the date conversion or a dump: the
// visits it may still spend on what it meets again (kVisitBudget, granted
// more by everything met for the first time), the SAFEARRAYs, objects and
// host arrays it has met, and the ones it is inside of now (at most an array
// and an object on each level of nesting). See bounds.h.

// The pointers a walk has met, so that what it meets again is known: an
// open-addressing hash set of pointers, grown by doubling. It starts in a
// small table of its own, so that the usual call, which meets a few arrays,
// allocates nothing for it.
const uint32_t kInlineSeen = 32;

struct SeenSet {
    const void **slots;  // inlineSlots, or a table from the C run time
    uint32_t capacity;   // a power of two
    uint32_t count;
    const void *inlineSlots[kInlineSeen];
};

struct VariantWalk {
    VisitBudget repeats;
    SeenSet seen;
    const void *inside[2 * (kMaxNesting + 2)];
    int insideCount;
};

// Where in the walk a value lies: its depth of nesting; whether it was
// reached through an array or object met before, so that all of it is
// counted against the budget; and whether it lies in the copy of an
// object's Value that the walk itself holds, whose arrays are freed (and
// their addresses reused) before the call ends and are therefore not
// remembered.
struct Place {
    int depth;
    bool again;
    bool temporary;
};

inline Place Inner(Place place) { return Place{place.depth + 1, place.again, place.temporary}; }
inline Place Referenced(Place place) { return Place{place.depth + 1, place.again, false}; }

// A fresh walk, and letting go of what it remembered.
void StartWalk(VariantWalk *walk);
void EndWalk(VariantWalk *walk);

// Enters an array or object at a place: 0 when the walk may go on into it
// (place->again set when it was met before), the status that ends the walk
// there otherwise: CONV_E_INVALID_VARIANT for an array or object met again
// inside itself (following it could only end at the nesting bound), for
// more levels than the walk can hold, and for a repeat the budget has no
// visits left for (walk->repeats.left is then 0); CONV_E_NO_MEMORY when the
// set of what was met cannot grow. visits is what walking it once costs:
// one for an object, one for an array and each of its elements; met for the
// first time it grants that to the budget, met again it takes it. Every
// successful Enter is paired with a Leave.
int Enter(VariantWalk *walk, Place *place, const void *p, uint32_t visits, bool remember);
void Leave(VariantWalk *walk);

// Whether a host array handed over may be walked part by part: 0 when none
// of its cells or field values (down to kMaxHostNesting levels, below which
// the walks report nesting themselves) holds an array inside itself and its
// parts are shared no more than the visits of a walk allow;
// CONV_E_UNSUPPORTED_ARRAY otherwise (an array that holds itself is nested
// without end), CONV_E_NO_MEMORY when the set of what was met cannot grow.
// Once it answers 0, walking every path through the array costs at most
// twice its parts and kVisitBudget, however its parts are shared.
int HostTreeStatus(const kaArray *array);

// ---- what a SAFEARRAY really holds (lists, dates, dumps) ----

// The number of elements the array holds: the product of all its extents,
// so 0 when one extent is 0 or the array has no dimension (where
// SafeArrayElementCount counts as if they held elements); INT32_MAX when
// the product is larger.
int SafeArrayHeldCount(const SAFEARRAY *array);
// Elements that are pointers: strings, objects, VARIANTs.
bool HoldsPointers(VARTYPE baseType);
// What a SAFEARRAY says of its own elements: the kind of pointer its
// features name, else the type it stores, else VT_EMPTY.
VARTYPE OwnElementType(SAFEARRAY *array);
// Whether a VARIANT's element type can be believed about the array it
// holds (see held_elements.cpp).
bool TypeFitsArray(VARTYPE baseType, SAFEARRAY *array);
// Whether the array holds what a VARIANT of type elementType|VT_ARRAY says
// it does: elements of elementSize bytes, all of them within the address
// space, and of a type the array itself does not contradict
// (TypeFitsArray).
bool SafeArrayHolds(const SAFEARRAY *array, VARTYPE elementType, ULONG elementSize);
// SafeArrayAccessData that succeeds only with data to read: a failure of
// the platform's call is answered as it is; a success without a data
// pointer is released again and answered E_POINTER. *data is null on
// failure.
HRESULT AccessHeldData(SAFEARRAY *array, void **data);

// ---- variant lists ----

// An omitted destination of zrtUnpackVariantList: as zrtisVisualBasicDefault,
// except that VT_EMPTY (directly or behind a reference) is a destination.
bool IsMissingDestination(const VARIANT *destination);
// VariantCopyInd that answers E_POINTER, instead of reading through them,
// for references that are missing, and DISP_E_BADVARTYPE, instead of
// copying it, for an array behind a reference whose copy would have a type
// VariantClear refuses.
HRESULT CopyDereferenced(VARIANT *target, VARIANT *source);

// ---- diagnostic dumps ----

// Hands one piece of text to the callback, then prints it when asked.
void DumpPrintf(uint8_t usePlxPrintf, uint8_t print, DumpCallback callback, const char *format, ...);
// depth tabs, at most 128; "" for 0 and below. Static text.
const char *DumpIndent(int depth);
// The subscript text of a linear element index, such as [2,1].
void FormatSubscripts(LONG index, LONG dimCount, const LONG *extents, const LONG *lowerBounds, char *text,
                      LONG size);
void DumpSafeArrayHeader(const SAFEARRAY *array, int depth, uint8_t usePlxPrintf, uint8_t print,
                         DumpCallback callback);
HRESULT DispatchTypeGuidText(IDispatch *object, char *text, LONG size);
int GuidToText(const GUID *guid, char *text, LONG size);
HRESULT DumpReadValue(IDispatch *object, VARIANT *result);
void DumpArrayHeader(const kaArray *array, int depth, uint8_t usePlxPrintf, uint8_t print, DumpCallback callback);
void DumpArrayData(const kaArray *array, int depth, uint8_t usePlxPrintf, uint8_t print, DumpCallback callback);
