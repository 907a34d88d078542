// Figure handles as host arrays, and the linked queue.
#include "hosttest.h"
#include "plv.h"

#include <vector>

namespace {

// Built on HostLeakCheck, so every array a test makes must be released by its end.
class Handles : public HostLeakCheck {};

TEST_F(Handles, AllocatedHandlesAreOneByOneDoubles) {
    // Both handles come back as real 1-by-1 doubles that hold the given value, whether it is
    // negative or fractional.
    kaArray *figure = vfnAllocFigureHandle(-7);
    kaArray *handle = vfnAllocHandle(2.5);
    for (kaArray *a : {figure, handle}) {
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(kaGetClassID(a), kaDOUBLE_CLASS);
        EXPECT_EQ(kaGetM(a), 1);
        EXPECT_EQ(kaGetN(a), 1);
        EXPECT_FALSE(kaHasImagPart(a));
    }
    EXPECT_EQ(kaGetPr(figure)[0], -7.0);
    EXPECT_EQ(kaGetPr(handle)[0], 2.5);
    vfnFreeHandles(figure);
    vfnFreeHandles(handle);
    // A null array is accepted.
    vfnFreeHandles(nullptr);
}

TEST_F(Handles, CountIsRowsTimesColumns) {
    struct Case {
        std::vector<int> dims;
        int count;
    };
    // The count is the product of all the dimensions, so any zero dimension gives 0; for example,
    // 2x3x4 gives 24.
    const Case cases[] = {{{0, 0}, 0}, {{1, 1}, 1}, {{2, 3}, 6}, {{0, 5}, 0}, {{5, 0}, 0}, {{2, 3, 4}, 24}};
    for (const Case &c : cases) {
        HostArray a(kaCreateNumericArray(static_cast<int>(c.dims.size()), c.dims.data(), kaDOUBLE_CLASS, kaREAL));
        EXPECT_EQ(vfnNumHandles(a), c.count) << c.dims.size() << " dimensions";
    }
    EXPECT_EQ(vfnNumHandles(nullptr), 0);
}

TEST_F(Handles, NthHandleCountsInStorageOrderAndIsChecked) {
    HostArray square(kaCreateDoubleMatrix(2, 2, kaREAL));
    // Storage runs column by column, so index 1 is row 2, column 1, which holds 21.
    const double stored[] = {11, 21, 12, 22};  // column by column
    for (int i = 0; i < 4; ++i) kaGetPr(square)[i] = stored[i];
    for (int i = 0; i < 4; ++i) {
        HostArray nth(vfnGetNthHandle(i, square));
        ASSERT_NE(nth.get(), nullptr);
        EXPECT_EQ(kaGetNumberOfElements(nth), 1);
        EXPECT_EQ(kaGetPr(nth)[0], stored[i]);
    }

    // Each index below 0 or at 4 and above raises an error whose message names the four handles.
    for (int outside : {-1, 4, 1 << 30}) {
        const kaArray *a = square;
        auto raised = RaisedBy([a, outside] { vfnGetNthHandle(outside, a); });
        ASSERT_TRUE(raised) << outside;
        EXPECT_NE(raised->find("outside the 4 handles"), std::string::npos) << *raised;
    }
    HostArray empty(kaCreateDoubleMatrix(0, 0, kaREAL));
    const kaArray *e = empty;
    EXPECT_TRUE(RaisedBy([e] { vfnGetNthHandle(0, e); }));
    // Its four elements are 4-byte integers rather than doubles, so the call raises an error.
    HostArray integers(kaCreateNumericMatrix(1, 4, kaINT32_CLASS, kaREAL));
    const kaArray *n = integers;
    EXPECT_TRUE(RaisedBy([n] { vfnGetNthHandle(0, n); })) << "4-byte elements are not handles";
    EXPECT_TRUE(RaisedBy([] { vfnGetNthHandle(0, nullptr); }));
}

// The link is the first member, so an Item's address is also its link's address; this lets a
// dequeued pointer be cast back to Item.
struct Item {
    qnQLink link;
    int value;
};

TEST(Queue, ElementsComeOutInTheOrderTheyWentIn) {
    qnQHeader header;
    // qnQInitHeader returns the header and keeps the flags exactly as given.
    ASSERT_EQ(qnQInitHeader(&header, 0xA5A5u), &header);
    EXPECT_EQ(header.flags, 0xA5A5u);
    EXPECT_EQ(qnQDequeue(&header), nullptr) << "a fresh queue is empty";

    Item items[4] = {};
    for (int i = 0; i < 4; ++i) {
        items[i].value = i;
        EXPECT_EQ(qnQEnqueue(&header, &items[i]), &items[i]);
    }
    // The ring: next from the header goes oldest to newest, prev the other way.
    qnQLink *self = reinterpret_cast<qnQLink *>(&header);
    EXPECT_EQ(header.next, &items[0].link);
    EXPECT_EQ(header.prev, &items[3].link);
    EXPECT_EQ(items[3].link.next, self);
    EXPECT_EQ(items[2].link.next, &items[3].link);
    EXPECT_EQ(items[2].link.prev, &items[1].link);

    // Two elements are taken off before one more is added; what follows still comes out oldest
    // first.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(static_cast<Item *>(qnQDequeue(&header))->value, i);
    Item late = {};
    late.value = 9;
    qnQEnqueue(&header, &late);
    for (int expected : {2, 3, 9}) {
        Item *out = static_cast<Item *>(qnQDequeue(&header));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->value, expected);
    }
    EXPECT_EQ(qnQDequeue(&header), nullptr);
    EXPECT_EQ(header.next, self);
    EXPECT_EQ(header.prev, self);
    EXPECT_EQ(header.flags, 0xA5A5u) << "flags are the caller's";
}

TEST(Queue, OneElementLinksBothWaysToTheHeader) {
    qnQHeader header;
    qnQInitHeader(&header, 0);
    Item only = {};
    qnQEnqueue(&header, &only);
    qnQLink *self = reinterpret_cast<qnQLink *>(&header);
    EXPECT_EQ(header.next, &only.link);
    EXPECT_EQ(header.prev, &only.link);
    EXPECT_EQ(only.link.next, self);
    EXPECT_EQ(only.link.prev, self);

    EXPECT_EQ(qnQDequeue(&header), &only);
    EXPECT_EQ(header.next, self);
    EXPECT_EQ(header.prev, self);
    // Dequeuing leaves the removed element's links as they were.
    EXPECT_EQ(only.link.next, self) << "a removed element keeps its old links";
    EXPECT_EQ(qnQDequeue(&header), nullptr);
}

TEST(Queue, NullHeadersAndElementsAreRefused) {
    // A null header or a null element is refused with a null result.
    EXPECT_EQ(qnQInitHeader(nullptr, 5), nullptr);
    Item item = {};
    EXPECT_EQ(qnQEnqueue(nullptr, &item), nullptr);
    EXPECT_EQ(qnQDequeue(nullptr), nullptr);
    qnQHeader header;
    qnQInitHeader(&header, 0);
    EXPECT_EQ(qnQEnqueue(&header, nullptr), nullptr);
    EXPECT_EQ(qnQDequeue(&header), nullptr) << "nothing was queued";
}

}  // namespace
