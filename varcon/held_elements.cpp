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

bool HoldsPointers(VARTYPE baseType) {
    return baseType == VT_BSTR || baseType == VT_DISPATCH || baseType == VT_UNKNOWN || baseType == VT_VARIANT;
}

// What a SAFEARRAY says of its own elements: the kind of pointer its
// features name (strings, objects, VARIANTs, records), else the type it
// stores, else VT_EMPTY when it says nothing (a descriptor a client filled
// in itself).
VARTYPE OwnElementType(SAFEARRAY *array) {
    const USHORT features = array->fFeatures;
    if (features & FADF_BSTR) return VT_BSTR;
    if (features & FADF_VARIANT) return VT_VARIANT;
    if (features & FADF_DISPATCH) return VT_DISPATCH;
    if (features & (FADF_UNKNOWN | FADF_HAVEIID)) return VT_UNKNOWN;
    if (features & FADF_RECORD) return VT_RECORD;
    VARTYPE stored = VT_EMPTY;
    if ((features & FADF_HAVEVARTYPE) && SUCCEEDED(SafeArrayGetVartype(array, &stored))) return stored;
    return VT_EMPTY;
}

// Whether the VARIANT's type can be believed about the array it holds.
// Elements that are pointers (strings, objects, VARIANTs) are followed, so
// an array the VARIANT names so must not say it holds anything else; and
// an array that says it holds pointers, VARIANTs or records is not read as
// numbers, which would hand out addresses as data. Numbers of one width
// under another numeric type (VT_I4 and VT_INT, VT_R8 and VT_DATE) are
// read as the VARIANT names them.
bool TypeFitsArray(VARTYPE baseType, SAFEARRAY *array) {
    const VARTYPE own = OwnElementType(array);
    if (HoldsPointers(baseType)) return own == VT_EMPTY || own == baseType;
    return !HoldsPointers(own) && own != VT_RECORD;
}

bool SafeArrayHolds(const SAFEARRAY *array, VARTYPE elementType, ULONG elementSize) {
    if (!array || array->cbElements != elementSize) return false;
    // Elements that together would not fit a 32-bit address space are not
    // there, whatever the bounds say.
    if (static_cast<int64_t>(SafeArrayHeldCount(array)) * elementSize > INT32_MAX) return false;
    return TypeFitsArray(elementType, const_cast<SAFEARRAY *>(array));  // only read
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
