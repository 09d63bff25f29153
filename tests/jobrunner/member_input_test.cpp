// Hostile PARMLIB and configuration members: links to a device, FIFOs, directories, NUL bytes and
// huge lines, in members read by lines and in statement members; and LOADxx values that replace
// earlier ones whole.
#include "qjob_fixture.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

struct HostileMember {
    const char *name;
    const char *member;  // the member file in the product directory
    // What the member becomes; the text, when given, is written into it.
    enum Kind {
        DEVICE_LINK,
        FIFO,
        DIRECTORY,
        TEXT,
    } kind;
    std::string text;
    // The message: after "Error opening" and the path for a file that is no member; after the
    // path for a statement member ("(line): ..."); else after "qjob: line 1 of" and the path.
    std::string message;
};

void PrintTo(const HostileMember &c, std::ostream *os) { *os << c.name; }

class HostileMemberTest : public QjobTest, public ::testing::WithParamInterface<HostileMember> {};

TEST_P(HostileMemberTest, IsRefusedWithAClearMessage) {
    const HostileMember &c = GetParam();
    product.set_time_limit(20);
    product.write("IEASYS00.ini", "LNK=00\n");
    product.write("LNKLST00.ini", "SYS1.LINKLIB\n");
    std::string path = product.path(c.member);
    product.remove(c.member);
    switch (c.kind) {
    case HostileMember::DEVICE_LINK: std::filesystem::create_symlink("/dev/zero", path); break;
    case HostileMember::FIFO: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case HostileMember::DIRECTORY: product.make_dir(c.member); break;
    case HostileMember::TEXT: product.write(c.member, c.text); break;
    }
    testkit::RunResult result = run_listed();
    std::string expected;
    if (c.kind != HostileMember::TEXT)
        expected = "Error opening \"" + path + "\": " + c.message;
    else if (c.message[0] == '(')
        expected = path + c.message;
    else
        expected = "qjob: line 1 of " + path + c.message;
    EXPECT_TRUE(fails_with(result, expected));
}

const std::string LONG_LINE(100000, 'X');

INSTANTIATE_TEST_SUITE_P(
    Members, HostileMemberTest,
    ::testing::Values(
        HostileMember{"ConfigurationLinkedToDevice", "QJOB.ini", HostileMember::DEVICE_LINK, "",
                      "not a regular file\n"},
        HostileMember{"LoadMemberFifo", "LOAD00.ini", HostileMember::FIFO, "", "not a regular file\n"},
        HostileMember{"IeasysDirectory", "IEASYS00.ini", HostileMember::DIRECTORY, "", "not a regular file\n"},
        HostileMember{"StatementMemberLinkedToDevice", "DSNMAP00.ini", HostileMember::DEVICE_LINK, "",
                      "not a regular file\n"},
        HostileMember{"StatementMemberFifo", "IEASYM00.ini", HostileMember::FIFO, "", "not a regular file\n"},
        HostileMember{"LibraryListFifo", "LNKLST00.ini", HostileMember::FIFO, "", "not a regular file\n"},
        // The debugger reads the COMMND members as command files: they are checked like the others.
        HostileMember{"CommandMemberLinkedToDevice", "COMMND00.ini", HostileMember::DEVICE_LINK, "",
                      "not a regular file\n"},
        HostileMember{"CommandMemberFifo", "COMMND00.ini", HostileMember::FIFO, "", "not a regular file\n"},
        HostileMember{"CommandMemberDirectory", "COMMND00.ini", HostileMember::DIRECTORY, "", "not a regular file\n"},
        // A NUL byte hides nothing: the line is invalid, in the member's own style.
        HostileMember{"NulInConfigurationLine", "QJOB.ini", HostileMember::TEXT,
                      std::string("LOAD=00\0", 8) + std::string(200, 'x') + "\n",
                      " is invalid: LOAD=00\\0" + std::string(200, 'x') + "\n"},
        HostileMember{"NulInLoadLine", "LOAD00.ini", HostileMember::TEXT, std::string("ARCHLVL 2\0junk\n", 15),
                      " is invalid: ARCHLVL 2\\0junk\n"},
        HostileMember{"NulInIeasysLine", "IEASYS00.ini", HostileMember::TEXT, std::string("LNK=00\0,BAD=1\n", 14),
                      " is invalid: LNK=00\\0,BAD=1\n"},
        HostileMember{"NulInStatement", "IEASYM00.ini", HostileMember::TEXT,
                      std::string("SYSDEF SYSNAME(TEST1)\0 SYSCLONE(\n", 33), "(1): line holds a NUL character.\n"},
        HostileMember{"NulInLibraryList", "LNKLST00.ini", HostileMember::TEXT,
                      std::string("SYS1.LINKLIB\0,NOT.THERE\n", 24), "(1): line holds a NUL character.\n"},
        HostileMember{"HugeStatementLine", "DSNMAP00.ini", HostileMember::TEXT, LONG_LINE + "\n",
                      "(1): line is too long.\n"},
        HostileMember{"HugeLibraryListLine", "LNKLST00.ini", HostileMember::TEXT, LONG_LINE + "\n",
                      "(1): line is too long.\n"}),
    [](const ::testing::TestParamInfo<HostileMember> &info) { return std::string(info.param.name); });

// A later CPUID replaces the whole value: a 15-character one after an 18-character one ends in
// the preset "QVX".
TEST_F(QjobTest, CpuidTakesTheNewValueWhole) {
    product.write("LOAD00.ini", "CPUID 1F0123459672RA2ABC\nCPUID 1F0654329672RB2\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nCPUID=1F0654329672RB2QVX\n")) << result.err;
}

}  // namespace
