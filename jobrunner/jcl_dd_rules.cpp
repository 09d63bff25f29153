// Completion of a DD block: dummies, the cross-keyword rules, the resolution of the data set
// name through DSNMAP, the catalogue directories and DSATTR, defaults, temporary and spool
// names, and the concatenation links.
#include "jobrunner/jcl_dd_rules.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "jobrunner/dsnmap.h"
#include "jobrunner/jcl_job_exec.h"
#include "jobrunner/spool.h"
#include "runtime/mem.h"
#include "runtime/util.h"

namespace {

// Tells whether the keyword was coded, not whether its field holds a value: a DSORG taken from
// DSNMAP fills dd.dsorg but leaves the DDK_DSORG bit off.
bool given(const DdBlock &dd, DdKeyword keyword) { return (dd.keywords & dd_keyword_bit(keyword)) != 0; }

const char *keyword_name(DdKeyword keyword) {
    // Indexed by the DdKeyword value, so the names must stand in the order of the enum. A keyword
    // added there needs its name at the same place here, or the messages name the wrong keyword
    // from that point on.
    static const char *const names[DDK_COUNT] = {
        "ACCODE",   "AVGREC",   "BFALN",    "BFTEK",    "BLKSIZE",  "BUFL",   "BUFNO",    "BUFOFF", "BURST",  "CCSID",
        "CHARS",    "CHKPT",    "COPIES",   "DATACLAS", "DCB",      "DEN",    "DEST",     "DIAGNS", "DISP",   "DLM",
        "DSNAME",   "DSNTYPE",  "DSORG",    "EROPT",    "EXPDT",    "FCB",    "FILEDATA", "FLASH",  "FREE",   "HOLD",
        "KEYLEN",   "KEYOFF",   "LIKE",     "LRECL",    "MGMTCLAS", "MODIFY", "NCP",      "OPTCD",  "OUTLIM", "PATH",
        "PATHDISP", "PATHMODE", "PATHOPTS", "PROTECT",  "PRTSP",    "RECFM",  "REFDD",    "RETPD",  "RKP",    "SEGMENT",
        "SPACE",    "SPIN",     "STACK",    "STORCLAS", "SYSOUT",   "TRTCH",  "UCS",      "UNIT"};
    return names[keyword];
}

// Formats an error into the shared message buffer and returns it.
const char *error_text(const char *format, const char *first, const char *second = nullptr) {
    // The returned text lives in the shared buffer and is overwritten by the next message, so it
    // must be used before another one is formatted. With a one-value format, second stays null and
    // is ignored.
    snprintf(szMsgBuffer, sizeof szMsgBuffer, format, first, second);
    return szMsgBuffer;
}

const char *not_allowed(const char *keyword, const char *with) {
    return error_text("Key word %s is not allowed with %s.", keyword, with);
}

// Copies the text into a field of size bytes, cut to fit, terminated.
void set_text(char *field, size_t size, const char *text) {
    // One byte is kept back for the terminator, so a field of 4 such as dsorg takes at most 3
    // characters. memmove allows the text to overlap the field it goes into.
    size_t length = strnlen(text, size - 1);
    memmove(field, text, length);
    field[length] = 0;
}

// Holds only until temporary_dsname replaces the && name by the system name, so callers that need
// the answer later must keep it.
bool is_temporary(const DdBlock &dd) { return dd.dsn[0] == '&' && dd.dsn[1] == '&'; }

// A member's first character tells a member name from a relative generation.
bool is_relative_generation(const DdBlock &dd) {
    // "+1", "-1" and "0" count as relative generations, "PROG1" as a member name; an empty field
    // is neither.
    char c = dd.member[0];
    return c != 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-');
}

bool is_member(const DdBlock &dd) { return dd.member[0] != 0 && !is_relative_generation(dd); }

// Takes the attributes of a DSNMAP entry or DSATTR record where the DD gives none.
void take_attributes(DdBlock &dd, int32_t lrecl, int32_t blksize, const std::string &dsorg, const std::string &filedata,
                     const std::string &recfm) {
    // The test for less than 1 catches 0 as well as the -1 of a number not given, so BLKSIZE=0
    // also takes the value of the entry. Texts are replaced only when empty, so what the DD codes
    // wins.
    if (dd.blksize < 1) dd.blksize = blksize;
    if (dd.lrecl < 1) dd.lrecl = lrecl;
    if (!dd.dsorg[0]) set_text(dd.dsorg, sizeof dd.dsorg, dsorg.c_str());
    if (!dd.filedata[0]) set_text(dd.filedata, sizeof dd.filedata, filedata.c_str());
    if (!dd.recfm[0]) set_text(dd.recfm, sizeof dd.recfm, recfm.c_str());
}

void set_path(DdBlock &dd, const std::string &path) {
    // The DD owns its path, so the old one is released before the copy takes its place.
    vMemFree(dd.path);
    dd.path = pszMemDup(path.c_str());
}

// Resolves the data set name through DSNMAP, the catalogue directories and DSATTR; true when
// attributes were found.
bool resolve_dsname(SystemConfig &config, DdBlock &dd) {
    // DSNMAP is tried first, by data set name. If no entry is found or the entry does not fit the
    // DD, DSATTR is tried by host path, which needs a coded PATH.
    const bool has_path = given(dd, DDK_PATH);
    DsnMapEntry *entry = nullptr;
    if (given(dd, DDK_DSNAME) && !is_temporary(dd) && !is_relative_generation(dd) && strcmp(dd.dsn, "LIBRARY") != 0) {
        entry = find_dsnmap_entry(config, dd.dsn);
        if (entry) {
            const std::string &dsorg = entry->dsorg;
            // An entry is dropped when it contradicts the DD: another DSORG, a PATH with an entry
            // that is not AM, a member with an AM entry or, without DSORG, with one that is not
            // PO, or a DSNTYPE with one that is not PO. So A.B(M) without DSORG does not take a PS
            // entry.
            if ((dd.dsorg[0] && dsorg != dd.dsorg) || (has_path && dsorg != "AM") ||
                (is_member(dd) && ((!dd.dsorg[0] && dsorg != "PO") || dsorg == "AM")) ||
                (dd.dsntype[0] && dsorg != "PO"))
                entry = nullptr;
        }
    }
    if (entry) {
        dd.dsnmap = entry;
        if (entry->dsorg == "PO") {
            set_text(dd.dsntype, sizeof dd.dsntype, "PDS");
            // Zero means the entry has no number yet. It gets one the first time a DD resolves to
            // it, and later DDs share that number.
            if (entry->pds_index == 0) entry->pds_index = ++config.pds_count;
        } else if (entry->dsorg == "AM") {
            // No separator is added, so the entry's path must bring its own. With path "/cat/" and
            // name A.B the result is "/cat/A.B.CAT", and catalog_dir_length is 5, the part before
            // the name.
            set_path(dd, entry->path + dd.dsn + ".CAT");
            dd.catalog_dir_length = static_cast<uint32_t>(entry->path.size());
        } else if (!has_path) {
            set_path(dd, entry->path);
        }
        take_attributes(dd, entry->lrecl, entry->blksize, entry->dsorg, entry->filedata, entry->recfm);
        return true;
    }
    if (has_path && dd.path) {
        if (const DsAttr *attr = find_dsattr(config, dd.path)) {
            take_attributes(dd, attr->lrecl, attr->blksize, attr->dsorg, attr->filedata, attr->recfm);
            return true;
        }
    }
    return false;
}

}  // namespace

// Returns null or the message of the first broken rule, so the order of the tests decides which
// error is reported. It also changes the block: it sets the DD_HOST_PATH kind and fills attributes
// through resolve_dsname. DCB, DISP, SPACE and UNIT are judged by the flags passed in, not by
// their keyword bits.
const char *check_dd_keywords(SystemConfig &config, DdBlock &dd, bool dummy, bool dcb, bool disp, bool space,
                              bool unit) {
    const bool has_dsn = given(dd, DDK_DSNAME);
    const bool has_path = given(dd, DDK_PATH);
    // A && name without a member is the one form of DSNAME that in-stream and SYSOUT DDs accept.
    const bool plain_temporary = is_temporary(dd) && !dd.member[0];

    // 1-3: by the kind of DD.
    if (dd.kind == DD_INSTREAM) {
        if (has_dsn && !plain_temporary) return "SYSIN DSNAME value is invalid.";
        if (dd.dsorg[0] && strcmp(dd.dsorg, "PS") != 0) return "DSORG value is invalid";
    } else if (dd.kind == DD_SYSOUT) {
        if (dd.dsorg[0] && strcmp(dd.dsorg, "PS") != 0)
            return error_text("Key word DSORG=%s is not allowed with SYSOUT.", dd.dsorg);
        // For a dummy, complete_dd_statement has already put NULLFILE into dsn, so even a coded &&
        // name would fail the test below.
        if (!dummy) {
            if (has_dsn && !plain_temporary) return "SYSOUT DSNAME value is invalid.";
            if (has_path) return not_allowed("PATH", "SYSOUT");
        }
    } else if (!dummy) {
        if (has_path && !has_dsn) {
            dd.kind = DD_HOST_PATH;
            static const DdKeyword forbidden[] = {DDK_DCB,     DDK_ACCODE,   DDK_AVGREC,   DDK_DATACLAS, DDK_DEN,
                                                  DDK_DIAGNS,  DDK_DISP,     DDK_DSORG,    DDK_FCB,      DDK_EROPT,
                                                  DDK_EXPDT,   DDK_LIKE,     DDK_MGMTCLAS, DDK_KEYLEN,   DDK_KEYOFF,
                                                  DDK_PROTECT, DDK_PRTSP,    DDK_REFDD,    DDK_RETPD,    DDK_SPACE,
                                                  DDK_STACK,   DDK_STORCLAS, DDK_TRTCH,    DDK_UCS,      DDK_UNIT};
            for (DdKeyword keyword : forbidden) {
                // KEYOFF stands for RKP too, so RKP with PATH is reported under the name KEYOFF.
                bool present = keyword == DDK_DCB      ? dcb
                               : keyword == DDK_DISP   ? disp
                               : keyword == DDK_SPACE  ? space
                               : keyword == DDK_UNIT   ? unit
                               : keyword == DDK_KEYOFF ? given(dd, DDK_KEYOFF) || given(dd, DDK_RKP)
                                                       : given(dd, keyword);
                if (present) return not_allowed(keyword_name(keyword), "PATH");
            }
        } else {
            // These tests come before resolve_dsname, so they judge the DD's own DSORG and DSNTYPE
            // and not those of an entry.
            if (is_member(dd) && strcmp(dd.dsorg, "PS") == 0) return "DSNAME value is invalid for DSORG=PS";
            if (is_relative_generation(dd) &&
                (strcmp(dd.dsorg, "PO") == 0 || strcmp(dd.dsntype, "PDS") == 0 || strcmp(dd.dsntype, "LIBRARY") == 0))
                return "DSNAME value is invalid for DSORG=PO";
            if (has_path && has_dsn) {
                if (dd.member[0] || is_temporary(dd)) return "DSNAME value is invalid with PATH";
                if (strcmp(dd.dsorg, "PO") == 0) return "Key word PATH is not allowed with DSORG=PO.";
                if (dd.dsntype[0]) return error_text("Key word PATH is not allowed with DSNTYPE=%s.", dd.dsntype);
            }
        }
        // The two tests that follow must come after this call, because DSORG, RECFM and FILEDATA
        // may have just been filled in from DSNMAP or DSATTR.
        bool attributes = resolve_dsname(config, dd);
        // Rejects fixed formats with an S for a partitioned data set: FBS fails, while FB and VBS
        // pass.
        if (attributes && strcmp(dd.dsorg, "PO") == 0 && dd.recfm[0] == 'F' && strchr(dd.recfm, 'S'))
            return error_text("Key word RECFM=%s is not allowed with DSORG=PO.", dd.recfm);
        if (strcmp(dd.dsntype, "LIBRARY") == 0 &&
            (strcmp(dd.filedata, "TEXT") == 0 || strcmp(dd.filedata, "BINARY") == 0))
            return error_text("Key word FILEDATA=%s is not allowed with DSNTYPE=LIBRARY.", dd.filedata);
    }

    // 4: the SYSOUT group.
    const bool has_sysout = given(dd, DDK_SYSOUT);
    // SYSOUT is in the list itself, so a plain SYSOUT DD is also barred from DISP and PROTECT. The
    // other five need SYSOUT or DSNAME: COPIES with a DSNAME passes, COPIES with neither is an
    // error.
    for (DdKeyword keyword : {DDK_BURST, DDK_CHARS, DDK_COPIES, DDK_FLASH, DDK_MODIFY, DDK_SYSOUT}) {
        if (!given(dd, keyword)) continue;
        if (disp) return not_allowed("DISP", keyword_name(keyword));
        if (given(dd, DDK_PROTECT)) return not_allowed("PROTECT", keyword_name(keyword));
        if (keyword != DDK_SYSOUT && !has_sysout && !has_dsn)
            return error_text("SYSOUT is required with %s.", keyword_name(keyword));
    }

    // 5: keywords only for SYSOUT, and keywords not for SYSOUT.
    if (!has_sysout) {
        // Unlike in the group above, a DSNAME does not stand in for SYSOUT here.
        for (DdKeyword keyword : {DDK_DEST, DDK_HOLD, DDK_OUTLIM, DDK_SEGMENT, DDK_SPIN})
            if (given(dd, keyword)) return error_text("SYSOUT is required with %s.", keyword_name(keyword));
    } else {
        for (DdKeyword keyword : {DDK_CHKPT, DDK_DATACLAS, DDK_DSNTYPE, DDK_EXPDT, DDK_FILEDATA, DDK_LIKE, DDK_RETPD})
            if (given(dd, keyword))
                return not_allowed(keyword == DDK_LIKE ? "LIKE or DCB=dsn" : keyword_name(keyword), "SYSOUT");
    }

    // 6-8: pairs that exclude each other.
    if (given(dd, DDK_FCB) || given(dd, DDK_UCS)) {
        // When both are coded, the message names FCB.
        const char *printer = given(dd, DDK_FCB) ? "FCB" : "UCS";
        if (given(dd, DDK_KEYOFF) || given(dd, DDK_RKP)) return not_allowed("RKP or KEYOFF", printer);
        if (given(dd, DDK_PROTECT)) return not_allowed("PROTECT", printer);
    }
    if (given(dd, DDK_EXPDT) && given(dd, DDK_RETPD)) return not_allowed("EXPDT", "RETPD");
    if (given(dd, DDK_REFDD) && given(dd, DDK_LIKE)) return not_allowed("LIKE or DCB=dsn", "REFDD or DCB=*.ddname");
    if (given(dd, DDK_SEGMENT) && has_dsn && !dummy) return not_allowed("SEGMENT", "DSNAME");
    if (given(dd, DDK_KEYLEN))
        for (DdKeyword keyword : {DDK_PRTSP, DDK_STACK, DDK_TRTCH})
            if (given(dd, keyword)) return not_allowed(keyword_name(keyword), "KEYLEN");

    // 9: the UNIX file keywords.
    for (DdKeyword keyword : {DDK_PATHDISP, DDK_PATHMODE, DDK_PATHOPTS}) {
        // PATH together with DSNAME can pass the earlier rules, but not with one of these three
        // keywords. The test goes by the keyword bits, so it holds for dummies too.
        if (!given(dd, keyword)) continue;
        if (!has_path) return error_text("PATH is required with %s.", keyword_name(keyword));
        if (has_dsn) return not_allowed(keyword_name(keyword), "DSNAME");
    }
    return nullptr;
}

namespace {

// "SYS%.2d%.3d.T%.2d%.2d%.2d.JOB%.5u.%s.%s": the system name of a temporary data set.
void temporary_dsname(JobContext &context, SystemConfig &config, DdBlock &dd) {
    const char *name = dd.dsn + 2;
    // The name behind && must be saved before dsn is overwritten at the end.
    set_text(dd.temp_name, sizeof dd.temp_name, name);
    // The job's start time is used, not the current time, so the same && name coded in several
    // steps gives the same system name throughout the job.
    struct tm *time = ptmTmLocal(context.start_time, config.clock_offset);
    char text[sizeof dd.dsn + 32];
    // tm_yday counts from 0, hence the + 1. Job 42 named PAYROLL, started on day 32 of year 24 at
    // 09:05:07, turns &&WORK into SYS24032.T090507.JOB00042.PAYROLL.WORK. With eight-character
    // names and a five-digit job number the text has 43 characters, within the 44 that dsn holds.
    snprintf(text, sizeof text, "SYS%.2d%.3d.T%.2d%.2d%.2d.JOB%.5u.%s.%s", time->tm_year % 100, time->tm_yday + 1,
             time->tm_hour, time->tm_min, time->tm_sec, context.job_number, context.job ? context.job->job_name : "",
             dd.temp_name);
    set_text(dd.dsn, sizeof dd.dsn, text);
}

// The order matters: the normal disposition depends on the status, and the abnormal one on the
// normal. With nothing coded, a permanent data set gets NEW, DELETE, DELETE; with OLD alone it
// gets KEEP twice.
void default_dispositions(DdBlock &dd, bool temporary) {
    if (!dd.disp_status[0]) set_text(dd.disp_status, sizeof dd.disp_status, "NEW");
    bool is_new = strcmp(dd.disp_status, "NEW") == 0;
    if (!dd.disp_normal[0]) set_text(dd.disp_normal, sizeof dd.disp_normal, is_new ? "DELETE" : "KEEP");
    // A temporary data set is either deleted or passed, so KEEP, CATLG and UNCATLG become PASS.
    // DELETE is the only disposition that begins with D.
    if (temporary && dd.disp_normal[0] != 'D') set_text(dd.disp_normal, sizeof dd.disp_normal, "PASS");
    if (!dd.disp_abnormal[0]) {
        // PASS is not valid as an abnormal disposition, so it cannot be copied like the others:
        // NEW,PASS gives DELETE and OLD,PASS gives KEEP.
        if (strcmp(dd.disp_normal, "PASS") == 0)
            set_text(dd.disp_abnormal, sizeof dd.disp_abnormal, is_new ? "DELETE" : "KEEP");
        else
            set_text(dd.disp_abnormal, sizeof dd.disp_abnormal, dd.disp_normal);
    }
}

}  // namespace

// Takes over dd.path: it is freed on error, and otherwise passes to the block hung on the
// statement. The caller must not free or use it afterwards. A rejected statement gets no block and
// no DD number.
void complete_dd_statement(JobContext &context, SystemConfig &config, JclStatement &statement, DdBlock &dd,
                           DdFlags flags) {
    // 1: dummies.
    bool dummy = flags.dummy;
    if (dd.path && strcmp(dd.path, "/dev/null") == 0) {
        dummy = true;
        // check_dd_keywords sets this kind only for DDs that are not dummies, so it has to be set
        // here. It also keeps the path from being dropped below.
        if (!given(dd, DDK_DSNAME)) dd.kind = DD_HOST_PATH;
    }
    if (strcmp(dd.dsn, "NULLFILE") == 0) dummy = true;
    if (dummy) {
        set_text(dd.dsn, sizeof dd.dsn, "NULLFILE");
        if (dd.kind != DD_HOST_PATH) {
            vMemFree(dd.path);
            // The pointer must be cleared, because the error exit frees dd.path and the final
            // block copies it.
            dd.path = nullptr;
        }
    }

    // 2: the rules, then the concatenation.
    const char *error = check_dd_keywords(config, dd, dummy, flags.dcb, flags.disp, flags.space, flags.unit);
    // An empty label marks a concatenated DD. This must follow check_dd_keywords, which settles
    // the DD_HOST_PATH kind. Testing the head and this DD is enough, since each earlier
    // concatenated DD was tested on its own turn.
    if (!error && !dd.name[0]) {
        const DdBlock *head = context.concat_head;
        auto unfit = [](const DdBlock &block) { return block.kind == DD_SYSOUT || block.kind == DD_HOST_PATH; };
        if ((head && unfit(*head)) || unfit(dd)) error = "Invalid concatenation.";
    }
    if (error) {
        set_statement_error(statement, error);
        vMemFree(dd.path);
        return;
    }

    // 3: host-path settings.
    if (dd.kind == DD_HOST_PATH) {
        // Comes after the rules, so a FILEDATA found through DSATTR takes precedence over the TEXT
        // default.
        if (!dd.dsntype[0]) set_text(dd.dsntype, sizeof dd.dsntype, "PATH");
        if (!dd.filedata[0]) set_text(dd.filedata, sizeof dd.filedata, "TEXT");
        // Host paths do not go through default_dispositions, so status and dispositions are
        // settled here: OEXCL asks for a new file and gives NEW, anything else gives MOD.
        set_text(dd.disp_status, sizeof dd.disp_status, dd.pathopts & PATHOPTS_OEXCL ? "NEW" : "MOD");
        if (!dd.pathdisp_normal[0]) set_text(dd.pathdisp_normal, sizeof dd.pathdisp_normal, "KEEP");
        if (!dd.pathdisp_abnormal[0]) set_text(dd.pathdisp_abnormal, sizeof dd.pathdisp_abnormal, "KEEP");
        set_text(dd.disp_normal, sizeof dd.disp_normal, dd.pathdisp_normal);
        set_text(dd.disp_abnormal, sizeof dd.disp_abnormal, dd.pathdisp_abnormal);
    }

    // 4-5: names and defaults.
    if (dummy) {
    } else if (dd.kind == DD_HOST_PATH) {
        set_text(dd.dsn, sizeof dd.dsn, "...PATH=.SPECIFIED...");
    } else if (dd.kind == DD_INSTREAM || dd.kind == DD_SYSOUT) {
        // Before the first EXEC there is no step, and the step name is empty.
        const char *step = context.current_exec ? static_cast<StepBlock *>(context.current_exec->block)->name : "";
        std::string path, name;
        make_spool_file_name(config, context, false, step, nullptr, dd.name, nullptr, path, &name);
        // Path and data set name both come from the spool name, so a && name coded on the DD is
        // replaced.
        set_path(dd, path);
        set_text(dd.dsn, sizeof dd.dsn, name.c_str());
        memcpy(dd.jes, config.jes_name, 4);
        dd.jes[4] = 0;
    } else {
        // The made-up name starts with &&, so a DD without DSNAME is treated as temporary from
        // here on. Statement 12 gives &&R0000012, whose part behind && just fills the 8 characters
        // of temp_name.
        if (!given(dd, DDK_DSNAME)) {
            char text[16];
            snprintf(text, sizeof text, "&&R%.7u", statement.number);
            set_text(dd.dsn, sizeof dd.dsn, text);
        }
        if (is_member(dd)) {
            set_text(dd.dsorg, sizeof dd.dsorg, "PO");
            if (!dd.dsntype[0]) set_text(dd.dsntype, sizeof dd.dsntype, "PDS");
        } else if (is_relative_generation(dd)) {
            set_text(dd.dsorg, sizeof dd.dsorg, "PS");
        }
        // DSORG and DSNTYPE complete each other: PO alone gives PDS, and LIBRARY alone gives PO.
        // AM data sets get none of these defaults, and LIBRARY gets no FILEDATA.
        if (strcmp(dd.dsorg, "AM") != 0) {
            if (strcmp(dd.dsorg, "PO") == 0 && !dd.dsntype[0]) set_text(dd.dsntype, sizeof dd.dsntype, "PDS");
            if (dd.dsntype[0] && !dd.dsorg[0]) set_text(dd.dsorg, sizeof dd.dsorg, "PO");
            if (!dd.filedata[0] && strcmp(dd.dsntype, "LIBRARY") != 0)
                set_text(dd.filedata, sizeof dd.filedata, is_temporary(dd) ? "RECORD" : "TEXT");
        }
        // Must be taken before temporary_dsname removes the &&, since default_dispositions still
        // needs the answer.
        bool temporary = is_temporary(dd);
        if (temporary) {
            temporary_dsname(context, config, dd);
            // Set ahead of default_dispositions, which then leaves it alone; this overrides a
            // coded abnormal disposition.
            set_text(dd.disp_abnormal, sizeof dd.disp_abnormal, "DELETE");
            if (!dd.dsntype[0]) {
                std::string path = config.temp_dir;
                // The cast keeps a character above 127 from reaching tolower as a negative value,
                // which is undefined.
                for (const char *c = dd.dsn; *c; c++)
                    path += static_cast<char>(tolower(static_cast<unsigned char>(*c)));
                set_path(dd, path + ".tmp");
            }
        }
        default_dispositions(dd, temporary);
    }

    // 6: hanging and concatenation.
    if (!context.current_exec) {
        // DDs ahead of the first EXEC belong to the job, later ones to the current step; JOBLIB
        // and STEPLIB are recognised only in their own place.
        if (strcmp(dd.name, "JOBLIB") == 0) context.job->joblib = &statement;
        context.job->dd_count++;
    } else {
        auto *step = static_cast<StepBlock *>(context.current_exec->block);
        if (strcmp(dd.name, "STEPLIB") == 0) step->steplib = &statement;
        step->dd_count++;
    }
    // The number must be set before the block is copied. From the copy on, changes have to go to
    // block, not dd.
    dd.number = ++context.dd_count;
    auto *block = static_cast<DdBlock *>(pvMemAlloc(sizeof(DdBlock)));
    *block = dd;
    // A labelled DD becomes the head of a new concatenation, and forgetting the last member keeps
    // the previous one from being linked to it.
    if (dd.name[0]) {
        context.dd_names.insert(dd.name);
        context.concat_head = block;
        context.concat_last = nullptr;
    } else if (DdBlock *head = context.concat_head) {
        // The head counts its followers, while a follower only marks that another comes. A head
        // with two followers ends with concat_more 2; the followers get concat_index 1 and 2, and
        // the first of them concat_more 1.
        if (context.concat_last) context.concat_last->concat_more = 1;
        head->concat_more++;
        block->concat_index = head->concat_more;
        memcpy(block->ddname, head->ddname, sizeof block->ddname);
        context.concat_last = block;
    }
    statement.block = block;
}
