// Break and watch points: setting, reporting, numbering, deleting, and their removal with the
// pages they sit on.
#include "emulator/cpu/break_watch.h"

#include "tests/emulator/cpu/bare_machine.h"

namespace {

// Exercises break and watch points by their printed messages, return values and the watches hooked
// to pages. The points live outside the fixture and would outlast a test, so TearDown deletes
// them. Numbers are read from the messages, so no test depends on how many points were created
// before it. SetUp maps 0x1000 to 0x3FFF; 0x4000 and above stay invalid until a test adds pages
// there.
class BreakWatchTest : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        add_pages(0x1000, 0x3000);
    }
    void TearDown() override {
        // Runs before the base teardown, and inside a capture so that anything the deletions print
        // stays out of the test log.
        quietly([] {
            delete_all_breaks(false);
            delete_all_watches(false);
        });
        BareMachine::TearDown();
    }

    // What the action printed, without the echo of the command line that the first error
    // message of a line brings.
    template <typename F>
    static std::string quietly(F action) {
        ::testing::internal::CaptureStdout();
        // Googletest allows one stdout capture at a time, so an action must not call quietly
        // itself.
        action();
        std::string out = ::testing::internal::GetCapturedStdout();
        // rfind at position 0 is a starts-with test. The search for the echo's end begins at 1 to
        // skip its leading newline: "\ncommand: x\nInvalid" leaves "Invalid". Without a second
        // newline, npos + 1 wraps to 0 and nothing is erased.
        if (out.rfind("\ncommand: ", 0) == 0) out.erase(0, out.find('\n', 1) + 1);
        return out;
    }

    // The number in a "... #n ..." message.
    static uint32_t number_in(const std::string &text) {
        // Returns 0 when the text has no '#'. stoul stops at the first non-digit, so "#12 set"
        // gives 12.
        size_t at = text.find('#');
        return at == std::string::npos ? 0 : uint32_t(std::stoul(text.substr(at + 1)));
    }
};

TEST_F(BreakWatchTest, BreakPointsAreSetCheckedListedAndDeleted) {
    // The address has its top bit on, and the message shows it without: points are kept by 31-bit
    // address. That is why setting 0x1002 below counts as a duplicate.
    const std::string set = quietly([] { EXPECT_EQ(set_break(0x80001002, "first"), 1); });
    const uint32_t n = number_in(set);
    EXPECT_EQ(set, "Break point #" + std::to_string(n) + " set at address 0x00001002, ???\n");
    EXPECT_TRUE(any_break_points());
    EXPECT_EQ(quietly([] { EXPECT_EQ(set_break(0x1002, nullptr), 0); }),
              "Break point " + std::to_string(n) + " is already set at 0x00001002\n");
    EXPECT_EQ(quietly([] { EXPECT_EQ(set_break(0x9000, nullptr), 0); }), "Invalid break address 0x00009000\n");
    add_page(0x6000, 0x00 | KEY_SYSTEM_PAGE);
    EXPECT_EQ(quietly([] { EXPECT_EQ(set_break(0x6000, nullptr), 0); }), "Debug-protected storage at 0x00006000\n");
    // This point gets n + 1, as the list below shows: the three refused calls before it used up no
    // number.
    quietly([] { set_break(0x2000, nullptr); });
    EXPECT_EQ(quietly([] { EXPECT_EQ(check_break(0x1002), 1); }),
              "Break #" + std::to_string(n) + " at address 0x00001002, ??? (first) ...\n");
    EXPECT_EQ(quietly([] { EXPECT_EQ(check_break(0x1004), 0); }), "");
    EXPECT_EQ(quietly([] { list_breaks(); }),
              std::to_string(n) + " : 0x00001002 ??? (first)\n" + std::to_string(n + 1) + " : 0x00002000 ???\n");
    // Numbers are never reused.
    EXPECT_EQ(quietly([&] { EXPECT_EQ(delete_break(n, true), 1); }),
              "Break point #" + std::to_string(n) + " deleted.\n");
    EXPECT_EQ(quietly([&] { EXPECT_EQ(delete_break(n, true), 0); }),
              "Break point #" + std::to_string(n) + " not set.\n");
    // The address is free again after the deletion, but the new point gets n + 2 rather than the
    // old n.
    EXPECT_EQ(quietly([] { set_break(0x1002, nullptr); }),
              "Break point #" + std::to_string(n + 2) + " set at address 0x00001002, ???\n");
    // A range visits only the points that exist.
    EXPECT_EQ(
        quietly([&] { EXPECT_EQ(delete_breaks_between(0, 0x7FFFFFFF), 2u); }),
        "Break point #" + std::to_string(n + 1) + " deleted.\nBreak point #" + std::to_string(n + 2) + " deleted.\n");
    EXPECT_FALSE(any_break_points());
    EXPECT_EQ(quietly([] { list_breaks(); }), "No active break points.\n");
    EXPECT_EQ(quietly([] { delete_all_breaks(true); }), "No active break points.\n");
}

// The range 0x1FFE to 0x2001 has two bytes on each page, so both pages must carry the watch.
TEST_F(BreakWatchTest, AWatchAcrossTwoPagesReportsTheChangedBytesOnce) {
    std::string set = quietly([] { EXPECT_EQ(set_watch(0x1FFE, 4, "w"), 1); });
    EXPECT_NE(set.find(" set for 4 bytes at address 0x00001FFE, ???\n"), std::string::npos) << set;
    EXPECT_TRUE(any_watch_points());
    EXPECT_NE(find_page(0x1000)->watches, nullptr);
    EXPECT_NE(find_page(0x2000)->watches, nullptr);
    // An 8-byte store at 0x1FFC changes the 4 watched bytes.
    load(0x3000, "5810 3100 D207 1000 3200");  // L 1,X'100'(3) ; MVC 0(8,1),X'200'(3)
    // The word that L puts into R1. The MVC then stores 0x1FFC to 0x2003, overlapping the watch in
    // exactly its 4 bytes.
    poke32(0x3100, 0x1FFC);
    cpu.gr[3] = 0x3000;
    set_psw(0x3000);
    run(2);
    ASSERT_NE(triggered_watches(), nullptr);
    // The address in the report is the one passed in; 0x3004 is where the MVC lies.
    std::string report = quietly([] { report_watches(0x3004); });
    EXPECT_NE(report.find("Watch triggered by instruction at 0x00003004, ??? ...\n"), std::string::npos) << report;
    // One line with 4 bytes, not two with 2 each: the parts on the two pages are merged.
    EXPECT_NE(report.find(" for range of 4 bytes at 0x00001FFE, ??? (w)\n    4 bytes changed at 0x00001FFE, ???\n"),
              std::string::npos)
        << report;
    // Reporting empties the triggered list, so a second report prints nothing.
    EXPECT_EQ(triggered_watches(), nullptr);
    EXPECT_EQ(quietly([] { report_watches(0); }), "");
}

TEST_F(BreakWatchTest, StoresWidenTheChangedRangeUntilTheReport) {
    quietly([] { set_watch(0x1100, 16, nullptr); });
    load(0x3000, "9201 1108 9202 1102 9203 1200");  // MVI X'108'(1),1 ; MVI X'102'(1),2 ; MVI X'200'(1),3
    cpu.gr[1] = 0x1000;
    set_psw(0x3000);
    run(3);
    std::string report = quietly([] { report_watches(0x3004); });
    // The stores at 0x1108 and 0x1102 give one span from the lowest to the highest byte, 0x1102 to
    // 0x1108, including bytes between them that were not stored. The store at 0x1200 is on the
    // same page but outside the watch and adds nothing.
    EXPECT_NE(report.find("    7 bytes changed at 0x00001102, ???\n"), std::string::npos) << report;
    run_ctl.run_state = RUN_RUNNING;
    load(0x3000, "9201 1105");
    set_psw(0x3000);
    run(1);
    // The earlier report reset the span. Had it been kept, 0x1105 would fall inside it and 7 bytes
    // would be reported again.
    report = quietly([] { report_watches(0x3000); });
    EXPECT_NE(report.find("    1 byte changed at 0x00001105, ???\n"), std::string::npos) << report;
}

TEST_F(BreakWatchTest, WatchRangesAreCheckedBeforeAnythingIsCreated) {
    const std::string number = std::to_string(number_in(quietly([] { EXPECT_EQ(set_watch(0x1100, 8, nullptr), 1); })));
    // The existing watch covers 0x1100 to 0x1107. The first two rows touch just its last and its
    // first byte. 0x7FFFFFFF with length 1 ends at 0x80000000, past the 31-bit addresses, and
    // counts as a size error. The last row starts on a mapped page and runs into 0x4000, which is
    // the address reported.
    struct Case {
        uint64_t address, length;
        std::string message;
    } cases[] = {
        {0x1107, 1, "Watch point #" + number + " (0x00001100,8) already covers that range.\n"},
        {0x10F0, 0x11, "Watch point #" + number + " (0x00001100,8) already covers that range.\n"},
        {0x1200, 0, "Invalid watch size.\n"},
        {0x1200, 0x1000000, "Invalid watch size.\n"},
        {0x7FFFFFFF, 1, "Invalid watch size.\n"},
        {0x3FF0, 0x20, "Invalid watch address 0x00004000\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(quietly([&] { EXPECT_EQ(set_watch(c.address, c.length, nullptr), 0); }), c.message) << c.address;
    // The last row's range begins on this page; a refusal must not leave half a watch behind.
    EXPECT_EQ(find_page(0x3000)->watches, nullptr);
    // Ends at 0x10FF, directly below the existing watch: neighbours are allowed, overlaps are not.
    EXPECT_NE(quietly([] { EXPECT_EQ(set_watch(0x10F0, 0x10, nullptr), 1); }).find("set for 16 bytes"),
              std::string::npos);
    std::string list = quietly([] { list_watches(); });
    EXPECT_NE(list.find(" :    8 bytes at 0x00001100, ???\n"), std::string::npos) << list;
    EXPECT_NE(list.find(" :   16 bytes at 0x000010F0, ???\n"), std::string::npos) << list;
}

TEST_F(BreakWatchTest, PointsOnAFreedPageAreDeletedWithIt) {
    add_page(0x8000);
    quietly([] {
        set_break(0x8010, nullptr);
        set_break(0x1000, nullptr);
        set_watch(0x8100, 8, nullptr);
    });
    std::string notes = quietly([] { unmap_pages(0x8000, 0x1000); });
    // The searched text spans the end of one note and the start of the next, so it also checks
    // that the break point's note comes right before the watch point's.
    EXPECT_NE(notes.find(" deleted: its page at 0x00008000 was freed.\nWatch point #"), std::string::npos) << notes;
    std::string list = quietly([] {
        list_breaks();
        list_watches();
    });
    // The break point on page 0x1000 survives, and no watch is left.
    EXPECT_NE(list.find(" : 0x00001000 ???\nNo active watch points.\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("0x00008010"), std::string::npos) << list;
}

TEST_F(BreakWatchTest, AWatchOverTwoPagesGoesWhenEitherPageIsFreed) {
    add_pages(0x8000, 0x2000);
    // Covers 0x8FF0 to 0x900F, 16 bytes on each page. Freeing the second page must also unhook the
    // watch from the first.
    quietly([] { set_watch(0x8FF0, 0x20, nullptr); });
    ASSERT_TRUE(any_watch_points());
    std::string notes = quietly([] { unmap_pages(0x9000, 0x1000); });
    EXPECT_NE(notes.find(" deleted: its page at 0x00009000 was freed.\n"), std::string::npos) << notes;
    EXPECT_FALSE(any_watch_points());
    EXPECT_EQ(find_page(0x8000)->watches, nullptr);
    // Stores into the page that stays report nothing.
    load(0x3000, "9201 8FF8");
    set_psw(0x3000);
    run(1);
    EXPECT_EQ(triggered_watches(), nullptr);
}

}  // namespace
