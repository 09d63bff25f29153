// The JOB and EXEC statement processors and their blocks.
#include "jobrunner/jcl_job_exec.h"

#include <cstdio>
#include <cstring>

#include "jobrunner/dsname.h"
#include "runtime/mem.h"
#include "runtime/util.h"

namespace {

// One upper-case letter or digit.
bool class_value(const ParmNode &node, char &out) {
    if (node.children >= 0 || node.value_length != 1) return false;
    char c = node.value[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    out = c;
    return true;
}

// One of the words; copied into out.
bool word_value(const ParmNode &node, std::initializer_list<const char *> words, char *out) {
    for (const char *word : words)
        if (node_value_is(node, word)) {
            strcpy(out, word);
            return true;
        }
    return false;
}

// A name that passes the plain qualifier rule (1-8 characters).
bool qualifier_value(const ParmNode &node, char *out) {
    if (node.children >= 0 || check_qualifier(node.value, node.value_length, QUALIFIER_PLAIN)) return false;
    return copy_node_value(node, out, 9);
}

// REGION=nK (0-2096128) or nM (0-2047).
bool region_value(const ParmNode &node, uint32_t &region, char &unit) {
    if (node.children >= 0 || node.value_length < 2) return false;
    char last = node.value[node.value_length - 1];
    int32_t maximum = last == 'K' ? 2096128 : last == 'M' ? 2047 : -1;
    if (maximum < 0) return false;
    ParmNode digits = node;
    digits.value_length--;
    int32_t value = node_number(digits, 0, maximum);
    if (value < 0) return false;
    region = static_cast<uint32_t>(value);
    unit = last;
    return true;
}

// MEMLIMIT=NOLIMIT, or n followed by M, G, T or P (n 0-99999).
bool memlimit_value(const ParmNode &node, uint32_t &memlimit, char &unit) {
    if (node_value_is(node, "NOLIMIT")) {
        memlimit = 0;
        unit = 'U';
        return true;
    }
    if (node.children >= 0 || node.value_length < 2) return false;
    char last = node.value[node.value_length - 1];
    if (!strchr("MGTP", last)) return false;
    ParmNode digits = node;
    digits.value_length--;
    int32_t value = node_number(digits, 0, 99999);
    if (value < 0) return false;
    memlimit = static_cast<uint32_t>(value);
    unit = last;
    return true;
}

// A COND test (code,op[,stepname]); stepname only when allowed. false when the shape is wrong.
bool cond_test(const ParmNode *nodes, uint32_t list, bool step_allowed, uint32_t &code, char *op,
               const ParmNode **step) {
    int32_t items = nodes[list].children;
    if (items < 2 || items > (step_allowed ? 3 : 2)) return false;
    int32_t value = node_number(nodes[sublist_item(nodes, list, 0)], 0, 4095);
    if (value < 0) return false;
    code = static_cast<uint32_t>(value);
    if (!word_value(nodes[sublist_item(nodes, list, 1)], {"EQ", "NE", "LE", "LT", "GE", "GT"}, op)) return false;
    *step = nullptr;
    if (items == 3) {
        const ParmNode &name = nodes[sublist_item(nodes, list, 2)];
        if (name.children >= 0 || name.keyword_length > 0 ||
            check_qualified_name(name.value, name.value_length, 2, QUALIFIER_PLAIN))
            return false;
        *step = &name;
    }
    return true;
}

// Keyword tables of the JOB and EXEC statements.
enum JobKeyword {
    JOB_ADDRSPC,
    JOB_BYTES,
    JOB_CARDS,
    JOB_CCSID,
    JOB_CLASS,
    JOB_COND,
    JOB_GROUP,
    JOB_LINES,
    JOB_MEMLIMIT,
    JOB_MSGCLASS,
    JOB_MSGLEVEL,
    JOB_NOTIFY,
    JOB_PAGES,
    JOB_PERFORM,
    JOB_PRTY,
    JOB_RD,
    JOB_REGION,
    JOB_SECLABEL,
    JOB_TIME,
    JOB_TYPRUN,
    JOB_USER,
};
const char *const job_keywords[] = {
    "ADDRSPC", "BYTES", "CARDS",   "CCSID", "CLASS", "COND",   "GROUP",    "LINES", "MEMLIMIT", "MSGCLASS", "MSGLEVEL",
    "NOTIFY",  "PAGES", "PERFORM", "PRTY",  "RD",    "REGION", "SECLABEL", "TIME",  "TYPRUN",   "USER",
};

enum ExecKeyword {
    EXEC_ACCT,
    EXEC_ADDRSPC,
    EXEC_CCSID,
    EXEC_COND,
    EXEC_DYNAMBR,
    EXEC_MEMLIMIT,
    EXEC_PARM,
    EXEC_PERFORM,
    EXEC_PGM,
    EXEC_RD,
    EXEC_REGION,
    EXEC_TIME,
};
const char *const exec_keywords[] = {
    "ACCT", "ADDRSPC", "CCSID", "COND", "DYNAMBR", "MEMLIMIT", "PARM", "PERFORM", "PGM", "RD", "REGION", "TIME",
};

// The index of the keyword in the table, or -1 (also for keywords over 8 characters).
template <size_t N>
int find_keyword(const ParmNode &node, const char *const (&table)[N]) {
    if (node.keyword_length > 8) return -1;
    for (size_t i = 0; i < N; i++)
        if (node_keyword_is(node, table[i])) return static_cast<int>(i);
    return -1;
}

// The keyword as messages show it: at most 20 characters.
int shown_length(const ParmNode &node) { return static_cast<int>(node.keyword_length < 20 ? node.keyword_length : 20); }

// Statement and message helpers shared by both processors.
void keyword_error(JclStatement &statement, const ParmNode &node, const char *format) {
    set_statement_error_f(statement, format, shown_length(node), node.keyword);
}

const char *const RD_VALUES[] = {"R", "NC", "NR", "RNC"};

bool rd_value(const ParmNode &node, char *out) {
    return word_value(node, {RD_VALUES[0], RD_VALUES[1], RD_VALUES[2], RD_VALUES[3]}, out);
}

}  // namespace

int parse_output_limit(const JclStatement &statement, uint32_t index, int32_t maximum, int32_t &value, char *action) {
    const ParmNode *nodes = statement.parms;
    const ParmNode &node = nodes[index];
    if (node.children < 0) {
        int32_t number = node_number(node, 0, maximum);
        if (number < 0) return 1;
        value = number;
        return 0;
    }
    if (node.children < 1 || node.children > 2) return 1;
    const ParmNode &first = nodes[sublist_item(nodes, index, 0)];
    if (first.children >= 0 || first.keyword_length > 0) return 1;
    if (first.value_length > 0) {
        int32_t number = node_number(first, 0, maximum);
        if (number < 0) return 1;
        value = number;
    }
    if (node.children == 2) {
        const ParmNode &second = nodes[sublist_item(nodes, index, 1)];
        if (second.children >= 0 || second.keyword_length > 0) return 1;
        if (second.value_length > 0 && !word_value(second, {"CANCEL", "DUMP", "WARNING"}, action)) return 1;
    }
    return 0;
}

int parse_time_value(const JclStatement &statement, uint32_t index, int32_t &minutes, int32_t &seconds, char *text) {
    const ParmNode *nodes = statement.parms;
    const ParmNode &node = nodes[index];
    if (node.children < 0) {
        if (node.value_length > 0 && node.value[0] >= 'A' && node.value[0] <= 'Z')
            return word_value(node, {"NOLIMIT", "MAXIMUM"}, text) ? 0 : 1;
        int32_t number = node_number(node, 0, 357912);
        if (number < 0) return 1;
        minutes = number;
        return 0;
    }
    if (node.children < 1 || node.children > 2) return 1;
    const ParmNode &first = nodes[sublist_item(nodes, index, 0)];
    if (first.keyword_length > 0 || first.children >= 0) return 1;
    if (first.value_length > 0) {
        int32_t number = node_number(first, 0, 357912);
        if (number < 0) return 1;
        minutes = number;
    }
    if (node.children == 2) {
        const ParmNode &second = nodes[sublist_item(nodes, index, 1)];
        if (second.keyword_length > 0 || second.children >= 0) return 1;
        if (second.value_length > 0) {
            int32_t number = node_number(second, 0, 59);
            if (number < 0) return 1;
            seconds = number;
        }
    }
    return 0;
}

JclStatement *find_step_name(JobContext &context, const char *name) {
    for (JclStatement *statement = context.elements; statement; statement = statement->next)
        if (statement->type == JCL_EXEC && statement->block &&
            strcmp(static_cast<StepBlock *>(statement->block)->name, name) == 0)
            return statement;
    return nullptr;
}

namespace {

// The JOB statement's COND: (code,op) or ((code,op)[,(code,op)]...), 1-8 tests.
bool job_cond(const ParmNode *nodes, uint32_t index, JobBlock &job) {
    const ParmNode &node = nodes[index];
    if (node.children < 1) return false;
    const ParmNode *step;
    if (nodes[index + 1].children < 0) {
        if (!cond_test(nodes, index, false, job.cond_code[0], job.cond_op[0], &step)) return false;
        job.cond_count = 1;
        return true;
    }
    if (node.children > 8) return false;
    for (int32_t i = 0; i < node.children; i++) {
        uint32_t item = sublist_item(nodes, index, static_cast<uint32_t>(i));
        if (nodes[item].children < 0 || nodes[item].keyword_length > 0 ||
            !cond_test(nodes, item, false, job.cond_code[i], job.cond_op[i], &step))
            return false;
    }
    job.cond_count = static_cast<uint32_t>(node.children);
    return true;
}

// MSGLEVEL=s, (s), (s,m) or (,m).
bool msglevel(const ParmNode *nodes, uint32_t index, JobBlock &job) {
    const ParmNode &node = nodes[index];
    auto digit = [](const ParmNode &item, char high, char &out) {
        if (item.children >= 0) return false;
        if (item.value_length == 0) return true;
        if (item.value_length != 1 || item.value[0] < '0' || item.value[0] > high) return false;
        out = item.value[0];
        return true;
    };
    if (node.children < 0) return node.value_length > 0 && digit(node, '2', job.msglevel_statements);
    if (node.children < 1 || node.children > 2) return false;
    const ParmNode &statements = nodes[sublist_item(nodes, index, 0)];
    if (statements.keyword_length > 0 || !digit(statements, '2', job.msglevel_statements)) return false;
    if (node.children < 2) return true;
    const ParmNode &messages = nodes[sublist_item(nodes, index, 1)];
    return messages.keyword_length == 0 && digit(messages, '1', job.msglevel_messages);
}

}  // namespace

void process_job_statement(JobContext &context, SystemConfig &, JclStatement &statement) {
    if (context.job) return set_statement_error(statement, "JOB statement was already processed.");
    if (statement.label_length == 0)
        return set_statement_error(statement, "QEF635I JOBNAME MISSING ON THE JOB STATEMENT");
    const char *label = statement_label(statement);
    if (statement.label_length > 8 || memchr(label, '.', statement.label_length))
        return set_statement_error(statement, "Invalid job name.");

    JobBlock job{};
    job.bytes = job.cards = job.lines = job.pages = -1;
    job.time_minutes = job.time_seconds = job.ccsid = job.perform = job.prty = -1;
    memcpy(job.job_name, label, statement.label_length);

    const ParmNode *nodes = statement.parms;
    uint32_t positional = 0;
    bool keyword_seen = false;
    uint32_t seen = 0;
    for (uint32_t index = 0; nodes; index = nodes[index].next) {
        const ParmNode &node = nodes[index];
        if (node.keyword_length == 0) {
            if (keyword_seen)
                return set_statement_error(statement, "Positional parameters must precede key word parameters.");
            positional++;
            if (positional == 1) {
                if (unparse_parameter(statement, index, job.account, sizeof job.account - 1))
                    return set_statement_error(statement, "QEF637I EXCESSIVE ACCOUNT FIELD LENGTH");
            } else if (positional == 2) {
                if (unparse_parameter(statement, index, job.programmer, sizeof job.programmer - 1))
                    return set_statement_error(statement,
                                               "QEF642I EXCESSIVE PARAMETER LENGTH IN THE PROGRAMMER NAME FIELD");
            } else {
                return set_statement_error(statement,
                                           "QEF640I EXCESSIVE NUMBER OF POSITIONAL PARAMETERS ON THE JOB STATEMENT");
            }
        } else {
            keyword_seen = true;
            int keyword = find_keyword(node, job_keywords);
            if (keyword < 0)
                return keyword_error(statement, node, "QEF630I UNIDENTIFIED KEYWORD %.*s ON THE JOB STATEMENT");
            if (seen & (1u << keyword))
                return keyword_error(statement, node, "Key word %.*s is specified more than once.");
            seen |= 1u << keyword;
            bool valid = true;
            int32_t number;
            switch (keyword) {
            case JOB_ADDRSPC: valid = word_value(node, {"VIRT", "REAL"}, job.addrspc); break;
            case JOB_BYTES: valid = !parse_output_limit(statement, index, 999999, job.bytes, job.bytes_action); break;
            case JOB_CARDS: valid = !parse_output_limit(statement, index, 99999999, job.cards, job.cards_action); break;
            case JOB_LINES: valid = !parse_output_limit(statement, index, 999999, job.lines, job.lines_action); break;
            case JOB_PAGES: valid = !parse_output_limit(statement, index, 99999999, job.pages, job.pages_action); break;
            case JOB_CCSID:
                valid = (number = node_number(node, 1, 65535)) >= 0;
                if (valid) job.ccsid = number;
                break;
            case JOB_CLASS: valid = class_value(node, job.job_class); break;
            case JOB_MSGCLASS: valid = class_value(node, job.msgclass); break;
            case JOB_COND: valid = job_cond(nodes, index, job); break;
            case JOB_GROUP: valid = qualifier_value(node, job.group); break;
            case JOB_SECLABEL: valid = qualifier_value(node, job.seclabel); break;
            case JOB_USER: valid = qualifier_value(node, job.user); break;
            case JOB_MEMLIMIT: valid = memlimit_value(node, job.memlimit, job.memlimit_unit); break;
            case JOB_MSGLEVEL: valid = msglevel(nodes, index, job); break;
            case JOB_NOTIFY:
                valid = node.children < 0 && !check_qualified_name(node.value, node.value_length, 2, QUALIFIER_PLAIN) &&
                        copy_node_value(node, job.notify, sizeof job.notify);
                break;
            case JOB_PERFORM:
                valid = (number = node_number(node, 1, 999)) >= 0;
                if (valid) job.perform = number;
                break;
            case JOB_PRTY:
                valid = (number = node_number(node, 0, 15)) >= 0;
                if (valid) job.prty = number;
                break;
            case JOB_RD: valid = rd_value(node, job.rd); break;
            case JOB_REGION: valid = region_value(node, job.region, job.region_unit); break;
            case JOB_TIME:
                valid = !parse_time_value(statement, index, job.time_minutes, job.time_seconds, job.time_text);
                break;
            case JOB_TYPRUN: valid = word_value(node, {"COPY", "HOLD", "JCLHOLD", "SCAN"}, job.typrun); break;
            }
            if (!valid) return keyword_error(statement, node, "%.*s value is invalid.");
        }
        if (nodes[index].next == 0) break;
    }

    if (!job.user[0]) {
        snprintf(job.user, sizeof job.user, "%s", context.default_user.c_str());
        if (!job.user[0]) return set_statement_error(statement, "USER parameter is required.");
    }
    if (!job.job_class) job.job_class = 'A';
    if (!job.msgclass) job.msgclass = 'A';
    if (!job.msglevel_statements) job.msglevel_statements = '1';
    if (!job.msglevel_messages) job.msglevel_messages = '1';
    if (strcmp(job.typrun, "SCAN") == 0 && context.run_mode == RUN_JOB) context.run_mode = RUN_TYPRUN_SCAN;

    auto *block = static_cast<JobBlock *>(pvMemAlloc(sizeof(JobBlock)));
    *block = job;
    statement.block = block;
    context.job = block;
}

namespace {

// The EXEC statement's COND: EVEN, ONLY, one test, or a list of tests with at most one of
// EVEN and ONLY.
bool exec_cond(JobContext &context, JclStatement &statement, uint32_t index, StepBlock &step, bool &undefined_step) {
    const ParmNode *nodes = statement.parms;
    const ParmNode &node = nodes[index];
    if (node.children < 0) return word_value(node, {"EVEN", "ONLY"}, step.cond_even_only);
    if (node.children < 1 || node.children > 8) return false;

    auto add_test = [&](uint32_t list) {
        const ParmNode *name;
        uint32_t n = step.cond_count;
        if (!cond_test(nodes, list, true, step.cond_code[n], step.cond_op[n], &name)) return false;
        step.cond_step[n] = 0;
        if (name) {
            memcpy(step.cond_stepname[n], name->value, name->value_length);
            JclStatement *earlier = find_step_name(context, step.cond_stepname[n]);
            if (!earlier) {
                set_statement_error_f(statement, "COND step name %s is not previously defined", step.cond_stepname[n]);
                undefined_step = true;
                return false;
            }
            step.cond_step[n] = static_cast<StepBlock *>(earlier->block)->number;
        }
        step.cond_count++;
        return true;
    };

    const ParmNode &first = nodes[index + 1];
    if (first.children < 0 && first.value_length > 0 && first.value[0] >= '0' && first.value[0] <= '9')
        return add_test(index);
    for (int32_t i = 0; i < node.children; i++) {
        uint32_t item = sublist_item(nodes, index, static_cast<uint32_t>(i));
        const ParmNode &entry = nodes[item];
        if (entry.keyword_length > 0) return false;
        if (entry.children >= 0) {
            if (!add_test(item)) return false;
        } else if (step.cond_even_only[0] || !word_value(entry, {"EVEN", "ONLY"}, step.cond_even_only)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void process_exec_statement(JobContext &context, JclStatement &statement) {
    if (!context.job) return set_statement_error(statement, "Missing JOB statement.");
    StepBlock step{};
    step.time_minutes = step.time_seconds = step.ccsid = step.dynambr = step.perform = -1;
    if (statement.label_length > 0) {
        const char *label = statement_label(statement);
        if (statement.label_length > 8 || memchr(label, '.', statement.label_length))
            return set_statement_error(statement, "Invalid step name.");
        memcpy(step.name, label, statement.label_length);
        if (find_step_name(context, step.name)) return set_statement_error(statement, "Duplicate step name.");
    }

    const ParmNode *nodes = statement.parms;
    uint32_t seen = 0;
    for (uint32_t index = 0;; index = nodes[index].next) {
        const ParmNode &node = nodes[index];
        if (node.keyword_length == 0)
            return set_statement_error(statement, "Positional parameters must precede key word parameters.");
        int keyword = find_keyword(node, exec_keywords);
        if (keyword < 0)
            return keyword_error(statement, node, "QEF630I UNIDENTIFIED KEYWORD %.*s ON THE EXEC STATEMENT");
        if (seen & (1u << keyword)) return keyword_error(statement, node, "Key word %.*s is specified more than once.");
        seen |= 1u << keyword;
        bool valid = true;
        bool undefined_step = false;
        int32_t number;
        switch (keyword) {
        case EXEC_ACCT:
            if (unparse_parameter(statement, index, step.account, sizeof step.account - 1))
                return set_statement_error(statement, "QEF637I EXCESSIVE ACCOUNT FIELD LENGTH");
            break;
        case EXEC_ADDRSPC: valid = word_value(node, {"VIRT", "REAL"}, step.addrspc); break;
        case EXEC_CCSID:
            valid = (number = node_number(node, 1, 65535)) >= 0;
            if (valid) step.ccsid = number;
            break;
        case EXEC_COND: valid = exec_cond(context, statement, index, step, undefined_step); break;
        case EXEC_DYNAMBR:
            valid = (number = node_number(node, 0, 3273)) >= 0;
            if (valid) step.dynambr = number;
            break;
        case EXEC_MEMLIMIT: valid = memlimit_value(node, step.memlimit, step.memlimit_unit); break;
        case EXEC_PARM:
            if (unparse_parameter(statement, index, step.parm, sizeof step.parm - 1))
                return set_statement_error(statement, "PARM parameter is too long.");
            break;
        case EXEC_PERFORM:
            valid = (number = node_number(node, 1, 999)) >= 0;
            if (valid) step.perform = number;
            break;
        case EXEC_PGM:
            valid = node.children < 0 && node.value_length >= 1 && node.value_length <= 28 && node.value[0] != '*' &&
                    !check_qualifier(node.value, node.value_length, QUALIFIER_MEMBER) &&
                    copy_node_value(node, step.pgm, sizeof step.pgm);
            break;
        case EXEC_RD: valid = rd_value(node, step.rd); break;
        case EXEC_REGION: valid = region_value(node, step.region, step.region_unit); break;
        case EXEC_TIME:
            valid = !parse_time_value(statement, index, step.time_minutes, step.time_seconds, step.time_text);
            break;
        }
        if (undefined_step) return;
        if (!valid) return keyword_error(statement, node, "%.*s value is invalid.");
        if (node.next == 0) break;
    }

    if (context.step_count >= 255)
        return set_statement_error(statement, "QEF602I EXCESSIVE NUMBER  OF EXECUTE STATEMENTS");
    step.number = ++context.step_count;
    step.first_dd = context.dd_count + 1;
    auto *block = static_cast<StepBlock *>(pvMemAlloc(sizeof(StepBlock)));
    *block = step;
    statement.block = block;
    context.current_exec = &statement;
    context.concat_head = nullptr;
    context.concat_last = nullptr;
    context.dd_names.clear();
}

void free_job_block(JobBlock *job) { vMemFree(job); }

void free_step_block(StepBlock *step) { vMemFree(step); }
