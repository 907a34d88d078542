// COM-side support for the tests of lists, dates and dumps: counting what
// OLE Automation allocates (BSTRs and SAFEARRAYs come from the COM task
// allocator, which the malloc spy watches; the programs run with
// OANOCACHE=1, so that a freed string is returned at once), a fixture that
// also keeps the Range double's books, and small VARIANT makers.
#pragma once

#include "hosttest.h"

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <vector>

class RangeDouble;

// The number of task-allocator blocks alive now (the spy is registered on
// the first call).
long LiveComBlocks();

// Uses a Range double the ways the library does (Value read and written,
// resized), so that what the platform and the double allocate once and keep
// (type libraries and their caches) is there before anything is counted.
void WarmUpRangeDouble();

// HostLeakCheck, plus no task-allocator block (BSTR, SAFEARRAY) left over.
class ComLeakCheck : public HostLeakCheck {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    long comBlocks_ = 0;
};

// ComLeakCheck, and the Range double's books: every test starts with no
// objects and ends with every reference returned and nothing out of
// balance.
class RangeLeakCheck : public ComLeakCheck {
protected:
    static void SetUpTestSuite() { WarmUpRangeDouble(); }
    void SetUp() override;
    void TearDown() override;
};

// A VARIANT of the type, with set filling in its value. It owns what set
// stores in it; nothing is copied.
VARIANT Of(VARTYPE type, const std::function<void(VARIANT &)> &set = nullptr);
// A by-reference VARIANT of the type, referring to referenced.
VARIANT Ref(VARTYPE type, void *referenced);
VARIANT R8(double value);
// An omitted optional argument: VT_ERROR holding DISP_E_PARAMNOTFOUND.
VARIANT Omitted();

// Stores a text into a cell of the Range double.
void SetTextCell(RangeDouble *range, int row, int column, const wchar_t *text);

// References shared level upon level: levels[0] is bottom, and each level
// k above it is a VT_VARIANT array of two references to level k - 1, so
// that 2^k paths lead from level k to the bottom. FreeSharedLevels clears
// them all.
std::vector<VARIANT> SharedLevels(int count, const VARIANT &bottom);
void FreeSharedLevels(std::vector<VARIANT> *levels);
