// The SWA file the job driver writes before the first emulator step, read back with the shared
// format module from the copy the stand-in emulator keeps.
#include "job_run_fixture.h"

#include "runtime/swa_format.h"

#include <cstring>

namespace {

struct Item {
    swa_header header{};
    swa_level level{};
};

std::vector<Item> items_of(const swa_level &level) {
    std::vector<Item> items;
    for (uint32_t i = 0; i < level.count; i++) {
        Item item;
        swa_level_item(level, i, item.header, item.level);
        items.push_back(item);
    }
    return items;
}

const Item *find(const std::vector<Item> &items, const char *name) {
    for (const Item &item : items)
        if (strcmp(item.header.name, name) == 0) return &item;
    return nullptr;
}

class SwaWriterTest : public JobRunTest {
protected:
    // The root group's items of the first emulator step's SWA file.
    std::vector<Item> root_items() {
        swa = product.read(product.fake_emulator_dir() + "run.1.swa");
        swa_level root{};
        int has_codepages = 0;
        auto *bytes = reinterpret_cast<const uint8_t *>(swa.data());
        EXPECT_EQ(swa_file_root(bytes, swa.size(), root, has_codepages), 1);
        EXPECT_EQ(has_codepages, 1);
        EXPECT_EQ(swa_root_valid(root), 1);
        std::vector<Item> top = items_of(root);
        return top.empty() ? top : items_of(top[0].level);
    }

    std::string swa;
};

TEST_F(SwaWriterTest, GroupsInJclOrderWithStepAndDdItems) {
    testkit::RunResult result = run_job(
        "//SWAJOB   JOB REGION=0K\n"
        "//S1       EXEC PGM=IEFBR14\n"
        "//OUT      DD SYSOUT=*\n"
        "//S2       EXEC PGM=PROG\n"
        "//P        DD PATH='/x/abcd'\n"
        "//DUM      DD DUMMY\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<Item> items = root_items();
    std::vector<std::string> names;
    for (const Item &item : items) names.push_back(item.header.name);
    EXPECT_EQ(names, (std::vector<std::string>{"INIT", "STEP001", "DD000001", "STEP002", "DD000002", "DD000003"}));

    std::vector<Item> step = items_of(find(items, "STEP002")->level);
    ASSERT_GE(step.size(), 7u);
    EXPECT_STREQ(step[2].header.name, "PARM");
    EXPECT_EQ(step[2].header.size, 0u);
    EXPECT_EQ(step[2].header.offset, step[3].header.offset);  // the next item's data follows
    EXPECT_EQ(swa_number_value(find(step, "TIOTSIZE")->level.base), 4096);
    EXPECT_EQ(swa_number_value(find(step, "DDS")->level.base), 2);
    ASSERT_NE(find(step, "REGION"), nullptr);  // REGION=0K counts as given
    EXPECT_EQ(swa_number_value(find(step, "REGION")->level.base), 0);

    std::vector<Item> path_dd = items_of(find(items, "DD000002")->level);
    ASSERT_EQ(path_dd.size(), 2u);
    EXPECT_STREQ(path_dd[0].header.name, "DDCB");
    EXPECT_EQ(path_dd[0].header.size, 464u);
    EXPECT_STREQ(path_dd[1].header.name, "DDIB");
    ASSERT_EQ(path_dd[1].header.size, 24u);
    const uint8_t *ddib = path_dd[1].level.base;
    EXPECT_EQ(ddib[4] * 256 + ddib[5], 20);
    EXPECT_EQ(ddib[11], 7);
    const uint8_t *ddcb = path_dd[0].level.base;
    const uint8_t dsab[] = {0xC4, 0xE2, 0xC1, 0xC2};
    EXPECT_EQ(memcmp(ddcb, dsab, 4), 0);
    EXPECT_EQ(ddcb[100], 0xD7);  // "P" in EBCDIC, blank-padded
    EXPECT_EQ(ddcb[101], 0x40);

    std::vector<Item> dummy = items_of(find(items, "DD000003")->level);
    ASSERT_EQ(dummy.size(), 1u);
    EXPECT_EQ(dummy[0].level.base[152] & 0x80, 0x80);

    std::vector<Item> init = items_of(find(items, "INIT")->level);
    EXPECT_STREQ(init[0].header.name, "NODENAME");
    ASSERT_NE(find(init, "JOBNAME"), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(find(init, "JOBNAME")->level.base),
                          find(init, "JOBNAME")->header.size),
              "SWAJOB");
    EXPECT_EQ(swa_number_value(find(init, "SVCCOUNT")->level.base), 0);
    EXPECT_EQ(find(init, "SVCATTR")->header.size, 0u);
}

}  // namespace
