// Storage manager: GETMAIN and FREEMAIN sequences with their addresses, free lists, subpools and pages.
#include "tests/emulator/cpu/bare_machine.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

// Checks exact addresses, which works because the manager is deterministic: a region hands out
// whole pages from next_free upwards and keeps the unused rest in its free list. Tests set
// next_free to a round address, obtain and release areas, then compare the free list, the
// subpool's areas and the pages that remain.
class StorageManagerTest : public BareMachine {
protected:
    // The bare machine creates page 0 directly; the manager starts from empty regions here.
    void SetUp() override {
        BareMachine::SetUp();
        reset_storage();
    }

    // For requests that must succeed. A failure is reported here and the marker value is returned;
    // tests of refused requests call getmain_storage themselves.
    static uint32_t getmain(uint64_t length, uint32_t key = 0x80, uint32_t subpool = 1, uint32_t above = 0,
                            uint32_t alignment = 8) {
        uint32_t address = 0xDEADBEEF;
        EXPECT_EQ(getmain_storage(above, alignment, length, key, subpool, &address), 1);
        return address;
    }

    // The free list of a region as {address, length} pairs.
    static std::vector<std::pair<uint32_t, uint32_t>> free_list(const storage_region &region) {
        std::vector<std::pair<uint32_t, uint32_t>> list;
        // Areas are linked by record number, not by pointer, and NO_AREA ends the chain. The pairs
        // come out in list order, so comparing them also checks that order.
        for (uint32_t f = region.free_head; f != NO_AREA; f = area_record(f).next)
            list.emplace_back(area_record(f).address, area_record(f).length);
        return list;
    }

    // The allocated areas of a subpool, in address order.
    static std::vector<uint32_t> subpool_addresses(uint32_t subpool) {
        std::vector<uint32_t> list;
        for_each_subpool_area(subpool, [&](const storage_area &a) { list.push_back(a.address); });
        // Sorted so that a test does not depend on the order in which the manager visits a
        // subpool's areas.
        std::sort(list.begin(), list.end());
        return list;
    }
};

using area_list = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(StorageManagerTest, LowCoreAreasOfStartUp) {
    // Since 0 is a good address, success has to be read from the return value of getmain_storage
    // and never from the address.
    EXPECT_EQ(getmain(4096, 0x00, 238), 0u);  // address 0 is a valid result
    EXPECT_EQ(getmain(4096, 0x80, 238), 4096u);
    EXPECT_EQ(get_storage_key(0, 0), 0x00);
    EXPECT_EQ(get_storage_key(4096, 0), 0x80);
    EXPECT_EQ(get_page_subpool(4096), 238u);
}

TEST_F(StorageManagerTest, SmallAreasShareAPageOfOneKeyAndSubpool) {
    storage_manager.below.next_free = 0x20000;
    EXPECT_EQ(getmain(100), 0x20000u);
    EXPECT_EQ(free_list(storage_manager.below), (area_list{{0x20064, 3996}}));
    // The free part starts at 0x20064, but the area must begin on a multiple of 8, so it moves to
    // 0x20068. The 4 bytes skipped stay free, and the rest from 0x200CC is 4096 - 204 = 3892.
    EXPECT_EQ(getmain(100), 0x20068u);
    EXPECT_EQ(free_list(storage_manager.below), (area_list{{0x20064, 4}, {0x200CC, 3892}}));
    // Another key or subpool never reuses the remainder.
    EXPECT_EQ(getmain(100, 0x00), 0x21000u);
    EXPECT_EQ(getmain(100, 0x80, 2), 0x22000u);
    EXPECT_EQ(storage_manager.below.next_free, 0x23000u);
}

TEST_F(StorageManagerTest, PageAlignmentAndKeyBitZero) {
    storage_manager.below.next_free = 0x20000;
    EXPECT_EQ(getmain(10, 0x81, 1), 0x20000u);
    // The first page has only 4086 bytes left, so a full aligned page must come from next_free,
    // and the remainder stays on the free list.
    EXPECT_EQ(getmain(4096, 0x80, 1, 0, 4096), 0x21000u);
    EXPECT_EQ(free_list(storage_manager.below), (area_list{{0x2000A, 0xFF6}}));
    EXPECT_EQ(get_storage_key(0x21000, 0), 0x80);
}

TEST_F(StorageManagerTest, BadRequestsFailAndChangeNothing) {
    uint32_t address = 0x1234;
    EXPECT_EQ(getmain_storage(0, 8, 0, 0x80, 1, &address), 0);
    // Subpool 256 is one past the highest number.
    EXPECT_EQ(getmain_storage(0, 8, 100, 0x80, 256, &address), 0);
    EXPECT_EQ(getmain_storage(0, 12, 100, 0x80, 1, &address), 0);            // not a power of two
    EXPECT_EQ(getmain_storage(0, 8, 0x100000000ULL, 0x80, 1, &address), 0);  // beyond every region
    // Rounded up to whole pages this length is 2^32, which no longer fits in 32 bits; it must be
    // refused and not wrap to a small size.
    EXPECT_EQ(getmain_storage(1, 8, 0xFFFFFFF0u, 0x80, 1, &address), 0);
    EXPECT_EQ(address, 0x1234u);
    EXPECT_EQ(storage_manager.below.next_free, 0u);
    EXPECT_EQ(storage_manager.above.next_free, 0x01000000u);
    EXPECT_EQ(storage_manager.below.free_head, NO_AREA);
}

TEST_F(StorageManagerTest, RegionEndsBelowItsLimit) {
    storage_manager.below.next_free = 0x00FFE000;
    uint32_t address;
    EXPECT_EQ(getmain_storage(0, 8, 0x2000, 0x80, 1, &address), 0);  // would end exactly at 16 MB
    // One page ends at 0x00FFF000 and is granted, so the region's last page is never handed out.
    EXPECT_EQ(getmain(0x1000), 0x00FFE000u);
}

TEST_F(StorageManagerTest, AboveFallsBackBelow) {
    // One page is left under 2 GB. Neither request fits above, not even the 0x100 bytes, whose
    // page would end exactly at the limit, so both are served from the lower region, at 0 and at
    // 0x2000.
    storage_manager.above.next_free = 0x7FFFF000;
    EXPECT_EQ(getmain(0x2000, 0x80, 1, 1), 0u);
    EXPECT_EQ(getmain(0x100, 0x80, 1, 1), 0x2000u);
    storage_manager.above.next_free = 0x01000000;
    EXPECT_EQ(getmain(0x100, 0x80, 1, 1), 0x01000000u);
}

TEST_F(StorageManagerTest, FreemainMiddleThenEndsMergesEverything) {
    storage_manager.below.next_free = 0x20000;
    uint32_t a = getmain(300);
    ASSERT_EQ(a, 0x20000u);
    // Releasing bytes 100 to 199 of 300 splits the area into two allocated parts. The hole cannot
    // merge with the page's tail of 4096 - 300 = 3796 bytes while the last part lies between them.
    EXPECT_EQ(freemain_storage(a + 100, 100, 1), 1);
    EXPECT_EQ(free_list(storage_manager.below), (area_list{{0x20064, 100}, {0x2012C, 3796}}));
    EXPECT_EQ(subpool_addresses(1).size(), 2u);
    EXPECT_EQ(freemain_storage(a, 100, 1), 1);
    // This closes the last gap: hole, both ends and tail become one free area of 4096 bytes.
    EXPECT_EQ(freemain_storage(a + 200, 100, 1), 1);
    EXPECT_EQ(free_list(storage_manager.below), (area_list{{0x20000, 4096}}));
    EXPECT_TRUE(subpool_addresses(1).empty());
    EXPECT_EQ(find_page(0x20000), nullptr);  // the whole free page is dropped
}

TEST_F(StorageManagerTest, FreemainFailures) {
    storage_manager.below.next_free = 0x20000;
    uint32_t a = getmain(300);
    EXPECT_EQ(freemain_storage(a, 300, 2), 0);        // another subpool
    EXPECT_EQ(freemain_storage(a + 400, 10, 1), 0);   // not allocated
    EXPECT_EQ(freemain_storage(a + 200, 200, 1), 0);  // runs past the area
    EXPECT_EQ(freemain_storage(a, 300, 1), 1);
    EXPECT_EQ(freemain_storage(a, 300, 1), 0);  // already free
}

TEST_F(StorageManagerTest, FreemainLengthZeroFreesToTheEnd) {
    storage_manager.below.next_free = 0x20000;
    uint32_t a = getmain(300);
    // Length 0 means up to the end of the area, here bytes 50 to 299. They join the tail behind
    // them, which gives 4096 - 50 = 4046 bytes from 0x20032.
    EXPECT_EQ(freemain_storage(a + 50, 0, 1), 1);
    EXPECT_EQ(free_list(storage_manager.below), (area_list{{0x20032, 4046}}));
    EXPECT_NE(find_page(0x20000), nullptr);  // partly used page stays
}

TEST_F(StorageManagerTest, FreeEntireSubpool) {
    storage_manager.below.next_free = 0x20000;
    uint32_t first = getmain(0x1800, 0x80, 5);
    uint32_t second = getmain(0x1800, 0x80, 5);
    uint32_t third = getmain(0x1800, 0x80, 5);
    // One area is released first, so freeing the subpool must also merge with space that is
    // already free.
    EXPECT_EQ(freemain_storage(first, 0x1800, 5), 1);
    EXPECT_EQ(subpool_addresses(5), (std::vector<uint32_t>{second, third}));
    EXPECT_EQ(free_entire_subpool(5), 1);
    EXPECT_TRUE(subpool_addresses(5).empty());
    // Three areas of 0x1800 bytes would take six pages if each began on its own page. Five pages
    // show that an area can start in the unused rest of the one before.
    EXPECT_EQ(free_list(storage_manager.below), (area_list{{0x20000, 0x5000}}));
    EXPECT_EQ(find_page(0x21000), nullptr);
    EXPECT_EQ(find_page(0x24000), nullptr);
    EXPECT_EQ(free_entire_subpool(300), 0);
}

TEST_F(StorageManagerTest, LowCorePageIsNeverDropped) {
    uint32_t a = getmain(4096, 0x00, 238);
    ASSERT_EQ(a, 0u);
    EXPECT_EQ(freemain_storage(0, 4096, 238), 1);
    EXPECT_NE(find_page(0), nullptr);
    EXPECT_EQ(getmain(4096, 0x00, 238), 0u);
}

TEST_F(StorageManagerTest, MapPagesKeepsExistingPagesAndGrowsTheTable) {
    map_pages(0x5000, 10, 0x80, 3);
    page_block *page = find_page(0x5000);
    ASSERT_NE(page, nullptr);
    // A mark that shows whether mapping the same page again keeps its contents. The second call
    // asks for another key and subpool and gets a warning, not a fresh page.
    page->data[0] = 0x42;
    ::testing::internal::CaptureStderr();
    map_pages(0x5000, 10, 0x00, 4);
    std::string warning_text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning_text,
              "Warning: Page allocation (offset 00005000) has different subpool/key\n"
              "     previous/new subpool=3/4 key=80/00\n\n");
    EXPECT_EQ(find_page(0x5000)->data[0], 0x42);
    map_pages(0x7FFFF000, 0x1000, 0x80, 1);  // far up: the page array grows
    EXPECT_NE(find_page(0x7FFFF000), nullptr);
    // Looks the page up again and does not use the pointer taken before the page array grew.
    EXPECT_EQ(find_page(0x5000)->data[0], 0x42);
    // The limit is the end of the highest page: 0x7FFFF000 + 0x1000.
    EXPECT_EQ(segment_table[0].limit, 0x80000000u);
}

TEST_F(StorageManagerTest, LoadStorageFromFile) {
    map_pages(0x3000, 0x2000, 0x80, 1);
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("ABCDEFGHIJ", file);
    // Arguments: file offset 2, target 0x3FFE, 4 fill bytes, 5 file bytes, fill value 0xEE. The
    // fill comes first and crosses into the next page, then C to G follow from 0x4002.
    EXPECT_EQ(load_storage_from_file(file, 2, 0x3FFE, 4, 5, 0xEE), 1);
    EXPECT_EQ(peek(0x3FFE, 10), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 'C', 'D', 'E', 'F', 'G', 0}));
    // The file has 10 bytes, so only 2 are left after offset 8 and a read of 5 must fail.
    EXPECT_EQ(load_storage_from_file(file, 8, 0x3000, 0, 5, 0), 0);  // short read
    EXPECT_EQ(load_storage_from_file(file, 0, 0x4FFE, 4, 0, 0), 0);  // missing page
    EXPECT_EQ(load_storage_from_file(file, 0, 0x1000, 4, 0, 0), 0);  // below 8192
    std::fclose(file);
}

TEST_F(StorageManagerTest, FreemainFindsTheAreaThatHoldsARange) {
    storage_manager.below.next_free = 0x20000;
    uint32_t a = getmain(0x3000);
    ASSERT_EQ(a, 0x20000u);
    // The area starts two pages before the range: it is found all the same.
    EXPECT_EQ(freemain_storage(0x22000, 8, 1), 1);
    EXPECT_EQ(free_list(storage_manager.below), (area_list{{0x22000, 8}}));
    EXPECT_EQ(freemain_storage(0x22000, 8, 1), 0);   // free already
    EXPECT_EQ(freemain_storage(0x22004, 16, 1), 0);  // runs into the free part
    EXPECT_EQ(freemain_storage(0x7F000000, 8, 1), 0);
    // The hole at 0x22000 cut the area in two, and the first part now ends there. Length 0 frees
    // its last 8 bytes, which join the 8 already free.
    EXPECT_EQ(freemain_storage(0x21FF8, 0, 1), 1);  // to the end of the first part
    EXPECT_EQ(free_list(storage_manager.below), (area_list{{0x21FF8, 16}}));
    uint32_t high = getmain(0x2000, 0x80, 1, 1);
    ASSERT_EQ(high, 0x01000000u);
    EXPECT_EQ(freemain_storage(0x01001000, 0x1000, 1), 1);
    EXPECT_EQ(free_list(storage_manager.above), (area_list{{0x01001000, 0x1000}}));
}

// Released records are reused: obtaining and releasing areas over and over takes no more host
// memory than the areas alive at one time.
TEST_F(StorageManagerTest, AreaRecordsAreReused) {
    storage_manager.below.next_free = 0x20000;
    // Holds an area in the page throughout, so the page does not become empty and get dropped on
    // each round of the loop.
    uint32_t keep = getmain(8);
    uint32_t used = storage_manager.areas_used;
    for (int i = 0; i < 100000; i++) {
        // Lengths go through 8, 16, 24, 32 and 40, so the free space is cut in different places
        // and merged again each time.
        uint32_t address = getmain(8 + 8 * (i % 5));
        ASSERT_EQ(freemain_storage(address, 0, 1), 1);
    }
    // Allows a few records for splitting and merging. If released records were not reused, 100000
    // rounds would go far beyond this.
    EXPECT_LE(storage_manager.areas_used, used + 4);
    EXPECT_EQ(freemain_storage(keep, 8, 1), 1);
    EXPECT_EQ(free_list(storage_manager.below), (area_list{{0x20000, 4096}}));
}
