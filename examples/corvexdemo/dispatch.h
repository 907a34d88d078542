// The component's IDispatch: calls of scripts and other late-bound clients
// checked and converted from the type information before a member runs,
// and what the member hands back made readable by scripts.
//
// Nothing here knows the component's classes: any dual interface described
// by a type library serves. An object keeps one DispatchInterface for its
// interface (learned once, shared by every object of the interface) and
// answers GetIDsOfNames and Invoke through DispatchGetIDsOfNames and
// DispatchInvoke; the member is then called through the interface's vtable
// with arguments of exactly its declared types.
//
// The checks of DispatchInvoke, in this order; the first that fails ends
// the call with the answer shown, before the member runs, and nothing of
// the caller's is changed (puArgErr, where named, is the index in rgvarg of
// the argument at fault; where the answer is DISP_E_EXCEPTION, EXCEPINFO
// holds the description and scode):
//
//  1. riid is not IID_NULL: DISP_E_UNKNOWNINTERFACE.
//  2. DISPPARAMS missing, or its counts and arrays do not agree (arguments
//     without rgvarg, more named arguments than arguments, named arguments
//     without rgdispidNamedArgs): E_INVALIDARG.
//  3. Invoke flags that name no kind of call, bits beyond the four kinds,
//     or a put together with a get or a method call: E_INVALIDARG.
//  4. No member of that DISPID and kind (a method called as a property, a
//     put of a read-only property, an unknown DISPID, a restricted member):
//     DISP_E_MEMBERNOTFOUND. A member with parameters the layer does not
//     convert (see DispatchInterfaceLoad): E_NOTIMPL.
//  5. More arguments than the member has parameters: DISP_E_BADPARAMCOUNT.
//  6. Named arguments: a name that is no parameter of the member
//     (DISPID_PROPERTYPUT on anything but a put included), a parameter named
//     twice, or named and also given by position: DISP_E_PARAMNOTFOUND with
//     puArgErr (the named argument's index); then a put without its value
//     named DISPID_PROPERTYPUT: DISP_E_PARAMNOTOPTIONAL.
//  7. Then each parameter in declaration order:
//     a. a required parameter without an argument: DISP_E_BADPARAMCOUNT
//        when the arguments are given by position (too few of them),
//        DISP_E_PARAMNOTOPTIONAL when some are named; one left out (VT_ERROR
//        DISP_E_PARAMNOTFOUND, as scripts pass an omitted argument, also
//        behind a VT_VARIANT|VT_BYREF): DISP_E_EXCEPTION, scode
//        DISP_E_PARAMNOTOPTIONAL, "The argument NAME is required", puArgErr;
//     b. every reference the argument holds looked at before anything reads
//        through it, in arrays of Variants too (see DispatchCheckValue): a
//        null one, a reference to a reference, nesting beyond 32 levels:
//        DISP_E_EXCEPTION, scode E_POINTER or E_INVALIDARG, "The argument
//        NAME ..." saying what, puArgErr; a type no VARIANT may have, or a
//        record: DISP_E_BADVARTYPE with puArgErr;
//     c. conversion to the parameter's type: an object's default value
//        (DISPID_VALUE) followed at most 4 levels; then VariantChangeType.
//        A value that does not convert (an object without a default value
//        or whose default value fails, one still an object after 4 levels,
//        an array for a number, text that is no number): DISP_E_TYPEMISMATCH
//        with puArgErr; one out of the type's range: DISP_E_OVERFLOW with
//        puArgErr. An object for an interface parameter that does not have
//        the interface: DISP_E_TYPEMISMATCH with puArgErr. An output
//        (VARIANT*) given as a reference to a typed array: DISP_E_TYPEMISMATCH
//        with puArgErr.
//
// After the member: a failure becomes DISP_E_EXCEPTION with the member's
// description (its error information; one made from the code when it set
// none), the class's ProgID as the source and the member's HRESULT as
// scode, wCode 0. On success, outputs given as references to typed
// variables receive the value converted back to their type (DISP_E_TYPEMISMATCH
// with puArgErr, none of them written, when one does not convert); the
// result and every output the caller's Variants received are made readable
// by scripts (DispatchReadable; DISP_E_EXCEPTION when that fails). Invoke
// answers S_OK or a failure, and fills EXCEPINFO only with
// DISP_E_EXCEPTION. A null result, EXCEPINFO or puArgErr pointer is
// allowed; without EXCEPINFO, the description of a DISP_E_EXCEPTION is the
// thread's error information (GetErrorInfo). Copies that run out of memory
// answer E_OUTOFMEMORY. Every copy and reference taken is released on
// every path.
#pragma once

#include <windows.h>
#include <oleauto.h>

struct DispatchInterface;

// Learns the members of an interface from its type information (for a dual
// interface, the interface view, whose functions have vtable offsets).
// Members with parameter types the layer does not convert (SAFEARRAY
// parameters, records, more than 16 parameters) are answered E_NOTIMPL.
HRESULT DispatchInterfaceLoad(ITypeInfo *info, DispatchInterface **loaded);
void DispatchInterfaceFree(DispatchInterface *loaded);
// The type information it was learned from (no new reference).
ITypeInfo *DispatchInterfaceTypeInfo(const DispatchInterface *loaded);

// IDispatch::GetIDsOfNames with every pointer looked at first.
HRESULT DispatchGetIDsOfNames(const DispatchInterface *loaded, REFIID iid, LPOLESTR *names, UINT count,
                              DISPID *ids);

// IDispatch::Invoke on object (the interface pointer the type information
// describes), with the checks above. source names the class in
// descriptions (its ProgID).
HRESULT DispatchInvoke(const DispatchInterface *loaded, void *object, const wchar_t *source, DISPID id,
                       REFIID iid, WORD flags, DISPPARAMS *params, VARIANT *result, EXCEPINFO *excepInfo,
                       UINT *argErr);

// Sets the thread's error information (what GetErrorInfo answers): the
// description, the source and the interface. Members that fail with a
// description of their own use it; DispatchInvoke hands it on as
// DISP_E_EXCEPTION.
void DispatchErrorInfo(const wchar_t *source, REFIID iid, const wchar_t *description);

// Whether a value may be read: S_OK, or why not. Every reference is looked
// at, through arrays of Variants (each array once) and Variants they refer
// to, at most 32 levels deep: E_POINTER for a null reference,
// E_INVALIDARG for a VT_VARIANT|VT_BYREF that refers to another one or a
// nesting too deep, DISP_E_BADVARTYPE for a type no VARIANT may have or a
// record. Members called through the vtable use it for what they read.
HRESULT DispatchCheckValue(const VARIANT *value);

// A value converted to a scalar type (a number, text, date, boolean) as
// DispatchInvoke converts arguments, into *out (left empty on failure):
// its references checked (the answers of DispatchCheckValue), an object's
// default value followed at most 4 levels, then VariantChangeType.
// DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW or E_OUTOFMEMORY when it does not
// convert. Members that convert Variants themselves use it in place of
// VariantChangeType, which follows an object whose default value is
// itself until the stack overflows.
HRESULT DispatchToScalar(const VARIANT *value, VARTYPE type, VARIANT *out);

// Makes a value what VBScript and JScript can read, in place: references
// replaced by copies of what they refer to, every array an array of
// Variants with the same dimensions and bounds, and values of types
// VBScript lacks widened (a signed byte to an Integer, an unsigned 16-bit
// integer and a machine integer to a Long, unsigned 32-bit and 64-bit
// integers to a Double), in arrays and nested arrays too. At most 32 levels
// of nesting and 2^22 elements in all (E_INVALIDARG, E_OUTOFMEMORY beyond);
// on failure the value is left cleared.
HRESULT DispatchReadable(VARIANT *value);
