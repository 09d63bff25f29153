// The JESJCL listing: every record of every statement without trailing spaces, and after a
// statement in error "name(line): error".
#include "jobrunner/jesjcl.h"

#include <cstdio>
#include <cstring>

#include "jobrunner/jcl_reader.h"
#include "jobrunner/spool.h"
#include "runtime/io.h"
#include "runtime/util.h"

// Turns the statement chain of the job into one spool file, card by card, and removes that file
// again when a write fails. The path comes from a single function, so that the writer and the job
// driver's failure cleanup name the same file. One ok flag stops both loops at the first failed
// write.
std::string jesjcl_path(const JobContext &context, const SystemConfig &config) {
    std::string path;
    make_spool_file_name(config, context, true, nullptr, nullptr, nullptr, "JESJCL", path, nullptr);
    return path;
}

int write_jesjcl(JobContext &context, SystemConfig &config) {
    std::string path = jesjcl_path(context, config);
    IoFile file{};
    file.name = path.c_str();
    file.mode = IO_MODE_WRITE;
    file.level = context.iotrace ? context.iotrace : IO_TRACE_ERRORS;
    if (create_spool_file(file, false)) return 1;
    const char *name = context.source ? context.source->name.c_str() : context.jcl_name.c_str();
    bool ok = true;
    for (JclStatement *statement = context.elements; statement && ok; statement = statement->next) {
        for (uint32_t i = 0; i < statement->record_count && ok; i++) {
            // 81 bytes hold a full 80-column card and its newline; a blank card shrinks to the
            // newline alone.
            char line[81];
            memcpy(line, statement->records + i * 80, 80);
            uint32_t length = 80;
            while (length > 0 && line[length - 1] == ' ') length--;
            line[length] = '\n';
            ok = ulIoWrite(&file, line, 1, length + 1) == length + 1;
        }
        if (ok && statement->error) {
            snprintf(szMsgBuffer, sizeof szMsgBuffer, "%s(%u): %s\n", name, statement->line, statement->error);
            ok = eIoPuts(&file, szMsgBuffer) == IO_OK;
        }
    }
    // The close counts as a write, since buffered text may fail only there.
    if (eIoClose(&file, 0) != IO_OK) ok = false;
    if (!ok) eIoRemove(path.c_str(), context.iotrace);
    return ok ? 0 : 1;
}
