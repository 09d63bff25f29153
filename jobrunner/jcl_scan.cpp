// The JCL scan and the statement dispatcher.
#include "jobrunner/jcl_scan.h"

#include <cstdio>
#include <cstring>

#include "jobrunner/jcl_dd.h"
#include "jobrunner/jcl_job_exec.h"
#include "runtime/mem.h"

// A nonzero result ends the scan. A null statement from the JCL file (source kind 0) gives 1, so
// cards behind it are not read as statements.
int check_proc_statement(JobContext &, JclStatement &statement) {
    return statement.source && statement.source->kind == 0 ? 1 : 0;
}

// Returns 1 only to stop the scan, not to report an error. Errors stay in the statement's error
// field, where scan_jcl looks after a 0 result.
int process_statement(JobContext &context, SystemConfig &config, JclStatement &statement) {
    // Parsing comes first because the handlers below work on the nodes. A failed parse has already
    // set the error, so the statement is not dispatched.
    if (statement.parm_length > 0 && parse_parameters(context, config, statement)) return 0;
    switch (statement.type) {
    case JCL_NULL: return check_proc_statement(context, statement);
    case JCL_DD: process_dd_statement(context, config, statement); break;
    case JCL_JOB: process_job_statement(context, config, statement); break;
    case JCL_EXEC_UNCHECKED:
        // PGM must be the first node. The null test covers an EXEC with an empty parameter field,
        // which has no nodes.
        if (statement.parms && node_keyword_is(statement.parms[0], "PGM")) {
            // The type changes only once PGM is found; the JOBLIB pass in scan_jcl later selects
            // steps by JCL_EXEC.
            statement.type = JCL_EXEC;
            process_exec_statement(context, statement);
        } else {
            set_statement_error(statement, "PGM parameter is missing.");
        }
        break;
    default: break;
    }
    return 0;
}

namespace {

// A record without its trailing spaces: its length.
int trimmed_length(const char *record) {
    // Counts back from column 80: "//A DD *" padded with blanks gives 8, and an all-blank card
    // gives 0.
    int length = 80;
    while (length > 0 && record[length - 1] == ' ') length--;
    return length;
}

void trace_statement(const JclStatement &statement) {
    // Records lie back to back without terminators, so the precision of 80 keeps each line to one
    // card.
    fprintf(stderr, "%4u %.80s\n", statement.number, statement.records);
    for (uint32_t i = 1; i < statement.record_count; i++) fprintf(stderr, "     %.80s\n", statement.records + i * 80);
    if (statement.parm_length > 0)
        fprintf(stderr, "%.*s\n", static_cast<int>(statement.parm_length), statement.parm_text);
    if (statement.error) fprintf(stderr, "%s\n", statement.error);
}

}  // namespace

int open_jcl_input(JobContext &context, CardReader &reader) {
    auto *source = new JclSource;
    source->kind = 0;
    // Without a JCL file name the JCL comes from standard input.
    source->name = context.jcl_name.empty() ? "/dev/stdin" : context.jcl_name;
    // Set before the open, so free_jcl_statements can delete the source even when opening fails.
    context.source = context.first_source = source;
    if (open_card_reader(reader, source, context.iotrace)) return 1;

    // A first line "#!..." makes the JCL file an executable script; it is not JCL.
    char card[80];
    bool more = read_card(context, reader, card) == 0;
    if (more && card[0] == '#' && card[1] == '!') more = read_card(context, reader, card) == 0;
    // A file holding nothing but the "#!" line also counts as empty.
    if (!more) {
        close_card_reader(reader);
        fprintf(stderr, "\n%s is empty\n", source->name.c_str());
        return 2;
    }
    // The card was read only to look at it; pushed back, it becomes the first card read_statement
    // gets.
    push_back_card(reader, card);
    return 0;
}

int scan_jcl(JobContext &context, SystemConfig &config, CardReader &reader) {
    const char *name = context.first_source->name.c_str();
    while (JclStatement *statement = read_statement(context, reader)) {
        statement->number = ++context.statement_count;
        // The statement is linked before it is processed, so one with an error is still listed and
        // freed.
        if (context.elements_tail)
            context.elements_tail->next = statement;
        else
            context.elements = statement;
        context.elements_tail = statement;

        bool stop = false;
        // Each statement adds at most one to error_count, whether reading or processing set its
        // error.
        if (statement->error) {
            context.error_count++;
        } else if (process_statement(context, config, *statement)) {
            stop = true;
        } else if (statement->error) {
            context.error_count++;
        } else if (statement->type == JCL_DD && statement->block &&
                   static_cast<DdBlock *>(statement->block)->kind == DD_INSTREAM) {
            const DdBlock &dd = *static_cast<DdBlock *>(statement->block);
            InstreamData data{dd.path, strcmp(dd.positional, "*") == 0, {dd.dlm[0], dd.dlm[1]}};
            // The data cards directly follow the DD card in the reader, so they must be copied
            // before the next read_statement. End of file inside the data ends the scan.
            stop = copy_instream_data(context, reader, data) != 0;
        }
        // Tracing comes before the stop test so that the last statement is shown too.
        if (context.iotrace >= IO_TRACE_DATA) trace_statement(*statement);
        if (stop) break;
    }
    close_card_reader(reader);
    // Swapping with an empty vector gives the buffer's memory back, which clear() would not do.
    std::vector<char>().swap(context.work_buffer);

    if (context.error_count == 0 && context.step_count == 0) {
        set_statement_error(*context.elements_tail, "QEF607I JOB HAS NO STEPS");
        context.error_count = 1;
    }

    if (context.error_count == 0) {
        if (context.run_mode != RUN_JOB)
            printf("%sQEF608I NO ERRORS FOUND IN %s\n", context.run_mode == RUN_TYPRUN_SCAN ? "WTO: " : "\n", name);
        else if (context.job->joblib)
            for (JclStatement *statement = context.elements; statement; statement = statement->next)
                if (statement->type == JCL_EXEC && statement->block) {
                    auto *step = static_cast<StepBlock *>(statement->block);
                    // This waits until the scan has ended without errors. A step with its own
                    // steplib keeps it.
                    if (!step->steplib) step->steplib = context.job->joblib;
                }
    } else {
        if (context.run_mode == RUN_JOB)
            printf("WTO: QEF452I %s - JOB NOT RUN - JCL ERROR\n", context.job ? context.job->job_name : "JOBFAIL");
        printf("%sQEF608I %u ERROR%s FOUND IN %s\n",
               context.run_mode == RUN_SCAN_ONLY ? "\n" : "WTO: ", context.error_count,
               context.error_count == 1 ? "" : "S", name);
        if (context.run_mode == RUN_SCAN_ONLY)
            for (JclStatement *statement = context.elements; statement; statement = statement->next) {
                if (!statement->error) continue;
                printf("\n%s(%u): %s\n", name, statement->line, statement->error);
                // The message goes to stdout and the cards to stderr; without the flush, buffered
                // messages could appear after their cards.
                fflush(stdout);
                for (uint32_t i = 0; i < statement->record_count; i++) {
                    const char *record = statement->records + i * 80;
                    fprintf(stderr, "%.*s\n", trimmed_length(record), record);
                }
            }
    }
    if (context.run_mode != RUN_JOB || context.error_count > 0) remove_instream_files(context);
    return context.error_count > 0 ? 1 : 0;
}

void free_jcl_statements(JobContext &context) {
    JclStatement *statement = context.elements;
    while (statement) {
        JclStatement *next = statement->next;
        if (statement->block) {
            // The type tells what block points to, so it must still match the block when the
            // statement is freed.
            if (statement->type == JCL_DD)
                free_dd_block(static_cast<DdBlock *>(statement->block));
            else if (statement->type == JCL_JOB)
                free_job_block(static_cast<JobBlock *>(statement->block));
            else
                free_step_block(static_cast<StepBlock *>(statement->block));
        }
        free_jcl_statement(statement);
        statement = next;
    }
    context.elements = context.elements_tail = nullptr;
    context.job = nullptr;
    context.current_exec = nullptr;
    context.concat_head = context.concat_last = nullptr;
    context.step_names.clear();
    // The source goes last because the statements point to it. With the pointers nulled, a second
    // call finds nothing to free.
    delete context.first_source;
    context.source = context.first_source = nullptr;
    std::vector<char>().swap(context.work_buffer);
}
