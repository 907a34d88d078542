// Counting what OLE Automation allocates for the tests: BSTRs and SAFEARRAYs
// come from the COM task allocator, which a malloc spy watches. The BSTR
// cache is switched off, so that a freed string is returned at once.
#pragma once

#include "hosttest.h"

// The number of task-allocator blocks alive now (the spy is installed on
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
