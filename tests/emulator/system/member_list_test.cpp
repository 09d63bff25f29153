// Member lists of host directories: which file names qualify, duplicates, sort order.
#include "emulator/system/member_list.h"
#include "runtime/mem.h"
#include "testkit/test_hooks/test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Gives each test an empty directory of its own, so the member lists depend only on the files that
// test creates.
class MemberListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a literal.
        char pattern[] = "/tmp/memberlistXXXXXX";
        dir = mkdtemp(pattern);
        prefix = dir + "/";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void touch(const std::string &name) { std::ofstream(dir + "/" + name) << "x"; }
    // Builds the path template, fetches the members and copies the names into strings before the
    // list is released. The list belongs to the caller and is freed with vMemFree. The count
    // starts at 99, so a call that failed to set it would show up.
    std::vector<std::string> list(const char *suffix, uint32_t member_case, bool sort = true) {
        MemberPathTemplate t{prefix.c_str(), suffix, uint32_t(prefix.size()), uint32_t(std::strlen(suffix)),
                             member_case};
        uint32_t count = 99;
        member_name *members = paszIoGetMembers(&t, 0, &count);
        if (sort) vIoSortMembers(members, count);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; i++) names.push_back(members[i]);
        vMemFree(members);
        return names;
    }
    std::string dir, prefix;
};

// Each rejected file breaks one rule: lower case, a leading digit, nine characters, another
// suffix, or nothing but a hidden name.
TEST_F(MemberListTest, UpperCaseLibraryTakesOnlyQualifyingNames) {
    for (const char *name : {"ABC.lpa", "abc.lpa", "1AB.lpa", "ABCDEFGHI.lpa", "ABC.obj", ".hidden.lpa", "A$#@.lpa"})
        touch(name);
    EXPECT_EQ(list(".lpa", 2), (std::vector<std::string>{"A$#@", "ABC"}));
}

// Case 3 takes only lower-case file names, so ABD.lpa is left out, and returns them in upper case.
TEST_F(MemberListTest, LowerCaseLibraryUpperCasesItsNames) {
    touch("abc.lpa");
    touch("ABD.lpa");
    EXPECT_EQ(list(".lpa", 3), std::vector<std::string>{"ABC"});
}

TEST_F(MemberListTest, EmptySuffixAcceptsOnlyBareNames) {
    touch("ABC");
    touch("ABD.x");
    EXPECT_EQ(list("", 2), std::vector<std::string>{"ABC"});
}

// Case 1 accepts both spellings. They become the same member name, which must appear once.
TEST_F(MemberListTest, NameMetTwiceIsListedOnce) {
    touch("abc.lpa");
    touch("ABC.lpa");
    EXPECT_EQ(list(".lpa", 1), std::vector<std::string>{"ABC"});
}

TEST_F(MemberListTest, DirectoriesAreNotMembers) {
    // The name itself would qualify, so only its being a directory keeps it out.
    std::filesystem::create_directory(dir + "/SUBDIR.lpa");
    touch("REAL.lpa");
    EXPECT_EQ(list(".lpa", 2), std::vector<std::string>{"REAL"});
}

// In EBCDIC letters (0xC1 to 0xE9) come before digits (0xF0 to 0xF9), the reverse of ASCII, so AB
// precedes A2. A name that is the start of another comes first.
TEST_F(MemberListTest, SortsInEbcdicOrderLettersBeforeDigits) {
    for (const char *name : {"A2", "AB", "A", "B1", "Z"}) touch(name);
    EXPECT_EQ(list("", 2), (std::vector<std::string>{"A", "AB", "A2", "B1", "Z"}));
    EXPECT_LT(lIoCompareMembers("A", "AB"), 0);
    EXPECT_EQ(lIoCompareMembers("AB", "AB"), 0);
    EXPECT_GT(lIoCompareMembers("A2", "AB"), 0);
}

TEST_F(MemberListTest, ManyMembersGrowTheList) {
    for (int i = 0; i < 100; i++) touch('M' + std::to_string(i));
    EXPECT_EQ(list("", 2).size(), 100u);
}

TEST_F(MemberListTest, MissingDirectoryGivesNoMembers) {
    MemberPathTemplate t{"/nonexistent/dir/", "", 17, 0, 2};
    uint32_t count = 5;
    // A directory that can't be opened gives a null list, and the count is reset from 5 to 0.
    EXPECT_EQ(paszIoGetMembers(&t, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(MemberListTest, TraceLinesByLevel) {
    touch("ABC");
    MemberPathTemplate t{prefix.c_str(), "", uint32_t(prefix.size()), 0, 2};
    uint32_t count;
    test_trace_clear();
    // Level 2 traces nothing when the directory is read successfully; the full listing appears at
    // level 4.
    vMemFree(paszIoGetMembers(&t, 2, &count));
    EXPECT_EQ(test_trace_text(), "");
    vMemFree(paszIoGetMembers(&t, 4, &count));
    const std::string &text = test_trace_text();
    EXPECT_EQ(text.rfind("opendir(" + dir + "): OK\n", 0), 0u) << text;
    // Searched for rather than compared as a whole, because readdir may return other entries too,
    // in no fixed order.
    EXPECT_NE(text.find("readdir(" + dir + "): \"ABC\"\n"), std::string::npos);
    EXPECT_NE(text.find("readdir(" + dir + "): no more files\npaszIoGetMembers: 1 members\n    ABC\n"),
              std::string::npos);
    test_trace_clear();
    MemberPathTemplate missing{"/nonexistent/", "", 13, 0, 2};
    // A failed opendir is traced even at level 1, with the errno value and its text.
    EXPECT_EQ(paszIoGetMembers(&missing, 1, &count), nullptr);
    EXPECT_EQ(test_trace_text(), "opendir(/nonexistent): 2 No such file or directory\n");
}

}  // namespace
