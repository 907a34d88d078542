// Small helpers for tests that build and read VARIANTs, SAFEARRAYs and host
// arrays.
#pragma once

#include "hosttest.h"
#include "ka.h"

#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <string>
#include <vector>

// A VARIANT cleared when it goes out of scope.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant &) = delete;
    Variant &operator=(const Variant &) = delete;
    VARIANT *operator&() { return &v; }
    VARTYPE vt() const { return V_VT(&v); }
};

// A SAFEARRAY of the element type with the given element counts, in
// declaration order (first dimension first), and lower bounds (1 when not
// given). Elements start zeroed.
inline SAFEARRAY *MakeSafeArray(VARTYPE type, const std::vector<ULONG> &counts, const std::vector<LONG> &lower = {}) {
    std::vector<SAFEARRAYBOUND> bounds(counts.size());
    for (size_t k = 0; k < counts.size(); ++k) {
        bounds[k].cElements = counts[k];
        bounds[k].lLbound = k < lower.size() ? lower[k] : 1;
    }
    return SafeArrayCreate(type, static_cast<UINT>(counts.size()), bounds.data());
}

// The element counts of a SAFEARRAY in declaration order.
inline std::vector<ULONG> CountsOf(const SAFEARRAY *a) {
    std::vector<ULONG> counts;
    for (int k = a->cDims - 1; k >= 0; --k) counts.push_back(a->rgsabound[k].cElements);
    return counts;
}

inline std::vector<LONG> LowerBoundsOf(const SAFEARRAY *a) {
    std::vector<LONG> lower;
    for (int k = a->cDims - 1; k >= 0; --k) lower.push_back(a->rgsabound[k].lLbound);
    return lower;
}

// The elements of a SAFEARRAY in storage order, read as T.
template <class T>
std::vector<T> ElementsOf(SAFEARRAY *a) {
    std::vector<T> out;
    void *data = nullptr;
    if (FAILED(SafeArrayAccessData(a, &data))) return out;
    ULONG n = 1;
    for (USHORT k = 0; k < a->cDims; ++k) n *= a->rgsabound[k].cElements;
    out.assign(static_cast<T *>(data), static_cast<T *>(data) + n);
    SafeArrayUnaccessData(a);
    return out;
}

// A one-dimensional SAFEARRAY of VT_VARIANT (lower bound 1) holding the
// VARIANTs as they stand: the array owns what they own.
inline SAFEARRAY *VariantArray(const std::vector<VARIANT> &elements) {
    SAFEARRAY *a = MakeSafeArray(VT_VARIANT, {static_cast<ULONG>(elements.size())});
    void *data = nullptr;
    if (a && SUCCEEDED(SafeArrayAccessData(a, &data))) {
        memcpy(data, elements.data(), sizeof(VARIANT) * elements.size());
        SafeArrayUnaccessData(a);
    }
    return a;
}

// VARIANTs of one kind, built in one expression: an array by value, a
// reference to a VARIANT, a reference to an array, a string (owned), a
// double.
inline VARIANT ArrayValue(SAFEARRAY *a, VARTYPE elementType) {
    VARIANT v;
    V_VT(&v) = static_cast<VARTYPE>(VT_ARRAY | elementType);
    V_ARRAY(&v) = a;
    return v;
}
inline VARIANT VariantRef(VARIANT *referenced) {
    VARIANT v;
    V_VT(&v) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&v) = referenced;
    return v;
}
inline VARIANT ArrayRef(SAFEARRAY **referenced, VARTYPE elementType) {
    VARIANT v;
    V_VT(&v) = static_cast<VARTYPE>(VT_ARRAY | VT_BYREF | elementType);
    V_ARRAYREF(&v) = referenced;
    return v;
}
inline VARIANT StringValue(const wchar_t *text) {
    VARIANT v;
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = text ? SysAllocString(text) : nullptr;
    return v;
}
inline VARIANT DoubleValue(double d) {
    VARIANT v;
    V_VT(&v) = VT_R8;
    V_R8(&v) = d;
    return v;
}

template <class T>
void FillSafeArray(SAFEARRAY *a, const std::vector<T> &values) {
    void *data = nullptr;
    if (FAILED(SafeArrayAccessData(a, &data))) return;
    memcpy(data, values.data(), sizeof(T) * values.size());
    SafeArrayUnaccessData(a);
}

// A host array of the class with the given real values (converted to the
// class's element type) in storage order.
template <class T>
kaArray *MakeHost(kaClassID classID, int m, int n, const std::vector<T> &values, kaComplexity c = kaREAL) {
    kaArray *a = kaCreateNumericMatrix(m, n, classID, c);
    if (a && kaGetPr(a) && !values.empty()) memcpy(kaGetPr(a), values.data(), sizeof(T) * values.size());
    return a;
}

inline kaArray *Doubles(int m, int n, const std::vector<double> &values) {
    return MakeHost(kaDOUBLE_CLASS, m, n, values);
}

// The text of a char array, narrowed (tests use ASCII).
inline std::string TextOf(const kaArray *a) {
    std::string s;
    if (kaGetClassID(a) != kaCHAR_CLASS || !kaGetPr(a)) return s;
    const kaChar *c = reinterpret_cast<const kaChar *>(kaGetPr(a));
    for (int i = 0; i < kaGetNumberOfElements(a); ++i) s += static_cast<char>(c[i]);
    return s;
}

inline std::vector<int> DimsOf(const kaArray *a) {
    const int *d = kaGetDimensions(a);
    return std::vector<int>(d, d + kaGetDimCount(a));
}

inline std::wstring WideOf(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

// Why two host arrays differ, or "" when they are the same: class,
// dimensions, logical mark, an imaginary part in the second, cells in turn
// and the real data.
inline std::string HostDifference(const kaArray *want, const kaArray *got) {
    if (!want || !got) return want == got ? "" : (want ? "missing array" : "unexpected array");
    if (kaGetClassID(want) != kaGetClassID(got)) return "class " + std::to_string(kaGetClassID(got));
    if (DimsOf(want) != DimsOf(got)) return "dimensions";
    if (kaIsLogical(want) != kaIsLogical(got)) return "logical mark";
    if (kaHasImagPart(got)) return "imaginary part";
    const int n = kaGetNumberOfElements(want);
    if (kaGetClassID(want) == kaCELL_CLASS) {
        for (int i = 0; i < n; ++i) {
            const std::string d = HostDifference(kaGetCell(want, i), kaGetCell(got, i));
            if (!d.empty()) return "cell " + std::to_string(i) + ": " + d;
        }
        return "";
    }
    const size_t bytes = static_cast<size_t>(n) * kaGetElementSize(want);
    if (bytes && memcmp(kaGetPr(want), kaGetPr(got), bytes) != 0) return "data";
    return "";
}

// Why two VARIANTs differ, or "" when they are the same: type, strings by
// their text, arrays by shape, bounds and elements (VARIANTs and strings in
// turn, other elements by their bytes), other values by the bytes of the
// value.
inline std::string VariantDifference(const VARIANT *want, const VARIANT *got) {
    if (V_VT(want) != V_VT(got)) return "type " + std::to_string(V_VT(got));
    const VARTYPE type = V_VT(want);
    if (type == VT_BSTR) return WideOf(V_BSTR(want)) == WideOf(V_BSTR(got)) ? "" : "text";
    if (!(type & VT_ARRAY)) return memcmp(&V_I4(want), &V_I4(got), 8) == 0 ? "" : "value";
    SAFEARRAY *a = V_ARRAY(want);
    SAFEARRAY *b = V_ARRAY(got);
    if (!a || !b) return a == b ? "" : "array missing";
    if (CountsOf(a) != CountsOf(b) || LowerBoundsOf(a) != LowerBoundsOf(b)) return "shape";
    if (a->cbElements != b->cbElements) return "element size";
    ULONG n = 1;
    for (ULONG c : CountsOf(a)) n *= c;
    std::string why;
    void *x = nullptr;
    void *y = nullptr;
    SafeArrayAccessData(a, &x);
    SafeArrayAccessData(b, &y);
    for (ULONG i = 0; i < n && why.empty(); ++i) {
        const char *p = static_cast<const char *>(x) + static_cast<size_t>(a->cbElements) * i;
        const char *q = static_cast<const char *>(y) + static_cast<size_t>(a->cbElements) * i;
        if ((type & VT_TYPEMASK) == VT_VARIANT)
            why = VariantDifference(reinterpret_cast<const VARIANT *>(p), reinterpret_cast<const VARIANT *>(q));
        else if ((type & VT_TYPEMASK) == VT_BSTR)
            why = WideOf(*reinterpret_cast<const BSTR *>(p)) == WideOf(*reinterpret_cast<const BSTR *>(q)) ? "" : "text";
        else if (memcmp(p, q, a->cbElements) != 0)
            why = "value";
        if (!why.empty()) why = "element " + std::to_string(i) + ": " + why;
    }
    SafeArrayUnaccessData(a);
    SafeArrayUnaccessData(b);
    return why;
}
