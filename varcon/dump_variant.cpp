// Diagnostic dump of VARIANTs: zrtPrintVariant, and the emission routine,
// indentation and subscript text that the dump of host arrays shares.
//
// Every piece of text is formatted by the platform's C run time (msvcrt):
// its vprintf for standard output and its bounded vsprintf (_vsnprintf) for
// the host's line buffer. The toolchain's own printf family is not used, so
// the format texts mean here what they mean to a callback that formats them
// with the platform's functions: %I64d and %I64u print all 64 bits, and a
// NaN prints as the platform spells it.
//
// The dump only reads what it is given. It follows references, arrays of
// VARIANTs and the Value of objects, each a level deeper, within the bounds
// the VARIANT conversion keeps (bounds.h): at most kMaxNesting levels; an
// array or object that holds itself is not followed into itself; and what
// is met again (references that share their target, level upon level) is
// shown again only while the call's visits last. Each place where it stops
// says so in a data line; once the visits are spent the dump ends there.
#include "dump_output.h"
#include "plx.h"

#include <windows.h>
#include <oleauto.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

const int kMaxIndent = 128;
#define CORVEX_TABS8 "\t\t\t\t\t\t\t\t"
#define CORVEX_TABS64 CORVEX_TABS8 CORVEX_TABS8 CORVEX_TABS8 CORVEX_TABS8 CORVEX_TABS8 CORVEX_TABS8 CORVEX_TABS8 CORVEX_TABS8
const char kTabs[] = CORVEX_TABS64 CORVEX_TABS64;
static_assert(sizeof kTabs == kMaxIndent + 1, "128 tabs");

const size_t kLineBuffer = 1024;    // the line buffer of the plxPrintf route
const int kSubscriptBuffer = 256;   // the subscript text of one element
const int kGuidText = 39;           // 38 characters and the NUL
const int kSmallSubscriptTable = 32;  // dimensions whose subscripts need no allocation

// Texts of the places where the dump shows no data.
const char kNullData[] = "%sData: <null>\n";
const char kTooDeep[] = "%sData: <nested too deeply>\n";
const char kHoldsItself[] = "%sData: <refers to itself>\n";
const char kCutShort[] = "%sData: <dump cut short>\n";
const char kNoGuid[] = "Unable to obtain GUID";

// ---- emission ----

// Formats the piece into the host's 1024-byte line and prints it with
// plxPrintf ("%s", line). A piece that does not fit gets a buffer of its
// own size; when none can be had, its first 1023 characters are printed.
void PrintThroughHost(const char *format, va_list args) {
    char line[kLineBuffer];
    va_list again;
    va_copy(again, args);
    // _vsnprintf writes at most the room it is given, without a NUL when
    // the text fills it, and answers -1 for a text longer than that room.
    int written = _vsnprintf(line, kLineBuffer - 1, format, again);
    va_end(again);
    line[kLineBuffer - 1] = '\0';
    if (written >= 0) {
        line[written] = '\0';
        plxPrintf("%s", line);
        return;
    }
    const size_t kLargest = static_cast<size_t>(1) << 28;
    for (size_t room = kLineBuffer * 4; room <= kLargest; room *= 4) {
        char *large = static_cast<char *>(malloc(room));
        if (!large) break;
        va_copy(again, args);
        written = _vsnprintf(large, room - 1, format, again);
        va_end(again);
        if (written >= 0) {
            large[written] = '\0';
            plxPrintf("%s", large);
            free(large);
            return;
        }
        free(large);
    }
    plxPrintf("%s", line);  // cut to the line buffer
}

// ---- numbers as text ----

// The decimal text of a 32-bit signed value into out (at least 12 bytes);
// answers its length.
int DecimalText(LONG value, char *out) {
    char digits[12];
    int n = 0;
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int length = 0;
    if (value < 0) out[length++] = '-';
    while (n) out[length++] = digits[--n];
    out[length] = '\0';
    return length;
}

// Appends the piece when it fits together with the NUL; false otherwise.
bool AppendPiece(char *text, LONG size, LONG *used, const char *piece, LONG length) {
    if (*used + length + 1 > size) return false;
    memcpy(text + *used, piece, static_cast<size_t>(length));
    *used += length;
    text[*used] = '\0';
    return true;
}

// ---- the forms of the OLE types ----

enum class ValueKind { Unknown, I1, UI1, I2, UI2, I4, UI4, R4, R8, CY, Date, Bstr, Dispatch, Error, Bool, Decimal, Variant };

// One supported type: how a value of it is printed by value, by reference,
// in an array, and how wide an array element is.
struct VariantForm {
    VARTYPE type;
    ValueKind kind;
    ULONG elementSize;
    const char *typeLine;     // by value
    const char *byRefLine;    // by reference
    const char *arrayPiece;   // the first piece of an array's type line
    const char *dataLine;     // "%sData: ...\n"
    const char *elementLine;  // "%s%s = ...\n": indentation, subscripts, value
};

#define CORVEX_FORM(name, kind, size, data)                                                                  \
    {                                                                                                        \
        VT_##name, ValueKind::kind, size, "%sType: VT_" #name "\n", "%sType: VT_" #name "|VT_BYREF\n",     \
            "%sType: VT_" #name "|VT_ARRAY", "%sData: " data "\n", "%s%s = " data "\n"                     \
    }

// The nineteen types the dump knows. The data lines of objects, VARIANTs
// and IUnknown are not printed from their formats; VT_BOOL has a second
// pair for false.
const VariantForm kForms[] = {
    CORVEX_FORM(I2, I2, 2, "%d"),
    CORVEX_FORM(I4, I4, 4, "%d"),
    CORVEX_FORM(R4, R4, 4, "%f"),
    CORVEX_FORM(R8, R8, 8, "%f"),
    CORVEX_FORM(CY, CY, 8, "%I64d"),
    CORVEX_FORM(DATE, Date, 8, "%04d-%02d-%02d %02d:%02d:%02d.%03d"),
    CORVEX_FORM(BSTR, Bstr, sizeof(BSTR), "%s"),
    CORVEX_FORM(DISPATCH, Dispatch, sizeof(IDispatch *), ""),
    CORVEX_FORM(ERROR, Error, 4, "0x%08x"),
    CORVEX_FORM(BOOL, Bool, 2, "VARIANT_TRUE"),
    CORVEX_FORM(VARIANT, Variant, sizeof(VARIANT), ""),
    CORVEX_FORM(UNKNOWN, Unknown, sizeof(IUnknown *), ""),
    CORVEX_FORM(DECIMAL, Decimal, sizeof(DECIMAL), "scale = %d sign = %d Hi32 = %d Lo64 = %I64d"),
    CORVEX_FORM(I1, I1, 1, "%d"),
    CORVEX_FORM(UI1, UI1, 1, "%u"),
    CORVEX_FORM(UI2, UI2, 2, "%u"),
    CORVEX_FORM(UI4, UI4, 4, "%u"),
    CORVEX_FORM(INT, I4, 4, "%d"),
    CORVEX_FORM(UINT, UI4, 4, "%u"),
};
#undef CORVEX_FORM

const char kFalseLine[] = "%sData: VARIANT_FALSE\n";
const char kFalseElement[] = "%s%s = VARIANT_FALSE\n";
// A DATE the platform cannot turn into a calendar date (out of its range,
// or not a number): the number itself, so that nothing unset is printed.
const char kBadDateLine[] = "%sData: %f (not a date)\n";
const char kBadDateElement[] = "%s%s = %f (not a date)\n";

const VariantForm *FormOf(VARTYPE type) {
    for (const VariantForm &f : kForms) {
        if (f.type == type) return &f;
    }
    return nullptr;
}

// ---- one walk ----

struct DumpWalk {
    DumpOutput out;
    VariantWalk walk;
    bool cut;  // the visits are spent: nothing more is printed
};

void DumpVariantAt(const VARIANT *value, int depth, Place place, DumpWalk *walk);

// Enters an array or object (see Enter); when the walk may not go into it,
// says why in a data line at the indentation given and answers false.
bool EnterPart(DumpWalk *walk, Place *place, const void *part, uint32_t visits, bool remember,
               const char *indent) {
    const int status = Enter(&walk->walk, place, part, visits, remember);
    if (status == 0) return true;
    if (status == CONV_E_NO_MEMORY) {
        Emit(walk->out, kNullData, indent);
    } else if (walk->walk.repeats.left == 0) {
        walk->cut = true;
        Emit(walk->out, kCutShort, indent);
    } else {
        Emit(walk->out, kHoldsItself, indent);
    }
    return false;
}

// A data line of a single value (subscript null) or an element line.
template <class... Args>
void EmitLine(DumpWalk *walk, const char *dataLine, const char *elementLine, const char *indent,
              const char *subscript, Args... args) {
    if (subscript) Emit(walk->out, elementLine, indent, subscript, args...);
    else Emit(walk->out, dataLine, indent, args...);
}

// Text converted with wcstombs. Under some run times the length query
// succeeds for text whose conversion then fails, having written part of it
// unterminated; such text is converted a character at a time instead, each
// character that has no multibyte form becoming '?'. Null when no buffer
// could be had.
char *NarrowText(const wchar_t *text) {
    const size_t length = wcstombs(nullptr, text, 0);
    if (length != static_cast<size_t>(-1) && length < (static_cast<size_t>(1) << 30)) {
        char *buffer = static_cast<char *>(malloc(length + 1));
        if (!buffer) return nullptr;
        const size_t converted = wcstombs(buffer, text, length + 1);
        if (converted != static_cast<size_t>(-1) && converted <= length) {
            buffer[converted] = '\0';
            return buffer;
        }
        free(buffer);
    }
    const size_t characters = wcslen(text);
    const size_t widest = MB_CUR_MAX > 0 ? static_cast<size_t>(MB_CUR_MAX) : 1;
    if (characters >= (static_cast<size_t>(1) << 28) / widest) return nullptr;
    char *buffer = static_cast<char *>(malloc(characters * widest + 1));
    if (!buffer) return nullptr;
    size_t used = 0;
    for (size_t i = 0; i < characters; ++i) {
        char bytes[MB_LEN_MAX];
        const int n = wctomb(bytes, text[i]);
        if (n > 0 && static_cast<size_t>(n) <= widest) {
            memcpy(buffer + used, bytes, static_cast<size_t>(n));
            used += static_cast<size_t>(n);
        } else {
            buffer[used++] = '?';
        }
    }
    buffer[used] = '\0';
    return buffer;
}

// A text's line; left out when the converted text has no buffer.
void EmitText(DumpWalk *walk, const VariantForm &form, BSTR text, const char *indent, const char *subscript) {
    char *narrow = NarrowText(text);
    if (!narrow) return;
    EmitLine(walk, form.dataLine, form.elementLine, indent, subscript, narrow);
    free(narrow);
}

void EmitDate(DumpWalk *walk, const VariantForm &form, DATE date, const char *indent, const char *subscript) {
    SYSTEMTIME t;
    // The platform takes a NaN for day 0; it is not a date.
    if (date == date && VariantTimeToSystemTime(date, &t)) {
        EmitLine(walk, form.dataLine, form.elementLine, indent, subscript, static_cast<int>(t.wYear),
                 static_cast<int>(t.wMonth), static_cast<int>(t.wDay), static_cast<int>(t.wHour),
                 static_cast<int>(t.wMinute), static_cast<int>(t.wSecond), static_cast<int>(t.wMilliseconds));
    } else {
        EmitLine(walk, kBadDateLine, kBadDateElement, indent, subscript, date);
    }
}

// The object lines: its GUID, then its Value one level deeper. A null
// object (an element of an array of objects) has neither.
void EmitObject(DumpWalk *walk, IDispatch *object, int depth, Place place) {
    const char *indent = DumpIndent(depth);
    char guid[kGuidText];
    const bool named = SUCCEEDED(DispatchTypeGuidText(object, guid, kGuidText));
    Emit(walk->out, "%sGUID: %s\n", indent, named ? guid : kNoGuid);
    if (!object) {
        Emit(walk->out, kNullData, indent);
        return;
    }
    if (!EnterPart(walk, &place, object, 1, true, indent)) return;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(DumpReadValue(object, &value))) {
        Place inner = Inner(place);
        inner.temporary = true;  // the dump's own copy of the Value
        DumpVariantAt(&value, DeeperDepth(depth), inner, walk);
    } else {
        Emit(walk->out, kNullData, indent);
    }
    VariantClear(&value);
    Leave(&walk->walk);
}

// The line of a plain value stored at `stored` (numbers, dates, status
// codes, booleans, decimals), as a data line or an element line.
void EmitPlain(DumpWalk *walk, const VariantForm &form, const void *stored, const char *indent,
               const char *subscript) {
    const char *data = form.dataLine;
    const char *element = form.elementLine;
    switch (form.kind) {
    case ValueKind::I1:
        EmitLine(walk, data, element, indent, subscript, static_cast<int>(*static_cast<const signed char *>(stored)));
        break;
    case ValueKind::UI1:
        EmitLine(walk, data, element, indent, subscript, static_cast<unsigned>(*static_cast<const BYTE *>(stored)));
        break;
    case ValueKind::I2:
        EmitLine(walk, data, element, indent, subscript, static_cast<int>(*static_cast<const SHORT *>(stored)));
        break;
    case ValueKind::UI2:
        EmitLine(walk, data, element, indent, subscript, static_cast<unsigned>(*static_cast<const USHORT *>(stored)));
        break;
    case ValueKind::I4:
        EmitLine(walk, data, element, indent, subscript, static_cast<int>(*static_cast<const LONG *>(stored)));
        break;
    case ValueKind::UI4:
    case ValueKind::Error:
        EmitLine(walk, data, element, indent, subscript, static_cast<unsigned>(*static_cast<const ULONG *>(stored)));
        break;
    case ValueKind::R4:
        EmitLine(walk, data, element, indent, subscript, static_cast<double>(*static_cast<const float *>(stored)));
        break;
    case ValueKind::R8:
        EmitLine(walk, data, element, indent, subscript, *static_cast<const double *>(stored));
        break;
    case ValueKind::CY:
        EmitLine(walk, data, element, indent, subscript, static_cast<const CY *>(stored)->int64);
        break;
    case ValueKind::Date:
        EmitDate(walk, form, *static_cast<const DATE *>(stored), indent, subscript);
        break;
    case ValueKind::Bool:
        if (*static_cast<const VARIANT_BOOL *>(stored) == VARIANT_TRUE)
            EmitLine(walk, data, element, indent, subscript);
        else
            EmitLine(walk, kFalseLine, kFalseElement, indent, subscript);
        break;
    case ValueKind::Decimal: {
        const DECIMAL *d = static_cast<const DECIMAL *>(stored);
        EmitLine(walk, data, element, indent, subscript, static_cast<int>(d->scale), static_cast<int>(d->sign),
                 static_cast<int>(static_cast<LONG>(d->Hi32)), static_cast<LONGLONG>(d->Lo64));
        break;
    }
    default:
        break;
    }
}

// The data of a single value, held at `stored` (by value: the VARIANT's
// value field; by reference: what the reference points to, null when the
// reference is missing).
void EmitStored(DumpWalk *walk, const VariantForm &form, const void *stored, int depth, Place place) {
    const char *indent = DumpIndent(depth);
    if (form.kind == ValueKind::Unknown) return;
    if (!stored) {
        Emit(walk->out, kNullData, indent);
        return;
    }
    switch (form.kind) {
    case ValueKind::Variant:
        DumpVariantAt(static_cast<const VARIANT *>(stored), DeeperDepth(depth), Referenced(place), walk);
        break;
    case ValueKind::Dispatch: {
        IDispatch *object = *static_cast<IDispatch *const *>(stored);
        if (object) EmitObject(walk, object, depth, place);
        else Emit(walk->out, kNullData, indent);
        break;
    }
    case ValueKind::Bstr: {
        BSTR text = *static_cast<const BSTR *>(stored);
        if (text) EmitText(walk, form, text, indent, nullptr);
        else Emit(walk->out, kNullData, indent);
        break;
    }
    default:
        EmitPlain(walk, form, stored, indent, nullptr);
        break;
    }
}

// The line(s) of one array element.
void EmitElement(DumpWalk *walk, const VariantForm &form, const void *stored, const char *subscript, int depth,
                 Place place) {
    const char *indent = DumpIndent(depth);
    switch (form.kind) {
    case ValueKind::Variant:
        Emit(walk->out, "%s%s = \n", indent, subscript);
        DumpVariantAt(static_cast<const VARIANT *>(stored), DeeperDepth(depth), Inner(place), walk);
        break;
    case ValueKind::Dispatch:
        // A null element still gets its object lines: no GUID, no data.
        Emit(walk->out, "%s%s = \n", indent, subscript);
        EmitObject(walk, *static_cast<IDispatch *const *>(stored), depth, Inner(place));
        break;
    case ValueKind::Bstr: {
        // A null BSTR is the empty text, as OLE Automation reads it.
        BSTR text = *static_cast<const BSTR *>(stored);
        EmitText(walk, form, text ? text : const_cast<BSTR>(L""), indent, subscript);
        break;
    }
    default:
        EmitPlain(walk, form, stored, indent, subscript);
        break;
    }
}

// The elements of an array whose header is printed. An array that holds
// no element prints nothing more; one whose data cannot be read (its data
// access fails or gives no data, or its elements are not of the type its
// VARIANT names) prints a null data line instead of elements.
void EmitElements(DumpWalk *walk, const VariantForm &form, SAFEARRAY *array, const LONG *extents,
                  const LONG *lowerBounds, int depth, Place place) {
    const char *indent = DumpIndent(depth);
    const int count = SafeArrayHeldCount(array);
    if (count == 0) return;
    if (!SafeArrayHolds(array, form.type, form.elementSize)) {
        Emit(walk->out, kNullData, indent);
        return;
    }
    if (!EnterPart(walk, &place, array, static_cast<uint32_t>(count) + 1, !place.temporary, indent)) return;
    void *data = nullptr;
    if (FAILED(AccessHeldData(array, &data))) {
        Emit(walk->out, kNullData, indent);
        Leave(&walk->walk);
        return;
    }
    const char *element = static_cast<const char *>(data);
    char subscript[kSubscriptBuffer];
    for (int j = 0; j < count && !walk->cut; ++j) {
        subscript[0] = '\0';
        FormatSubscripts(j, array->cDims, extents, lowerBounds, subscript, kSubscriptBuffer);
        EmitElement(walk, form, element + static_cast<size_t>(form.elementSize) * j, subscript, depth, place);
    }
    SafeArrayUnaccessData(array);
    Leave(&walk->walk);
}

void DumpArray(const VARIANT *value, int depth, Place place, DumpWalk *walk) {
    const char *indent = DumpIndent(depth);
    const VARTYPE type = V_VT(value);
    const VARTYPE elementType = static_cast<VARTYPE>(type & ~(VT_ARRAY | VT_BYREF));
    const bool byReference = (type & VT_BYREF) != 0;
    const VariantForm *form = FormOf(elementType);
    // An unsupported element type is said so without looking at the array.
    if (!form) {
        Emit(walk->out, "%sType: Unsupported type\n", indent);
        Emit(walk->out, kNullData, indent);
        return;
    }
    SAFEARRAY *array = V_ARRAY(value);
    if (byReference) {
        array = V_ARRAYREF(value) ? *V_ARRAYREF(value) : nullptr;
        place.temporary = false;  // the array lies where the reference points
    }

    // Extents and lower bounds in declaration order (dimension 0 varies
    // fastest); the SAFEARRAY stores them the other way round.
    LONG *tables = nullptr;
    const int dimCount = array ? array->cDims : 0;
    if (array) {
        tables = static_cast<LONG *>(malloc(sizeof(LONG) * 2 * (dimCount > 0 ? dimCount : 1)));
        if (!tables) return;
        for (int i = 0; i < dimCount; ++i) {
            tables[i] = static_cast<LONG>(array->rgsabound[dimCount - 1 - i].cElements);
            tables[dimCount + i] = array->rgsabound[dimCount - 1 - i].lLbound;
        }
    }
    Emit(walk->out, form->arrayPiece, indent);
    Emit(walk->out, byReference ? "|VT_BYREF\n" : "\n");
    // A VARIANT that names an array but holds none (a null SAFEARRAY, or a
    // missing reference) has no header and no data.
    if (!array) {
        Emit(walk->out, kNullData, indent);
        return;
    }
    DumpSafeArrayHeader(array, depth, walk->out.usePlxPrintf, walk->out.print, walk->out.callback);
    if (form->kind != ValueKind::Unknown) EmitElements(walk, *form, array, tables, tables + dimCount, depth, place);
    free(tables);
}

void DumpVariantAt(const VARIANT *value, int depth, Place place, DumpWalk *walk) {
    const char *indent = DumpIndent(depth);
    if (walk->cut) return;
    if (place.depth > kMaxNesting) {
        Emit(walk->out, kTooDeep, indent);
        return;
    }
    const VARTYPE type = V_VT(value);
    if (type & VT_ARRAY) {
        DumpArray(value, depth, place, walk);
        return;
    }
    if (type == VT_EMPTY || type == VT_NULL) {
        Emit(walk->out, type == VT_EMPTY ? "%sType: VT_EMPTY\n" : "%sType: VT_NULL\n", indent);
        Emit(walk->out, kNullData, indent);
        return;
    }
    const bool byReference = (type & VT_BYREF) != 0;
    const VARTYPE baseType = static_cast<VARTYPE>(type & ~VT_BYREF);
    const VariantForm *form = FormOf(baseType);
    // A VARIANT holds another VARIANT only by reference.
    if (!form || (!byReference && baseType == VT_VARIANT)) {
        Emit(walk->out, "%sType: Unsupported type\n", indent);
        Emit(walk->out, kNullData, indent);
        return;
    }
    Emit(walk->out, byReference ? form->byRefLine : form->typeLine, indent);
    const void *stored = nullptr;
    if (byReference) stored = V_BYREF(value);
    else if (baseType == VT_DECIMAL) stored = &V_DECIMAL(value);  // the DECIMAL fills the whole VARIANT
    else stored = &V_UI1(value);                                 // the value field
    EmitStored(walk, *form, stored, depth, place);
}

}  // namespace

// ---- shared with the dump of host arrays ----

void DumpPrintf(uint8_t usePlxPrintf, uint8_t print, DumpCallback callback, const char *format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    if (callback) {
        // The callback gets its own copy: the same arguments are formatted
        // again for printing.
        va_list forCallback;
        va_copy(forCallback, args);
        callback(format, forCallback);
        va_end(forCallback);
    }
    if (print) {
        if (usePlxPrintf) PrintThroughHost(format, args);
        else __ms_vprintf(format, args);
    }
    va_end(args);
}

const char *DumpIndent(int depth) {
    const int tabs = depth <= 0 ? 0 : (depth > kMaxIndent ? kMaxIndent : depth);
    return kTabs + (kMaxIndent - tabs);
}

void FormatSubscripts(LONG index, LONG dimCount, const LONG *extents, const LONG *lowerBounds, char *text,
                      LONG size) {
    if (!extents || !lowerBounds || !text || index < 0 || dimCount < 1) return;
    if (size < 1) return;  // no room even for the empty text
    text[0] = '\0';
    if (size < 2) return;
    LONG small[kSmallSubscriptTable];
    LONG *subscripts = dimCount <= kSmallSubscriptTable ? small : static_cast<LONG *>(malloc(sizeof(LONG) * dimCount));
    if (!subscripts) return;
    if (IndexToSubscripts(index, dimCount, extents, lowerBounds, subscripts) == 0) {
        LONG used = 0;
        bool fits = AppendPiece(text, size, &used, "[", 1);
        for (LONG k = 0; k < dimCount && fits; ++k) {
            if (k > 0) fits = AppendPiece(text, size, &used, ",", 1);
            char number[12];
            if (fits) fits = AppendPiece(text, size, &used, number, DecimalText(subscripts[k], number));
        }
        if (fits) AppendPiece(text, size, &used, "]", 1);
    }
    if (subscripts != small) free(subscripts);
}

void DumpSafeArrayHeader(const SAFEARRAY *array, int depth, uint8_t usePlxPrintf, uint8_t print,
                         DumpCallback callback) {
    if (!array) return;
    const DumpOutput out = {usePlxPrintf, print, callback};
    const char *indent = DumpIndent(depth);
    struct Feature {
        USHORT bits;
        const char *line;
    };
    static const Feature kFeatures[] = {
        {FADF_AUTO, "%sFADF_AUTO set\n"},           {FADF_STATIC, "%sFADF_STATIC set\n"},
        {FADF_EMBEDDED, "%sFADF_EMBEDDED set\n"},   {FADF_FIXEDSIZE, "%sFADF_FIXEDSIZE set\n"},
        {FADF_BSTR, "%sFADF_BSTR set\n"},           {FADF_UNKNOWN, "%sFADF_UNKNOWN set\n"},
        {FADF_DISPATCH, "%sFADF_DISPATCH set\n"},   {FADF_VARIANT, "%sFADF_VARIANT set\n"},
        {0xF008, "%sFADF_RESERVED set\n"},
    };
    Emit(out, "%scDims: %d\n", indent, static_cast<int>(array->cDims));
    for (const Feature &f : kFeatures) {
        if (array->fFeatures & f.bits) Emit(out, f.line, indent);
    }
    Emit(out, "%scbElements: %d\n", indent, static_cast<int>(array->cbElements));
    Emit(out, "%scLocks: %d\n", indent, static_cast<int>(array->cLocks));
    for (int k = 0; k < array->cDims; ++k) {
        Emit(out, "%scElements[%d]: %d lLbound[%d]: %d\n", indent, k, static_cast<int>(array->rgsabound[k].cElements),
             k, static_cast<int>(array->rgsabound[k].lLbound));
    }
}

int GuidToText(const GUID *guid, char *text, LONG size) {
    if (!guid || !text || size < kGuidText) return -1;
    wchar_t wide[kGuidText];
    if (StringFromGUID2(*guid, wide, kGuidText) == 0) return -1;
    const size_t converted = wcstombs(text, wide, static_cast<size_t>(size));
    if (converted == static_cast<size_t>(-1) || converted >= static_cast<size_t>(size)) {
        text[0] = '\0';
        return -1;
    }
    return static_cast<int>(converted);
}

HRESULT DispatchTypeGuidText(IDispatch *object, char *text, LONG size) {
    if (!object || !text) return E_INVALIDARG;
    ITypeInfo *info = nullptr;
    HRESULT hr = object->GetTypeInfo(0, GetUserDefaultLCID(), &info);
    if (FAILED(hr)) return hr;
    if (!info) return E_NOINTERFACE;  // a success without type information
    TYPEATTR *attr = nullptr;
    hr = info->GetTypeAttr(&attr);
    if (SUCCEEDED(hr) && !attr) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = GuidToText(&attr->guid, text, size) > 0 ? S_OK : E_FAIL;
    if (attr) info->ReleaseTypeAttr(attr);
    info->Release();
    return hr;
}

HRESULT DumpReadValue(IDispatch *object, VARIANT *result) {
    if (!object || !result) return E_INVALIDARG;
    if (V_VT(result) != VT_EMPTY) VariantClear(result);
    // The type information is not used, but an object without it is not read.
    bool isRange = false;
    HRESULT hr = IsRangeObject(object, &isRange);
    if (FAILED(hr)) return hr;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(L"Value")};  // only read
    DISPID valueId = DISPID_UNKNOWN;
    hr = object->GetIDsOfNames(IID_NULL, names, 1, GetUserDefaultLCID(), &valueId);
    if (FAILED(hr)) return hr;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return object->Invoke(valueId, IID_NULL, GetUserDefaultLCID(), DISPATCH_PROPERTYGET, &none, result, nullptr,
                          nullptr);
}

extern "C" void zrtPrintVariant(VARIANT value, int32_t depth, uint8_t usePlxPrintf, uint8_t print,
                                DumpCallback callback) {
    DumpWalk walk;
    walk.out = {usePlxPrintf, print, callback};
    StartWalk(&walk.walk);
    walk.cut = false;
    DumpVariantAt(&value, depth, Place{0, false, false}, &walk);
    EndWalk(&walk.walk);
}
