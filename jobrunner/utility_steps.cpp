// IEBUPDTE and binder steps: the DD checks, the response file, and the outside program started
// with "-@" and the response file's path; its exit status is the step's return code.
#include "jobrunner/utility_steps.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "jobrunner/job_logs.h"
#include "jobrunner/qjob_exit.h"
#include "jobrunner/step_program.h"
#include "runtime/io.h"

namespace {

// Runs the update utility and the binder as outside programs on behalf of a job step. Both runners
// collect the step's DDs with find_step_dd, check them, turn them into option lines and pass these
// to run_outside_program, which writes the response file, starts the program and removes the file.
// A failed check writes a job message and ends the step with a code, 12 for the update utility and
// 20 for the binder, before any file is created. Names and PARM are screened for quote characters
// first, because the response file puts names in quotes without escaping.
const char *const BINDER_NAMES[] = {"IEWBLINK", "IEWL",     "LINKEDIT", "HEWL",     "HEWLH096",
                                    "HEWLKED",  "HEWLF064", "IEWLF440", "IEWLF880", "IEWLF128"};

// A DD of the step by its label, with the DDs concatenated to it.
struct StepDd {
    std::vector<DdBlock *> dds;  // empty when the step has no such DD
    bool given() const { return !dds.empty(); }
    // Needs given() to be true; front() of an empty vector is undefined. The DdBlocks belong to
    // the statement list, not to this type.
    DdBlock &first() const { return *dds.front(); }
};

// Searches from run.next up to the next EXEC. Once the label is found, the unnamed DDs behind it
// are its concatenation, and the next named DD ends it. If a label occurs twice, the first one
// counts.
StepDd find_step_dd(const JobRun &run, const char *name) {
    StepDd found;
    for (JclStatement *statement = run.next; statement && statement->type != JCL_EXEC; statement = statement->next) {
        if (statement->type != JCL_DD || !statement->block) continue;
        auto *dd = static_cast<DdBlock *>(statement->block);
        if (found.given()) {
            if (dd->name[0]) break;
            found.dds.push_back(dd);
        } else if (strcmp(dd->name, name) == 0) {
            found.dds.push_back(dd);
        }
    }
    return found;
}

bool is(const char *text, const char *word) { return strcmp(text, word) == 0; }

bool is_nullfile(const DdBlock &dd) { return is(dd.dsn, "NULLFILE"); }

// The LRECL rule of 80-byte card images: null when it holds, else the reason.
const char *check_lrecl_80(const DdBlock &dd) {
    // LRECL decides when it is given; without it BLKSIZE has to be 80 if present. LRECL=80 with
    // BLKSIZE=3120 passes, BLKSIZE=3120 alone does not, and a DD with neither passes.
    if (dd.lrecl > 0 ? dd.lrecl != 80 : (dd.blksize > 0 && dd.blksize != 80)) return "LRECL=80 IS REQUIRED";
    return nullptr;
}

// Attributes left out on the DD pass; a RECFM is judged by its first letter, so FB is accepted and
// VB is not.
const char *check_card_format(const DdBlock &dd) {
    if (dd.filedata[0] && !is(dd.filedata, "TEXT") && !is(dd.filedata, "RECORD")) return "INVALID FILEDATA";
    if (dd.recfm[0] && dd.recfm[0] != 'F') return "INVALID RECFM";
    return check_lrecl_80(dd);
}

// A data set's DSORG: PS, or PO when allowed or with a member.
bool dsorg_ok(const DdBlock &dd, bool po_allowed) {
    if (!dd.dsorg[0] || is(dd.dsorg, "PS")) return true;
    return is(dd.dsorg, "PO") && (po_allowed || dd.member[0]);
}

// Returns null when the DD can be used, else the reason for the job message. The caller must have
// made sure that the DD is present.
const char *check_update_dd(const char *name, const StepDd &step_dd) {
    const DdBlock &dd = step_dd.first();
    bool sysprint = is(name, "SYSPRINT");
    bool utility = is(name, "SYSUT1") || is(name, "SYSUT2");
    // SYSOUT is accepted just for SYSPRINT and in-stream data just for SYSIN; a host path or a
    // data set will do for each of the four names.
    if (dd.kind == DD_SYSOUT     ? !sysprint
        : dd.kind == DD_INSTREAM ? !is(name, "SYSIN")
                                 : dd.kind != DD_HOST_PATH && dd.kind != DD_DATA_SET)
        return "INVALID DATA SET TYPE";
    // SYSUT1 and SYSUT2 may name a whole library; for the other names a PO data set needs a
    // member.
    if (dd.kind == DD_DATA_SET && !dsorg_ok(dd, utility)) return "INVALID DSORG";
    if (step_dd.dds.size() > 1) return "INVALID CONCATENATION";
    if (sysprint) {
        if (dd.filedata[0] && !is(dd.filedata, "TEXT")) return "INVALID FILEDATA";
        // A listing needs an A in its RECFM when one is given, so FBA passes and FB does not. The
        // card rules at the end do not apply to it.
        if (dd.recfm[0] && !strchr(dd.recfm, 'A')) return "INVALID RECFM";
        return nullptr;
    }
    return check_card_format(dd);
}

const char *check_binder_dd(const char *name, const StepDd &step_dd) {
    if (is(name, "SYSLMOD")) {
        const DdBlock &dd = step_dd.first();
        // Unlike elsewhere, a DSORG or FILEDATA that was left out is refused here, since both must
        // be stated for the output library.
        if (!is(dd.dsorg, "PO")) return "DSORG=PO IS REQUIRED";
        if (!is(dd.filedata, "BINDER")) return "FILEDATA=BINDER IS REQUIRED";
        if (step_dd.dds.size() > 1) return "INVALID CONCATENATION";
        if (dd.kind != DD_DATA_SET || is_nullfile(dd)) return "INVALID DATA SET TYPE";
        return nullptr;
    }
    if (is(name, "SYSPRINT")) {
        const DdBlock &dd = step_dd.first();
        if (dd.kind == DD_SYSOUT) return nullptr;
        if (dd.kind != DD_HOST_PATH && dd.kind != DD_DATA_SET) return "INVALID DATA SET TYPE";
        if (dd.kind == DD_DATA_SET && !dsorg_ok(dd, false)) return "INVALID DSORG";
        if (dd.filedata[0] && !is(dd.filedata, "TEXT")) return "INVALID FILEDATA";
        if (step_dd.dds.size() > 1) return "INVALID CONCATENATION";
        return nullptr;
    }
    bool library = is(name, "SYSLIB");
    // What is left is SYSLIN and SYSLIB, which may be concatenations, so each DD is checked by
    // itself and the first fault found is reported.
    for (const DdBlock *dd : step_dd.dds) {
        // In-stream SYSLIN data skips the checks for organisation and card format; for SYSLIB it
        // is refused just below.
        if (!library && dd->kind == DD_INSTREAM) continue;
        if (library ? dd->kind != DD_DATA_SET : dd->kind != DD_DATA_SET && dd->kind != DD_HOST_PATH)
            return "INVALID DATA SET TYPE";
        if (is_nullfile(*dd)) return "INVALID DATA SET TYPE";
        if (library ? !is(dd->dsorg, "PO") : (dd->kind == DD_DATA_SET && !dsorg_ok(*dd, false))) return "INVALID DSORG";
        if (const char *reason = check_card_format(*dd)) return reason;
    }
    return nullptr;
}

// "+" when the output is appended: DISP=MOD, or for a host path PATHOPTS=OAPPEND.
const char *append_mark(const DdBlock &dd) {
    if (dd.kind == DD_HOST_PATH) return dd.pathopts & PATHOPTS_OAPPEND ? "+" : "";
    return dd.disp_status[0] == 'M' ? "+" : "";
}

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

// The directory of a library DD: a host path as it is, else the library's directory.
std::string library_directory(const DdBlock &dd) {
    if (dd.path) return dd.path;
    // Drops the last character of the prefix, so "/u/lib/" becomes "/u/lib".
    if (dd.dsnmap && !dd.dsnmap->prefix.empty()) return dd.dsnmap->prefix.substr(0, dd.dsnmap->prefix.size() - 1);
    return std::string();
}

bool has_quote(const std::string &text) { return text.find('"') != std::string::npos; }

// Writes the response file in the temporary directory under a name of its own; ends qjob with
// status 1 when it cannot be written.
std::string write_response_file(const SystemConfig &config, const JobRun &run, const std::vector<std::string> &lines) {
    char suffix[32];
    // Job 42 gives "JOB00042.XXXXXX.TXT". It is joined directly to temp_dir, which therefore has
    // to end with its separator.
    snprintf(suffix, sizeof suffix, "JOB%.5u.XXXXXX.TXT", run.jobno);
    std::string name = config.temp_dir + suffix;
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    // mkstemps replaces the six X in place, hence the writable copy of the name; 4 is the length
    // of ".TXT" behind them. It creates the file, which claims the name, and eIoOpen then opens it
    // again by that name.
    int fd = mkstemps(path.data(), 4);
    if (fd < 0) {
        fprintf(stderr, "Error creating %s: %s\n", name.c_str(), strerror(errno));
        fail_qjob();
    }
    close(fd);
    IoFile file{};
    file.name = path.data();
    file.mode = IO_MODE_WRITE;
    file.level = IO_TRACE_ERRORS;
    if (eIoOpen(&file) != IO_OK) {
        unlink(path.data());
        fail_qjob();
    }
    bool ok = true;
    // Once a write has failed, ok skips the remaining lines.
    for (const std::string &line : lines)
        ok = ok && eIoPuts(&file, line.c_str()) == IO_OK && eIoPuts(&file, "\n") == IO_OK;
    // The close comes first in the condition so that it happens after a failed write too, and its
    // own failure counts as a failed write.
    if (eIoClose(&file, ok ? 0 : 1) != IO_OK || !ok) {
        unlink(path.data());
        fail_qjob();
    }
    return path.data();
}

// Gives the step its return code and marks it as ended without a program having been started.
void end_with_code(JobRun &run, uint32_t code) {
    run.current->code = code;
    run.current->status = STEP_ENDED;
}

void run_outside_program(JobContext &context, SystemConfig &config, JobRun &run, const char *program,
                         const std::vector<std::string> &lines) {
    std::string response = write_response_file(config, run, lines);
    // The program gets a single argument, "-@" joined to the path. The response file must stay
    // until run_program has returned and is removed after that.
    std::vector<std::string> argv{config.product_dir + program, "-@" + response};
    run_program(config, run, argv, ProgramFiles{}, true);
    eIoRemove(response.c_str(), context.iotrace);
}

}  // namespace

// The comparison is exact, including upper case, and covers the whole name.
bool is_binder_name(const char *pgm) {
    for (const char *name : BINDER_NAMES)
        if (strcmp(pgm, name) == 0) return true;
    return false;
}

// The order matters: NULLFILE goes before anything else, then a host path, then the mapped
// library. With a member the result is the member's file, without one the library's directory. It
// is empty when the DD has no path, or when its map entry has a member_case of 0.
std::string get_dd_path(const DdBlock &dd) {
    if (is_nullfile(dd)) return "/dev/null";
    if (dd.path) return dd.path;
    if (dd.dsnmap && dd.dsnmap->member_case != 0) {
        if (dd.member[0]) {
            // The template borrows the prefix and suffix strings of the map entry, which must stay
            // unchanged until the path is built.
            MemberPathTemplate path_template{dd.dsnmap->prefix.c_str(), dd.dsnmap->suffix.c_str(),
                                             static_cast<uint32_t>(dd.dsnmap->prefix.size()),
                                             static_cast<uint32_t>(dd.dsnmap->suffix.size()), dd.dsnmap->member_case};
            char path[4096];
            vIoMemberPath(&path_template, dd.member, path, sizeof path);
            return path;
        }
        return library_directory(dd);
    }
    return std::string();
}

void run_update_utility(JobContext &context, SystemConfig &config, JobRun &run) {
    const char *parm = run.current->step->parm;
    bool new_library = is(parm, "NEW");
    const char *names[] = {"SYSPRINT", "SYSIN", "SYSUT1", "SYSUT2"};
    StepDd dds[4];
    for (int i = 0; i < 4; i++) {
        // With PARM=NEW a SYSUT1 DD is ignored: its slot stays empty, so it is neither checked nor
        // written to the response file. The other DDs may be missing without an error.
        if (i == 2 && new_library) continue;
        dds[i] = find_step_dd(run, names[i]);
        if (!dds[i].given()) continue;
        const char *reason = check_update_dd(names[i], dds[i]);
        // The first reason found is kept, so a quote in a path is reported just when the DD passed
        // its other checks.
        for (const DdBlock *dd : dds[i].dds)
            if (!reason && has_quote(get_dd_path(*dd))) reason = "INVALID PATH";
        if (reason) {
            job_message_f(run, "QEF814E %s CANNOT BE OPENED, %s", names[i], reason);
            end_with_code(run, 12);
            return;
        }
    }
    if (has_quote(parm)) {
        job_message_f(run, "QEF814E %s CANNOT BE OPENED, %s", "PARM", "INVALID PARM");
        end_with_code(run, 12);
        return;
    }
    std::vector<std::string> lines;
    if (dds[0].given())
        lines.push_back(std::string("-sysprint") + append_mark(dds[0].first()) + " " +
                        quoted(get_dd_path(dds[0].first())));
    if (dds[2].given()) {
        // The mark is joined to the option, so DISP=MOD gives "-sysut1+" followed by the quoted
        // path.
        lines.push_back(std::string("-sysut1") + append_mark(dds[2].first()) + " " +
                        quoted(get_dd_path(dds[2].first())));
        if (is(dds[2].first().filedata, "RECORD")) lines.push_back("-r1");
    }
    if (dds[3].given()) {
        lines.push_back(std::string("-sysut2") + append_mark(dds[3].first()) + " " +
                        quoted(get_dd_path(dds[3].first())));
        if (is(dds[3].first().filedata, "RECORD")) lines.push_back("-r2");
    }
    if (parm[0]) lines.push_back(std::string("-parm ") + parm);
    // The SYSIN file goes last and without an option name.
    for (const DdBlock *dd : dds[1].dds) lines.push_back(quoted(get_dd_path(*dd)));
    run_outside_program(context, config, run, "zupdt", lines);
}

void run_binder(JobContext &context, SystemConfig &config, JobRun &run) {
    const char *parm = run.current->step->parm;
    const char *names[] = {"SYSPRINT", "SYSLIN", "SYSLMOD", "SYSLIB"};
    StepDd dds[4];
    for (int i = 0; i < 4; i++) dds[i] = find_step_dd(run, names[i]);
    // The first three names are required. SYSLIB is optional and has to stay last in names,
    // because this loop stops before it.
    for (int i = 0; i < 3; i++) {
        if (!dds[i].given()) {
            job_message_f(run, "QEW2001S DD STATEMENT FOR %s IS MISSING", names[i]);
            end_with_code(run, 20);
            return;
        }
    }
    // The checks in their order: SYSLMOD, SYSPRINT, SYSLIN, SYSLIB.
    const int order[] = {2, 0, 1, 3};
    for (int i : order) {
        if (!dds[i].given()) continue;
        const char *reason = check_binder_dd(names[i], dds[i]);
        // Both forms are tested because SYSLMOD and SYSLIB are written as directories and the
        // other two as file paths.
        for (const DdBlock *dd : dds[i].dds)
            if (!reason && (has_quote(get_dd_path(*dd)) || has_quote(library_directory(*dd)))) reason = "INVALID PATH";
        if (reason) {
            job_message_f(run, "QEW2000S %s CANNOT BE OPENED, %s", names[i], reason);
            end_with_code(run, 20);
            return;
        }
    }
    if (has_quote(parm)) {
        job_message_f(run, "QEW2000S %s CANNOT BE OPENED, %s", "PARM", "INVALID PARM");
        end_with_code(run, 20);
        return;
    }
    std::vector<std::string> lines;
    const DdBlock &sysprint = dds[0].first();
    // A SYSPRINT on NULLFILE is left out of the response file, so no listing file is named at all.
    if (!is_nullfile(sysprint))
        lines.push_back(std::string("-sysprint") + append_mark(sysprint) + " " + quoted(get_dd_path(sysprint)));
    const DdBlock &syslmod = dds[2].first();
    // For a library in "/u/load" and member PGM1 this gives -syslmod "/u/load" -o PGM1; without a
    // member there is no -o.
    std::string lmod = "-syslmod " + quoted(library_directory(syslmod));
    if (syslmod.member[0]) lmod += std::string(" -o ") + syslmod.member;
    lines.push_back(lmod);
    if (parm[0]) lines.push_back(std::string("-parm ") + quoted(parm));
    // Each SYSLIB directory becomes one "-S" entry and each SYSLIN file an entry of its own, both
    // in the order of their concatenation.
    for (const DdBlock *dd : dds[3].dds) lines.push_back(quoted("-S" + library_directory(*dd)));
    for (const DdBlock *dd : dds[1].dds) lines.push_back(quoted(get_dd_path(*dd)));
    run_outside_program(context, config, run, "zbind", lines);
}
