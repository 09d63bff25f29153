// 64-bit memory objects: origins and guard areas, reuse after detach, detach refusals, guard
// changes, page fix, unfix and discard over range lists, and the two-call LIST.
#include "emulator/cpu/memory_objects.h"
#include "tests/emulator/cpu/bare_machine.h"

#include <algorithm>

namespace {

// Memory objects are allocated from 4 GB upward, so the first origin in a test is gb4. The size
// and guard arguments count segments of one megabyte, mb.
constexpr uint64_t gb4 = 0x100000000ull;
constexpr uint64_t mb = 0x100000;

class MemoryObjectTest : public BareMachine {
protected:
    // Unconditional getstorage without a token; returns the origin.
    static uint64_t get(uint64_t segments, uint32_t guard = 0, uint8_t key = 0x80, bool authorized = false,
                        bool guard_high = false, bool attribute = false, const uint64_t *token = nullptr) {
        // Preset to a value that is not success, so the check below also proves that the reason is
        // written when all goes well.
        uint32_t reason = 0xFFFF;
        uint64_t origin = 0;
        EXPECT_EQ(
            iarv64_getstorage(reason, origin, token, segments, guard, key, false, authorized, guard_high, attribute),
            0);
        EXPECT_EQ(reason, 0u);
        return origin;
    }
    // The three flags are, in order, a conditional request, selection by token instead of by
    // origin, and an unauthorized caller.
    static int detach(uint32_t &reason, uint64_t origin) {
        return iarv64_detach(reason, nullptr, origin, false, false, false);
    }
    // Key 0 matches an object of any key here; a test passes another key to see the mismatch
    // refused.
    static int pages(uint32_t &reason, uint32_t request, uint64_t start, uint64_t count, uint8_t key = 0) {
        mo_page_range range{start, count};
        return iarv64_page_request(reason, request, key, 1, &range);
    }
};

TEST_F(MemoryObjectTest, OriginsAndGuardAreas) {
    uint64_t first = get(2, 1);
    EXPECT_EQ(first, gb4);
    // A guard segment has no page blocks. It differs from unallocated storage only in that the
    // object still owns the range.
    EXPECT_EQ(find_page(gb4), nullptr);
    uint8_t byte;
    EXPECT_EQ(fetch_real(gb4, 1, &byte), EXC_PAGE_TRANSLATION);
    // The fetch reports just a missing page. The finer code says that the whole segment is
    // missing.
    EXPECT_EQ(translation_exception_code(gb4), EXC_SEGMENT_TRANSLATION);
    page_block *page = find_page(gb4 + mb);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->key, 0x80);
    EXPECT_NE(find_page(gb4 + 2 * mb - 4096), nullptr);
    EXPECT_GE(storage_limit, gb4 + 2 * mb);
    // The limit grows in steps of 16 * 4 GB = 64 GB and so lies well above the end of this small
    // object.
    EXPECT_EQ(storage_limit % (16 * gb4), 0u);

    // The next object starts right behind the first, whose guard segment counts as part of its two
    // segments.
    EXPECT_EQ(get(1), gb4 + 2 * mb);

    // Guard at the high end: the usable part comes first.
    uint64_t high = get(3, 2, 0x80, false, true);
    EXPECT_EQ(high, gb4 + 3 * mb);
    EXPECT_NE(find_page(high + mb - 4096), nullptr);
    EXPECT_EQ(find_page(high + mb), nullptr);
    // The list has its newest object at the head, so this reads the object just made.
    EXPECT_EQ(memory_objects->guard_start, high + mb);
}

TEST_F(MemoryObjectTest, PageArraysOnlyWhereTheUsablePartIs) {
    // 4999 guard segments from 4 GB: the usable megabyte lies in the third 4 GB entry. (Page
    // arrays outlive the storage reset between tests, so compare with what was there.)
    uint32_t second_entry = storage_limit > 2 * gb4 ? segment_table[1].capacity : 0;
    uint32_t third_entry = storage_limit > 3 * gb4 ? segment_table[2].capacity : 0;
    uint64_t origin = get(5000, 4999);
    ASSERT_EQ(origin, gb4);
    // The range from 4 to 8 GB is all guard, and no page array may be allocated for it.
    EXPECT_EQ(segment_table[1].capacity, second_entry);
    EXPECT_EQ(find_page(2 * gb4 - 4096), nullptr);
    uint64_t usable = gb4 + 4999 * mb;
    // The usable part starts at 4096 + 4999 = 9095 MB, which is 903 MB past the 8 GB line. The
    // array must reach its end, 904 * 256 = 231424 pages, unless it was already larger.
    EXPECT_EQ(segment_table[2].capacity, std::max(third_entry, uint32_t((usable + mb - 2 * gb4) / 4096)));
    EXPECT_NE(find_page(usable), nullptr);
    EXPECT_NE(find_page(usable + mb - 4096), nullptr);
    EXPECT_EQ(find_page(usable + mb), nullptr);
}

TEST_F(MemoryObjectTest, FetchProtectionIsKeptWithTheObject) {
    uint64_t origin = get(2, 1, 0x08);  // key 0 with fetch protection
    page_block *page = find_page(origin + mb);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->flags & PAGE_FETCH_PROTECTED);
    uint32_t reason;
    // Guard segments have no pages to copy from, so the new page can get its key and fetch
    // protection only from the object's own record.
    ASSERT_EQ(iarv64_changeguard(reason, origin, 1, 0, false, false), 0);
    page = find_page(origin);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->flags & PAGE_FETCH_PROTECTED);
    EXPECT_EQ(page->key, 0x08);
}

TEST_F(MemoryObjectTest, ReuseAfterDetach) {
    uint64_t first = get(2, 1);
    uint64_t second = get(1);
    uint32_t reason;
    // The mark would show through if the old page were handed out again uncleared.
    poke(first + mb, {0x5A});
    ASSERT_EQ(detach(reason, first), 0);
    EXPECT_EQ(reason, 0u);
    EXPECT_EQ(find_page(first + mb), nullptr);
    // The freed two segments lie below the second object and are large enough, so the request
    // lands there and not behind it.
    EXPECT_EQ(get(2), first);
    EXPECT_EQ(peek8(first + mb), 0u);  // fresh, cleared pages
    // Detaching both merges the ranges back into one free range from 4 GB.
    ASSERT_EQ(detach(reason, first), 0);
    ASSERT_EQ(detach(reason, second), 0);
    ASSERT_NE(free_ranges, nullptr);
    EXPECT_EQ(free_ranges->start, gb4);
    EXPECT_EQ(free_ranges->next, nullptr);
    // This is everything from 4 GB to the end of the 64-bit range in megabytes: 2^44 - 2^12. A
    // smaller number would mean that a segment was lost in the merge.
    EXPECT_EQ(free_ranges->segments, 0x00000FFFFFFFF000ull);
}

TEST_F(MemoryObjectTest, GetstorageRefusals) {
    uint32_t reason;
    uint64_t origin = 0;
    // The guard area (3) is larger than the object (2).
    EXPECT_EQ(iarv64_getstorage(reason, origin, nullptr, 2, 3, 0x80, false, false, false, false), -1);
    EXPECT_EQ(reason, 0x4200u);
    EXPECT_EQ(iarv64_getstorage(reason, origin, nullptr, 257, 0, 0x80, false, false, false, false), -1);
    EXPECT_EQ(reason, 0x1600u);
    // The same excess as before, but the request is conditional: the call returns 0 with reason 8
    // where the unconditional form returns -1.
    EXPECT_EQ(iarv64_getstorage(reason, origin, nullptr, 257, 0, 0x80, true, false, false, false), 0);
    EXPECT_EQ(reason, 8u);
    EXPECT_EQ(iarv64_getstorage(reason, origin, nullptr, 0, 0, 0x80, false, false, false, false), -1);
    EXPECT_EQ(reason, 0x1600u);
    // Refused requests must leave no object behind and must not advance the generation, which the
    // LIST tests rely on to notice changes.
    EXPECT_EQ(memory_objects, nullptr);
    EXPECT_EQ(memory_object_generation, 0u);
    // A large guard with few usable segments is fine.
    EXPECT_EQ(iarv64_getstorage(reason, origin, nullptr, 1000, 999, 0x80, false, false, false, false), 0);
    EXPECT_EQ(origin, gb4);
    EXPECT_EQ(memory_object_generation, 1u);
}

TEST_F(MemoryObjectTest, DetachRefusals) {
    const uint64_t token = 0x1122334455667788ull, other = 42;
    uint64_t tokened = get(1, 0, 0x80, false, false, false, &token);
    uint64_t plain = get(1);
    uint64_t authorized = get(1, 0, 0x80, true);
    uint32_t reason;
    // The refusals in order: an origin off a segment boundary, an address where no object starts,
    // a wrong token, a token for an object that has none, a token that matches nothing, and an
    // unauthorized caller for an authorized object.
    EXPECT_EQ(iarv64_detach(reason, nullptr, tokened + 4096, false, false, false), -1);
    EXPECT_EQ(reason, 0x4000u);
    EXPECT_EQ(iarv64_detach(reason, nullptr, gb4 + 100 * mb, false, false, false), -1);
    EXPECT_EQ(reason, 0x3F00u);
    EXPECT_EQ(iarv64_detach(reason, &other, tokened, false, false, false), -1);
    EXPECT_EQ(reason, 0x3D00u);
    EXPECT_EQ(iarv64_detach(reason, &token, plain, false, false, false), -1);
    EXPECT_EQ(reason, 0x3E00u);
    EXPECT_EQ(iarv64_detach(reason, &other, 0, false, true, false), -1);
    EXPECT_EQ(reason, 0x3B00u);
    EXPECT_EQ(iarv64_detach(reason, nullptr, authorized, false, false, true), -1);
    EXPECT_EQ(reason, 0x4300u);
    uint32_t before = memory_object_generation;

    mo_page_range range{authorized, 1};
    // A fixed page must stay where it is, so the detach is refused as a whole: the page is still
    // there and the generation has not moved.
    ASSERT_EQ(iarv64_page_request(reason, mo_page_fix, 0, 1, &range), 0);
    EXPECT_EQ(detach(reason, authorized), -1);
    EXPECT_EQ(reason, 0xFA00u);
    EXPECT_NE(find_page(authorized), nullptr);
    EXPECT_EQ(memory_object_generation, before);

    EXPECT_EQ(iarv64_detach(reason, &token, 0, false, true, false), 0);
    EXPECT_EQ(reason, 0u);
    EXPECT_EQ(find_page(tokened), nullptr);
    // Only the successful detach counts as a change.
    EXPECT_EQ(memory_object_generation, before + 1);
}

TEST_F(MemoryObjectTest, DetachByTokenSkipsAuthorizedObjectsForUnauthorizedCallers) {
    const uint64_t token = 7;
    uint64_t mine = get(1, 0, 0x80, false, false, false, &token);
    uint64_t system = get(1, 0, 0x80, true, false, false, &token);
    uint32_t reason;
    // Both objects carry the token. The caller's own goes and the authorized one is passed over
    // without making the conditional call fail.
    EXPECT_EQ(iarv64_detach(reason, &token, 0, true, true, true), 0);
    EXPECT_EQ(find_page(mine), nullptr);
    EXPECT_NE(find_page(system), nullptr);
    // Only the skipped one is left: nothing detached is return code 8.
    EXPECT_EQ(iarv64_detach(reason, &token, 0, true, true, true), 0);
    EXPECT_EQ(reason, 8u);
    // The same situation in an unconditional request is an error.
    EXPECT_EQ(iarv64_detach(reason, &token, 0, false, true, true), -1);
    EXPECT_EQ(reason, 0x4300u);
}

TEST_F(MemoryObjectTest, GuardChanges) {
    uint64_t low = get(4, 3);
    uint32_t reason;
    // Segments 0 to 2 are guard and 3 is usable. The change takes the guard segments next to the
    // usable part, 1 and 2, so the usable area stays contiguous and one guard segment remains at
    // the origin.
    ASSERT_EQ(iarv64_changeguard(reason, low, 2, 0, false, false), 0);  // guard to usable
    EXPECT_EQ(find_page(low), nullptr);
    EXPECT_NE(find_page(low + mb), nullptr);
    EXPECT_NE(find_page(low + 2 * mb), nullptr);
    EXPECT_EQ(memory_objects->guard, 1u);
    ASSERT_EQ(iarv64_changeguard(reason, low, 1, 0, false, true), 0);  // usable back to guard
    EXPECT_EQ(find_page(low + mb), nullptr);
    EXPECT_NE(find_page(low + 2 * mb), nullptr);
    EXPECT_EQ(memory_objects->guard, 2u);

    uint64_t high = get(4, 3, 0x80, false, true);
    // With the guard at the high end the boundary moves upward instead: segment 1 becomes usable
    // and the guard now starts at 2.
    ASSERT_EQ(iarv64_changeguard(reason, high, 1, 0, false, false), 0);
    EXPECT_NE(find_page(high + 2 * mb - 4096), nullptr);
    EXPECT_EQ(find_page(high + 2 * mb), nullptr);
    EXPECT_EQ(memory_objects->guard_start, high + 2 * mb);

    // The object now has two usable and two guard segments, so a change of three is too large in
    // either direction.
    EXPECT_EQ(iarv64_changeguard(reason, high, 3, 0, false, false), -1);
    EXPECT_EQ(reason, 0x4200u);
    EXPECT_EQ(iarv64_changeguard(reason, high, 3, 0, false, true), -1);
    EXPECT_EQ(reason, 0x4200u);
    // high + mb is on a segment boundary but is not an origin, and 0x100000 lies below the 4 GB
    // start of the range; the reasons differ. The last refusal is for key 0x90 against the
    // object's 0x80.
    EXPECT_EQ(iarv64_changeguard(reason, high + mb, 1, 0, false, true), -1);
    EXPECT_EQ(reason, 0x3F00u);
    EXPECT_EQ(iarv64_changeguard(reason, 0x100000, 1, 0, false, true), -1);
    EXPECT_EQ(reason, 0x4000u);
    EXPECT_EQ(iarv64_changeguard(reason, high, 1, 0x90, false, true), -1);
    EXPECT_EQ(reason, 0x4300u);
}

TEST_F(MemoryObjectTest, FixUnfixAndDiscard) {
    uint64_t plain = get(1);
    uint64_t authorized = get(1, 0, 0x80, true);
    uint32_t reason;
    // Pages can be fixed only in an object that was obtained as authorized.
    EXPECT_EQ(pages(reason, mo_page_fix, plain, 1), -1);
    EXPECT_EQ(reason, 0x4400u);

    ASSERT_EQ(pages(reason, mo_page_fix, authorized, 2), 0);
    EXPECT_EQ(find_page(authorized)->fix_count, 1u);
    EXPECT_EQ(find_page(authorized + 4096)->fix_count, 1u);
    // The count is set to its maximum by hand. One more fix must be refused, since a wrap to zero
    // would make a fixed page look free.
    find_page(authorized)->fix_count = 65535;
    EXPECT_EQ(pages(reason, mo_page_fix, authorized, 1), -1);
    EXPECT_EQ(reason, 0x1B00u);
    // Back to the true count, so that the unfix below brings it to zero.
    find_page(authorized)->fix_count = 1;

    poke(authorized + 4096, {1, 2, 3});
    EXPECT_EQ(pages(reason, mo_page_discard, authorized + 4096, 1), -1);
    EXPECT_EQ(reason, 0xFA00u);
    ASSERT_EQ(pages(reason, mo_page_unfix, authorized, 2), 0);
    // The count is already zero and may not go below it.
    EXPECT_EQ(pages(reason, mo_page_unfix, authorized, 1), -1);
    EXPECT_EQ(reason, 0x5000u);
    ASSERT_EQ(pages(reason, mo_page_discard, authorized + 4096, 1), 0);
    EXPECT_EQ(peek8(authorized + 4096), 0u);

    // Ranges outside one object, and a key that differs.
    EXPECT_EQ(pages(reason, mo_page_check, plain + mb - 4096, 2), -1);
    EXPECT_EQ(reason, 0x4500u);
    EXPECT_EQ(pages(reason, mo_page_unfix, gb4 + 50 * mb, 1), -1);
    EXPECT_EQ(reason, 0x4500u);
    EXPECT_EQ(pages(reason, mo_page_check, plain, 1, 0x90), -1);
    EXPECT_EQ(reason, 0x4300u);
}

TEST_F(MemoryObjectTest, PageRequestChecksEveryRangeFirst) {
    uint64_t authorized = get(2, 1, 0x80, true);
    uint32_t reason;
    const mo_page_range ranges[] = {{authorized + mb, 1}, {authorized, 1}};  // the second is guard
    EXPECT_EQ(iarv64_page_request(reason, mo_page_fix, 0, 2, ranges), -1);
    EXPECT_EQ(reason, 0x4500u);
    // The first range was valid by itself. Its zero count shows that nothing is fixed until all
    // ranges have passed.
    EXPECT_EQ(find_page(authorized + mb)->fix_count, 0u);
    // Request 6 checks only the extent: the guard area is inside it.
    EXPECT_EQ(iarv64_page_request(reason, mo_page_check_extent, 0, 2, ranges), 0);
}

class MemoryObjectListTest : public MemoryObjectTest {
protected:
    static constexpr uint32_t area = 0x8000;
    void SetUp() override {
        MemoryObjectTest::SetUp();
        add_pages(area, 0x1000);
        // LIST demands that its work area is fixed; without this the calls below would end with
        // reason 0x3100.
        adjust_fix_count(1, area, 0);
    }
    static int list(uint32_t &rc, uint32_t length, bool all = true, bool attribute = false) {
        return iarv64_list(rc, all, attribute, length, area);
    }
};

TEST_F(MemoryObjectListTest, TwoCallList) {
    uint64_t first_origin = get(3, 1, 0x90, false, false, true);
    uint64_t later = get(2, 1, 0x80, false, true);
    uint32_t rc;
    // The header takes 40 bytes and an entry 20, so 60 bytes hold one entry. Code 4 says that more
    // is to come; it is also stored at offset 32, with the entry count at 36.
    ASSERT_EQ(list(rc, 60), 0);
    EXPECT_EQ(rc, 4u);
    EXPECT_EQ(peek32(area + 32), 4u);
    EXPECT_EQ(peek32(area + 36), 1u);
    EXPECT_EQ(peek(area, 8), std::vector<uint8_t>({0xE5, 0xD6, 0xE2, 0xE5, 0xF6, 0xF4, 0xE6, 0xC1}));
    EXPECT_EQ(peek(area + 24, 8), peek(area, 8));
    EXPECT_EQ(peek8(area + 40), 0x90u);
    // An entry gives the usable range without the guard segment, and the end address is exclusive:
    // segments 1 and 2 of three.
    EXPECT_EQ(peek64(area + 44), first_origin + mb);
    EXPECT_EQ(peek64(area + 52), first_origin + 3 * mb);

    // The second call continues from the state kept in the area, so nothing may overwrite the area
    // between the calls.
    ASSERT_EQ(list(rc, 60), 0);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(peek32(area + 36), 1u);
    EXPECT_EQ(peek8(area + 40), 0x80u);
    EXPECT_EQ(peek64(area + 44), later);
    EXPECT_EQ(peek64(area + 52), later + mb);
    // The marks at offsets 0 and 24 are cleared when the list is complete, and the next call
    // starts a new one.
    EXPECT_EQ(peek64(area), 0u);
    EXPECT_EQ(peek64(area + 24), 0u);
}

TEST_F(MemoryObjectListTest, ChangesBetweenCallsAndSelection) {
    get(1, 0, 0x80, false, false, true);
    get(1);
    get(1, 1);  // all guard: never listed
    uint32_t rc;
    ASSERT_EQ(list(rc, 60), 0);
    ASSERT_EQ(rc, 4u);
    get(1);
    // An object was added after the first call, so code 2 warns that the list may not be
    // consistent. 200 bytes have room for (200 - 40) / 20 = 8 entries; the two not yet listed are
    // returned.
    ASSERT_EQ(list(rc, 200), 0);
    EXPECT_EQ(rc, 2u);
    EXPECT_EQ(peek32(area + 36), 2u);

    ASSERT_EQ(list(rc, 200, false, true), 0);  // a fresh list of attribute objects only
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(peek32(area + 36), 1u);
    EXPECT_EQ(peek64(area + 44), gb4);
}

TEST_F(MemoryObjectListTest, UnusableAreas) {
    uint32_t rc;
    ASSERT_EQ(list(rc, 60), 0);  // no objects
    EXPECT_EQ(rc, 8u);
    EXPECT_EQ(peek32(area + 32), 8u);
    get(1);
    adjust_fix_count(-1, area, 0);
    EXPECT_EQ(list(rc, 60), -1);
    EXPECT_EQ(rc, 0x3100u);
    adjust_fix_count(1, area, 0);
    // 0x1001 bytes from 0x8000 reach one byte into the page at 0x9000, which does not exist.
    EXPECT_EQ(list(rc, 0x1001), -1);  // runs into a missing page
    EXPECT_EQ(rc, 0x3100u);
    // Offset 56 would lie within the first entry. The byte must survive, because an area one byte
    // too short is refused before anything is written.
    poke(area + 56, {0xEE});
    EXPECT_EQ(list(rc, 59), -1);  // no room for one entry
    EXPECT_EQ(rc, 0x3100u);
    EXPECT_EQ(peek8(area + 56), 0xEEu);
}

}  // namespace
