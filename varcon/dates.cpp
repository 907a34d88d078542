// Host day numbers to OLE dates, in place: zrtCorvexDate2VariantDate. A
// host date is a double counting days from 1 January of year 0, an OLE DATE
// one counting from 30 December 1899: DATE = day number - 693960. Numbers
// are shifted and retyped, texts parsed, arrays converted element by
// element, and the Value of an object (a spreadsheet Range) is read,
// converted and written back.
//
// The export answers how many values it converted and raises nothing. What
// it cannot convert it leaves as it was. It walks references, arrays of
// VARIANTs and objects as the VARIANT conversion does, within the same
// bounds: kMaxNesting levels, and the visits of bounds.h for what it meets
// again.
#include "varcon_internal.h"

#include <windows.h>
#include <oleauto.h>
#include <stdint.h>
#include <stdlib.h>

namespace {

const double kDayNumberOffset = 693960.0;

int ConvertAt(VARIANT *value, VariantWalk *walk, Place place);

// The object's Value, converted and written back (at the Range's own size)
// when something in it was converted. 0 when it cannot be read or written,
// and for an object the walk may not enter (its Value holds the object
// itself, or it is met again once the call's visits are spent).
int ConvertObject(IDispatch **slot, VariantWalk *walk, Place place) {
    if (!slot || !*slot) return 0;
    IDispatch *object = *slot;
    if (Enter(walk, &place, object, 1, true) != 0) return 0;
    VARIANT value;
    VariantInit(&value);
    int count = 0;
    if (SUCCEEDED(RangeReadValue(object, &value))) {
        Place inner = Inner(place);
        inner.temporary = true;  // the walk's own copy of the Value
        count = ConvertAt(&value, walk, inner);
        if (count > 0 && FAILED(RangeWriteValue(&value, slot, false))) count = 0;
    }
    VariantClear(&value);
    Leave(walk);
    return count;
}

// Numbers stay in their SAFEARRAY, shifted; only the VARIANT's type changes.
int ConvertDoubles(VARIANT *value) {
    SAFEARRAY *array = V_ARRAY(value);
    const int count = SafeArrayHeldCount(array);
    if (count < 1 || !SafeArrayHolds(array, VT_R8, sizeof(double))) return 0;
    void *data = nullptr;
    if (FAILED(AccessHeldData(array, &data))) return 0;
    double *days = static_cast<double *>(data);
    for (int i = 0; i < count; ++i) days[i] -= kDayNumberOffset;
    SafeArrayUnaccessData(array);
    V_VT(value) = VT_DATE | VT_ARRAY;
    return count;
}

// Parses every text into a new VT_DATE array of the same dimensions and
// lower bounds. The first text that is not a date (a null BSTR, the empty
// text, included) ends the conversion and leaves the VARIANT holding its
// texts; the count is then 0, since nothing was converted.
int ConvertTexts(VARIANT *value) {
    SAFEARRAY *texts = V_ARRAY(value);
    const int count = SafeArrayHeldCount(texts);
    if (count < 1 || !SafeArrayHolds(texts, VT_BSTR, sizeof(BSTR))) return 0;

    // The stored bounds run last dimension first; SafeArrayCreate takes
    // them first dimension first.
    const USHORT dimCount = texts->cDims;
    SAFEARRAYBOUND *bounds = static_cast<SAFEARRAYBOUND *>(malloc(sizeof(SAFEARRAYBOUND) * dimCount));
    if (!bounds) return 0;
    for (USHORT k = 0; k < dimCount; ++k) bounds[k] = texts->rgsabound[dimCount - 1 - k];
    SAFEARRAY *dates = SafeArrayCreate(VT_DATE, dimCount, bounds);
    free(bounds);
    if (!dates) return 0;

    void *to = nullptr;
    void *from = nullptr;
    if (FAILED(AccessHeldData(dates, &to))) {
        SafeArrayDestroy(dates);
        return 0;
    }
    if (FAILED(AccessHeldData(texts, &from))) {
        SafeArrayUnaccessData(dates);
        SafeArrayDestroy(dates);
        return 0;
    }
    const BSTR *text = static_cast<const BSTR *>(from);
    DATE *date = static_cast<DATE *>(to);
    bool parsed = true;
    for (int i = 0; i < count && parsed; ++i) {
        parsed = text[i] && SUCCEEDED(VarDateFromStr(text[i], GetUserDefaultLCID(), LOCALE_NOUSEROVERRIDE, &date[i]));
    }
    SafeArrayUnaccessData(texts);
    SafeArrayUnaccessData(dates);
    // The texts go only when the dates can take their place: an array that
    // its owner still holds locked stays as it is.
    if (!parsed || FAILED(SafeArrayDestroy(texts))) {
        SafeArrayDestroy(dates);
        return 0;
    }
    V_ARRAY(value) = dates;
    V_VT(value) = VT_DATE | VT_ARRAY;
    return count;
}

// Each element converted in place. An array the walk may not enter (one
// that holds a reference to itself, or one met again once the call's visits
// are spent) converts nothing.
int ConvertVariants(VARIANT *value, VariantWalk *walk, Place place) {
    SAFEARRAY *array = V_ARRAY(value);
    const int count = SafeArrayHeldCount(array);
    if (count < 1 || !SafeArrayHolds(array, VT_VARIANT, sizeof(VARIANT))) return 0;
    if (Enter(walk, &place, array, static_cast<uint32_t>(count) + 1, !place.temporary) != 0) return 0;
    void *data = nullptr;
    int converted = 0;
    if (SUCCEEDED(AccessHeldData(array, &data))) {
        VARIANT *elements = static_cast<VARIANT *>(data);
        for (int i = 0; i < count; ++i) converted += ConvertAt(&elements[i], walk, Inner(place));
        SafeArrayUnaccessData(array);
    }
    Leave(walk);
    return converted;
}

// Converts one VARIANT at its place in the walk. Beyond kMaxNesting levels
// (a reference to itself) nothing more is converted.
int ConvertAt(VARIANT *value, VariantWalk *walk, Place place) {
    if (!value || place.depth > kMaxNesting) return 0;
    switch (V_VT(value)) {
    case VT_R8:
        V_R8(value) -= kDayNumberOffset;
        VariantChangeType(value, value, 0, VT_DATE);  // out of range: stays VT_R8, shifted
        return 1;
    case VT_R8 | VT_BYREF:
        if (!V_R8REF(value)) return 0;
        *V_R8REF(value) -= kDayNumberOffset;
        VariantChangeType(value, value, 0, VT_DATE);
        return 1;
    case VT_VARIANT | VT_BYREF:
        return ConvertAt(V_VARIANTREF(value), walk, Referenced(place));
    case VT_BSTR | VT_BYREF:
        if (!V_BSTRREF(value)) return 0;
        return SUCCEEDED(VariantChangeType(value, value, 0, VT_DATE)) ? 1 : 0;
    case VT_BSTR:
        return SUCCEEDED(VariantChangeType(value, value, 0, VT_DATE)) ? 1 : 0;
    case VT_DISPATCH:
        return ConvertObject(&V_DISPATCH(value), walk, place);
    case VT_DISPATCH | VT_BYREF:
        return ConvertObject(V_DISPATCHREF(value), walk, place);
    case VT_R8 | VT_ARRAY:
        return ConvertDoubles(value);
    case VT_BSTR | VT_ARRAY:
        return ConvertTexts(value);
    case VT_VARIANT | VT_ARRAY:
        return ConvertVariants(value, walk, place);
    default:
        return 0;
    }
}

}  // namespace

extern "C" int zrtCorvexDate2VariantDate(VARIANT *value) {
    VariantWalk walk;
    StartWalk(&walk);
    const int count = ConvertAt(value, &walk, Place{0, false, false});
    EndWalk(&walk);
    return count;
}
