// Emulated storage: the key, protection and mode cases of the fetch and store routines, the
// unchecked routines, low core, and the page queries.
#include "tests/emulator/cpu/bare_machine.h"

#include "emulator/cpu/break_watch.h"

// The fetch and store routines return 0 or a program interruption code: 4 for a protection
// failure, 17 for a missing page, 40 and 41 for a bad access-list token. A test builds pages with
// chosen key bytes, sets the PSW mode and key, and checks both the code and what the PSW recorded
// about the fault.
class StorageTest : public BareMachine {};

// One case of the access table: page key byte, PSW key, CR0 low-address protection, address.
struct access_case {
    const char *name;
    // As the table uses it, 0x80 marks a user page, 0x08 adds fetch protection and 0x04 makes the
    // page read-only.
    uint8_t page_key;
    unsigned psw_key;
    bool low_address_protection;
    addr_t address;
    interpreter_exception_code fetch_result;
    interpreter_exception_code store_result;
};

TEST_F(StorageTest, KeyProtectionAndModeTable) {
    // A user key may read a system page but not store in it, unless fetch protection stops the
    // read too. Key 0 passes key checks but not the read-only bit or low-address protection, which
    // covers addresses 0 to 511: 0x100 is refused, 0x200 is not.
    const access_case cases[] = {
        {"system page, key 0", 0x00, 0, false, 0x3000, 0, 0},
        {"system page, user key", 0x00, 8, false, 0x3000, 0, 4},
        {"system fetch-protected page, user key", 0x08, 8, false, 0x3000, 4, 4},
        {"system fetch-protected page, key 0", 0x08, 0, false, 0x3000, 0, 0},
        {"user page, user key", 0x80, 9, false, 0x3000, 0, 0},
        {"user page with fetch bit, user key", 0x88, 9, false, 0x3000, 0, 0},
        {"read-only page, key 0", 0x04, 0, false, 0x3000, 0, 4},
        {"read-only user page, user key", 0x84, 8, false, 0x3000, 0, 4},
        {"low core, LAP off", 0x00, 0, false, 0x100, 0, 0},
        {"low core, LAP on", 0x00, 0, true, 0x100, 0, 4},
        {"address 512, LAP on", 0x00, 0, true, 0x200, 0, 0},
        {"no page", 0x00, 0, false, 0x5000, 17, 17},
    };
    for (const access_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from empty storage, so a page or key from the case before cannot decide
        // the result.
        reset_storage();
        // Page 0 gets the case's key only when the case addresses it; otherwise that key goes to
        // page 0x3000. The last case uses 0x5000, which is never added.
        add_page(0, c.address < 0x1000 ? c.page_key : 0x00);
        if (c.address >= 0x1000) add_page(0x3000, c.page_key);
        set_psw(0, AMODE_31, c.psw_key);
        cpu.cr[0] = c.low_address_protection ? CR0_LOW_ADDRESS_PROTECTION : 0;
        uint32_t word = 0;
        EXPECT_EQ(fetch_fullword(c.address, 0, &word), c.fetch_result);
        uint8_t bytes[3];
        EXPECT_EQ(fetch_storage(c.address + 1, 0, 3, bytes), c.fetch_result);
        // The stores go to offsets 0, 5 and 9, so they do not overlap and the word read back below
        // is still the one stored here.
        EXPECT_EQ(store_fullword(c.address, 0, 0x01020304), c.store_result);
        EXPECT_EQ(store_byte(c.address + 5, 0, 9), c.store_result);
        EXPECT_EQ(store_storage(c.address + 9, 0, 3, bytes), c.store_result);
        if (c.store_result == 0) {
            EXPECT_EQ(peek32(c.address), 0x01020304u);
        }
        if (c.fetch_result || c.store_result) {
            // Several accesses fail in such a case and the PSW keeps the latest. In this table a
            // case that refuses the fetch refuses the store too, so the latest is the three-byte
            // store at offset 9.
            EXPECT_EQ(cpu.psw.translation_exception_address, c.address + 9);
        }
    }
}

TEST_F(StorageTest, OutParameterWrittenOnlyOnSuccess) {
    // A recognizable value that must survive the failed fetch: callers can rely on their variable
    // being unchanged when the code is not 0.
    uint32_t word = 0xAAAAAAAA;
    EXPECT_EQ(fetch_fullword(0x9000, 0, &word), 17);
    EXPECT_EQ(word, 0xAAAAAAAAu);
    uint64_t dword = 7;
    EXPECT_EQ(fetch_doubleword(0x9004, 0, &dword), 17);
    EXPECT_EQ(dword, 7u);
}

TEST_F(StorageTest, BigEndianFormsAlignedAndUnaligned) {
    add_pages(0x3000, 0x2000);
    // 0x3100 is aligned inside a page, 0x3FFD puts three bytes on the first page and five on the
    // next, and 0x3FFF puts one and seven. The split cases need both pages mapped.
    for (addr_t at : {addr_t(0x3100), addr_t(0x3FFD), addr_t(0x3FFF)}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(store_doubleword(at, 0, 0x0102030405060708ULL), 0);
        EXPECT_EQ(peek(at, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        uint64_t d;
        uint32_t w;
        uint16_t h;
        uint8_t b;
        ASSERT_EQ(fetch_doubleword(at, 0, &d), 0);
        EXPECT_EQ(d, 0x0102030405060708ULL);
        ASSERT_EQ(fetch_fullword(at + 1, 0, &w), 0);
        EXPECT_EQ(w, 0x02030405u);
        ASSERT_EQ(fetch_halfword(at + 3, 0, &h), 0);
        EXPECT_EQ(h, 0x0405u);
        ASSERT_EQ(fetch_byte(at + 7, 0, &b), 0);
        EXPECT_EQ(b, 8);
        // The halfword covers bytes 1 and 2 and the fullword bytes 3 to 6, so bytes 0 and 7 must
        // keep their old values 1 and 8.
        ASSERT_EQ(store_halfword(at + 1, 0, 0xA1A2), 0);
        ASSERT_EQ(store_fullword(at + 3, 0, 0xB1B2B3B4), 0);
        EXPECT_EQ(peek(at, 8), (std::vector<uint8_t>{1, 0xA1, 0xA2, 0xB1, 0xB2, 0xB3, 0xB4, 8}));
    }
}

TEST_F(StorageTest, FullwordFetchWrapsIn24BitMode) {
    add_page(0xFFF000);
    // The last two bytes below 16 MB. A fullword fetched here takes its other two bytes from
    // address 0, because 24-bit addresses wrap.
    load(0xFFFFFE, "AABB");
    load(0, "CCDD");
    set_psw(0, AMODE_24);
    uint32_t word;
    ASSERT_EQ(fetch_fullword(0x00FFFFFE, 0, &word), 0);
    EXPECT_EQ(word, 0xAABBCCDDu);
    // The high bits of a formed address are cut by the mode.
    ASSERT_EQ(fetch_fullword(0x7F00FFFFFEULL, 0, &word), 0);
    EXPECT_EQ(word, 0xAABBCCDDu);
}

TEST_F(StorageTest, AddressCutIn31BitMode) {
    add_page(0x3000);
    load(0x3000, "11223344");
    set_psw(0, AMODE_31);
    uint32_t word;
    // Only the low 31 bits count, so this address becomes 0x3000. In 64-bit mode below, 0x80003000
    // is kept whole and finds no page.
    ASSERT_EQ(fetch_fullword(0xFFFFFFFF80003000ULL, 0, &word), 0);
    EXPECT_EQ(word, 0x11223344u);
    set_psw(0, AMODE_64);
    EXPECT_EQ(fetch_fullword(0x80003000ULL, 0, &word), 17);
}

TEST_F(StorageTest, StoreAcrossMissingPageKeepsTheFirstPiece) {
    add_page(0x3000);
    // Bytes 0x3FFC to 0x3FFF are on the mapped page and are stored before the missing page is met.
    // A failed store can therefore leave part of its data behind.
    EXPECT_EQ(store_doubleword(0x3FFC, 0, 0x0102030405060708ULL), 17);
    EXPECT_EQ(peek32(0x3FFC), 0x01020304u);
    EXPECT_EQ(cpu.psw.translation_exception_address, 0x4000u);
}

TEST_F(StorageTest, FetchAcrossMissingPageFailsAtItsStart) {
    add_page(0x3000);
    uint8_t bytes[8];
    EXPECT_EQ(fetch_storage(0x3FFC, 0, 8, bytes), 17);
    // The recorded address is where the missing page begins, not the operand's start at 0x3FFC.
    EXPECT_EQ(cpu.psw.translation_exception_address, 0x4000u);
}

TEST_F(StorageTest, ZeroStorageAcrossPages) {
    add_pages(0x3000, 0x2000);
    load(0x3FFE, "FFFFFFFF");
    // Clears 0x3FFF and 0x4000, one byte on each side of the page boundary; the FF bytes around
    // them must stay.
    EXPECT_EQ(zero_storage(0x3FFF, 0, 2), 0);
    EXPECT_EQ(peek32(0x3FFE), 0xFF0000FFu);
}

TEST_F(StorageTest, AccessRegisterMode) {
    add_page(0x3000);
    set_psw(0, AMODE_31, 0, 0x00004000);  // access-register mode
    ASSERT_EQ(cpu.psw.asc, 1);
    uint32_t word;
    // Would be a bad token in any other access register; the fetch below succeeds because number 0
    // means that no register is looked at.
    cpu.ar[0] = 0x7777;  // base register 0 is not tested
    EXPECT_EQ(fetch_fullword(0x3000, 0, &word), 0);
    for (uint32_t alet : {0u, 1u, 2u}) {
        cpu.ar[5] = alet;
        EXPECT_EQ(store_fullword(0x3000, 5, 1), 0) << alet;
    }
    // Tokens 0, 1 and 2 are accepted. 3 gives code 41 and 0x04000000 gives code 40, and in both
    // cases the PSW records the number of the access register, not the token.
    cpu.ar[5] = 3;
    EXPECT_EQ(fetch_fullword(0x3000, 5, &word), 41);
    EXPECT_EQ(cpu.psw.exception_access_id, 5);
    cpu.ar[6] = 0x04000000;
    EXPECT_EQ(store_fullword(0x3000, 6, 1), 40);
    EXPECT_EQ(cpu.psw.exception_access_id, 6);
    // A fault in access-register mode records the access register, even 0.
    cpu.ar[5] = 1;
    EXPECT_EQ(fetch_fullword(0x5000, 5, &word), 17);
    EXPECT_EQ(cpu.psw.exception_access_id, 5);
    EXPECT_EQ(fetch_fullword(0x5000, 0, &word), 17);
    EXPECT_EQ(cpu.psw.exception_access_id, 0);
    // Outside access-register mode no ALET is tested.
    set_psw(0, AMODE_31);
    cpu.ar[5] = 3;
    EXPECT_EQ(fetch_fullword(0x3000, 5, &word), 0);
}

TEST_F(StorageTest, UncheckedRoutines) {
    // Read-only, fetch-protected and with a system key, while the PSW has user key 8: the checked
    // routines would refuse both directions.
    add_page(0x3000, 0x00 | KEY_PAGE_PROTECTION | KEY_FETCH_PROTECTION);
    set_psw(0, AMODE_24, 8);
    uint8_t in[4] = {1, 2, 3, 4}, out[4];
    // No cut, no key, no read-only test.
    EXPECT_EQ(store_real(0x3000, 4, in), 0);
    EXPECT_EQ(fetch_real(0x3000, 4, out), 0);
    EXPECT_EQ(peek32(0x3000), 0x01020304u);
    // In 24-bit mode a cut address would become 0x3000, which exists. Code 17 shows that the
    // address was used whole.
    EXPECT_EQ(fetch_real(0x01003000, 4, out), 17);
    EXPECT_EQ(cpu.psw.translation_exception_address, 0x01003000u);
    // Low-address protection applies to store_real, not to store_low_core.
    cpu.cr[0] = CR0_LOW_ADDRESS_PROTECTION;
    EXPECT_EQ(store_real(0x1FE, 4, in), 4);
    // Bytes 0x1FC to 0x1FF are the last four that low-address protection covers, and they are
    // written although it is on.
    store_low_core(0x1FC, 4, in);
    EXPECT_EQ(peek32(0x1FC), 0x01020304u);
}

TEST_F(StorageTest, StoreLowCoreOutsideItsWindowEndsTheEmulator) {
    uint8_t bytes[8] = {};
    // 508 + 8 = 516 runs past the first 512 bytes. The routine ends the process with exit code 16,
    // so the check runs it in a child process, as gtest exit tests do.
    EXPECT_EXIT(store_low_core(508, 8, bytes), ::testing::ExitedWithCode(16),
                "Fatal error: Store into low memory at 0x000001FC for 8 bytes failed!");
}

TEST_F(StorageTest, TestProtection) {
    add_page(0x3000, 0x00 | KEY_PAGE_PROTECTION);
    add_page(0x4000, 0x00 | KEY_FETCH_PROTECTION);
    add_page(0x5000, 0x00);
    add_page(0x6000, 0x90);
    // Results: 0 allows fetch and store, 1 fetch only, 2 neither, and 3 means the address cannot
    // be reached. The key to test is the last argument and need not be the PSW's.
    EXPECT_EQ(test_storage_key(0x3000, 0, 0x00), 1u);  // read-only page, key 0
    EXPECT_EQ(test_storage_key(0x4000, 0, 0x80), 2u);  // user key, fetch-protected system page
    EXPECT_EQ(test_storage_key(0x4000, 0, 0x00), 0u);
    EXPECT_EQ(test_storage_key(0x5000, 0, 0x80), 1u);  // user key, system page
    EXPECT_EQ(test_storage_key(0x5000, 0, 0x30), 0u);  // system keys are one class
    EXPECT_EQ(test_storage_key(0x6000, 0, 0x80), 0u);  // user keys are one class
    EXPECT_EQ(test_storage_key(0x9000, 0, 0x00), 3u);  // no page
    cpu.cr[0] = CR0_LOW_ADDRESS_PROTECTION;
    EXPECT_EQ(test_storage_key(0x100, 0, 0x00), 1u);
    set_psw(0, AMODE_31, 0, 0x00004000);
    cpu.ar[2] = 5;
    // Token 5 is not valid, so the answer is 3 although page 0x5000 exists.
    EXPECT_EQ(test_storage_key(0x5000, 2, 0x00), 3u);
}

TEST_F(StorageTest, PageQueriesAndServices) {
    add_page(0x3000, 0x82, 17);
    EXPECT_EQ(get_storage_key(0x3004, 0), 0x82);
    EXPECT_EQ(get_storage_key(0x9000, 0), 1);
    EXPECT_EQ(get_page_subpool(0x3004), 17u);
    // Subpools are numbered 0 to 255, so 256 cannot be mistaken for a real one.
    EXPECT_EQ(get_page_subpool(0x9000), 256u);
    EXPECT_NE(is_debug_protected(0x3000), 0u);
    EXPECT_EQ(is_debug_protected(0x9000), 0u);

    // A change of 0 just reads the count. The count is held between 0 and 65535: -1 from 0 stays
    // 0, and 70000 stops at the top. A result of -1 means that there is no such page.
    EXPECT_EQ(adjust_fix_count(0, 0x3000, 0), 0);
    EXPECT_EQ(adjust_fix_count(-1, 0x3000, 0), 0);
    EXPECT_EQ(adjust_fix_count(70000, 0x3000, 0), 65535);
    EXPECT_EQ(adjust_fix_count(1, 0x3000, 0), 65535);
    EXPECT_EQ(adjust_fix_count(0, 0x3000, 0), 65535);
    EXPECT_EQ(adjust_fix_count(1, 0x9000, 0), -1);

    set_page_protection(1, 0x3000, 0);
    // Protection only adds the 0x04 bit: 0x82 becomes 0x86, and the rest of the key byte is kept.
    EXPECT_EQ(get_storage_key(0x3000, 0), 0x86);
    EXPECT_EQ(store_byte(0x3000, 0, 1), 4);
    set_page_protection(0, 0x3000, 0);
    EXPECT_EQ(store_byte(0x3000, 0, 1), 0);

    load(0x3010, "FFFF");
    // Any address in the page will do, and the whole page is cleared: the bytes at 0x3010 read as
    // 0 although 0x3FFF was given. The page itself stays mapped.
    EXPECT_EQ(release_page(0x3FFF, 0), 0u);
    EXPECT_EQ(peek16(0x3010), 0u);
    EXPECT_EQ(release_page(0x9000, 0), 0u);
    set_psw(0, AMODE_31, 0, 0x00004000);
    cpu.ar[3] = 9;
    EXPECT_EQ(release_page(0x3000, 3), 3u);
    EXPECT_EQ(adjust_fix_count(1, 0x3000, 3), -1);
}

TEST_F(StorageTest, TranslationExceptionCodeByRegionAndLimit) {
    // Below the limit rounded up to a megabyte a missing page gives 17, from the limit on 16:
    // 0x002FF000 and 0x00300000 lie on either side.
    storage_manager.below.next_free = 0x00234000;  // rounded up: 0x00300000
    storage_manager.above.next_free = 0x01000000;
    EXPECT_EQ(translation_exception_code(0x002FF000), 17);
    EXPECT_EQ(translation_exception_code(0x00300000), 16);
    EXPECT_EQ(translation_exception_code(0x01000000), 16);
    EXPECT_EQ(translation_exception_code(0x80000000), 56);
    // The limit is a global, so it is put back at the end. The checks in between do not leave the
    // function when they fail, so the restore is reached.
    uint64_t saved = storage_limit;
    storage_limit = 0x0000100000000000ULL;  // 2^44
    EXPECT_EQ(translation_exception_code(0x90000000), 59);
    EXPECT_EQ(translation_exception_code(0x0000000200000000ULL), 16);
    EXPECT_EQ(translation_exception_code(0x0000100000000000ULL), 58);
    // The code depends on storage_limit as well as on the address: 2^43 gives 58 under a limit of
    // 2^44, but 56 under the limit of 2^40 set next.
    EXPECT_EQ(translation_exception_code(0x0000080000000000ULL), 58);
    storage_limit = 0x0000010000000000ULL;  // 2^40
    EXPECT_EQ(translation_exception_code(0x0000020000000000ULL), 59);
    EXPECT_EQ(translation_exception_code(0x0000080000000000ULL), 56);
    EXPECT_EQ(translation_exception_code(0x0040000000000000ULL), 56);
    storage_limit = saved;
}

TEST_F(StorageTest, ReleasedPageIsNotReachedThroughTheFastPath) {
    add_page(0x3000);
    uint32_t word;
    // These two accesses succeed first so that the fast path has seen the page for both fetch and
    // store; without them the test would not show that unmapping makes it forget.
    ASSERT_EQ(fetch_fullword(0x3000, 0, &word), 0);
    ASSERT_EQ(store_fullword(0x3004, 0, 1), 0);
    unmap_pages(0x3000, 0x1000);
    EXPECT_EQ(fetch_fullword(0x3000, 0, &word), 17);
    EXPECT_EQ(store_fullword(0x3004, 0, 1), 17);
    add_page(0x3000, 0x00);  // a new page at the same address, now a system page
    set_psw(0, AMODE_31, 8);
    // User key 8 may not store in a system page. Permission remembered from the old page would
    // wrongly let this store through.
    EXPECT_EQ(store_fullword(0x3004, 0, 1), 4);
}
