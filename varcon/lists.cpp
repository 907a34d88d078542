// Variable argument lists: zrtPackVariantList gathers the arguments a
// caller supplied into one VARIANT holding a SAFEARRAY of VARIANTs, and
// zrtUnpackVariantList spreads such a list over the caller's destinations,
// storing into a spreadsheet Range where a destination holds one. Omitted
// arguments and destinations (Visual Basic passes an omitted optional
// argument as VT_ERROR DISP_E_PARAMNOTFOUND) are skipped. Neither export
// raises a host error: both answer with a count.
#include "varcon_internal.h"

#include <windows.h>
#include <oleauto.h>
#include <stdarg.h>
#include <stdint.h>

namespace {

// Copies one value in the caller's copy mode: VariantCopyInd stores what a
// reference refers to, VariantCopy the VARIANT as it stands. The copy
// replaces what the target held. A by-reference value whose reference is
// missing copies nothing.
void CopyValue(VARIANT *target, VARIANT *value, bool dereference) {
    if (dereference) CopyDereferenced(target, value);
    else VariantCopy(target, value);
}

// The object slot of a destination holding an object: the address of its
// pointer field, or its reference. Null for every other destination.
bool ObjectSlotOf(VARIANT *destination, IDispatch ***slot) {
    if (V_VT(destination) == VT_DISPATCH) {
        *slot = &V_DISPATCH(destination);
        return true;
    }
    if (V_VT(destination) == (VT_DISPATCH | VT_BYREF)) {
        *slot = V_DISPATCHREF(destination);
        return true;
    }
    return false;
}

// Hands one value to a destination: an object takes it into its Value
// property (a failure is not reported), anything else is replaced by a copy.
void StoreInto(VARIANT *destination, VARIANT *value, bool dereference, bool fit) {
    IDispatch **slot = nullptr;
    if (ObjectSlotOf(destination, &slot)) RangeWriteValue(value, slot, fit);
    else CopyValue(destination, value, dereference);
}

// Whether writing the destination would change the packed list: the list
// VARIANT itself, or one of the elements of its array. Such a destination
// is passed over like an omitted one, so that unpacking never changes the
// list it reads.
bool AliasesList(const VARIANT *destination, const VARIANT *list, const VARIANT *elements, int count) {
    if (destination == list) return true;
    const uintptr_t at = reinterpret_cast<uintptr_t>(destination);
    const uintptr_t first = reinterpret_cast<uintptr_t>(elements);
    return at >= first && at < first + sizeof(VARIANT) * static_cast<uintptr_t>(count);
}

}  // namespace

bool IsMissingDestination(const VARIANT *destination) {
    if (!destination) return true;
    switch (V_VT(destination)) {
    case VT_VARIANT | VT_BYREF: {
        // Only the referenced VARIANT itself is looked at, not what it refers to.
        const VARIANT *referenced = V_VARIANTREF(destination);
        return !referenced || (V_VT(referenced) == VT_ERROR && V_ERROR(referenced) == DISP_E_PARAMNOTFOUND);
    }
    case VT_ERROR | VT_BYREF:
        return !V_ERRORREF(destination) || *V_ERRORREF(destination) == DISP_E_PARAMNOTFOUND;
    case VT_ERROR:
        return V_ERROR(destination) == DISP_E_PARAMNOTFOUND;
    default:
        return false;
    }
}

namespace {

// Packs the arguments that are not omitted into a new list in *list
// (VT_EMPTY on entry); answers how many. The arguments are walked twice:
// once to count, once to copy.
int PackInto(VARIANT *list, bool dereference, va_list arguments) {
    va_list args;
    va_copy(args, arguments);
    int count = 0;
    for (VARIANT *a = va_arg(args, VARIANT *); a; a = va_arg(args, VARIANT *)) {
        if (!zrtisVisualBasicDefault(a)) ++count;
    }
    va_end(args);
    if (count == 0) return 0;

    SAFEARRAYBOUND bound = {static_cast<ULONG>(count), 1};
    SAFEARRAY *array = SafeArrayCreate(VT_VARIANT, 1, &bound);
    if (!array) return 0;
    void *data = nullptr;
    if (FAILED(AccessHeldData(array, &data))) {
        SafeArrayDestroy(array);
        return 0;
    }
    VARIANT *elements = static_cast<VARIANT *>(data);
    va_copy(args, arguments);
    int k = 0;
    for (VARIANT *a = va_arg(args, VARIANT *); a && k < count; a = va_arg(args, VARIANT *)) {
        if (!zrtisVisualBasicDefault(a)) CopyValue(&elements[k++], a, dereference);
    }
    va_end(args);
    SafeArrayUnaccessData(array);

    V_VT(list) = VT_VARIANT | VT_ARRAY;
    V_ARRAY(list) = array;
    return count;
}

}  // namespace

// The copy mode and the flags are byte-wide: only their low byte is read,
// and any non-zero value means on. (va_start follows the last named
// argument's 4-byte slot, which holds the byte.)
extern "C" int zrtPackVariantList(VARIANT *list, uint8_t copyMode, ...) {
    if (!list) return -1;
    // The list's old value is taken out of it before anything else, so
    // that the list is empty whatever follows (an argument that is the list
    // itself is an empty one by then), and is cleared only once the
    // arguments are copied: an argument may lie inside it (an element of
    // its array) and must not be read after it was freed.
    VARIANT old = *list;
    VariantInit(list);
    va_list args;
    va_start(args, copyMode);
    const int count = PackInto(list, copyMode != 0, args);
    va_end(args);
    // A value VariantClear refuses (a type it does not know, or an array
    // someone holds locked, which the platform has already let go of) holds
    // nothing this call could free.
    if (V_VT(&old) != VT_EMPTY) VariantClear(&old);
    return count;
}

extern "C" int zrtUnpackVariantList(const VARIANT *list, uint8_t copyMode, int32_t start, uint8_t fit, ...) {
    if (!list) return -1;
    // A list passed by reference: the VARIANT it refers to, one level. A
    // null reference is no list at all, as a null list pointer.
    if (V_VT(list) == (VT_VARIANT | VT_BYREF)) {
        list = V_VARIANTREF(list);
        if (!list) return -1;
    }
    if (V_VT(list) == VT_EMPTY) return 0;
    VARIANT *value = const_cast<VARIANT *>(list);  // only read; the Range put takes it as an [in] argument
    const bool dereference = copyMode != 0;
    va_list args;

    // A single value: the whole list goes to the first destination that is
    // not omitted.
    if (V_VT(list) != (VT_VARIANT | VT_ARRAY)) {
        va_start(args, fit);
        VARIANT *target = nullptr;
        for (VARIANT *d = va_arg(args, VARIANT *); d && !target; d = va_arg(args, VARIANT *)) {
            if (!IsMissingDestination(d)) target = d;
        }
        va_end(args);
        if (!target) return 0;
        // Storing the list into itself leaves it as it is.
        if (target != list) StoreInto(target, value, dereference, fit != 0);
        return 1;
    }

    // A packed list.
    va_start(args, fit);
    int destinations = 0;
    for (VARIANT *d = va_arg(args, VARIANT *); d; d = va_arg(args, VARIANT *)) {
        if (!IsMissingDestination(d)) ++destinations;
    }
    va_end(args);
    if (destinations == 0) return 0;

    SAFEARRAY *array = V_ARRAY(list);
    // A list whose array does not hold VARIANTs is refused whole: its
    // elements would be read as what they are not.
    if (!array || !SafeArrayHolds(array, VT_VARIANT, sizeof(VARIANT))) return 0;
    int i = start < 0 ? 0 : start;
    // Only the elements the array really holds are handed out: an array
    // with an extent of 0 holds none, and its data is not touched.
    const int n = SafeArrayHeldCount(array);
    if (i >= n) return i;
    void *data = nullptr;
    if (FAILED(AccessHeldData(array, &data))) return 0;
    const VARIANT *elements = static_cast<const VARIANT *>(data);
    va_start(args, fit);
    for (VARIANT *d = va_arg(args, VARIANT *); d && i < n; d = va_arg(args, VARIANT *)) {
        if (IsMissingDestination(d) || AliasesList(d, list, elements, n)) continue;
        StoreInto(d, const_cast<VARIANT *>(&elements[i]), dereference, fit != 0);
        ++i;
    }
    va_end(args);
    SafeArrayUnaccessData(array);
    return i;
}
