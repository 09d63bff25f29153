// Allocation and disposition of a job's DDs: files are checked, created empty for new data
// sets, kept, deleted or passed on; nothing is catalogued beyond the messages.
#include "jobrunner/allocation.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jobrunner/job_logs.h"
#include "runtime/mem.h"

namespace {

// Turns DD dispositions into checks and changes on host files, reporting outcomes through
// job_message_f. allocate_dd answers 1 for a usable DD, 0 for a dummy and -1 for a refusal, and
// marks dd.created when it makes an ordinary data set's file. dispose_data_set relies on that
// mark, picks a one-letter disposition and carries it out. While a step is current it also
// maintains the passed table, the slots of run.dds from run.passed_from on; with no current step,
// choose_disposition applies the job-level rules instead. remove_temporary_data_sets works from
// the statement list, independent of that table.
const char *step_name(const JobRun &run) { return run.current && run.current->step ? run.current->step->name : ""; }

const char *job_name(const JobRun &run) { return run.job ? run.job->job_name : ""; }

uint32_t trace_level(const JobContext &context) { return context.iotrace; }

bool file_exists(const JobContext &context, const char *path) {
    // Any answer other than IO_OK counts as absent, whatever the cause.
    return eIoAccess(path, F_OK, trace_level(context)) == IO_OK;
}

// Creates an empty file that must not exist yet (no planted link is followed), with exactly
// the permissions given whatever the umask: they are set on the file created, not on whatever
// stands under its name afterwards. 0 or errno.
int create_new_file(const char *path, mode_t mode) {
    // O_EXCL makes the existence test and the creation one step, so a file that appears after a
    // caller's file_exists gives EEXIST instead of being reused.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    // The umask may have cut the mode given to open: 0666 under umask 022 creates 0644, and fchmod
    // restores 0666. errno is taken before close can overwrite it.
    int error = fchmod(fd, mode) == 0 ? 0 : errno;
    close(fd);
    return error;
}

bool is_library(const DdBlock &dd) { return strcmp(dd.dsntype, "PDS") == 0; }

// The directory of a library: its path prefix without the last character.
std::string library_dir(const DsnMapEntry &entry) {
    // A prefix "/u/lib/" gives "/u/lib". The empty test keeps size() - 1 from wrapping round.
    return entry.prefix.empty() ? std::string() : entry.prefix.substr(0, entry.prefix.size() - 1);
}

void not_deleted(JobRun &run, const DdBlock &dd, const std::string &name, const char *path, const char *reason) {
    // A null path selects the one-line message and leaves reason unused, so such callers may pass
    // null for both.
    if (path) {
        job_message_f(run, "QEF283I %-44s NOT DELETED, DDNAME=%s,", dd.dsn, name.c_str());
        job_message_f(run, "        PATH=%s,", path);
        job_message_f(run, "        REASON=%s", reason);
    } else {
        job_message_f(run, "QEF283I %-44s NOT DELETED, DDNAME=%s", dd.dsn, name.c_str());
    }
}

// The disposition letter that applies now.
char choose_disposition(const JobRun &run, const DdBlock &dd) {
    // Without a current step nothing can receive a passed data set, so P has to become a final
    // letter here: D if the status is N, otherwise K. The temporary-name test comes first and so
    // wins over the coded dispositions, even after a failed job.
    if (!run.current) {
        if (dd.temp_name[0]) return 'D';
        if (run.state == JOB_NORMAL) {
            char d = dd.disp_normal[0];
            if (d == 'P') return dd.disp_status[0] == 'N' ? 'D' : 'K';
            return d ? d : 'K';
        }
        return dd.disp_abnormal[0] ? dd.disp_abnormal[0] : 'K';
    }
    // This depends on the order of the status values: those above STEP_ENDED take the abnormal
    // disposition. A missing letter means keep.
    if (run.current->status > STEP_ENDED) return dd.disp_abnormal[0] ? dd.disp_abnormal[0] : 'K';
    return dd.disp_normal[0] ? dd.disp_normal[0] : 'K';
}

// The passed table at a step's end: keeps, drops or adds the data set.
void update_passed(JobRun &run, DdBlock &dd, char d) {
    // Entries match by data set name, not by block address, because another DD block can name the
    // same data set. Null slots are free ones.
    for (size_t i = run.passed_from; i < run.dds.size(); i++) {
        DdBlock *entry = run.dds[i];
        if (entry && strcmp(entry->dsn, dd.dsn) == 0) {
            // A data set passed again keeps its first block and takes over only the newer abnormal
            // disposition. Its disp_status stays, so one entered with N and passed again by a DD
            // with O still resolves to D at normal job end.
            if (d == 'P')
                memcpy(entry->disp_abnormal, dd.disp_abnormal, sizeof entry->disp_abnormal);
            else
                run.dds[i] = nullptr;
            return;
        }
    }
    if (d == 'P') add_passed_dd(run, dd);
}

void dispose_host_path(JobContext &context, JobRun &run, DdBlock &dd, const std::string &name, char d) {
    // A missing file ends this quietly, with no message.
    if (!dd.path || !file_exists(context, dd.path)) return;
    if (d == 'D') {
        if (eIoRemove(dd.path, trace_level(context)) == IO_OK) {
            job_message_f(run, "QGD105I %-44s DELETED,     DDNAME=%s", "FILE", name.c_str());
            job_message_f(run, "        PATH=%s", dd.path);
        } else {
            // errno is saved first because the message calls may change it.
            int error = errno;
            job_message_f(run, "QGD07901I DELETION OF FILE FAILED, DDNAME=%s", name.c_str());
            job_message_f(run, "          PATH=%s,", dd.path);
            job_message_f(run, "          REASON=%s", strerror(error));
        }
        return;
    }
    job_message_f(run, "QGD104I %-44s RETAINED,    DDNAME=%s", "FILE", name.c_str());
    job_message_f(run, "        PATH=%s", dd.path);
}

void delete_data_set(JobContext &context, JobRun &run, DdBlock &dd, const std::string &name) {
    // Without a host path there is no file to remove: a library is reported as not deleted, while
    // other data sets get only the deletion message.
    if (!dd.path) {
        if (is_library(dd)) {
            if (dd.dsnmap)
                not_deleted(run, dd, name, dd.dsnmap->prefix.c_str(), "DELETION OF PDS IS NOT SUPPORTED");
            else
                not_deleted(run, dd, name, nullptr, nullptr);
        } else {
            job_message_f(run, "QGD105I %-44s DELETED,     DDNAME=%s", dd.dsn, name.c_str());
        }
        return;
    }
    if (strcmp(dd.dsorg, "AM") == 0) {
        not_deleted(run, dd, name, dd.path, "DELETION OF VSAM DATA SET IS NOT SUPPORTED");
        return;
    }
    if (eIoRemove(dd.path, trace_level(context)) == IO_OK) {
        job_message_f(run, "QGD105I %-44s DELETED,     DDNAME=%s", dd.dsn, name.c_str());
    } else {
        not_deleted(run, dd, name, dd.path, strerror(errno));
    }
}

}  // namespace

// The table stores the address of dd, not a copy, so the block must outlive its entry.
void add_passed_dd(JobRun &run, DdBlock &dd) {
    for (size_t i = run.passed_from; i < run.dds.size(); i++)
        if (!run.dds[i]) {
            run.dds[i] = &dd;
            return;
        }
    size_t slot = run.dds.size();
    // Growth is by 16 null slots: with 20 entries, slot 20 is filled and 21 to 35 stay free for
    // later calls.
    run.dds.resize(slot + 16, nullptr);
    run.dds[slot] = &dd;
}

std::string message_dd_name(const DdBlock &dd) {
    // A DD without a name of its own is shown by ddname and position in the concatenation, such as
    // SYSLIB+2.
    if (dd.name[0]) return dd.name;
    return std::string(dd.ddname) + "+" + std::to_string(dd.concat_index);
}

int allocate_dd(JobContext &context, SystemConfig &, JobRun &run, DdBlock &dd) {
    std::string name = message_dd_name(dd);
    const char *ddname = name.c_str();
    char status = dd.disp_status[0];
    // This test precedes those on kind and status, so NULLFILE is a dummy whatever else the DD
    // says.
    if (strcmp(dd.dsn, "NULLFILE") == 0) {
        job_message_f(run, "QEF237I %s  ALLOCATED TO DDNAME %s", "DMY", ddname);
        return 0;
    }
    if (dd.kind == DD_INSTREAM || dd.kind == DD_SYSOUT) {
        job_message_f(run, "QEF237I %.4s ALLOCATED TO DDNAME %s", dd.jes, ddname);
        return 1;
    }
    if (dd.kind == DD_HOST_PATH) {
        // OCREAT with OEXCL asks for a file that does not exist yet: an existing one fails.
        bool exclusive = (dd.pathopts & PATHOPTS_OEXCL) != 0;
        // Without PATHOPTS_OCREAT the path is accepted with no existence check. With it, an
        // existing file is accepted unless PATHOPTS_OEXCL is also set; that case goes on to
        // create_new_file, which fails with EEXIST.
        if (dd.path && ((dd.pathopts & PATHOPTS_OCREAT) == 0 || (!exclusive && file_exists(context, dd.path)))) {
            job_message_f(run, "QGD103I SMS  ALLOCATED TO DDNAME %s", ddname);
            return 1;
        }
        // The mask keeps the permission, set-ID and sticky bits only. A null path is reported as
        // ENOENT.
        int error = dd.path ? create_new_file(dd.path, dd.pathmode & 07777) : ENOENT;
        if (error == 0) {
            job_message_f(run, "QGD103I SMS  ALLOCATED TO DDNAME %s", ddname);
            return 1;
        }
        job_message_f(run, "QGD17501I ATTEMPT TO OPEN FILE FAILED FOR DDNAME=%s,", ddname);
        job_message_f(run, "          PATH=%s,", dd.path ? dd.path : "");
        job_message_f(run, "          REASON=%s", strerror(error));
        return -1;
    }
    if (!dd.path) {
        if (is_library(dd) && dd.dsnmap) {
            std::string dir = library_dir(*dd.dsnmap);
            bool present = file_exists(context, dir.c_str());
            if (!present) {
                // Only the message differs: O and S expect an existing library, while other
                // statuses would need one created.
                if (status == 'O' || status == 'S') {
                    job_message_f(run, "QEF212I %s %s %s - DATA SET NOT FOUND,", job_name(run), step_name(run), ddname);
                    job_message_f(run, "        PATH=%s", dir.c_str());
                } else {
                    job_message_f(run, "QGD308I DATA SET ALLOCATION REQUEST FAILED FOR DDNAME=%s,", ddname);
                    job_message_f(run, "        PATH=%s,", dir.c_str());
                    job_message_f(run, "        REASON=CREATION OF PDS IS NOT SUPPORTED");
                }
                return -1;
            }
            if (status == 'N') {
                job_message_f(run, "QEF252I %s %s %s - DUPLICATE NAME ON DIRECT ACCESS VOLUME,", job_name(run),
                              step_name(run), ddname);
                job_message_f(run, "        PATH=%s", dir.c_str());
                return -1;
            }
            job_message_f(run, "QGD103I SMS  ALLOCATED TO DDNAME %s", ddname);
            return 1;
        }
        job_message_f(run, "QEF212I %s %s %s - DATA SET NOT FOUND", job_name(run), step_name(run), ddname);
        return -1;
    }
    // AM data sets count as existing without a look at the host, so status N is refused for them
    // and the creation below is not reached.
    if (strcmp(dd.dsorg, "AM") == 0 || file_exists(context, dd.path)) {
        if (status == 'N') {
            job_message_f(run, "QEF252I %s %s %s - DUPLICATE NAME ON DIRECT ACCESS VOLUME,", job_name(run),
                          step_name(run), ddname);
            job_message_f(run, "        PATH=%s", dd.path);
            return -1;
        }
        job_message_f(run, "QGD103I SMS  ALLOCATED TO DDNAME %s", ddname);
        return 1;
    }
    // The file is known to be absent here. Statuses other than O and S, such as N, go on to create
    // it.
    if (status == 'O' || status == 'S') {
        job_message_f(run, "QEF212I %s %s %s - DATA SET NOT FOUND,", job_name(run), step_name(run), ddname);
        job_message_f(run, "        PATH=%s", dd.path);
        return -1;
    }
    int error = create_new_file(dd.path, 0600);
    if (error != 0) {
        job_message_f(run, "QGD308I DATA SET ALLOCATION REQUEST FAILED FOR DDNAME=%s,", ddname);
        job_message_f(run, "        PATH=%s,", dd.path);
        job_message_f(run, "        REASON=%s", strerror(error));
        return -1;
    }
    // Set only after creation succeeds; it later selects the cataloged or rolled-in message over
    // the retained one, and lets remove_temporary_data_sets unlink a temporary file.
    dd.created = 'Y';
    job_message_f(run, "QGD101I SMS  ALLOCATED TO DDNAME %s, DSN=%s", ddname, dd.dsn);
    job_message_f(run, "        PATH=%s,", dd.path);
    job_message_f(run, "        DATACLAS(%-8s) MGMTCLAS(%-8s) STORCLAS(%-8s)", dd.dataclas, dd.mgmtclas, dd.storclas);
    return 1;
}

void dispose_data_set(JobContext &context, JobRun &run, DdBlock &dd) {
    std::string name = message_dd_name(dd);
    if (dd.kind == DD_INSTREAM) {
        if (dd.path) {
            job_message_f(run, "QEF285I %-44s SYSIN,       DDNAME=%s", dd.dsn, name.c_str());
            // The file is removed before its name is freed, and the null pointer makes a second
            // call do nothing.
            eIoRemove(dd.path, trace_level(context));
            vMemFree(dd.path);
            dd.path = nullptr;
        }
        return;
    }
    if (dd.kind == DD_SYSOUT) {
        job_message_f(run, "QEF285I %-44s SYSOUT,      DDNAME=%s", dd.dsn, name.c_str());
        return;
    }
    char d = choose_disposition(run, dd);
    // Host paths never enter the passed table, and with no current step the table is left
    // unchanged.
    if (run.current && dd.kind != DD_HOST_PATH) update_passed(run, dd, d);
    if (dd.kind == DD_HOST_PATH) {
        dispose_host_path(context, run, dd, name, d);
    } else if (d == 'D') {
        delete_data_set(context, run, dd, name);
    } else if (d == 'P') {
        job_message_f(run, "QGD106I %-44s PASSED,      DDNAME=%s", dd.dsn, name.c_str());
    } else if (dd.created != 'Y') {
        // Letters other than D and P all leave the file in place; only the message depends on how
        // the data set came about.
        job_message_f(run, "QGD104I %-44s RETAINED,    DDNAME=%s", dd.dsn, name.c_str());
    } else if (dd.member[0] && strcmp(dd.dsorg, "PS") == 0) {
        job_message_f(run, "QGD107I %-44s ROLLED IN,   DDNAME=%s", dd.dsn, name.c_str());
    } else {
        job_message_f(run, "QGD108I %-44s CATALOGED,   DDNAME=%s", dd.dsn, name.c_str());
    }
}

void remove_temporary_data_sets(JobContext &context) {
    for (JclStatement *statement = context.elements; statement; statement = statement->next) {
        if (statement->type != JCL_DD || !statement->block) continue;
        const auto *dd = static_cast<const DdBlock *>(statement->block);
        // Requiring the created mark spares files that a DD merely refers to. The unlink result is
        // ignored, so a file already deleted at disposition does no harm.
        if (dd->temp_name[0] && dd->created == 'Y' && dd->path) unlink(dd->path);
    }
}
