// The blocks that the JCL scan builds: JOB and step blocks, resolved DD blocks (kind, path,
// DSORG, dispositions, temporary and spool names, concatenations) and in-stream data files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "jobrunner/dsnmap.h"
#include "jobrunner/jcl_dd.h"
#include "jobrunner/jcl_job_exec.h"
#include "jobrunner/jcl_reader.h"
#include "jobrunner/jcl_scan.h"
#include "runtime/util.h"
#include "testkit/test_hooks/test_hooks.h"

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fixture that runs the scan inside the test process. SetUp builds a private directory tree and a
// configuration with a sequential data set, a library, a catalog directory and a file-extension
// rule. scan() fills context, and statement(), dd() and step() then read the blocks from it, so
// they need a scan first. The references they return last until TearDown frees the statements.
class JclBlocks : public ::testing::Test {
protected:
    std::string root;
    SystemConfig config;
    JobContext context;

    void SetUp() override {
        test_trace_clear();
        // mkdtemp writes the generated name over the X's, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/qjob-jcl-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        // The trailing slash matters: the paths below and in the expected values are made by plain
        // string concatenation.
        root = std::string(pattern) + "/";
        std::filesystem::create_directories(root + "spool");
        std::filesystem::create_directories(root + "temp");
        std::filesystem::create_directories(root + "cat");
        // The temporary stream closes at the end of the statement, so the file is on disk before a
        // scan looks for it. DSN=VSAM.KSDS resolves to it as catalog directory, data set name and
        // .CAT.
        std::ofstream(root + "cat/VSAM.KSDS.CAT") << "cluster\n";
        config.spool_dir = root + "spool/";
        config.temp_dir = root + "temp/";
        memcpy(config.jes_name, "JES2", 4);
        config.clock_offset = 0;

        DsnMapEntry data;
        data.dsn = "MY.DATA";
        data.path = "/data/my.dat";
        data.prefix = data.path;
        data.dsorg = "PS";
        data.lrecl = 133;
        data.recfm = "FBA";
        // Added first, because the check on DD A compares its entry with the front of
        // config.dsnmap.
        add_dsnmap_entry(config, data);
        DsnMapEntry library;
        library.dsn = "MY.PDS";
        // The path is the prefix, &m in the member's place and the suffix, joined; prefix and
        // suffix hold the two fixed parts on their own.
        library.path = "/data/pds/&m.txt";
        library.prefix = "/data/pds/";
        library.suffix = ".txt";
        library.member_case = 3;
        library.dsorg = "PO";
        library.recfm = "FB";
        library.lrecl = 80;
        add_dsnmap_entry(config, library);
        // This entry has no data set name. Its path is a directory in which data sets are looked
        // up by name.
        DsnMapEntry catalog;
        catalog.path = root + "cat/";
        catalog.dsorg = "AM";
        add_dsnmap_entry(config, catalog);
        DsAttr attr;
        // Applies to host paths by file extension: PATH='/tmp/x.bin' gets BINARY, U and 4096 from
        // here, while '/tmp/y' does not match and becomes TEXT.
        attr.extensions = {"bin"};
        attr.filedata = "BINARY";
        attr.recfm = "U";
        attr.blksize = 4096;
        config.dsattr.push_back(attr);

        context.default_user = "USER";
        context.job_number = 12;
        context.run_mode = RUN_JOB;
        // 2026-03-05 14:07:09 local time.
        struct tm when = {};
        // struct tm counts years from 1900 and months from 0, so 126 and 2 mean March 2026. The
        // fifth of March is day 31 + 28 + 5 = 64, which gives the SYS26064 in the temporary names.
        when.tm_year = 126;
        when.tm_mon = 2;
        when.tm_mday = 5;
        when.tm_hour = 14;
        when.tm_min = 7;
        when.tm_sec = 9;
        // A negative value lets mktime work out daylight saving itself, so the hour stays 14 in
        // whatever time zone the test runs.
        when.tm_isdst = -1;
        context.start_time = static_cast<uint32_t>(mktime(&when));
    }

    void TearDown() override {
        // The in-stream files go first, while the statements whose blocks hold their paths still
        // exist.
        remove_instream_files(context);
        free_jcl_statements(context);
        std::filesystem::remove_all(root);
    }

    // Writes the JCL to a file and puts it through the reader and the scan, as a caller in the
    // product would. The scan runs only if the open returned 0; otherwise the open's result is
    // returned. Standard output is captured around both calls and kept in output.
    int scan(const std::string &jcl) {
        context.jcl_name = root + "job.jcl";
        // Binary mode keeps carriage returns and high bytes as given, and the temporary stream is
        // closed before the reader opens the file.
        std::ofstream(context.jcl_name, std::ios::binary) << jcl;
        testing::internal::CaptureStdout();
        CardReader reader;
        int result = open_jcl_input(context, reader);
        if (result == 0) result = scan_jcl(context, config, reader);
        output = testing::internal::GetCapturedStdout();
        return result;
    }

    // The block of the n-th statement (1-based).
    JclStatement &statement(unsigned number) {
        // The list is searched by statement number, not by line. A continued statement has one
        // number, a delimiter card has its own, and in-stream data records have none.
        JclStatement *statement = context.elements;
        while (statement && statement->number != number) statement = statement->next;
        EXPECT_NE(statement, nullptr);
        return *statement;
    }
    // The cast is unchecked, so the number must be that of a DD statement. If the block is
    // missing, the statement's own error text is shown with the failure.
    DdBlock &dd(unsigned number) {
        auto *block = static_cast<DdBlock *>(statement(number).block);
        EXPECT_NE(block, nullptr) << (statement(number).error ? statement(number).error : "");
        return *block;
    }
    // The same unchecked cast for EXEC statements: the number counts statements, not steps.
    StepBlock &step(unsigned number) { return *static_cast<StepBlock *>(statement(number).block); }

    std::string output;
};

TEST_F(JclBlocks, JobAndStepBlocks) {
    // The JOB statement fills two records but is statement 1, so JOBLIB is 2, S1 is 3, S2 is 4 and
    // STEPLIB is 5.
    ASSERT_EQ(scan("//MYJOB JOB (A1,'B 2'),'J. DOE',MSGLEVEL=(,0),REGION=64M,\n"
                   "//  COND=((4,LT),(8,GT)),TIME=(2,30),MEMLIMIT=NOLIMIT,CLASS=B\n"
                   "//JOBLIB DD DSN=MY.PDS,DISP=SHR\n"
                   "//S1 EXEC PGM=PROG1,PARM='A B,''C''',COND=EVEN,ADDRSPC=VIRT\n"
                   "//S2 EXEC PGM=PROG2,COND=((4,LT,S1),ONLY),REGION=512K\n"
                   "//STEPLIB DD DSN=MY.PDS,DISP=SHR\n"),
              0);
    JobBlock &job = *context.job;
    EXPECT_STREQ(job.job_name, "MYJOB");
    // The account is stored as one string without its parentheses and quotes: (A1,'B 2') becomes
    // A1,B 2.
    EXPECT_STREQ(job.account, "A1,B 2");
    EXPECT_STREQ(job.programmer, "J. DOE");
    // MSGLEVEL=(,0) leaves the first value out, so it takes the default '1'. Both are stored as
    // characters, not numbers.
    EXPECT_EQ(job.msglevel_statements, '1');
    EXPECT_EQ(job.msglevel_messages, '0');
    EXPECT_EQ(job.region, 64u);
    EXPECT_EQ(job.region_unit, 'M');
    ASSERT_EQ(job.cond_count, 2u);
    EXPECT_EQ(job.cond_code[1], 8u);
    EXPECT_STREQ(job.cond_op[1], "GT");
    EXPECT_EQ(job.time_minutes, 2);
    EXPECT_EQ(job.time_seconds, 30);
    // NOLIMIT is recorded in the unit field, as 'U'.
    EXPECT_EQ(job.memlimit_unit, 'U');
    EXPECT_EQ(job.job_class, 'B');
    // The JOB statement gives no MSGCLASS, USER or BYTES. The class falls back to 'A', the user to
    // the context's default, and -1 marks a limit that was not given.
    EXPECT_EQ(job.msgclass, 'A');
    EXPECT_STREQ(job.user, "USER");
    EXPECT_EQ(job.bytes, -1);
    EXPECT_EQ(job.dd_count, 1u);
    EXPECT_EQ(job.joblib, &statement(2));

    StepBlock &s1 = step(3);
    EXPECT_EQ(s1.number, 1u);
    EXPECT_STREQ(s1.pgm, "PROG1");
    // Doubled quotes inside the quoted PARM collapse to one each.
    EXPECT_STREQ(s1.parm, "A B,'C'");
    EXPECT_STREQ(s1.cond_even_only, "EVEN");
    EXPECT_STREQ(s1.addrspc, "VIRT");
    // DD numbers run through the whole job. JOBLIB is number 1, so the DDs of S1 would start at 2,
    // although it has none.
    EXPECT_EQ(s1.first_dd, 2u);
    // JOBLIB stands in for a step without STEPLIB.
    EXPECT_EQ(s1.steplib, &statement(2));

    StepBlock &s2 = step(4);
    EXPECT_EQ(s2.number, 2u);
    // ONLY is kept apart from the tests, so COND=((4,LT,S1),ONLY) counts one condition. Its step
    // is stored as step number 1, not as statement number 3.
    EXPECT_STREQ(s2.cond_even_only, "ONLY");
    ASSERT_EQ(s2.cond_count, 1u);
    EXPECT_EQ(s2.cond_step[0], 1u);
    EXPECT_STREQ(s2.cond_stepname[0], "S1");
    EXPECT_EQ(s2.region, 512u);
    EXPECT_EQ(s2.dd_count, 1u);
    // A STEPLIB of the step's own takes the place of JOBLIB.
    EXPECT_EQ(s2.steplib, &statement(5));
    EXPECT_EQ(dd(5).number, 2u);
}

TEST_F(JclBlocks, DataSetsFromDsnmapCatalogAndDsattr) {
    ASSERT_EQ(scan("//J JOB\n//S EXEC PGM=X\n"
                   "//A DD DSN=MY.DATA,DISP=OLD\n"
                   "//B DD DSN=MY.PDS(MEM1),DISP=SHR\n"
                   "//C DD DSN=VSAM.KSDS,DISP=SHR\n"
                   "//D DD DSN=UNKNOWN.DATA,DISP=(NEW,CATLG)\n"
                   "//E DD PATH='/tmp/x.bin',PATHOPTS=(OWRONLY,OCREAT,OEXCL)\n"
                   "//F DD PATH='/tmp/y',PATHDISP=(KEEP,DELETE)\n"
                   "//G DD DSN=MY.DATA,DSORG=PO\n"
                   "//H DD DSN=A.B(+1),DISP=(NEW,CATLG)\n"
                   "//I DD DSN=A.B,DSNTYPE=LIBRARY,DISP=(,CATLG)\n"
                   "//J DD DSN=MY.DATA,DISP=(OLD,PASS)\n"
                   "//K DD DSN=UNKNOWN.DATA,DISP=(NEW,PASS)\n"),
              0);
    DdBlock &a = dd(3);
    EXPECT_EQ(a.kind, DD_DATA_SET);
    EXPECT_STREQ(a.path, "/data/my.dat");
    EXPECT_STREQ(a.dsorg, "PS");
    EXPECT_STREQ(a.recfm, "FBA");
    EXPECT_EQ(a.lrecl, 133);
    // The entry gives DSORG, RECFM and LRECL but no FILEDATA, so that field shows its default.
    EXPECT_STREQ(a.filedata, "TEXT");
    EXPECT_STREQ(a.disp_status, "OLD");
    EXPECT_STREQ(a.disp_normal, "KEEP");
    EXPECT_STREQ(a.disp_abnormal, "KEEP");
    // The block points at the entry inside config.dsnmap, not at a copy, so that entry has to stay
    // in place while the block is used.
    EXPECT_EQ(a.dsnmap, &config.dsnmap.front());

    DdBlock &b = dd(4);
    EXPECT_STREQ(b.dsn, "MY.PDS");
    EXPECT_STREQ(b.member, "MEM1");
    EXPECT_STREQ(b.dsorg, "PO");
    EXPECT_STREQ(b.dsntype, "PDS");
    // A library has no single path for the DD: the host file depends on the member, so the block
    // carries the entry instead.
    EXPECT_EQ(b.path, nullptr);
    EXPECT_EQ(b.dsnmap->pds_index, 1u);
    EXPECT_EQ(config.pds_count, 1u);

    DdBlock &c = dd(5);
    EXPECT_EQ(c.path, root + "cat/VSAM.KSDS.CAT");
    // The length covers the directory with its slash, so it marks where the data set name begins
    // in path.
    EXPECT_EQ(c.catalog_dir_length, (root + "cat/").size());
    EXPECT_STREQ(c.dsorg, "AM");

    DdBlock &d = dd(6);
    // A name that no entry covers is no error here: the block is built without entry and path.
    EXPECT_EQ(d.dsnmap, nullptr);
    EXPECT_EQ(d.path, nullptr);
    EXPECT_STREQ(d.disp_status, "NEW");
    EXPECT_STREQ(d.disp_normal, "CATLG");
    // With no abnormal disposition given, CATLG is taken over from the normal one.
    EXPECT_STREQ(d.disp_abnormal, "CATLG");

    DdBlock &e = dd(7);
    EXPECT_EQ(e.kind, DD_HOST_PATH);
    EXPECT_STREQ(e.path, "/tmp/x.bin");
    EXPECT_STREQ(e.dsn, "...PATH=.SPECIFIED...");
    EXPECT_STREQ(e.dsntype, "PATH");
    EXPECT_STREQ(e.filedata, "BINARY");
    EXPECT_STREQ(e.recfm, "U");
    EXPECT_EQ(e.blksize, 4096);
    EXPECT_EQ(e.pathopts, PATHOPTS_OWRONLY | PATHOPTS_OCREAT | PATHOPTS_OEXCL);
    // The status follows from PATHOPTS: OCREAT with OEXCL gives NEW, while DD F, without PATHOPTS,
    // gets MOD.
    EXPECT_STREQ(e.disp_status, "NEW");
    EXPECT_STREQ(e.disp_normal, "KEEP");
    EXPECT_STREQ(e.disp_abnormal, "KEEP");

    DdBlock &f = dd(8);
    EXPECT_STREQ(f.filedata, "TEXT");
    EXPECT_STREQ(f.disp_status, "MOD");
    EXPECT_STREQ(f.disp_normal, "KEEP");
    EXPECT_STREQ(f.disp_abnormal, "DELETE");

    // A DSORG that differs from the entry's drops the entry.
    DdBlock &g = dd(9);
    EXPECT_EQ(g.dsnmap, nullptr);
    EXPECT_STREQ(g.dsorg, "PO");
    EXPECT_STREQ(g.dsntype, "PDS");

    DdBlock &h = dd(10);
    // The generation number goes into the member field, yet the DSORG stays PS, where MEM1 in DD B
    // goes with PO.
    EXPECT_STREQ(h.member, "+1");
    EXPECT_STREQ(h.dsorg, "PS");

    DdBlock &i = dd(11);
    // DSNTYPE=LIBRARY alone is enough to make the DSORG PO, and FILEDATA then stays empty instead
    // of TEXT.
    EXPECT_STREQ(i.dsorg, "PO");
    EXPECT_STREQ(i.filedata, "");
    EXPECT_STREQ(i.disp_normal, "CATLG");

    // PASS without an abnormal disposition: an old data set is kept, a new one deleted.
    DdBlock &j = dd(12);
    EXPECT_STREQ(j.disp_normal, "PASS");
    EXPECT_STREQ(j.disp_abnormal, "KEEP");
    DdBlock &k = dd(13);
    EXPECT_STREQ(k.disp_normal, "PASS");
    EXPECT_STREQ(k.disp_abnormal, "DELETE");
}

TEST_F(JclBlocks, TemporaryDataSets) {
    ASSERT_EQ(scan("//TJOB JOB\n//S EXEC PGM=X\n"
                   "//A DD DSN=&&TEMP\n"
                   "//B DD DSN=&&KEPT,DISP=(NEW,KEEP)\n"
                   "//C DD SPACE=(TRK,1)\n"
                   "//D DD DSN=&&LIB(M),DISP=(OLD,CATLG,KEEP)\n"),
              0);
    DdBlock &a = dd(3);
    EXPECT_STREQ(a.temp_name, "TEMP");
    // The name is joined from the two-digit year and day 064, the start time, the job number
    // padded to five digits, the job name and the name behind &&. The path is the same text in
    // lower case, with .tmp.
    EXPECT_STREQ(a.dsn, "SYS26064.T140709.JOB00012.TJOB.TEMP");
    EXPECT_EQ(a.path, root + "temp/sys26064.t140709.job00012.tjob.temp.tmp");
    EXPECT_STREQ(a.filedata, "RECORD");
    EXPECT_STREQ(a.disp_status, "NEW");
    EXPECT_STREQ(a.disp_normal, "DELETE");
    EXPECT_STREQ(a.disp_abnormal, "DELETE");

    DdBlock &b = dd(4);
    // KEEP on a temporary data set turns into PASS, and the abnormal disposition into DELETE. DD D
    // shows the same for CATLG and an explicit KEEP.
    EXPECT_STREQ(b.disp_normal, "PASS");
    EXPECT_STREQ(b.disp_abnormal, "DELETE");

    // Without DSNAME the name comes from the statement number.
    DdBlock &c = dd(5);
    EXPECT_STREQ(c.temp_name, "R0000005");
    EXPECT_STREQ(c.dsn, "SYS26064.T140709.JOB00012.TJOB.R0000005");
    EXPECT_STREQ(c.space_unit, "TRK");
    EXPECT_EQ(c.space_primary, 1);

    DdBlock &d = dd(6);
    EXPECT_STREQ(d.dsorg, "PO");
    EXPECT_STREQ(d.dsntype, "PDS");
    EXPECT_EQ(d.path, nullptr);
    EXPECT_STREQ(d.disp_normal, "PASS");
    EXPECT_STREQ(d.disp_abnormal, "DELETE");
}

TEST_F(JclBlocks, DummiesSysoutAndConcatenations) {
    ASSERT_EQ(scan("//J JOB MSGCLASS=Q\n//STEP1 EXEC PGM=X\n"
                   "//A DD DUMMY,DSN=MY.DATA\n"
                   "//B DD DSN=NULLFILE\n"
                   "//C DD PATH='/dev/null'\n"
                   "//D DD SYSOUT=*\n"
                   "//E DD SYSOUT=(B,WTR,STD1),COPIES=(3,(1,2))\n"
                   "//F DD DSN=MY.DATA,DISP=SHR\n"
                   "//  DD DSN=MY.DATA,DISP=SHR\n"
                   "//  DD DUMMY\n"
                   "//G DD DYNAM\n"
                   "//H DD DCB=(RECFM=FB,LRECL=80),DSN=A.B\n"
                   "//I DD DSN=A.B,RECFM=FB,LRECL=80\n"),
              0);
    DdBlock &a = dd(3);
    // DUMMY overrides the DSNAME beside it: MY.DATA has an entry, but the block gets NULLFILE, no
    // path and no status.
    EXPECT_STREQ(a.dsn, "NULLFILE");
    EXPECT_STREQ(a.positional, "DUMMY");
    EXPECT_EQ(a.path, nullptr);
    EXPECT_STREQ(a.disp_status, "");
    EXPECT_STREQ(dd(4).dsn, "NULLFILE");
    EXPECT_EQ(dd(4).path, nullptr);
    // /dev/null gets the name NULLFILE too, but stays a host path and keeps its path.
    EXPECT_EQ(dd(5).kind, DD_HOST_PATH);
    EXPECT_STREQ(dd(5).path, "/dev/null");
    EXPECT_STREQ(dd(5).dsn, "NULLFILE");

    DdBlock &d = dd(6);
    EXPECT_EQ(d.kind, DD_SYSOUT);
    // SYSOUT=* takes the job's MSGCLASS, here Q.
    EXPECT_EQ(d.sysout_class, 'Q');
    EXPECT_STREQ(d.jes, "JES2");
    // The last part is the DD's position counted from zero: A, B and C come first, so D is 3.
    EXPECT_STREQ(d.dsn, "JOB00012.STEP1.D.I0000003");
    EXPECT_EQ(d.path, root + "spool/job00012.step1.d.i0000003.tmp");
    DdBlock &e = dd(7);
    EXPECT_EQ(e.sysout_class, 'B');
    EXPECT_STREQ(e.sysout_writer, "WTR");
    EXPECT_STREQ(e.sysout_form, "STD1");
    EXPECT_EQ(e.copies, 3);
    ASSERT_EQ(e.copies_group_count, 2u);
    EXPECT_EQ(e.copies_groups[1], 2u);

    DdBlock &f = dd(8), &f2 = dd(9), &f3 = dd(10);
    // concat_more counts the DDs that still follow in the concatenation, so it runs 2, 1, 0 while
    // concat_index rises to 2. Unnamed members keep an empty name and take ddname from the first.
    EXPECT_EQ(f.concat_more, 2u);
    EXPECT_EQ(f2.concat_index, 1u);
    EXPECT_EQ(f2.concat_more, 1u);
    EXPECT_STREQ(f2.name, "");
    EXPECT_STREQ(f2.ddname, "F");
    EXPECT_EQ(f3.concat_index, 2u);
    EXPECT_EQ(f3.concat_more, 0u);
    EXPECT_STREQ(f3.ddname, "F");

    // DD DYNAM has no block and is not counted.
    EXPECT_EQ(statement(11).block, nullptr);
    // H is statement 12; without JOB, EXEC and the DYNAM statement it is DD number 9. Five DDs,
    // three in the concatenation and two more make the step's count of 10.
    EXPECT_EQ(dd(12).number, 9u);
    EXPECT_EQ(step(2).dd_count, 10u);

    // DCB=(...) and the keywords themselves give the same block.
    DdBlock &h = dd(12), &i = dd(13);
    EXPECT_STREQ(h.recfm, i.recfm);
    EXPECT_EQ(h.lrecl, i.lrecl);
    EXPECT_EQ(h.lrecl, 80);
}

TEST_F(JclBlocks, InstreamDataKeepsEveryByte) {
    // One record for each edge: a tab and bytes above 127, trailing blanks, a CR-LF end, blanks
    // alone, and 90 characters. In the file the bytes survive, trailing blanks and the carriage
    // return are gone, the blank record is an empty line and the long one is cut to 80.
    std::string data = "PLAIN\n\tTAB\x80\xFF  \nCRLF  \r\n   \n" + std::string(90, 'L') + "\n";
    ASSERT_EQ(scan("//J JOB\n//S EXEC PGM=X\n//IN DD *\n" + data +
                   "/*\n//IN2 DD DATA,DLM=$$\n// DATA\n/* DATA\n$$\n//N DD DUMMY\n"),
              0);
    DdBlock &in = dd(3);
    EXPECT_EQ(in.kind, DD_INSTREAM);
    EXPECT_STREQ(in.jes, "JES2");
    EXPECT_STREQ(in.dsn, "JOB00012.S.IN.I0000000");
    EXPECT_EQ(read_file(in.path), "PLAIN\n\tTAB\x80\xFF\nCRLF\n\n" + std::string(80, 'L') + "\n");
    EXPECT_EQ(statement(4).type, JCL_DELIMITER);
    DdBlock &in2 = dd(5);
    EXPECT_EQ(read_file(in2.path), "// DATA\n/* DATA\n");
    // The DLM card is a delimiter statement, then the next DD follows.
    EXPECT_EQ(statement(6).type, JCL_DELIMITER);
    EXPECT_EQ(statement(6).error, nullptr);
    EXPECT_EQ(statement(7).type, JCL_DD);
    EXPECT_EQ(statement(7).line, 14u);
    // Copied before the removal, so the check does not depend on what the removal does to the
    // block. TearDown calls the removal again, so it has to tolerate files that are already gone.
    std::string path = in.path;
    remove_instream_files(context);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(JclBlocks, InstreamDataRunsToEndOfFile) {
    // No delimiter card follows, so the end of the file closes the data without an error.
    ASSERT_EQ(scan("//J JOB\n//S EXEC PGM=X\n//IN DD *\nA\nB\n"), 0);
    EXPECT_EQ(read_file(dd(3).path), "A\nB\n");
}

}  // namespace
