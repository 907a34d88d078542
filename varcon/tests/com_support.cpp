#include "com_support.h"
#include "range_double.h"
#include "variant_support.h"
#include "varcon.h"

#include <windows.h>
#include <objidl.h>
#include <oleauto.h>

namespace {

// Counts the blocks the task allocator hands out and takes back.
class CountingSpy : public IMallocSpy {
public:
    volatile LONG live = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the program
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
    void *STDMETHODCALLTYPE PostAlloc(void *block) override {
        if (block) InterlockedIncrement(&live);
        return block;
    }
    void *STDMETHODCALLTYPE PreFree(void *block, BOOL spied) override {
        if (block && spied) InterlockedDecrement(&live);
        return block;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void *block, SIZE_T size, void **out, BOOL spied) override {
        *out = block;
        if (block && spied) InterlockedDecrement(&live);
        return size;
    }
    void *STDMETHODCALLTYPE PostRealloc(void *block, BOOL) override {
        if (block) InterlockedIncrement(&live);
        return block;
    }
    void *STDMETHODCALLTYPE PreGetSize(void *block, BOOL) override { return block; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
    void *STDMETHODCALLTYPE PreDidAlloc(void *block, BOOL) override { return block; }
    int STDMETHODCALLTYPE PostDidAlloc(void *, BOOL, int result) override { return result; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

CountingSpy *Spy() {
    static CountingSpy *spy = [] {
        // SetOaNoCache is not in the toolchain's import library.
        typedef void(WINAPI * NoCache)(void);
        HMODULE oleaut = LoadLibraryA("oleaut32.dll");
        NoCache noCache = oleaut ? reinterpret_cast<NoCache>(GetProcAddress(oleaut, "SetOaNoCache")) : nullptr;
        if (noCache) noCache();
        CountingSpy *s = new CountingSpy;
        CoRegisterMallocSpy(s);
        return s;
    }();
    return spy;
}

}  // namespace

long LiveComBlocks() { return Spy()->live; }

void ComLeakCheck::SetUp() {
    HostLeakCheck::SetUp();
    comBlocks_ = LiveComBlocks();
}

void ComLeakCheck::TearDown() {
    EXPECT_EQ(LiveComBlocks(), comBlocks_) << "BSTRs or SAFEARRAYs leaked (or freed twice)";
    HostLeakCheck::TearDown();
}

void WarmUpRangeDouble() {
    static bool done = false;
    if (done) return;
    done = true;
    LiveComBlocks();
    RangeDouble *range = RangeDouble::Create(1, 1);
    range->SetCell(1, 1, 693961.0);
    VARIANT v;
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = range;
    zrtPrintVariant(v, 0, 0, 0, nullptr);
    zrtCorvexDate2VariantDate(&v);
    SAFEARRAYBOUND bounds[2] = {{1, 1}, {2, 1}};
    VARIANT row;
    V_VT(&row) = VT_R8 | VT_ARRAY;
    V_ARRAY(&row) = SafeArrayCreate(VT_R8, 2, bounds);
    zrtUnpackVariantList(&row, 0, 0, 1, &v, nullptr);
    VariantClear(&row);
    VariantClear(&v);
    RangeDouble::Reset();
}

void RangeLeakCheck::SetUp() {
    RangeDouble::Reset();
    ComLeakCheck::SetUp();
}

void RangeLeakCheck::TearDown() {
    EXPECT_EQ(RangeDouble::Problems(), "");
    EXPECT_EQ(RangeDouble::LiveObjects(), 0);
    RangeDouble::Reset();
    ComLeakCheck::TearDown();
}

VARIANT Of(VARTYPE type, const std::function<void(VARIANT &)> &set) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    if (set) set(v);
    return v;
}

VARIANT Ref(VARTYPE type, void *referenced) {
    return Of(static_cast<VARTYPE>(type | VT_BYREF), [=](VARIANT &v) { V_BYREF(&v) = referenced; });
}

VARIANT R8(double value) {
    return Of(VT_R8, [=](VARIANT &v) { V_R8(&v) = value; });
}

VARIANT Omitted() {
    return Of(VT_ERROR, [](VARIANT &v) { V_ERROR(&v) = DISP_E_PARAMNOTFOUND; });
}

void SetTextCell(RangeDouble *range, int row, int column, const wchar_t *text) {
    VARIANT cell = Of(VT_BSTR, [=](VARIANT &v) { V_BSTR(&v) = SysAllocString(text); });
    range->SetCell(row, column, cell);
    VariantClear(&cell);
}

std::vector<VARIANT> SharedLevels(int count, const VARIANT &bottom) {
    std::vector<VARIANT> levels(static_cast<size_t>(count) + 1);  // never grows: the references stay valid
    levels[0] = bottom;
    for (int k = 1; k <= count; ++k) {
        SAFEARRAY *a = MakeSafeArray(VT_VARIANT, {2});
        FillSafeArray<VARIANT>(a, {Ref(VT_VARIANT, &levels[k - 1]), Ref(VT_VARIANT, &levels[k - 1])});
        levels[k] = Of(VT_VARIANT | VT_ARRAY, [=](VARIANT &v) { V_ARRAY(&v) = a; });
    }
    return levels;
}

void FreeSharedLevels(std::vector<VARIANT> *levels) {
    for (VARIANT &v : *levels) VariantClear(&v);
}
