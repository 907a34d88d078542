// What a SAFEARRAY really holds, for the routines that walk its elements in
// place (variant lists, date conversion, dumps). A client can hand over any
// VARIANT: an array with an extent of 0, one whose elements are not of the
// type its VARIANT names, one without data. These answer such arrays before
// a single element is read.
#include "varcon_internal.h"

#include <windows.h>
#include <oleauto.h>
#include <stdint.h>

int SafeArrayHeldCount(const SAFEARRAY *array) {
    if (!array || array->cDims == 0) return 0;
    int64_t count = 1;
    for (USHORT k = 0; k < array->cDims; ++k) {
        count *= array->rgsabound[k].cElements;
        if (count == 0) return 0;
        if (count > INT32_MAX) count = static_cast<int64_t>(INT32_MAX) + 1;  // stays above the cap, never overflows
    }
    return count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
}

bool SafeArrayHolds(const SAFEARRAY *array, VARTYPE elementType, ULONG elementSize) {
    if (!array || array->cbElements != elementSize) return false;
    // Elements that together would not fit a 32-bit address space are not
    // there, whatever the bounds say.
    if (static_cast<int64_t>(SafeArrayHeldCount(array)) * elementSize > INT32_MAX) return false;
    const bool pointers = elementType == VT_BSTR || elementType == VT_DISPATCH || elementType == VT_UNKNOWN ||
                          elementType == VT_VARIANT;
    if (!pointers) return true;
    // Integers are not followed as pointers: an array that records its own
    // element type must record this one. One that records none (made by hand
    // from a bare descriptor) is taken at its VARIANT's word, as the
    // conversions take it.
    VARTYPE declared = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(const_cast<SAFEARRAY *>(array), &declared))) return true;
    return declared == elementType;
}

HRESULT AccessHeldData(SAFEARRAY *array, void **data) {
    if (!data) return E_INVALIDARG;
    *data = nullptr;
    if (!array) return E_INVALIDARG;
    void *found = nullptr;
    const HRESULT hr = SafeArrayAccessData(array, &found);
    if (FAILED(hr)) return hr;
    if (!found) {
        SafeArrayUnaccessData(array);
        return E_POINTER;
    }
    *data = found;
    return hr;
}
