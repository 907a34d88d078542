// Corvex.Options: the client's conversion options object. Its array options
// and data options are objects of their own, whose properties a script sets
// one by one (opts.ArrayOptions.ReverseDims = True). varcon's
// zrtGetConversionFlags reads them by vtable position.
#include "component.h"

#include "ka.h"
#include "varcon.h"

#include <new>

namespace {

// A value kept by an options object; plain 32-bit stores, which are atomic,
// so that the objects serve every apartment without a lock.
struct ArrayValues {
    // Each field holds a LONG so that reads and writes are plain 32-bit stores; fitRange and
    // reverseDims hold VARIANT_BOOL values widened to LONG, and their getters narrow them back.
    volatile LONG inputRegroup = REGROUP_NONE;
    volatile LONG inputRegroupDepth = 0;
    volatile LONG outputRegroup = REGROUP_NONE;
    volatile LONG outputRegroupDepth = 0;
    volatile LONG fitRange = VARIANT_FALSE;
    volatile LONG reverseDims = VARIANT_FALSE;
};

// Each setter checks its value, so that what the conversions read is always
// one of the values they know.
bool RegroupKnown(LONG value) { return value == REGROUP_NONE || value == REGROUP_JOIN || value == REGROUP_SPLIT; }
// Any non-negative depth is accepted, zero included; no upper bound is checked.
bool DepthKnown(LONG value) { return value >= 0; }
bool TargetClassKnown(LONG value) {
    // The numeric classes are accepted as the inclusive span from kaDOUBLE_CLASS to
    // kaUINT32_CLASS, so the check relies on those constants being contiguous.
    return value == 0 || value == kaCHAR_CLASS || (value >= kaDOUBLE_CLASS && value <= kaUINT32_CLASS);
}
bool DateFormKnown(LONG value) { return value == 0 || value == 1; }

// Booleans from any client: True and every non-zero value set the option.
VARIANT_BOOL Normalized(VARIANT_BOOL value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Each getter hands out one field of v_ through Deliver; each LONG setter goes through Set with a
// range check, and each boolean setter normalizes instead of refusing.
class ArrayOptionsObject : public Automation<IArrayOptions> {
public:
    ArrayOptionsObject() : Automation(IID_IArrayOptions, kOptionsProgId) {}

    HRESULT STDMETHODCALLTYPE get_InputRegroup(LONG *value) override { return Deliver<LONG>(v_.inputRegroup, value); }
    HRESULT STDMETHODCALLTYPE put_InputRegroup(LONG value) override {
        // A refused value returns E_INVALIDARG and leaves the field as it was: put_InputRegroup(3)
        // fails and a later get still returns the previous value.
        return Set(v_.inputRegroup, value, RegroupKnown(value), L"InputRegroup must be 0 (none), 1 (join) or 2 (split)");
    }
    HRESULT STDMETHODCALLTYPE get_InputRegroupDepth(LONG *value) override { return Deliver<LONG>(v_.inputRegroupDepth, value); }
    HRESULT STDMETHODCALLTYPE put_InputRegroupDepth(LONG value) override {
        return Set(v_.inputRegroupDepth, value, DepthKnown(value), L"InputRegroupDepth must not be negative");
    }
    HRESULT STDMETHODCALLTYPE get_OutputRegroup(LONG *value) override { return Deliver<LONG>(v_.outputRegroup, value); }
    HRESULT STDMETHODCALLTYPE put_OutputRegroup(LONG value) override {
        return Set(v_.outputRegroup, value, RegroupKnown(value), L"OutputRegroup must be 0 (none), 1 (join) or 2 (split)");
    }
    HRESULT STDMETHODCALLTYPE get_OutputRegroupDepth(LONG *value) override { return Deliver<LONG>(v_.outputRegroupDepth, value); }
    HRESULT STDMETHODCALLTYPE put_OutputRegroupDepth(LONG value) override {
        return Set(v_.outputRegroupDepth, value, DepthKnown(value), L"OutputRegroupDepth must not be negative");
    }
    // The cast always yields VARIANT_TRUE or VARIANT_FALSE, because the setters store nothing
    // else.
    HRESULT STDMETHODCALLTYPE get_FitRange(VARIANT_BOOL *value) override { return Deliver(static_cast<VARIANT_BOOL>(v_.fitRange), value); }
    HRESULT STDMETHODCALLTYPE put_FitRange(VARIANT_BOOL value) override {
        // Example: put_FitRange(1) stores VARIANT_TRUE, so a later get_FitRange returns -1, not 1.
        v_.fitRange = Normalized(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReverseDims(VARIANT_BOOL *value) override { return Deliver(static_cast<VARIANT_BOOL>(v_.reverseDims), value); }
    HRESULT STDMETHODCALLTYPE put_ReverseDims(VARIANT_BOOL value) override {
        v_.reverseDims = Normalized(value);
        return S_OK;
    }

private:
    // The caller computes known before the call; when it is false, the field is never written.
    HRESULT Set(volatile LONG &field, LONG value, bool known, const wchar_t *rule) {
        if (!known) return Fail(E_INVALIDARG, rule);
        field = value;
        return S_OK;
    }

    ArrayValues v_;
};

class DataOptionsObject : public Automation<IDataOptions> {
public:
    DataOptionsObject() : Automation(IID_IDataOptions, kOptionsProgId) {}

    HRESULT STDMETHODCALLTYPE get_TargetClass(LONG *value) override { return Deliver<LONG>(targetClass_, value); }
    HRESULT STDMETHODCALLTYPE put_TargetClass(LONG value) override {
        if (!TargetClassKnown(value))
            return Fail(E_INVALIDARG, L"TargetClass must be 0 (natural), 4 (text) or a numeric class from 6 to 13");
        targetClass_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DateForm(LONG *value) override { return Deliver<LONG>(dateForm_, value); }
    HRESULT STDMETHODCALLTYPE put_DateForm(LONG value) override {
        if (!DateFormKnown(value)) return Fail(E_INVALIDARG, L"DateForm must be 0 (day numbers) or 1 (text)");
        dateForm_ = value;
        return S_OK;
    }

private:
    // Both defaults are 0, which TargetClassKnown and DateFormKnown accept, so the fields start at
    // known values.
    volatile LONG targetClass_ = 0;
    volatile LONG dateForm_ = 0;
};

class OptionsObject : public Automation<IConversionOptions> {
public:
    // Takes over one reference to each part from the caller; the destructor releases them without
    // a null check, so both must be non-null.
    OptionsObject(IArrayOptions *arrayOptions, IDataOptions *dataOptions)
        : Automation(IID_IConversionOptions, kOptionsProgId), array_(arrayOptions), data_(dataOptions) {
        InitializeCriticalSection(&lock_);
    }
    // Both pointers are non-null here, because the constructor receives live objects and Set
    // refuses null.
    ~OptionsObject() override {
        array_->Release();
        data_->Release();
        DeleteCriticalSection(&lock_);
    }

    HRESULT STDMETHODCALLTYPE get_ArrayOptions(IArrayOptions **value) override { return Get(array_, value); }
    HRESULT STDMETHODCALLTYPE putref_ArrayOptions(IArrayOptions *value) override {
        return Set(array_, value, IID_IArrayOptions,
                   L"ArrayOptions must be an array options object, such as another Corvex.Options object's");
    }
    HRESULT STDMETHODCALLTYPE get_DataOptions(IDataOptions **value) override { return Get(data_, value); }
    HRESULT STDMETHODCALLTYPE putref_DataOptions(IDataOptions *value) override {
        return Set(data_, value, IID_IDataOptions,
                   L"DataOptions must be a data options object, such as another Corvex.Options object's");
    }

private:
    template <class I>
    HRESULT Get(I *const &field, I **value) {
        if (!value) return E_POINTER;
        // The read and the AddRef happen under the lock, so a concurrent Set cannot release the
        // object between them.
        EnterCriticalSection(&lock_);
        *value = field;
        field->AddRef();
        LeaveCriticalSection(&lock_);
        return S_OK;
    }
    // The new object must really be of the interface: the conversions call
    // its getters by position. Nothing (a null object) is refused, so that
    // the options always have both parts.
    template <class I>
    HRESULT Set(I *&field, I *value, REFIID iid, const wchar_t *rule) {
        // A successful QueryInterface returns a reference of the requested interface, which
        // becomes the field's own reference; if it fails, the field is untouched.
        I *checked = nullptr;
        if (!value || FAILED(value->QueryInterface(iid, reinterpret_cast<void **>(&checked))))
            return Fail(E_INVALIDARG, rule);
        EnterCriticalSection(&lock_);
        I *old = field;
        field = checked;
        LeaveCriticalSection(&lock_);
        // The old reference is released after the lock is left, so any teardown of the old object
        // runs outside the critical section.
        old->Release();
        return S_OK;
    }

    CRITICAL_SECTION lock_;
    IArrayOptions *array_;
    IDataOptions *data_;
};

}  // namespace

// Creates both parts first, then the options object that takes them over. If any allocation fails,
// it releases the parts that were made and returns null. Example: if DataOptionsObject cannot be
// allocated, the array part is released and nullptr is returned.
IConversionOptions *NewOptions() {
    IArrayOptions *arrayOptions = new (std::nothrow) ArrayOptionsObject();
    IDataOptions *dataOptions = new (std::nothrow) DataOptionsObject();
    // The options object is only attempted when both parts exist, so its constructor never
    // receives a null part.
    OptionsObject *options = arrayOptions && dataOptions ? new (std::nothrow) OptionsObject(arrayOptions, dataOptions)
                                                         : nullptr;
    if (!options) {
        if (arrayOptions) arrayOptions->Release();
        if (dataOptions) dataOptions->Release();
    }
    return options;
}
