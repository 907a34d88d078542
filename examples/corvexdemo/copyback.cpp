// Arrays that a client in another process passes by reference.
//
// A client of the other bitness reaches the component in the platform's
// surrogate, and its IDispatch::Invoke calls are remoted: the remoting
// copies every by-reference argument back into the caller's variable after
// the call, whatever the member did with it (IDispatch does not know which
// arguments are outputs). Wine unmarshals that copy into the array the
// caller's variable already holds when the two have as many dimensions,
// and stores the bounds there in reverse order; a marshalled array
// unmarshalled into a new one keeps them. So a script's 2-by-3 array handed
// to a member that only reads it (Sum, Describe) came back 3-by-2, its
// elements where they were in memory. In process nothing of that happens.
//
// The component cannot change what the caller's side does, but it decides
// what the reply carries. Once per process it finds out whether the
// platform reverses the bounds of such a copy, by marshalling a 2-by-3
// array and unmarshalling it into an existing one. Where it does, a call
// that came through the remoting has, just before
// its reply, the bounds of every by-reference array that the caller's
// variable will take in place reversed in the component's copy (the
// remoting's own, freed after the reply), so that the caller gets its
// bounds back as they were. On a platform whose copy-back is faithful, and
// for every call made in process, nothing is touched.
#include "component.h"

#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

// The forms in which a by-reference argument leads to an array: a
// VARIANT reference to a VARIANT holding the array (a script's variable
// holding an array), a VARIANT reference to a VARIANT referring to it (a
// script's fixed-size array), or a reference to the array itself.
enum ArrayForm { kHeldInVariant, kReferredFromVariant, kReferred, kArrayForms, kNoArray = kArrayForms };

// The slot holding the array a by-reference argument leads to, and its form.
SAFEARRAY **ArraySlot(VARIANT *argument, int *form) {
    *form = kNoArray;
    if (V_VT(argument) == (VT_VARIANT | VT_BYREF)) {
        VARIANT *v = V_VARIANTREF(argument);
        if (!v || !(V_VT(v) & VT_ARRAY)) return nullptr;
        if (V_VT(v) & VT_BYREF) {
            *form = kReferredFromVariant;
            return V_ARRAYREF(v);
        }
        *form = kHeldInVariant;
        return &V_ARRAY(v);
    }
    if ((V_VT(argument) & (VT_ARRAY | VT_BYREF)) == (VT_ARRAY | VT_BYREF)) {
        *form = kReferred;
        return V_ARRAYREF(argument);
    }
    return nullptr;
}

void ReverseBounds(SAFEARRAY *array) {
    for (USHORT i = 0, j = array->cDims - 1; i < j; ++i, --j) {
        const SAFEARRAYBOUND bound = array->rgsabound[i];
        array->rgsabound[i] = array->rgsabound[j];
        array->rgsabound[j] = bound;
    }
}

// A by-reference argument of the form around *array: outer is the
// argument, inner the VARIANT in between where the form has one.
void Wrap(int form, SAFEARRAY **array, VARIANT *outer, VARIANT *inner) {
    if (form == kReferred) {
        V_VT(outer) = VT_VARIANT | VT_ARRAY | VT_BYREF;
        V_ARRAYREF(outer) = array;
        return;
    }
    if (form == kReferredFromVariant) {
        V_VT(inner) = VT_VARIANT | VT_ARRAY | VT_BYREF;
        V_ARRAYREF(inner) = array;
    } else {
        V_VT(inner) = VT_VARIANT | VT_ARRAY;
        V_ARRAY(inner) = *array;
    }
    V_VT(outer) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(outer) = inner;
}

// Marshals a 2-by-3 array in a by-reference argument of the form as the
// remoting does, and unmarshals it into an argument of the same form that
// holds another 2-by-3 array, as the copy-back does: true when the bounds
// arrive reversed. Any failure on the way counts as a faithful platform.
bool CopyBackReversesBounds(int form) {
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
    SAFEARRAY *sent = SafeArrayCreate(VT_VARIANT, 2, bounds);
    SAFEARRAY *held = SafeArrayCreate(VT_VARIANT, 2, bounds);
    bool reversed = false;
    if (sent && held) {
        VARIANT outer, inner, heldOuter, heldInner;
        Wrap(form, &sent, &outer, &inner);
        Wrap(form, &held, &heldOuter, &heldInner);
        USER_MARSHAL_CB context = {};
        context.Flags = MAKELONG(MSHCTX_DIFFERENTMACHINE, NDR_LOCAL_DATA_REPRESENTATION);
        const ULONG size = VARIANT_UserSize(&context.Flags, 0, &outer);
        // The wire form is 8-byte aligned from the start of the buffer.
        std::vector<uint64_t> wire(size / 8 + 2);
        unsigned char *buffer = reinterpret_cast<unsigned char *>(wire.data());
        if (size > 0 && VARIANT_UserMarshal(&context.Flags, buffer, &outer) &&
            VARIANT_UserUnmarshal(&context.Flags, buffer, &heldOuter)) {
            // The unmarshalling reuses the held array or replaces it (and
            // frees it): the array the argument holds now is the one left.
            int heldForm = kNoArray;
            SAFEARRAY **slot = ArraySlot(&heldOuter, &heldForm);
            held = slot ? *slot : nullptr;
            if (held && heldForm == form && held->cDims == 2)
                reversed = held->rgsabound[0].cElements == 2 && held->rgsabound[1].cElements == 3;
        }
    }
    if (sent) SafeArrayDestroy(sent);
    if (held) SafeArrayDestroy(held);
    return reversed;
}

// Whether the process is the platform's surrogate (dllhost.exe), where the
// component serves clients of other processes only.
bool InSurrogate() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    const char *name = strrchr(path, '\\');
    return _stricmp(name ? name + 1 : path, "dllhost.exe") == 0;
}

INIT_ONCE g_probeOnce = INIT_ONCE_STATIC_INIT;
bool g_copyBackReverses[kArrayForms] = {};
bool g_inSurrogate = false;

BOOL CALLBACK Probe(INIT_ONCE *, void *, void **) {
    g_inSurrogate = InSurrogate();
    for (int form = 0; form < kArrayForms; ++form) g_copyBackReverses[form] = CopyBackReversesBounds(form);
    return TRUE;
}

// A call that came through the remoting: the platform gives it a call
// context, or (Wine gives none) the component runs in the surrogate, where
// every call comes from another process.
bool CalledThroughRemoting() {
    IServerSecurity *security = nullptr;
    if (SUCCEEDED(CoGetCallContext(IID_IServerSecurity, reinterpret_cast<void **>(&security))) && security) {
        security->Release();
        return true;
    }
    return g_inSurrogate;
}

}  // namespace

void NoteByRefArrays(const DISPPARAMS *params, SentArrays *sent) {
    sent->count = 0;
    if (!params || !params->rgvarg) return;
    InitOnceExecuteOnce(&g_probeOnce, Probe, nullptr, nullptr);
    if (!CalledThroughRemoting()) return;
    for (UINT k = 0; k < params->cArgs && sent->count < SentArrays::kMost; ++k) {
        int form = kNoArray;
        SAFEARRAY **slot = ArraySlot(&params->rgvarg[k], &form);
        if (slot && *slot && (*slot)->cDims >= 2 && g_copyBackReverses[form])
            sent->at[sent->count++] = {k, (*slot)->cDims, static_cast<USHORT>(form)};
    }
}

void PrepareByRefArraysForCopyBack(DISPPARAMS *params, const SentArrays *sent) {
    for (UINT i = 0; i < sent->count; ++i) {
        if (sent->at[i].argument >= params->cArgs) continue;
        int form = kNoArray;
        SAFEARRAY **slot = ArraySlot(&params->rgvarg[sent->at[i].argument], &form);
        // The caller's variable still holds the array it sent: the copy
        // lands in it in place when it comes in the same form with as many
        // dimensions.
        if (slot && *slot && form == sent->at[i].form && (*slot)->cDims == sent->at[i].dims) ReverseBounds(*slot);
    }
}
