// Corvex.Sheet: a small in-memory spreadsheet served through Automation, so
// that scripts have real Range objects without a spreadsheet program.
//
// A sheet has 1,048,576 rows and 16,384 columns (A to XFD) of cells; only
// cells that hold something are stored. A cell keeps what a spreadsheet
// keeps: numbers (as doubles), currency, dates, text, booleans and error
// values; Empty and Null leave it empty.
//
// Its Ranges keep the contract that clients of a spreadsheet's Range rely
// on: their type information names the spreadsheet's Range interface (from
// the sheet's own type library, never registered); Value reads a single
// cell as a scalar and several cells as a two-dimensional rows-by-columns
// array with lower bounds 1, an empty cell as Empty; Resize is a property
// taking the row and column counts; Rows and Columns answer Ranges
// themselves, whose Count is the number of rows or columns; Count, on
// every Range, the number of cells.
#include "component.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

const LONG kMaxRows = 1048576;
const LONG kMaxColumns = 16384;
// The most cells one Value get or put handles, and the most cells Text
// prints: far more than a script needs, and few enough that a slip of the
// pen (Range("A:XFD")) answers an error rather than exhausting the memory.
const long long kMaxValueCells = 1LL << 22;
const long long kMaxTextCells = 1LL << 20;

// Error values, as a spreadsheet stores them in VT_ERROR cells.
struct ErrorName {
    SCODE code;
    const wchar_t *name;
};
const ErrorName kErrorNames[] = {
    {static_cast<SCODE>(0x800A07D0), L"#NULL!"}, {static_cast<SCODE>(0x800A07D7), L"#DIV/0!"},
    {static_cast<SCODE>(0x800A07DF), L"#VALUE!"}, {static_cast<SCODE>(0x800A07E7), L"#REF!"},
    {static_cast<SCODE>(0x800A07ED), L"#NAME?"}, {static_cast<SCODE>(0x800A07F4), L"#NUM!"},
    {static_cast<SCODE>(0x800A07FA), L"#N/A"},
};

unsigned long long CellKey(LONG row, LONG column) {
    return (static_cast<unsigned long long>(row) << 32) | static_cast<unsigned long>(column);
}
LONG KeyRow(unsigned long long key) { return static_cast<LONG>(key >> 32); }
LONG KeyColumn(unsigned long long key) { return static_cast<LONG>(key & 0xFFFFFFFFu); }

// The cells of one sheet, shared by the sheet and its Ranges, which may
// outlive it; counted references, one lock.
class SheetData {
public:
    SheetData() { InitializeCriticalSection(&lock_); }
    void AddRef() { InterlockedIncrement(&refs_); }
    void Release() {
        if (InterlockedDecrement(&refs_) == 0) delete this;
    }
    void Lock() { EnterCriticalSection(&lock_); }
    void Unlock() { LeaveCriticalSection(&lock_); }

    // Under the lock: the cells, ordered by row, then column.
    std::map<unsigned long long, VARIANT> &cells() { return cells_; }
    // Stores value (taking it over) into a cell; an empty value empties it.
    void Store(LONG row, LONG column, VARIANT &value) {
        const unsigned long long key = CellKey(row, column);
        auto found = cells_.find(key);
        if (V_VT(&value) == VT_EMPTY) {
            if (found == cells_.end()) return;
            VariantClear(&found->second);
            cells_.erase(found);
            return;
        }
        if (found == cells_.end()) found = cells_.emplace(key, VARIANT()).first;
        else VariantClear(&found->second);
        found->second = value;  // ownership moves into the cell
        VariantInit(&value);
    }

private:
    ~SheetData() {
        for (auto &cell : cells_) VariantClear(&cell.second);
        DeleteCriticalSection(&lock_);
    }

    volatile LONG refs_ = 1;
    CRITICAL_SECTION lock_;
    std::map<unsigned long long, VARIANT> cells_;
};

class SheetLock {
public:
    explicit SheetLock(SheetData *data) : data_(data) { data_->Lock(); }
    ~SheetLock() { data_->Unlock(); }
    SheetLock(const SheetLock &) = delete;
    SheetLock &operator=(const SheetLock &) = delete;

private:
    SheetData *data_;
};

// What a cell keeps of a value: VT_EMPTY in *cell for an empty cell.
// Answers DISP_E_TYPEMISMATCH for what no cell holds (arrays, objects).
HRESULT CellValue(const VARIANT &value, VARIANT *cell) {
    VariantInit(cell);
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = VariantCopyInd(&v, const_cast<VARIANT *>(&value));
    if (FAILED(hr)) return hr;
    switch (V_VT(&v)) {
    case VT_EMPTY:
    case VT_NULL:
        VariantClear(&v);
        return S_OK;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL:
    case VT_ERROR:
        *cell = v;
        return S_OK;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_DECIMAL:
        hr = VariantChangeType(cell, &v, 0, VT_R8);
        VariantClear(&v);
        return hr;
    default:
        VariantClear(&v);
        return DISP_E_TYPEMISMATCH;
    }
}

// Element (indices) of a SAFEARRAY of any element type, as a VARIANT.
HRESULT ArrayElement(SAFEARRAY *array, VARTYPE type, LONG *indices, VARIANT *element) {
    VariantInit(element);
    if (type == VT_VARIANT) return SafeArrayGetElement(array, indices, element);
    if (type == VT_RECORD) return DISP_E_TYPEMISMATCH;
    if (type == VT_DECIMAL) {
        const HRESULT hr = SafeArrayGetElement(array, indices, &V_DECIMAL(element));
        V_VT(element) = SUCCEEDED(hr) ? VT_DECIMAL : VT_EMPTY;  // the DECIMAL covers the type field
        return hr;
    }
    const HRESULT hr = SafeArrayGetElement(array, indices, &V_I8(element));  // into the value union
    if (SUCCEEDED(hr)) V_VT(element) = type;
    return hr;
}

// "A", "B", ... "Z", "AA", ... "XFD".
std::wstring ColumnName(LONG column) {
    std::wstring name;
    for (; column > 0; column = (column - 1) / 26) name.insert(name.begin(), static_cast<wchar_t>(L'A' + (column - 1) % 26));
    return name;
}

// One cell reference of an address: optional '$', column letters, optional
// '$', row digits. Advances text past it.
bool ParseCell(const wchar_t *&text, LONG *row, LONG *column) {
    const wchar_t *p = text;
    if (*p == L'$') ++p;
    long long c = 0;
    int letters = 0;
    for (; (*p >= L'A' && *p <= L'Z') || (*p >= L'a' && *p <= L'z'); ++p) {
        if (++letters > 3) return false;
        c = c * 26 + (towupper(*p) - L'A' + 1);
    }
    if (letters == 0 || c > kMaxColumns) return false;
    if (*p == L'$') ++p;
    long long r = 0;
    int digits = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        if (++digits > 7) return false;
        r = r * 10 + (*p - L'0');
    }
    if (digits == 0 || r < 1 || r > kMaxRows) return false;
    *row = static_cast<LONG>(r);
    *column = static_cast<LONG>(c);
    text = p;
    return true;
}

// "B2", "$B$2", "A1:C3" (corners in any order), blanks around allowed.
bool ParseAddress(const wchar_t *text, LONG *top, LONG *left, LONG *rows, LONG *columns) {
    if (!text) return false;
    while (*text == L' ') ++text;
    LONG r1, c1, r2, c2;
    if (!ParseCell(text, &r1, &c1)) return false;
    r2 = r1;
    c2 = c1;
    if (*text == L':') {
        ++text;
        if (!ParseCell(text, &r2, &c2)) return false;
    }
    while (*text == L' ') ++text;
    if (*text) return false;
    *top = r1 < r2 ? r1 : r2;
    *left = c1 < c2 ? c1 : c2;
    *rows = (r1 < r2 ? r2 - r1 : r1 - r2) + 1;
    *columns = (c1 < c2 ? c2 - c1 : c1 - c2) + 1;
    return true;
}

// A cell as the sheet's Text shows it; numbers right-aligned.
std::wstring CellText(const VARIANT &cell, bool *right) {
    *right = V_VT(&cell) != VT_BSTR;
    switch (V_VT(&cell)) {
    case VT_BSTR: return std::wstring(V_BSTR(&cell) ? V_BSTR(&cell) : L"", SysStringLen(V_BSTR(&cell)));
    case VT_BOOL: return V_BOOL(&cell) ? L"TRUE" : L"FALSE";
    case VT_ERROR:
        for (const ErrorName &e : kErrorNames)
            if (e.code == V_ERROR(&cell)) return e.name;
        return L"#ERROR";
    default: {
        VARIANT text;
        VariantInit(&text);
        std::wstring shown;
        if (SUCCEEDED(VariantChangeType(&text, const_cast<VARIANT *>(&cell), 0, VT_BSTR)))
            shown.assign(V_BSTR(&text), SysStringLen(V_BSTR(&text)));
        VariantClear(&text);
        return shown;
    }
    }
}

enum class Counting { Cells, Rows, Columns };

class SheetRange : public Automation<Range> {
public:
    SheetRange(SheetData *data, LONG top, LONG left, LONG rows, LONG columns, Counting counting)
        : Automation(IID_Range, kSheetProgId), data_(data), top_(top), left_(left), rows_(rows), columns_(columns),
          counting_(counting) {
        data_->AddRef();
    }
    ~SheetRange() override { data_->Release(); }

    // A single cell gives its value; several cells a rows-by-columns array
    // of VARIANTs with lower bounds 1.
    HRESULT STDMETHODCALLTYPE get_Value(VARIANT *result) override {
        if (!result) return E_POINTER;
        VariantInit(result);
        const long long count = static_cast<long long>(rows_) * columns_;
        if (count > kMaxValueCells) return TooLarge();
        SheetLock lock(data_);
        auto &cells = data_->cells();
        if (count == 1) {
            auto found = cells.find(CellKey(top_, left_));
            return found == cells.end() ? S_OK : VariantCopy(result, &found->second);
        }
        SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows_), 1}, {static_cast<ULONG>(columns_), 1}};
        SAFEARRAY *array = SafeArrayCreate(VT_VARIANT, 2, bounds);
        if (!array) return Fail(E_OUTOFMEMORY, L"Out of memory");
        VARIANT *data = nullptr;
        HRESULT hr = SafeArrayAccessData(array, reinterpret_cast<void **>(&data));
        for (LONG r = 0; r < rows_ && SUCCEEDED(hr); ++r) {
            auto end = cells.lower_bound(CellKey(top_ + r, left_ + columns_));
            for (auto it = cells.lower_bound(CellKey(top_ + r, left_)); it != end && SUCCEEDED(hr); ++it) {
                const LONG c = KeyColumn(it->first) - left_;
                hr = VariantCopy(&data[r + static_cast<long long>(c) * rows_], &it->second);  // first index fastest
            }
        }
        if (data) SafeArrayUnaccessData(array);
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            return Fail(hr, L"The cells cannot be read");
        }
        V_VT(result) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(result) = array;
        return S_OK;
    }

    // As a spreadsheet does: a scalar fills every cell; a one-dimensional
    // array is one row, written into every row of the Range; a
    // two-dimensional array (rows by columns) fills the cells it reaches
    // from the top-left cell. What lies beyond the Range is left out, and
    // cells of the Range beyond the array's columns (or, for two
    // dimensions, its rows) are emptied. Nothing is written unless every
    // value fits in a cell.
    HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) override {
        const long long count = static_cast<long long>(rows_) * columns_;
        if (count > kMaxValueCells) return TooLarge();
        VARIANT v;
        VariantInit(&v);
        HRESULT hr = DispatchCheckValue(&value);  // no reference to nothing, anywhere in it
        if (SUCCEEDED(hr)) hr = VariantCopyInd(&v, &value);
        if (FAILED(hr)) return Fail(hr, L"The value cannot be read");
        std::vector<VARIANT> staged;
        try {
            hr = Stage(v, &staged);
            if (SUCCEEDED(hr)) {
                SheetLock lock(data_);
                for (LONG c = 0; c < columns_; ++c)
                    for (LONG r = 0; r < rows_; ++r)
                        data_->Store(top_ + r, left_ + c, staged[r + static_cast<size_t>(c) * rows_]);
            }
        } catch (const std::bad_alloc &) {
            hr = E_OUTOFMEMORY;
        }
        VariantClear(&v);
        for (VARIANT &cell : staged) VariantClear(&cell);
        if (hr == DISP_E_TYPEMISMATCH)
            return Fail(hr, L"A cell holds a number, a text, a date, a boolean or an error value; arrays of more "
                            L"than two dimensions, nested arrays and objects cannot be written");
        if (FAILED(hr)) return Fail(hr, L"The value cannot be written");
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Resize(VARIANT rowSize, VARIANT columnSize, IDispatch **result) override {
        if (!result) return E_POINTER;
        *result = nullptr;
        LONG rows = 0, columns = 0;
        if (!SizeArgument(rowSize, rows_, &rows) || !SizeArgument(columnSize, columns_, &columns))
            return Fail(E_INVALIDARG, L"Resize takes row and column counts of at least 1");
        if (top_ - 1 + static_cast<long long>(rows) > kMaxRows || left_ - 1 + static_cast<long long>(columns) > kMaxColumns)
            return Fail(E_INVALIDARG, L"The resized Range would reach beyond the sheet's 1048576 rows and 16384 columns");
        return Answer(new (std::nothrow) SheetRange(data_, top_, left_, rows, columns, Counting::Cells), result);
    }

    HRESULT STDMETHODCALLTYPE get_Rows(IDispatch **result) override { return Counted(Counting::Rows, result); }
    HRESULT STDMETHODCALLTYPE get_Columns(IDispatch **result) override { return Counted(Counting::Columns, result); }

    HRESULT STDMETHODCALLTYPE get_Count(LONG *result) override {
        if (!result) return E_POINTER;
        long long count = rows_;
        if (counting_ == Counting::Columns) count = columns_;
        else if (counting_ == Counting::Cells) count *= columns_;
        if (count > LONG_MAX) return Fail(DISP_E_OVERFLOW, L"The Range has more cells than Count can give");
        *result = static_cast<LONG>(count);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Address(BSTR *result) override {
        if (!result) return E_POINTER;
        *result = nullptr;
        try {
            std::wstring address = CellAddress(top_, left_);
            if (rows_ > 1 || columns_ > 1) address += L":" + CellAddress(top_ + rows_ - 1, left_ + columns_ - 1);
            *result = SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
        } catch (const std::bad_alloc &) {
        }
        return *result ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE get_Row(LONG *result) override { return Deliver(top_, result); }
    HRESULT STDMETHODCALLTYPE get_Column(LONG *result) override { return Deliver(left_, result); }

private:
    static std::wstring CellAddress(LONG row, LONG column) {
        return L"$" + ColumnName(column) + L"$" + std::to_wstring(row);
    }

    HRESULT TooLarge() {
        return Fail(E_OUTOFMEMORY, L"The Range has too many cells to read or write at once (4194304 at most)");
    }

    // The cell values a put leaves, column by column (first index fastest).
    HRESULT Stage(const VARIANT &v, std::vector<VARIANT> *staged) {
        const size_t count = static_cast<size_t>(rows_) * columns_;
        VARIANT empty;
        VariantInit(&empty);
        staged->assign(count, empty);
        if (!(V_VT(&v) & VT_ARRAY)) {
            VARIANT cell;
            HRESULT hr = CellValue(v, &cell);
            for (size_t i = 0; i < count && SUCCEEDED(hr); ++i) hr = VariantCopy(&(*staged)[i], &cell);
            VariantClear(&cell);
            return hr;
        }
        SAFEARRAY *array = V_ARRAY(&v);
        const UINT dims = array ? SafeArrayGetDim(array) : 0;
        if (dims != 1 && dims != 2) return DISP_E_TYPEMISMATCH;
        VARTYPE type = VT_EMPTY;
        HRESULT hr = SafeArrayGetVartype(array, &type);
        if (FAILED(hr)) return hr;
        LONG lower[2] = {0, 0}, upper[2] = {-1, 0};
        for (UINT d = 0; d < dims; ++d) {
            SafeArrayGetLBound(array, d + 1, &lower[d]);
            SafeArrayGetUBound(array, d + 1, &upper[d]);
        }
        // One dimension is one row, repeated in every row of the Range.
        const long long arrayRows = dims == 2 ? static_cast<long long>(upper[0]) - lower[0] + 1 : rows_;
        const long long arrayColumns = dims == 2 ? static_cast<long long>(upper[1]) - lower[1] + 1
                                                 : static_cast<long long>(upper[0]) - lower[0] + 1;
        for (LONG c = 0; c < columns_ && c < arrayColumns && SUCCEEDED(hr); ++c) {
            for (LONG r = 0; r < rows_ && r < arrayRows && SUCCEEDED(hr); ++r) {
                LONG indices[2];
                if (dims == 2) {
                    indices[0] = lower[0] + r;
                    indices[1] = lower[1] + c;
                } else {
                    indices[0] = lower[0] + c;
                }
                VARIANT element;
                hr = ArrayElement(array, type, indices, &element);
                if (SUCCEEDED(hr)) hr = CellValue(element, &(*staged)[r + static_cast<size_t>(c) * rows_]);
                VariantClear(&element);
            }
        }
        return hr;
    }

    // A Resize argument: omitted keeps the current count.
    static bool SizeArgument(const VARIANT &argument, LONG current, LONG *size) {
        if (V_VT(&argument) == VT_ERROR && V_ERROR(&argument) == DISP_E_PARAMNOTFOUND) {
            *size = current;
            return true;
        }
        VARIANT n;
        if (FAILED(DispatchToScalar(&argument, VT_I4, &n))) return false;
        *size = V_I4(&n);
        return *size >= 1;
    }

    HRESULT Counted(Counting counting, IDispatch **result) {
        if (!result) return E_POINTER;
        *result = nullptr;
        return Answer(new (std::nothrow) SheetRange(data_, top_, left_, rows_, columns_, counting), result);
    }

    static HRESULT Answer(SheetRange *range, IDispatch **result) {
        if (!range) return E_OUTOFMEMORY;
        *result = range;  // the new object's one reference becomes the caller's
        return S_OK;
    }

    SheetData *data_;
    const LONG top_, left_, rows_, columns_;
    const Counting counting_;
};

class SheetObject : public Automation<ISheet> {
public:
    explicit SheetObject(SheetData *data) : Automation(IID_ISheet, kSheetProgId), data_(data) {}
    ~SheetObject() override { data_->Release(); }

    HRESULT STDMETHODCALLTYPE get_Range(BSTR address, IDispatch **result) override {
        if (!result) return E_POINTER;
        *result = nullptr;
        LONG top, left, rows, columns;
        if (!ParseAddress(address, &top, &left, &rows, &columns)) {
            wchar_t text[160];
            _snwprintf(text, 160, L"Not a cell or range address such as \"B2\" or \"A1:C3\": \"%.40ls\"",
                       address ? address : L"");
            text[159] = L'\0';
            return Fail(E_INVALIDARG, text);
        }
        return NewRange(top, left, rows, columns, result);
    }

    HRESULT STDMETHODCALLTYPE get_Cells(LONG row, LONG column, IDispatch **result) override {
        if (!result) return E_POINTER;
        *result = nullptr;
        if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
            return Fail(E_INVALIDARG, L"Cells takes a row from 1 to 1048576 and a column from 1 to 16384");
        return NewRange(row, column, 1, 1, result);
    }

    // The rectangle of used cells, with column letters above and row
    // numbers to the left, one line per row; "" for an empty sheet.
    HRESULT STDMETHODCALLTYPE get_Text(BSTR *result) override {
        if (!result) return E_POINTER;
        *result = nullptr;
        try {
            return Text(result);
        } catch (const std::bad_alloc &) {
            return Fail(E_OUTOFMEMORY, L"Out of memory");
        }
    }

private:
    HRESULT Text(BSTR *result) {
        std::vector<std::vector<std::wstring>> grid;
        std::vector<std::vector<bool>> right;
        LONG top = 0, left = 0, bottom = 0, rightmost = 0;
        {
            SheetLock lock(data_);
            auto &cells = data_->cells();
            if (!cells.empty()) {
                top = KeyRow(cells.begin()->first);
                bottom = KeyRow(cells.rbegin()->first);
                left = kMaxColumns;
                for (auto &cell : cells) {
                    const LONG c = KeyColumn(cell.first);
                    if (c < left) left = c;
                    if (c > rightmost) rightmost = c;
                }
                const long long count = (static_cast<long long>(bottom) - top + 1) * (rightmost - left + 1);
                if (count > kMaxTextCells)
                    return Fail(E_OUTOFMEMORY, L"The used cells are too many to print (1048576 at most)");
                grid.assign(bottom - top + 1, std::vector<std::wstring>(rightmost - left + 1));
                right.assign(bottom - top + 1, std::vector<bool>(rightmost - left + 1, false));
                for (auto &cell : cells) {
                    const LONG r = KeyRow(cell.first) - top, c = KeyColumn(cell.first) - left;
                    bool alignRight = false;
                    grid[r][c] = CellText(cell.second, &alignRight);
                    right[r][c] = alignRight;
                }
            }
        }
        std::wstring text;
        if (!grid.empty()) text = Grid(grid, right, top, left);
        *result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *result ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT NewRange(LONG top, LONG left, LONG rows, LONG columns, IDispatch **result) {
        SheetRange *range = new (std::nothrow) SheetRange(data_, top, left, rows, columns, Counting::Cells);
        if (!range) return E_OUTOFMEMORY;
        *result = range;
        return S_OK;
    }

    //    |     B |    C | D
    // ---+-------+------+-----
    //  2 |     1 |  2.5 | text
    static std::wstring Grid(const std::vector<std::vector<std::wstring>> &grid,
                             const std::vector<std::vector<bool>> &right, LONG top, LONG left) {
        const size_t columns = grid[0].size();
        const size_t labelWidth = std::to_wstring(top + grid.size() - 1).size();
        std::vector<size_t> widths(columns);
        for (size_t c = 0; c < columns; ++c) {
            widths[c] = ColumnName(left + static_cast<LONG>(c)).size();
            for (const auto &row : grid) widths[c] = row[c].size() > widths[c] ? row[c].size() : widths[c];
        }
        auto pad = [](const std::wstring &s, size_t width, bool alignRight) {
            const std::wstring fill(width - s.size(), L' ');
            return alignRight ? fill + s : s + fill;
        };
        auto trimmed = [](std::wstring line) {
            line.erase(line.find_last_not_of(L' ') + 1);
            return line;
        };
        std::wstring header = std::wstring(labelWidth, L' ') + L" ", rule = std::wstring(labelWidth + 1, L'-');
        for (size_t c = 0; c < columns; ++c) {
            const std::wstring name = ColumnName(left + static_cast<LONG>(c));
            const size_t before = (widths[c] - name.size() + 1) / 2;  // centred
            header += L"| " + std::wstring(before, L' ') + name + std::wstring(widths[c] - name.size() - before, L' ') + L" ";
            rule += L"+" + std::wstring(widths[c] + 2, L'-');
        }
        std::wstring text = trimmed(header) + L"\r\n" + trimmed(rule);
        for (size_t r = 0; r < grid.size(); ++r) {
            std::wstring line = pad(std::to_wstring(top + r), labelWidth, true) + L" ";
            for (size_t c = 0; c < columns; ++c) line += L"| " + pad(grid[r][c], widths[c], right[r][c]) + L" ";
            text += L"\r\n" + trimmed(line);
        }
        return text;
    }

    SheetData *data_;
};

}  // namespace

ISheet *NewSheet() {
    SheetData *data = new (std::nothrow) SheetData();
    if (!data) return nullptr;
    SheetObject *sheet = new (std::nothrow) SheetObject(data);
    if (!sheet) data->Release();
    return sheet;
}
