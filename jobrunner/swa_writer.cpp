// The SWA file writer: INIT, DDnnnnnn and STEPnnn groups with the DD control-block images.
#include "jobrunner/swa_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "jobrunner/ddcb_image.h"
#include "jobrunner/jcl_reader.h"
#include "jobrunner/qjob_exit.h"
#include "jobrunner/spool.h"
#include "runtime/codepage.h"
#include "runtime/io.h"
#include "runtime/util.h"

namespace {

constexpr uint32_t EXPORTED_BUILTINS = 4;  // SYSNAME, SYSCLONE, SYSPLEX, SYSR1

// Callers keep the reference while further buffers are added, as swa_build_init does with paths
// and parms, so SwaBuffers must be a container whose elements stay in place when it grows.
std::string &new_buffer(SwaBuffers &buffers, size_t size, char fill) {
    buffers.emplace_back(size, fill);
    return buffers.back();
}

// The length is passed along with the data, so zero bytes inside it, as in PDSPATH, do not cut it
// short.
void set_buffer(SwaItem *item, const char *name, const std::string &data, bool binary) {
    if (binary)
        swa_set_binary(item, name, data.data(), static_cast<uint32_t>(data.size()));
    else
        swa_set_chars(item, name, data.data(), static_cast<uint32_t>(data.size()));
}

// The text is copied into the buffers first because several callers pass a temporary string that
// is gone after the call.
void set_text(SwaItem *item, SwaBuffers &buffers, const char *name, const std::string &text) {
    buffers.push_back(text);
    set_buffer(item, name, buffers.back(), false);
}

bool is(const char *text, const char *word) { return strcmp(text, word) == 0; }

const SymbolEntry *find_symbol(const SystemConfig &config, const char *name) {
    for (const SymbolEntry &symbol : config.symbols)
        if (symbol.name == name) return &symbol;
    return nullptr;
}

// The symbols that go into the file: entries 0-3 and every SYMDEF symbol.
std::vector<const SymbolEntry *> exported_symbols(const SystemConfig &config) {
    // The list holds pointers into config.symbols, so that vector must not change while the list
    // is in use.
    std::vector<const SymbolEntry *> list;
    for (size_t i = 0; i < config.symbols.size(); i++)
        if (i < EXPORTED_BUILTINS || i >= BUILTIN_SYMBOL_COUNT) list.push_back(&config.symbols[i]);
    return list;
}

std::vector<const DsnMapEntry *> job_libraries(const SystemConfig &config) {
    // A pds_index counts from 1, and 0 means the entry has none. An index without an entry leaves
    // a null slot, which callers must still write out as an empty place so that later libraries
    // keep their positions.
    std::vector<const DsnMapEntry *> list(config.pds_count, nullptr);
    for (const DsnMapEntry &entry : config.dsnmap)
        if (entry.pds_index > 0 && entry.pds_index <= config.pds_count) list[entry.pds_index - 1] = &entry;
    return list;
}

// Each library adds exactly two zero-ended strings, both empty for a null entry, so that a
// position in the list can be found by counting strings. Prefix "/a/" with suffix ".x" takes 7
// bytes.
void append_template(std::string &out, const DsnMapEntry *entry) {
    if (entry) {
        out += entry->prefix;
        out += '\0';
        out += entry->suffix;
    } else {
        out += '\0';
    }
    out += '\0';
}

// The low two bits hold the member case, 4 marks an authorised library, and 8 is set for every
// system library, even a missing one. Case 1 with DSN_APF gives 1 + 8 + 4 = 13.
uint8_t system_library_parm(const DsnMapEntry *entry) {
    if (!entry) return 8;
    uint8_t parm = static_cast<uint8_t>((entry->member_case & 3) | 8);
    if (entry->flags & (DSN_APF | DSN_AUTHORISED)) parm |= 4;
    return parm;
}

// No padding is written here: the buffer must already hold the fill character and reach to offset
// + width. Longer text is cut at the width.
void put_padded(std::string &out, size_t offset, const std::string &text, size_t width) {
    for (size_t i = 0; i < width && i < text.size(); i++) out[offset + i] = text[i];
}

// SVCATTR byte 0 by the SVC's TYPE.
uint8_t svc_type_bits(char type) {
    // A type not in the table gives 0, the same as type 1.
    static const struct {
        char type;
        uint8_t bits;
    } types[] = {{'0', 0x01}, {'1', 0x00}, {'2', 0x80}, {'3', 0xC0}, {'4', 0xC0}, {'6', 0x20}};
    for (const auto &row : types)
        if (row.type == type) return row.bits;
    return 0;
}

// MEMLIMIT in megabytes: the unit's factor, and the largest value that still fits.
uint32_t memlimit_megabytes(uint32_t value, char unit) {
    // The limit is the first value whose product no longer fits in 32 bits. 2G gives 2048 and
    // 4194303G still fits, but 4194304G would be 2 to the power 32 and so becomes 0xFFFFFFFE, the
    // same as no limit.
    static const struct {
        char unit;
        uint32_t factor;
        uint32_t limit;
    } units[] = {{'M', 1, 0xFFFFFFFF}, {'G', 1024, 4194304}, {'T', 1048576, 4096}, {'P', 1073741824u, 4}};
    for (const auto &row : units)
        if (row.unit == unit) return value < row.limit ? value * row.factor : 0xFFFFFFFE;
    return 0xFFFFFFFE;  // NOLIMIT
}

}  // namespace

void swa_build_dd(SwaItem *item, SwaBuffers &buffers, const DdBlock &dd) {
    // The remainder keeps the number within six digits.
    char name[SWA_NAME_MAX + 1];
    snprintf(name, sizeof name, "DD%.6u", dd.number % 1000000);
    // Three is the most a DD can need: DDCB, then either AMPB or DDIB, then JFCBE. The group's
    // count is lowered at the end to the slots really filled.
    SwaItem *items = swa_new_group(item, name, 3);
    // Counting starts at 1 because slot 0 is kept for the DDCB, which is built after the AMPB or
    // DDIB but comes first in the group.
    uint32_t count = 1;
    if (dd.path) {
        bool vsam = is(dd.dsorg, "AM");
        buffers.push_back(vsam ? ampb_image(dd) : ddib_image(dd));
        set_buffer(&items[count++], vsam ? "AMPB" : "DDIB", buffers.back(), true);
    }
    buffers.push_back(ddcb_image(dd));
    set_buffer(&items[0], "DDCB", buffers.back(), true);
    if (dd.kind == DD_SYSOUT && dd.chars_count > 0) {
        buffers.push_back(jfcbe_image(dd));
        set_buffer(&items[count++], "JFCBE", buffers.back(), true);
    }
    item->count = count;
}

void swa_build_step(SwaItem *item, SwaBuffers &buffers, StepBlock &step, JobBlock &job) {
    // A negative CCSID means that the step gave none. If the job's value is not positive either,
    // no CCSID item is written.
    if (step.ccsid < 0) step.ccsid = job.ccsid;
    // A unit tells that a REGION or MEMLIMIT was given, so that 0K and 0M count too.
    if (job.region_unit) {
        // The job's REGION replaces one given on the step itself, and MEMLIMIT below works the
        // same way. The step block is changed by this, not just the file.
        step.region = job.region;
        step.region_unit = job.region_unit;
    }
    if (job.memlimit_unit) {
        step.memlimit = job.memlimit;
        step.memlimit_unit = job.memlimit_unit;
    }
    bool tasklib = step.steplib != nullptr;
    // Each optional item is counted here under the same condition that writes it below. The two
    // must be changed together, or n would run past the group or leave slots unset.
    uint32_t count = 7 + (tasklib ? 1 : 0) + (step.ccsid > 0 ? 1 : 0) + (step.region_unit ? 1 : 0) +
                     (step.memlimit_unit ? 1 : 0) + (step.dynambr > 0 ? 1 : 0);
    char name[SWA_NAME_MAX + 1];
    snprintf(name, sizeof name, "STEP%.3u", step.number % 1000);
    SwaItem *items = swa_new_group(item, name, count);
    uint32_t n = 0;
    set_text(&items[n++], buffers, "STEP", step.name);
    set_text(&items[n++], buffers, "PGM", step.pgm);
    set_text(&items[n++], buffers, "PARM", step.parm);
    swa_set_number(&items[n++], "STEPNO", static_cast<int32_t>(step.number));
    swa_set_number(&items[n++], "DD1", static_cast<int32_t>(step.first_dd));
    swa_set_number(&items[n++], "DDS", static_cast<int32_t>(step.dd_count));
    // The size allows 20 bytes for every DD of the job and the step and for each DYNAMBR entry,
    // plus 32, rounded up to a multiple of 4096. 10 DDs need 232 bytes and get 4096; 300 need 6032
    // and get 8192.
    uint32_t dds = job.dd_count + step.dd_count + (step.dynambr > 0 ? uint32_t(step.dynambr) : 0);
    uint32_t tiot = (20 * dds + 32 + 4095) / 4096 * 4096;
    swa_set_number(&items[n++], "TIOTSIZE", static_cast<int32_t>(tiot));
    if (tasklib)
        set_text(&items[n++], buffers, "TASKLIB",
                 std::string(statement_label(*step.steplib), step.steplib->label_length));
    if (step.ccsid > 0) swa_set_number(&items[n++], "CCSID", step.ccsid);
    if (step.region_unit) {
        // REGION is written in kilobytes, so 4M becomes 4096; a value with another unit goes out
        // as it is.
        uint32_t region = step.region_unit == 'M' ? step.region * 1024 : step.region;
        swa_set_number(&items[n++], "REGION", static_cast<int32_t>(region));
    }
    if (step.memlimit_unit)
        swa_set_number(&items[n++], "MEMLIMIT",
                       static_cast<int32_t>(memlimit_megabytes(step.memlimit, step.memlimit_unit)));
    if (step.dynambr > 0) swa_set_number(&items[n++], "DYNAMBR", step.dynambr);
}

void swa_build_init(SwaItem *item, SwaBuffers &buffers, JobContext &context, SystemConfig &config, JobBlock &job) {
    std::vector<const SymbolEntry *> symbols = exported_symbols(config);
    bool root = !config.root_dir.empty();
    // The 34 are the items up to VOLCOUNT that are always written, and the 2 are CATDSN and
    // CATVOL. With a root directory, 6 symbols and 2 volumes the group has 34 + 2 + 2 + 12 + 10 =
    // 60 items. An item added below must be added here too.
    uint32_t count = 34 + 2 + (root ? 2 : 0) + 2 * static_cast<uint32_t>(symbols.size()) +
                     5 * static_cast<uint32_t>(config.volumes.size());
    SwaItem *items = swa_new_group(item, "INIT", count);
    uint32_t n = 0;
    set_text(&items[n++], buffers, "NODENAME", config.node_name);
    set_text(&items[n++], buffers, "NUCPROG", config.nucprog);
    set_text(&items[n++], buffers, "NUCDATA", config.nucdata);
    set_text(&items[n++], buffers, "BCPFMID", config.bcp_fmid);
    set_text(&items[n++], buffers, "DFPFMID", config.dfp_fmid);
    // The length is bounded because the field may fill all 18 characters without a terminator.
    set_text(&items[n++], buffers, "CPUID", std::string(config.cpuid, strnlen(config.cpuid, 18)));
    swa_set_number(&items[n++], "TIMEDIFF", config.clock_offset);
    const SymbolEntry *sysname = find_symbol(config, "SYSNAME");
    set_text(&items[n++], buffers, "SYSNAME", sysname ? sysname->value : std::string());
    set_text(&items[n++], buffers, "SPOOL", config.spool_dir);
    set_text(&items[n++], buffers, "TEMP", config.temp_dir);
    set_text(&items[n++], buffers, "JES", std::string(config.jes_name, 4));
    swa_set_number(&items[n++], "JOBNO", static_cast<int32_t>(context.job_number));
    set_text(&items[n++], buffers, "JOBNAME", job.job_name);
    set_text(&items[n++], buffers, "USER", job.user);
    set_text(&items[n++], buffers, "PGMR", job.programmer);
    swa_set_number(&items[n++], "DDS", static_cast<int32_t>(job.dd_count));
    swa_set_number(&items[n++], "REFRPROT", static_cast<int32_t>(config.refrprot));
    swa_set_number(&items[n++], "APFDYNAM", 0);
    swa_set_number(&items[n++], "APFCOUNT", static_cast<int32_t>(config.apf_count));
    set_text(&items[n++], buffers, "APFTABLE", std::string(config.apf_table.begin(), config.apf_table.end()));
    swa_set_number(&items[n++], "LPACOUNT", static_cast<int32_t>(config.lpa.size()));
    swa_set_number(&items[n++], "LNKCOUNT", static_cast<int32_t>(config.lnk.size()));
    swa_set_number(&items[n++], "PDSCOUNT", static_cast<int32_t>(config.pds_count));

    // Libraries: LPALST, LNKLST, then the job's partitioned libraries by their PDS index.
    std::vector<const DsnMapEntry *> libraries = job_libraries(config);
    // The two buffers are filled in step: the nth byte of parms belongs to the nth pair of strings
    // in paths. LPACOUNT, LNKCOUNT and PDSCOUNT tell where each of the three parts ends.
    std::string &paths = new_buffer(buffers, 0, '\0');
    std::string &parms = new_buffer(buffers, 0, '\0');
    for (const DsnMapEntry *entry : config.lpa) {
        append_template(paths, entry);
        parms += static_cast<char>(system_library_parm(entry));
    }
    for (const DsnMapEntry *entry : config.lnk) {
        append_template(paths, entry);
        parms += static_cast<char>(system_library_parm(entry));
    }
    for (const DsnMapEntry *entry : libraries) {
        append_template(paths, entry);
        // The rules differ from those for system libraries: 8 is set only for BINDER file data,
        // and DSN_AUTHORISED alone does not set 4. An index without an entry gets 0.
        uint8_t parm = entry ? static_cast<uint8_t>(entry->member_case & 3) : 0;
        if (entry && (entry->flags & DSN_APF)) parm |= 4;
        if (entry && entry->filedata == "BINDER") parm |= 8;
        parms += static_cast<char>(parm);
    }
    set_buffer(&items[n++], "PDSPATH", paths, false);
    set_buffer(&items[n++], "PDSPARM", parms, true);

    size_t lpa_count = config.lpa.size();
    // A 9-byte header, "LPAT" and five zero bytes, comes before the names of 45 characters each,
    // so the second name starts at 54. A null entry leaves its 45 blanks in place.
    std::string &lpat = new_buffer(buffers, 9 + 45 * lpa_count, ' ');
    memcpy(&lpat[0], "LPAT\0\0\0\0\0", 9);
    for (size_t i = 0; i < lpa_count; i++)
        put_padded(lpat, 9 + 45 * i, config.lpa[i] ? config.lpa[i]->dsn : std::string(), 45);
    set_buffer(&items[n++], "LPAT", lpat, false);

    size_t lnk_count = config.lnk.size();
    // One block holds two tables: "LLTX" with an 8-byte entry per library from offset 8, then "LLT
    // " with the names. For two libraries the entries are at 8 and 16, "LLT " is at 24, and the
    // names are at 33 and 78.
    std::string &llt = new_buffer(buffers, 54 * lnk_count + 17, '\0');
    memcpy(&llt[0], "LLTX", 4);
    for (size_t i = 0; i < lnk_count; i++) memcpy(&llt[8 + 8 * i], "SYSRES", 6);
    memcpy(&llt[8 * lnk_count + 8], "LLT ", 4);
    size_t names = 8 * lnk_count + 17;
    // The buffer was filled with zero bytes, so the name area has to be blanked before put_padded
    // writes into it.
    memset(&llt[names], ' ', 45 * lnk_count);
    for (size_t i = 0; i < lnk_count; i++)
        put_padded(llt, names + 45 * i, config.lnk[i] ? config.lnk[i]->dsn : std::string(), 45);
    llt.resize(54 * lnk_count + 16);
    set_buffer(&items[n++], "LLT", llt, false);

    // One blank comes before the names, so they start at 1, 46 and so on. Without libraries the
    // item is empty, without even that blank.
    std::string &pdsdsn = new_buffer(buffers, libraries.empty() ? 0 : 1 + 45 * libraries.size(), ' ');
    for (size_t i = 0; i < libraries.size(); i++)
        put_padded(pdsdsn, 1 + 45 * i, libraries[i] ? libraries[i]->dsn : std::string(), 45);
    set_buffer(&items[n++], "PDSDSN", pdsdsn, false);

    size_t svc_count = config.svc_table.size();
    swa_set_number(&items[n++], "SVCCOUNT", static_cast<int32_t>(svc_count));
    std::string &attr = new_buffer(buffers, 4 * svc_count, '\0');
    std::string &modules = new_buffer(buffers, 8 * svc_count, ' ');
    // Entry i of the table fills 4 bytes of SVCATTR and 8 characters of SVCMOD, so both items are
    // read with the same index. In byte 0 the flag constants are merged with the type bits
    // unchanged, so their values are part of the file's format.
    for (size_t i = 0; i < svc_count; i++) {
        const SvcEntry &svc = config.svc_table[i];
        attr[4 * i] = static_cast<char>(svc_type_bits(svc.type) | (svc.flags & (SVC_APF | SVC_NPRMPT | SVC_ESR)));
        attr[4 * i + 1] = static_cast<char>(svc.flags & SVC_AR ? 0x80 : 0);
        attr[4 * i + 2] = static_cast<char>(svc.esr);
        attr[4 * i + 3] = static_cast<char>(svc.svc);
        put_padded(modules, 8 * i, svc.entry_point, 8);
    }
    set_buffer(&items[n++], "SVCATTR", attr, true);
    set_buffer(&items[n++], "SVCMOD", modules, false);

    // This is the total length of names and values without terminators: "SYSR1" with "RES001" adds
    // 11.
    uint32_t symchars = 0;
    for (const SymbolEntry *symbol : symbols)
        symchars += static_cast<uint32_t>(symbol->name.size() + symbol->value.size());
    swa_set_number(&items[n++], "SYMCOUNT", static_cast<int32_t>(symbols.size()));
    swa_set_number(&items[n++], "SYMCHARS", static_cast<int32_t>(symchars));
    swa_set_number(&items[n++], "VOLCOUNT", static_cast<int32_t>(config.volumes.size()));
    if (root) {
        set_text(&items[n++], buffers, "ROOTDIR", config.root_dir);
        set_text(&items[n++], buffers, "HOMEDIR", context.home_dir);
    }
    set_text(&items[n++], buffers, "CATDSN", config.master_catalog);
    // A catalog volume index beyond the volume list gives an empty serial.
    set_text(
        &items[n++], buffers, "CATVOL",
        config.catalog_volume < config.volumes.size() ? config.volumes[config.catalog_volume].serial : std::string());
    char name[SWA_NAME_MAX + 1];
    // The number is the position in the exported list, not in config.symbols, and joins a name to
    // its value: SYMN004 goes with SYMV004.
    for (size_t k = 0; k < symbols.size(); k++) {
        snprintf(name, sizeof name, "SYMN%.3u", static_cast<unsigned>(k % 1000));
        set_text(&items[n++], buffers, name, symbols[k]->name);
        snprintf(name, sizeof name, "SYMV%.3u", static_cast<unsigned>(k % 1000));
        set_text(&items[n++], buffers, name, symbols[k]->value);
    }
    // The five items of a volume share one number.
    for (size_t k = 0; k < config.volumes.size(); k++) {
        const VolumeEntry &volume = config.volumes[k];
        unsigned index = static_cast<unsigned>(k % 1000);
        snprintf(name, sizeof name, "VOLS%.3u", index);
        set_text(&items[n++], buffers, name, volume.serial);
        snprintf(name, sizeof name, "VOLA%.3u", index);
        swa_set_number(&items[n++], name, static_cast<int32_t>(volume.unit_address));
        snprintf(name, sizeof name, "VOLP%.3u", index);
        set_text(&items[n++], buffers, name, volume.path);
        snprintf(name, sizeof name, "VOLD%.3u", index);
        set_text(&items[n++], buffers, name, volume.device_type);
        snprintf(name, sizeof name, "VOLU%.3u", index);
        set_text(&items[n++], buffers, name, volume.use);
    }
}

// Returns a read-only descriptor at the start of the finished file, which the caller has to close;
// path receives the file's name. There is no error return, since every failure ends in fail_qjob.
int write_swa_file(JobContext &context, SystemConfig &config, JobBlock &job, std::string &path) {
    // The name is built from the job number and the current dd_count: job 12 with a count of 3
    // gives "job00012.i0000003.tmp". That count must not belong to a spool file still in use,
    // because create_spool_file removes an existing file of the name.
    make_spool_file_name(config, context, false, nullptr, nullptr, nullptr, nullptr, path, nullptr);
    SwaBuffers buffers;
    // Starts at 1 for the INIT group. This pass must select the same statements as the loop that
    // fills the groups, since the array is sized from it.
    uint32_t children = 1;
    for (JclStatement *statement = context.elements; statement; statement = statement->next)
        if ((statement->type == JCL_DD || statement->type == JCL_EXEC) && statement->block) children++;
    SwaItem root{};
    SwaItem *items = swa_new_group(&root, "SWA", children);
    uint32_t n = 0;
    swa_build_init(&items[n++], buffers, context, config, job);
    for (JclStatement *statement = context.elements; statement; statement = statement->next) {
        if (!statement->block) continue;
        if (statement->type == JCL_DD)
            swa_build_dd(&items[n++], buffers, *static_cast<DdBlock *>(statement->block));
        else if (statement->type == JCL_EXEC)
            swa_build_step(&items[n++], buffers, *static_cast<StepBlock *>(statement->block), job);
    }
    swa_compute_sizes(&root, 1);

    IoFile file{};
    file.name = path.c_str();
    file.binary = 1;
    // At least the error level is needed here, because create_spool_file reports a failure only
    // from that level up and fail_qjob prints no reason of its own.
    file.level = context.iotrace ? context.iotrace : IO_TRACE_ERRORS;
    if (create_spool_file(file, true)) {
        swa_free_items(&root, 1);
        fail_qjob();
    }
    // The two 256-byte translation tables take the first 512 bytes of the file, ahead of the SWA
    // group.
    bool ok = ulIoWrite(&file, abCpAsciiToEbcdic, 1, 256) == 256 && ulIoWrite(&file, abCpEbcdicToAscii, 1, 256) == 256;
    if (ok)
        ok = swa_write_items(&root, 1, swa_io_sink, &file) == 0;
    else
        swa_free_items(&root, 1);
    // The file as written, opened again for reading through this very descriptor, not its name.
    int fd = -1;
    // The buffered data must reach the file before it is opened again, or a reader of the new
    // descriptor could miss the end of it.
    if (ok && fflush(file.stream) != 0) {
        fprintf(stderr, "Error writing \"%s\": %s\n", path.c_str(), strerror(errno));
        ok = false;
    }
    if (ok) {
        std::string self = "/dev/fd/" + std::to_string(fileno(file.stream));
        // Opening again gives a separate read position at offset 0. The descriptor closes on exec,
        // so a program that is to inherit it needs that flag cleared, as start_child does for its
        // inherited file.
        fd = open(self.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) fprintf(stderr, "Error opening \"%s\": %s\n", path.c_str(), strerror(errno));
    }
    // fd is still -1 if any earlier step failed, so this one test covers them all. A failed close
    // counts as a failed write. The incomplete file is removed here, before fail_qjob, because
    // this function registers no clean-up for it.
    if (fd < 0 || eIoClose(&file, 0) != IO_OK) {
        if (fd >= 0) close(fd);
        if (file.stream) eIoClose(&file, 0);
        unlink(path.c_str());
        fail_qjob();
    }
    return fd;
}
