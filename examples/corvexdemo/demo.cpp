// Corvex.Demo: what a component does with varcon. Each member reads the
// client's options, converts its arguments into host arrays, computes on
// them and converts the result back; others pack and unpack argument
// lists, turn day numbers into dates and describe values through the
// diagnostic dumps. A host error raised by a conversion or the window
// plug-in is trapped here and becomes a COM error whose description is the
// host's message and whose source is "Corvex.Demo"; what the member
// acquired is released on that path too.
#include "component.h"

#include "ka.h"
#include "plx.h"
#include "torun.h"
#include "varcon.h"

#include <psapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

namespace {

const size_t kMessageSize = 512;

// ---- the window plug-in, loaded once through the host's plug-in loader ----

CRITICAL_SECTION g_pluginLock;
plxPlugin *g_window = nullptr;
char g_windowLoadError[kMessageSize] = "";

struct PluginLockInit {
    PluginLockInit() { InitializeCriticalSection(&g_pluginLock); }
    ~PluginLockInit() { DeleteCriticalSection(&g_pluginLock); }
} g_pluginLockInit;

// taperx.dll from the component's own folder; null with the loader's reason
// in why when it cannot be loaded.
plxPlugin *WindowPlugin(char *why, size_t size) {
    EnterCriticalSection(&g_pluginLock);
    if (!g_window) {
        char path[MAX_PATH];
        if (!ModuleFolderFile("taperx.dll", path, sizeof path))
            snprintf(g_windowLoadError, sizeof g_windowLoadError, "%s", "Cannot find the folder of corvexdemo.dll");
        else
            g_window = plxHostLoadPlugin(path, g_windowLoadError, sizeof g_windowLoadError);
    }
    plxPlugin *plugin = g_window;
    if (!plugin) snprintf(why, size, "%s", g_windowLoadError);
    LeaveCriticalSection(&g_pluginLock);
    return plugin;
}

// ---- work done inside the host error trap ----
//
// Each body converts with varcon's exports, which raise a host error on
// failure. The bodies own nothing themselves: what they make is stored into
// their work record, which the member releases afterwards on both paths.

// A value into a host array and the array back into a VARIANT (or into an
// object, such as a Range, that the target holds).
struct Conversion {
    const VARIANT *source;
    const ConversionFlags *in;
    const ConversionFlags *out;
    kaArray *array;
    VARIANT *target;
};

void ConvertBody(void *work) {
    Conversion *c = static_cast<Conversion *>(work);
    zrtVariant2kaArray(c->source, &c->array, c->in);
    zrtkaArray2Variant(c->array, c->target, c->out);
}

void ConvertInBody(void *work) {
    Conversion *c = static_cast<Conversion *>(work);
    zrtVariant2kaArray(c->source, &c->array, c->in);
}

void ConvertOutBody(void *work) {
    Conversion *c = static_cast<Conversion *>(work);
    zrtkaArray2Variant(c->array, c->target, c->out);
}

// The two arguments of the window plug-in.
struct WindowArguments {
    const VARIANT *values[2];
    const ConversionFlags *flags;
    kaArray *arrays[2];
};

void WindowArgumentsBody(void *work) {
    WindowArguments *w = static_cast<WindowArguments *>(work);
    for (int i = 0; i < 2; ++i) zrtVariant2kaArray(w->values[i], &w->arrays[i], w->flags);
}

// The longest window Window computes: its result is a column of as many
// Variants, and the time a window takes grows with its length. 4,194,304
// points (64 MB of Variants), as many cells as a sheet's Value holds.
const double kMaxWindowLength = 4194304.0;

// A length the plug-in would truncate to more points than that.
bool TooLong(const kaArray *length) {
    return kaIsDouble(length) && kaGetNumberOfElements(length) == 1 && kaGetPr(length)[0] >= kMaxWindowLength + 1.0;
}

// ---- the sum of the numbers in a host array ----

// Numbers only: text is skipped, and so are logical values (a spreadsheet's
// sum of a range skips TRUE and FALSE too). Cells and struct fields are
// followed; only real parts count.
double SumOf(const kaArray *a) {
    if (!a) return 0.0;
    const kaClassID id = kaGetClassID(a);
    const int n = kaGetNumberOfElements(a);
    if (id == kaCELL_CLASS) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += SumOf(kaGetCell(a, i));
        return sum;
    }
    if (id == kaSTRUCT_CLASS) {
        double sum = 0.0;
        const int fields = kaGetFieldCount(a);
        for (int i = 0; i < n; ++i)
            for (int f = 0; f < fields; ++f) sum += SumOf(kaGetFieldByNumber(a, i, f));
        return sum;
    }
    if (kaIsLogical(a)) return 0.0;
    const void *data = kaGetPr(a);
    if (!data) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        switch (id) {
        case kaDOUBLE_CLASS: sum += static_cast<const double *>(data)[i]; break;
        case kaSINGLE_CLASS: sum += static_cast<const float *>(data)[i]; break;
        case kaINT8_CLASS: sum += static_cast<const signed char *>(data)[i]; break;
        case kaUINT8_CLASS: sum += static_cast<const unsigned char *>(data)[i]; break;
        case kaINT16_CLASS: sum += static_cast<const short *>(data)[i]; break;
        case kaUINT16_CLASS: sum += static_cast<const unsigned short *>(data)[i]; break;
        case kaINT32_CLASS: sum += static_cast<const int *>(data)[i]; break;
        case kaUINT32_CLASS: sum += static_cast<const unsigned int *>(data)[i]; break;
        case kaINT64_CLASS: sum += static_cast<double>(static_cast<const long long *>(data)[i]); break;
        case kaUINT64_CLASS: sum += static_cast<double>(static_cast<const unsigned long long *>(data)[i]); break;
        default: return 0.0;  // text and the classes without numbers
        }
    }
    return sum;
}

// The number of elements a SAFEARRAY holds.
long long ArrayElementCount(const SAFEARRAY *array) {
    long long n = 1;
    for (UINT d = 0; d < array->cDims; ++d) n *= array->rgsabound[d].cElements;
    return n;
}

// Applies f to each element of an array of Variants, in storage order, until
// one fails. An array whose data cannot be had is left as it is.
HRESULT EachElement(SAFEARRAY *array, HRESULT (*f)(VARIANT *)) {
    VARIANT *elements = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, reinterpret_cast<void **>(&elements)))) return S_OK;
    HRESULT hr = S_OK;
    const long long n = ArrayElementCount(array);
    for (long long i = 0; i < n && SUCCEEDED(hr); ++i) hr = f(&elements[i]);
    SafeArrayUnaccessData(array);
    return hr;
}

// An argument left out where one is required: VBScript passes the
// omitted argument of Window(, 100) as a VT_ERROR DISP_E_PARAMNOTFOUND,
// which is not a value to convert. (Empty is a value.)
bool LeftOut(const VARIANT &argument) {
    const VARIANT *v = &argument;
    if (V_VT(v) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(v)) v = V_VARIANTREF(v);
    if (V_VT(v) == VT_ERROR) return V_ERROR(v) == DISP_E_PARAMNOTFOUND;
    if (V_VT(v) == (VT_ERROR | VT_BYREF)) return V_ERRORREF(v) && *V_ERRORREF(v) == DISP_E_PARAMNOTFOUND;
    return false;
}


// A copy of an argument: what a reference refers to in place of the
// reference (a script's variable arrives by reference). What only an
// early-bound caller can pass is refused rather than followed: a reference
// to nothing (anywhere in the value: in arrays of Variants too), a
// reference to a reference, and types no VARIANT may have (such as an
// array behind a reference under a type VariantClear refuses, whose copy
// nobody could free). The copy starts from zero bytes, so that a copy that
// fails leaves nothing a clear would follow.
HRESULT CopyArgument(const VARIANT &argument, VARIANT *copy) {
    memset(copy, 0, sizeof *copy);
    HRESULT hr = DispatchCheckValue(&argument);
    if (SUCCEEDED(hr)) hr = VariantCopyInd(copy, const_cast<VARIANT *>(&argument));
    if (FAILED(hr)) VariantInit(copy);
    return hr;
}

// The object an argument holds (followed through one reference), as a
// VT_DISPATCH in *object, a null pointer included. False when it holds no
// object.
bool ObjectArgument(const VARIANT &argument, VARIANT *object) {
    if (FAILED(CopyArgument(argument, object))) return false;
    if (V_VT(object) == VT_DISPATCH) return true;
    VariantClear(object);
    return false;
}

// Numbers of every type made doubles, in arrays of Variants too
// (DispatchReadable makes every array one): the form host day numbers have.
HRESULT NumbersAsDoubles(VARIANT *v) {
    switch (V_VT(v)) {
    case VT_ARRAY | VT_VARIANT: return EachElement(V_ARRAY(v), NumbersAsDoubles);
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_CY:
    case VT_DECIMAL: return VariantChangeType(v, v, 0, VT_R8);
    default: return S_OK;
    }
}

// ---- dumps collected as text ----
//
// The dumps hand their text piece by piece to a DumpCallback, which has no
// argument for a context of its own, so the pieces go to the calling
// thread's current collector. A member makes its collector current for the
// length of its dump and then puts back the one that was current before:
// a dump that reads an object's Value may call into this component again
// on the same thread. The component serves many threads at once (threading
// model Both); each thread has its own current collector.

// The most text one description holds; the rest is left out and a last
// line says so.
const size_t kMaxDumpText = static_cast<size_t>(16) << 20;
const char kDumpCut[] = "<description cut short>\n";

// Plain memory from malloc: a host error raised inside a dump jumps over
// the frames that fill it, so it has no destructor to skip.
struct DumpText {
    char *text;  // NUL-terminated once anything is in it
    size_t length;
    size_t capacity;
    bool outOfMemory;
    bool cut;
};

thread_local DumpText *t_dumpText = nullptr;

// Room for more bytes and a NUL after what the text holds.
bool ReserveDumpText(DumpText *d, size_t more) {
    const size_t needed = d->length + more + 1;
    if (needed <= d->capacity) return true;
    size_t capacity = d->capacity ? d->capacity : 4096;
    while (capacity < needed) capacity *= 2;
    char *grown = static_cast<char *>(realloc(d->text, capacity));
    if (!grown) return false;
    d->text = grown;
    d->capacity = capacity;
    return true;
}

// The DumpCallback: formats the piece as the dumps format it for printing,
// with the platform's C run time (so "%I64d" prints 64 bits), onto the end
// of the current collector's text.
int __cdecl CollectDumpPiece(const char *format, va_list args) {
    DumpText *d = t_dumpText;
    if (!d || !format || d->outOfMemory || d->cut) return 0;
    va_list copy;
    va_copy(copy, args);
    const int n = _vscprintf(format, copy);
    va_end(copy);
    if (n <= 0) return 0;
    const size_t size = static_cast<size_t>(n);
    if (size > kMaxDumpText - d->length) {
        d->cut = true;
        return 0;
    }
    if (!ReserveDumpText(d, size)) {
        d->outOfMemory = true;
        return 0;
    }
    va_copy(copy, args);
    _vsnprintf(d->text + d->length, size + 1, format, copy);
    va_end(copy);
    d->length += size;
    d->text[d->length] = '\0';
    return n;
}

// The collected text as a string with Windows line ends ("\r\n"), as the
// sheet's Text has them, without one after the last line; a line end that
// already is one (in a text the dump shows) stays as it is. E_OUTOFMEMORY
// when there is no room for it.
HRESULT DumpTextAsString(DumpText *d, BSTR *result) {
    // A cut text ends with a line of its own that says so.
    if (d->cut && ReserveDumpText(d, sizeof kDumpCut)) {
        if (d->length > 0 && d->text[d->length - 1] != '\n') d->text[d->length++] = '\n';
        memcpy(d->text + d->length, kDumpCut, sizeof kDumpCut);
        d->length += sizeof kDumpCut - 1;
    }
    size_t length = d->length;
    if (length > 0 && d->text[length - 1] == '\n') --length;
    if (length == 0) {
        *result = SysAllocString(L"");
        return *result ? S_OK : E_OUTOFMEMORY;
    }
    const int wide = MultiByteToWideChar(CP_ACP, 0, d->text, static_cast<int>(length), nullptr, 0);
    wchar_t *lines = wide > 0 ? static_cast<wchar_t *>(malloc(sizeof(wchar_t) * wide)) : nullptr;
    if (!lines) return E_OUTOFMEMORY;
    MultiByteToWideChar(CP_ACP, 0, d->text, static_cast<int>(length), lines, wide);
    // The line ends that need a carriage return before them.
    auto bare = [lines](int i) { return lines[i] == L'\n' && (i == 0 || lines[i - 1] != L'\r'); };
    UINT breaks = 0;
    for (int i = 0; i < wide; ++i) breaks += bare(i);
    *result = SysAllocStringLen(nullptr, static_cast<UINT>(wide) + breaks);
    if (*result) {
        UINT k = 0;
        for (int i = 0; i < wide; ++i) {
            if (bare(i)) (*result)[k++] = L'\r';
            (*result)[k++] = lines[i];
        }
    }
    free(lines);
    return *result ? S_OK : E_OUTOFMEMORY;
}

// ---- argument lists, dates and dumps, inside the host error trap ----
//
// None of these exports raises a host error of its own but the conversion
// that DescribeArray makes; all run in the trap all the same, so that
// whatever the host raises on the way ends the call, not the client.

// One dump: the value, the options it converts under and the host array
// it became (DescribeArray).
struct Dump {
    const VARIANT *value;
    const ConversionFlags *flags;
    kaArray *array;
};

void DescribeBody(void *work) {
    const Dump *d = static_cast<const Dump *>(work);
    zrtPrintVariant(*d->value, 0, 0, 0, CollectDumpPiece);
}

void DescribeArrayBody(void *work) {
    Dump *d = static_cast<Dump *>(work);
    zrtVariant2kaArray(d->value, &d->array, d->flags);
    zrtPrintkaArray(d->array, 0, 0, 0, CollectDumpPiece);
}

struct Packing {
    VARIANT *arguments[6];
    VARIANT *list;
};

// Copy mode on: the list holds values, never references into the
// caller's variables.
void PackBody(void *work) {
    const Packing *p = static_cast<const Packing *>(work);
    VARIANT *const *a = p->arguments;
    zrtPackVariantList(p->list, 1, a[0], a[1], a[2], a[3], a[4], a[5], static_cast<VARIANT *>(nullptr));
}

struct Unpacking {
    VARIANT list;
    LONG start;
    VARIANT *outs[4];
    LONG next;
};

// Copy mode on (the outputs receive values), fit off (a Range output keeps
// its size).
void UnpackBody(void *work) {
    Unpacking *u = static_cast<Unpacking *>(work);
    u->next = zrtUnpackVariantList(&u->list, 1, u->start, 0, u->outs[0], u->outs[1], u->outs[2], u->outs[3],
                                   static_cast<VARIANT *>(nullptr));
}

void ToDatesBody(void *work) { zrtCorvexDate2VariantDate(static_cast<VARIANT *>(work)); }

class DemoObject : public Automation<IDemo> {
public:
    DemoObject() : Automation(IID_IDemo, kDemoProgId) {}

    // Every member holds the host's lock (HostLock) while it works: the
    // conversions, the dumps, the plug-in and the host arrays they make are
    // the host's, which serves one thread at a time.

    HRESULT STDMETHODCALLTYPE Convert(VARIANT value, VARIANT options, VARIANT *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        VariantInit(result);
        if (LeftOut(value)) return Required(L"Value");
        ConversionFlags flags;
        const HRESULT hr = ReadOptions(options, &flags);
        if (FAILED(hr)) return hr;
        return Convert(&value, &flags, &flags, result);
    }

    HRESULT STDMETHODCALLTYPE Sum(VARIANT values, VARIANT options, double *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        *result = 0.0;
        if (LeftOut(values)) return Required(L"Values");
        ConversionFlags flags;
        const HRESULT hr = ReadOptions(options, &flags);
        if (FAILED(hr)) return hr;
        Conversion c = {&values, &flags, &flags, nullptr, nullptr};
        char message[kMessageSize];
        const int raised = RunProtected(ConvertInBody, &c, message, sizeof message);
        if (!raised) *result = SumOf(c.array);
        kaDestroyArray(c.array);
        return raised ? HostError(message) : S_OK;
    }

    HRESULT STDMETHODCALLTYPE Transpose(VARIANT values, VARIANT *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        VariantInit(result);
        if (LeftOut(values)) return Required(L"Values");
        ConversionFlags in, out;
        zrtInitConversionFlags(&in);
        zrtInitConversionFlags(&out)->reverseDims = 1;
        return Convert(&values, &in, &out, result);
    }

    // Both arguments become doubles (text stays text) and a cell array of
    // numbers one numeric array, so that any script's numbers serve; what
    // is still wrong the plug-in's own checks report.
    HRESULT STDMETHODCALLTYPE Window(VARIANT length, VARIANT attenuation, VARIANT *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        VariantInit(result);
        if (LeftOut(length)) return Required(L"Length");
        if (LeftOut(attenuation)) return Required(L"Attenuation");
        ConversionFlags in, out;
        zrtInitConversionFlags(&in);
        in.targetClass = kaDOUBLE_CLASS;
        in.inputRegroup = REGROUP_JOIN;
        zrtInitConversionFlags(&out);

        char message[kMessageSize];
        plxPlugin *plugin = WindowPlugin(message, sizeof message);
        if (!plugin) return HostError(message);
        WindowArguments args = {{&length, &attenuation}, &in, {nullptr, nullptr}};
        int failed = RunProtected(WindowArgumentsBody, &args, message, sizeof message);
        // An Empty or Null argument converts into no array at all: the
        // plug-in receives an empty one, which its checks refuse.
        for (int i = 0; i < 2 && !failed; ++i) {
            if (!args.arrays[i]) args.arrays[i] = kaCreateDoubleMatrix(0, 0, kaREAL);
            if (!args.arrays[i]) failed = NoMemory(message, sizeof message);
        }
        const bool tooLong = !failed && TooLong(args.arrays[0]);
        kaArray *window = nullptr;
        if (!failed && !tooLong) {
            const kaArray *inputs[2] = {args.arrays[0], args.arrays[1]};
            // The loader traps the plug-in's errors itself.
            if (plxHostCallPlugin(plugin, 1, &window, 2, inputs) != 0) failed = LastHostError(message, sizeof message);
        }
        if (!failed && !tooLong) {
            Conversion c = {nullptr, &in, &out, window, result};
            failed = RunProtected(ConvertOutBody, &c, message, sizeof message);
        }
        kaDestroyArray(window);
        kaDestroyArray(args.arrays[0]);
        kaDestroyArray(args.arrays[1]);
        if (tooLong) return Fail(E_INVALIDARG, L"Length must be at most 4194304 points");
        if (!failed) return ReadableResult(result);
        VariantClear(result);
        return HostError(message);
    }

    // ---- argument lists, dates and dumps ----

    // The VARIANT as it arrived, dumped: a script's variable arrives by
    // reference (VT_VARIANT|VT_BYREF) and its value one level deeper.
    HRESULT STDMETHODCALLTYPE Describe(VARIANT value, BSTR *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        *result = nullptr;
        if (LeftOut(value)) return Required(L"Value");
        Dump dump = {&value, nullptr, nullptr};
        return Described(DescribeBody, &dump, result);
    }

    // The host array the value converts into under the options, dumped.
    HRESULT STDMETHODCALLTYPE DescribeArray(VARIANT value, VARIANT options, BSTR *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        *result = nullptr;
        if (LeftOut(value)) return Required(L"Value");
        ConversionFlags flags;
        const HRESULT hr = ReadOptions(options, &flags);
        if (FAILED(hr)) return hr;
        Dump dump = {&value, &flags, nullptr};
        const HRESULT described = Described(DescribeArrayBody, &dump, result);
        kaDestroyArray(dump.array);
        return described;
    }

    // The arguments given, copied (by value: a script's variables are not
    // referred to) into one list, 1-based; the ones left out, and Empty
    // ones, are skipped as Visual Basic's IsMissing skips them. Empty when
    // none was given.
    HRESULT STDMETHODCALLTYPE Pack(VARIANT a, VARIANT b, VARIANT c, VARIANT d, VARIANT e, VARIANT f,
                                   VARIANT *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        VariantInit(result);
        Packing p = {{&a, &b, &c, &d, &e, &f}, result};
        char message[kMessageSize];
        if (RunProtected(PackBody, &p, message, sizeof message)) {
            VariantClear(result);
            return HostError(message);
        }
        return ReadableResult(result);
    }

    // The list's elements from Start (counted from 0) into the outputs given,
    // in order; a list that is a single value goes whole into the first
    // output given. An output holding an object, such as a sheet's Range,
    // takes the value into its Value (at the Range's own size). Answers the
    // index after the last element handed out.
    HRESULT STDMETHODCALLTYPE Unpack(VARIANT list, LONG start, VARIANT *out1, VARIANT *out2, VARIANT *out3,
                                     VARIANT *out4, LONG *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        *result = 0;
        if (LeftOut(list)) return Required(L"List");
        // The list is read from a copy of its own: the outputs may be the
        // very variables the list came from (x = Unpack(x, 0, x)), and what
        // they receive is made readable by scripts on the way.
        Unpacking u;
        VariantInit(&u.list);
        HRESULT hr = CopyArgument(list, &u.list);
        if (SUCCEEDED(hr)) hr = DispatchReadable(&u.list);
        if (FAILED(hr)) {
            VariantClear(&u.list);
            return Fail(hr, L"The list cannot be copied");
        }
        // A missing output pointer (an early-bound caller's) is an output
        // left out, not the end of the outputs.
        VARIANT omitted;
        V_VT(&omitted) = VT_ERROR;
        V_ERROR(&omitted) = DISP_E_PARAMNOTFOUND;
        VARIANT *outs[4] = {out1, out2, out3, out4};
        for (int i = 0; i < 4; ++i) u.outs[i] = outs[i] ? outs[i] : &omitted;
        u.start = start;
        u.next = 0;
        char message[kMessageSize];
        const int raised = RunProtected(UnpackBody, &u, message, sizeof message);
        VariantClear(&u.list);
        if (raised) return HostError(message);
        *result = u.next;
        return S_OK;
    }

    // A copy of the value with its day numbers and date texts made dates.
    // A script's whole numbers are Integers and Longs, so numbers of every
    // type count as day numbers: they become doubles first, what the host's
    // day numbers are. A Range (any object with a Value) has its cells
    // converted in place and is answered itself.
    HRESULT STDMETHODCALLTYPE ToDates(VARIANT value, VARIANT *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        VariantInit(result);
        if (LeftOut(value)) return Required(L"Value");
        HRESULT hr = CopyArgument(value, result);
        if (SUCCEEDED(hr)) hr = DispatchReadable(result);
        if (SUCCEEDED(hr)) hr = NumbersAsDoubles(result);
        if (FAILED(hr)) {
            VariantClear(result);
            return Fail(hr, L"The value cannot be copied");
        }
        char message[kMessageSize];
        if (RunProtected(ToDatesBody, result, message, sizeof message)) {
            VariantClear(result);
            return HostError(message);
        }
        return ReadableResult(result);
    }

    // ---- Ranges ----

    // The values go into a host array and from there into the Range's
    // Value, the Range first resized to the array's shape when the options
    // ask for FitRange; the answer is the Range written (the resized one).
    HRESULT STDMETHODCALLTYPE WriteRange(VARIANT values, VARIANT range, VARIANT options, IDispatch **result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        *result = nullptr;
        if (LeftOut(values)) return Required(L"Values");
        ConversionFlags flags;
        HRESULT hr = ReadOptions(options, &flags);
        if (FAILED(hr)) return hr;
        VARIANT target;
        if (!ObjectArgument(range, &target)) return NotAnObject();
        hr = Convert(&values, &flags, &flags, &target);
        if (SUCCEEDED(hr) && V_DISPATCH(&target)) {
            *result = V_DISPATCH(&target);
            (*result)->AddRef();
        }
        VariantClear(&target);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE ReadRange(VARIANT range, VARIANT options, VARIANT *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        if (!result) return E_POINTER;
        VariantInit(result);
        ConversionFlags flags;
        HRESULT hr = ReadOptions(options, &flags);
        if (FAILED(hr)) return hr;
        VARIANT source;
        if (!ObjectArgument(range, &source)) return NotAnObject();
        hr = Convert(&source, &flags, &flags, result);
        VariantClear(&source);
        return hr;
    }

    // ---- diagnostics ----

    HRESULT STDMETHODCALLTYPE get_LiveObjects(LONG *result) override { return Deliver(::LiveObjects(), result); }
    HRESULT STDMETHODCALLTYPE get_LiveArrays(LONG *result) override {
        HostLock lock;
        if (!lock.held()) return NoLock();
        return Deliver<LONG>(kaHostLiveArrays(), result);
    }

    // The process's commit charge: the private memory committed to it
    // (PagefileUsage; Wine leaves PrivateUsage at 0).
    HRESULT STDMETHODCALLTYPE get_PrivateBytes(double *result) override {
        if (!result) return E_POINTER;
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
            return Fail(HRESULT_FROM_WIN32(GetLastError()), L"The process's memory counters cannot be read");
        *result = static_cast<double>(counters.PagefileUsage);
        return S_OK;
    }

private:
    // The conversion flags from an Options argument: the defaults when it is
    // omitted, Empty or Nothing, else read from the options object, which
    // must be one (the conversion library calls its methods by position).
    HRESULT ReadOptions(const VARIANT &options, ConversionFlags *flags) {
        zrtInitConversionFlags(flags);
        if (zrtisVisualBasicDefault(&options)) return S_OK;
        VARIANT object;
        IConversionOptions *reader = nullptr;
        HRESULT hr = E_NOINTERFACE;
        if (ObjectArgument(options, &object)) {
            if (!V_DISPATCH(&object)) return S_OK;  // Nothing
            hr = V_DISPATCH(&object)->QueryInterface(IID_IConversionOptions, reinterpret_cast<void **>(&reader));
        }
        VariantClear(&object);
        if (FAILED(hr)) return Fail(E_INVALIDARG, L"Options must be a Corvex.Options object");
        hr = zrtGetConversionFlags(reader, flags);
        reader->Release();
        if (FAILED(hr)) return Fail(hr, L"The options cannot be read");
        return S_OK;
    }

    // source into a host array under in, the array into target under out.
    HRESULT Convert(const VARIANT *source, const ConversionFlags *in, const ConversionFlags *out, VARIANT *target) {
        Conversion c = {source, in, out, nullptr, target};
        char message[kMessageSize];
        const int raised = RunProtected(ConvertBody, &c, message, sizeof message);
        kaDestroyArray(c.array);
        if (!raised) return ReadableResult(target);
        if (V_VT(target) != VT_DISPATCH) VariantClear(target);  // what a failed conversion left
        return HostError(message);
    }

    // Runs a dump into a collector of this call's own and answers its text.
    HRESULT Described(void (*body)(void *), Dump *dump, BSTR *result) {
        DumpText text = {nullptr, 0, 0, false, false};
        DumpText *outer = t_dumpText;
        t_dumpText = &text;
        char message[kMessageSize];
        const int raised = RunProtected(body, dump, message, sizeof message);
        t_dumpText = outer;
        HRESULT hr = S_OK;
        if (raised) hr = HostError(message);
        else if (text.outOfMemory || FAILED(DumpTextAsString(&text, result)))
            hr = Fail(E_OUTOFMEMORY, L"Out of memory for the description");
        free(text.text);
        return hr;
    }

    HRESULT ReadableResult(VARIANT *result) {
        const HRESULT hr = DispatchReadable(result);
        if (SUCCEEDED(hr)) return S_OK;
        VariantClear(result);
        return Fail(hr, L"The result cannot be handed out");
    }

    static int NoMemory(char *message, size_t size) {
        snprintf(message, size, "%s", "Out of memory");
        return 1;
    }

    static int LastHostError(char *message, size_t size) {
        kaArray *text = vfnLasterr(nullptr);
        if (text) kaGetString(text, message, static_cast<int>(size));
        else snprintf(message, size, "%s", "Unknown host error");
        kaDestroyArray(text);
        return 1;
    }

    HRESULT HostError(const char *message) { return FailA(CORVEXDEMO_E_HOST, message); }
    HRESULT NoLock() { return Fail(E_FAIL, L"The host's lock cannot be taken: the conversion library has none"); }
    HRESULT Required(const wchar_t *name) {
        wchar_t text[96];
        _snwprintf(text, 96, L"The argument %ls is required", name);
        text[95] = L'\0';
        return Fail(DISP_E_PARAMNOTOPTIONAL, text);
    }
    HRESULT NotAnObject() {
        return Fail(E_INVALIDARG, L"Range must be an object with a Value property, such as a Corvex.Sheet Range");
    }
};

}  // namespace

// Unloading is the host's work too: under the host's lock, taken before
// the plug-in's own as the Window member takes them.
void ReleaseWindowPlugin() {
    HostLock lock;
    EnterCriticalSection(&g_pluginLock);
    plxHostUnloadPlugin(g_window);
    g_window = nullptr;
    g_windowLoadError[0] = '\0';
    LeaveCriticalSection(&g_pluginLock);
}

IDemo *NewDemo() { return new (std::nothrow) DemoObject(); }
