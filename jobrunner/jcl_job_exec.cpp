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
    // A sublist has children >= 0, so CLASS=(A) is refused although it holds a single letter. out
    // changes only on success.
    if (node.children >= 0 || node.value_length != 1) return false;
    char c = node.value[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    out = c;
    return true;
}

// One of the words; copied into out.
bool word_value(const ParmNode &node, std::initializer_list<const char *> words, char *out) {
    // strcpy has no bound, so the caller's field must hold the longest word offered plus its
    // terminator: WARNING needs 8 bytes, EVEN or ONLY 5.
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
    // The last letter picks the ceiling, and -1 marks a letter that is no unit. REGION=4M gives
    // 'M', a maximum of 2047 and the digits 4; REGION=4096M is refused because 4096 is over 2047.
    int32_t maximum = last == 'K' ? 2096128 : last == 'M' ? 2047 : -1;
    if (maximum < 0) return false;
    // The copy shares its text with the original node and is one character shorter, so node_number
    // sees the digits without the unit and the statement's own node stays unchanged.
    ParmNode digits = node;
    digits.value_length--;
    int32_t value = node_number(digits, 0, maximum);
    if (value < 0) return false;
    // The number is stored unscaled, so region and unit must be read together. REGION=0K also
    // stores 0 and differs from an absent REGION by its unit.
    region = static_cast<uint32_t>(value);
    unit = last;
    return true;
}

// MEMLIMIT=NOLIMIT, or n followed by M, G, T or P (n 0-99999).
bool memlimit_value(const ParmNode &node, uint32_t &memlimit, char &unit) {
    // NOLIMIT stores 0, like MEMLIMIT=0M and like an absent keyword; the unit 'U' tells them
    // apart.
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
    // A plain value has children -1 and fails the lower bound, so items 0 and 1 exist whenever
    // they are read below.
    int32_t items = nodes[list].children;
    if (items < 2 || items > (step_allowed ? 3 : 2)) return false;
    int32_t value = node_number(nodes[sublist_item(nodes, list, 0)], 0, 4095);
    if (value < 0) return false;
    code = static_cast<uint32_t>(value);
    if (!word_value(nodes[sublist_item(nodes, list, 1)], {"EQ", "NE", "LE", "LT", "GE", "GT"}, op)) return false;
    *step = nullptr;
    // The third item must be a plain positional name. exec_cond copies it into an 18-byte field
    // without a length test of its own and relies on this check for the bound. The step pointer
    // leads to the node, whose text has no terminator.
    if (items == 3) {
        const ParmNode &name = nodes[sublist_item(nodes, list, 2)];
        if (name.children >= 0 || name.keyword_length > 0 ||
            check_qualified_name(name.value, name.value_length, 2, QUALIFIER_PLAIN))
            return false;
        *step = &name;
    }
    return true;
}

// The index of the keyword in the table, or -1 (also for keywords over 8 characters).
template <typename Row, size_t N>
int find_keyword(const ParmNode &node, const Row (&table)[N]) {
    if (node.keyword_length > 8) return -1;
    // The callers use the row's position both to index the table and as the bit number in their
    // 32-bit seen mask, so a table must stay within 32 rows.
    for (size_t i = 0; i < N; i++)
        if (node_keyword_is(node, table[i].name)) return static_cast<int>(i);
    return -1;
}

// A plain number within min..max into out.
bool number_value(const ParmNode &node, int32_t min, int32_t max, int32_t &out) {
    // node_number answers -1 for failure, so min must not be negative. On failure out keeps what
    // it had, which for the callers' fields is the -1 of a keyword not given.
    int32_t number = node_number(node, min, max);
    if (number < 0) return false;
    out = number;
    return true;
}

// The keyword as messages show it: at most 20 characters.
int shown_length(const ParmNode &node) { return static_cast<int>(node.keyword_length < 20 ? node.keyword_length : 20); }

// Statement and message helpers shared by both processors.
void keyword_error(JclStatement &statement, const ParmNode &node, const char *format) {
    // format must contain %.*s, which takes the length and then the text: the keyword points into
    // the parameter field and has no terminator.
    set_statement_error_f(statement, format, shown_length(node), node.keyword);
}

const char *const RD_VALUES[] = {"R", "NC", "NR", "RNC"};

bool rd_value(const ParmNode &node, char *out) {
    return word_value(node, {RD_VALUES[0], RD_VALUES[1], RD_VALUES[2], RD_VALUES[3]}, out);
}

}  // namespace

// An omitted part leaves its output as the caller set it. LINES=(5000,WARNING) gives 5000 and
// WARNING; LINES=(,CANCEL) has an empty first item, so the value stays -1 and the action is
// CANCEL. LINES=() has no items and is refused.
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

// Parts that are not written keep the caller's values: TIME=(5,30) gives 5 and 30, TIME=(,30)
// leaves minutes at -1, and TIME=5 leaves seconds at -1.
int parse_time_value(const JclStatement &statement, uint32_t index, int32_t &minutes, int32_t &seconds, char *text) {
    const ParmNode *nodes = statement.parms;
    const ParmNode &node = nodes[index];
    if (node.children < 0) {
        // A leading letter selects the words, so a misspelt word is refused here and not tried as
        // a number. An empty TIME= skips this branch and fails in node_number.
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
    // The map is filled by process_exec_statement after a step has passed its checks. A COND on
    // the step being processed therefore can't find that step's own name, and steps without a
    // label are not in the map.
    auto found = context.step_names.find(name);
    return found == context.step_names.end() ? nullptr : found->second;
}

namespace {

// The JOB statement's COND: (code,op) or ((code,op)[,(code,op)]...), 1-8 tests.
bool job_cond(const ParmNode *nodes, uint32_t index, JobBlock &job) {
    const ParmNode &node = nodes[index];
    if (node.children < 1) return false;
    const ParmNode *step;
    // A sublist's first item follows it directly in the array. When that item is a plain value the
    // list itself is the test, as in COND=(8,LT); when it is a sublist the list holds tests, as in
    // COND=((8,LT),(4,EQ)), which gives a count of 2.
    if (nodes[index + 1].children < 0) {
        if (!cond_test(nodes, index, false, job.cond_code[0], job.cond_op[0], &step)) return false;
        job.cond_count = 1;
        return true;
    }
    // The limit is the size of cond_code and cond_op and has to be tested before the loop writes
    // to them.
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
    // An empty item is accepted and leaves the field 0, which process_job_statement later turns
    // into '1'. A given '0' is a character and not zero, so it survives that default.
    auto digit = [](const ParmNode &item, char high, char &out) {
        if (item.children >= 0) return false;
        if (item.value_length == 0) return true;
        if (item.value_length != 1 || item.value[0] < '0' || item.value[0] > high) return false;
        out = item.value[0];
        return true;
    };
    // Without parentheses the value may not be empty; inside them an empty item is allowed.
    // MSGLEVEL=(,0) leaves the statements digit to the default and stores '0' for the messages.
    if (node.children < 0) return node.value_length > 0 && digit(node, '2', job.msglevel_statements);
    if (node.children < 1 || node.children > 2) return false;
    const ParmNode &statements = nodes[sublist_item(nodes, index, 0)];
    if (statements.keyword_length > 0 || !digit(statements, '2', job.msglevel_statements)) return false;
    if (node.children < 2) return true;
    const ParmNode &messages = nodes[sublist_item(nodes, index, 1)];
    return messages.keyword_length == 0 && digit(messages, '1', job.msglevel_messages);
}

// One row per JOB keyword: its name and how its value is taken (false: the value is invalid).
struct JobKeywordRow {
    const char *name;
    bool (*value)(const JclStatement &statement, uint32_t index, JobBlock &job);
};

// find_keyword searches by name, so the rows need no special order. A new keyword needs its row
// here and, when 0 is a legal value that must differ from an absent one, a -1 preset in
// process_job_statement.
const JobKeywordRow job_keywords[] = {
    {"ADDRSPC",
     [](const JclStatement &st, uint32_t i, JobBlock &job) {
         return word_value(st.parms[i], {"VIRT", "REAL"}, job.addrspc);
     }},
    {"BYTES", [](const JclStatement &st, uint32_t i,
                 JobBlock &job) { return !parse_output_limit(st, i, 999999, job.bytes, job.bytes_action); }},
    {"CARDS", [](const JclStatement &st, uint32_t i,
                 JobBlock &job) { return !parse_output_limit(st, i, 99999999, job.cards, job.cards_action); }},
    {"CCSID",
     [](const JclStatement &st, uint32_t i, JobBlock &job) { return number_value(st.parms[i], 1, 65535, job.ccsid); }},
    {"CLASS",
     [](const JclStatement &st, uint32_t i, JobBlock &job) { return class_value(st.parms[i], job.job_class); }},
    {"COND", [](const JclStatement &st, uint32_t i, JobBlock &job) { return job_cond(st.parms, i, job); }},
    {"GROUP",
     [](const JclStatement &st, uint32_t i, JobBlock &job) { return qualifier_value(st.parms[i], job.group); }},
    {"LINES", [](const JclStatement &st, uint32_t i,
                 JobBlock &job) { return !parse_output_limit(st, i, 999999, job.lines, job.lines_action); }},
    {"MEMLIMIT", [](const JclStatement &st, uint32_t i,
                    JobBlock &job) { return memlimit_value(st.parms[i], job.memlimit, job.memlimit_unit); }},
    {"MSGCLASS",
     [](const JclStatement &st, uint32_t i, JobBlock &job) { return class_value(st.parms[i], job.msgclass); }},
    {"MSGLEVEL", [](const JclStatement &st, uint32_t i, JobBlock &job) { return msglevel(st.parms, i, job); }},
    {"NOTIFY",
     [](const JclStatement &st, uint32_t i, JobBlock &job) {
         const ParmNode &node = st.parms[i];
         return node.children < 0 && !check_qualified_name(node.value, node.value_length, 2, QUALIFIER_PLAIN) &&
                copy_node_value(node, job.notify, sizeof job.notify);
     }},
    {"PAGES", [](const JclStatement &st, uint32_t i,
                 JobBlock &job) { return !parse_output_limit(st, i, 99999999, job.pages, job.pages_action); }},
    {"PERFORM",
     [](const JclStatement &st, uint32_t i, JobBlock &job) { return number_value(st.parms[i], 1, 999, job.perform); }},
    {"PRTY",
     [](const JclStatement &st, uint32_t i, JobBlock &job) { return number_value(st.parms[i], 0, 15, job.prty); }},
    {"RD", [](const JclStatement &st, uint32_t i, JobBlock &job) { return rd_value(st.parms[i], job.rd); }},
    {"REGION", [](const JclStatement &st, uint32_t i,
                  JobBlock &job) { return region_value(st.parms[i], job.region, job.region_unit); }},
    {"SECLABEL",
     [](const JclStatement &st, uint32_t i, JobBlock &job) { return qualifier_value(st.parms[i], job.seclabel); }},
    {"TIME", [](const JclStatement &st, uint32_t i,
                JobBlock &job) { return !parse_time_value(st, i, job.time_minutes, job.time_seconds, job.time_text); }},
    {"TYPRUN",
     [](const JclStatement &st, uint32_t i, JobBlock &job) {
         return word_value(st.parms[i], {"COPY", "HOLD", "JCLHOLD", "SCAN"}, job.typrun);
     }},
    {"USER", [](const JclStatement &st, uint32_t i, JobBlock &job) { return qualifier_value(st.parms[i], job.user); }},
};

}  // namespace

void process_job_statement(JobContext &context, SystemConfig &, JclStatement &statement) {
    // context.job is set at the very end, so a JOB statement that fails leaves it null. A later
    // JOB statement is then still accepted, and an EXEC statement is answered with the missing JOB
    // message.
    if (context.job) return set_statement_error(statement, "JOB statement was already processed.");
    if (statement.label_length == 0)
        return set_statement_error(statement, "QEF635I JOBNAME MISSING ON THE JOB STATEMENT");
    // The reader accepts labels of up to 47 characters with periods in them; a job name is held to
    // 8 characters and no period. That also bounds the memcpy into the 9-byte job_name.
    const char *label = statement_label(statement);
    if (statement.label_length > 8 || memchr(label, '.', statement.label_length))
        return set_statement_error(statement, "Invalid job name.");

    // The block is built on the stack, so an early return has nothing to free and leaves no
    // half-filled block on the statement. The zero fill also terminates the texts copied in below.
    JobBlock job{};
    // Zero is a legal value for several of these, so -1 stands for not given: PRTY=0 stores 0, an
    // absent PRTY stays -1.
    job.bytes = job.cards = job.lines = job.pages = -1;
    job.time_minutes = job.time_seconds = job.ccsid = job.perform = job.prty = -1;
    memcpy(job.job_name, label, statement.label_length);

    const ParmNode *nodes = statement.parms;
    uint32_t positional = 0;
    bool keyword_seen = false;
    uint32_t seen = 0;
    // parms is null when the statement has no parameters, and the loop is then skipped. Node 0 is
    // the first node and never a successor, so next == 0 marks the last one.
    for (uint32_t index = 0; nodes; index = nodes[index].next) {
        const ParmNode &node = nodes[index];
        if (node.keyword_length == 0) {
            if (keyword_seen)
                return set_statement_error(statement, "Positional parameters must precede key word parameters.");
            // An omitted positional still has a node and is counted: in JOB ,NAME the empty first
            // item leaves account empty and NAME goes to programmer.
            positional++;
            if (positional == 1) {
                // unparse_parameter adds no terminator, so it is given one byte less than the
                // field and the zero fill supplies the last byte: 143 characters of account fit.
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
            bool valid = job_keywords[keyword].value(statement, index, job);
            if (!valid) return keyword_error(statement, node, "%.*s value is invalid.");
        }
        if (nodes[index].next == 0) break;
    }

    // USER falls back to the default user, cut to 8 characters by snprintf. This waits for the end
    // of the loop because the keyword may stand anywhere behind the positionals.
    if (!job.user[0]) {
        snprintf(job.user, sizeof job.user, "%s", context.default_user.c_str());
        if (!job.user[0]) return set_statement_error(statement, "USER parameter is required.");
    }
    if (!job.job_class) job.job_class = 'A';
    if (!job.msgclass) job.msgclass = 'A';
    if (!job.msglevel_statements) job.msglevel_statements = '1';
    if (!job.msglevel_messages) job.msglevel_messages = '1';
    if (strcmp(job.typrun, "SCAN") == 0 && context.run_mode == RUN_JOB) context.run_mode = RUN_TYPRUN_SCAN;

    // Nothing is handed out until the statement has passed its checks. The statement and the
    // context share this one block; free_job_block releases it, since free_jcl_statement doesn't.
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
    // With at most 8 entries the tests added below can't run past the 8 places of the cond_
    // arrays.
    if (node.children < 1 || node.children > 8) return false;

    auto add_test = [&](uint32_t list) {
        const ParmNode *name;
        uint32_t n = step.cond_count;
        if (!cond_test(nodes, list, true, step.cond_code[n], step.cond_op[n], &name)) return false;
        step.cond_step[n] = 0;
        if (name) {
            // The node's text has no terminator; the block's zero fill supplies it, and the lookup
            // and the message below need it.
            memcpy(step.cond_stepname[n], name->value, name->value_length);
            JclStatement *earlier = find_step_name(context, step.cond_stepname[n]);
            if (!earlier) {
                // The error is set here because the caller's general message would not say which
                // step is missing. process_exec_statement looks at statement.error before it uses
                // the false result.
                set_statement_error_f(statement, "COND step name %s is not previously defined", step.cond_stepname[n]);
                undefined_step = true;
                return false;
            }
            step.cond_step[n] = static_cast<StepBlock *>(earlier->block)->number;
        }
        step.cond_count++;
        return true;
    };

    // A digit in front means the list is itself one test, as in COND=(4,LT,STEP1). Otherwise the
    // entries are taken one by one, as in COND=(EVEN,(4,LT,STEP1)), which sets cond_even_only and
    // adds one test.
    const ParmNode &first = nodes[index + 1];
    if (first.children < 0 && first.value_length > 0 && first.value[0] >= '0' && first.value[0] <= '9')
        return add_test(index);
    for (int32_t i = 0; i < node.children; i++) {
        uint32_t item = sublist_item(nodes, index, static_cast<uint32_t>(i));
        const ParmNode &entry = nodes[item];
        if (entry.keyword_length > 0) return false;
        // A sublist is a test and a plain entry must be EVEN or ONLY. A filled cond_even_only
        // means that one was seen already, so a second is refused, even the same word.
        if (entry.children >= 0) {
            if (!add_test(item)) return false;
        } else if (step.cond_even_only[0] || !word_value(entry, {"EVEN", "ONLY"}, step.cond_even_only)) {
            return false;
        }
    }
    return true;
}

// One row per EXEC keyword: its name and how its value is taken (false: the value is invalid; a
// value with an error of its own sets the statement's error).
struct ExecKeywordRow {
    const char *name;
    bool (*value)(JobContext &context, JclStatement &statement, uint32_t index, StepBlock &step);
};

const ExecKeywordRow exec_keywords[] = {
    {"ACCT",
     [](JobContext &, JclStatement &st, uint32_t i, StepBlock &step) {
         if (!unparse_parameter(st, i, step.account, sizeof step.account - 1)) return true;
         set_statement_error(st, "QEF637I EXCESSIVE ACCOUNT FIELD LENGTH");
         return false;
     }},
    {"ADDRSPC",
     [](JobContext &, JclStatement &st, uint32_t i, StepBlock &step) {
         return word_value(st.parms[i], {"VIRT", "REAL"}, step.addrspc);
     }},
    {"CCSID", [](JobContext &, JclStatement &st, uint32_t i,
                 StepBlock &step) { return number_value(st.parms[i], 1, 65535, step.ccsid); }},
    {"COND",
     [](JobContext &context, JclStatement &st, uint32_t i, StepBlock &step) {
         bool undefined_step = false;
         return exec_cond(context, st, i, step, undefined_step);
     }},
    {"DYNAMBR", [](JobContext &, JclStatement &st, uint32_t i,
                   StepBlock &step) { return number_value(st.parms[i], 0, 3273, step.dynambr); }},
    {"MEMLIMIT", [](JobContext &, JclStatement &st, uint32_t i,
                    StepBlock &step) { return memlimit_value(st.parms[i], step.memlimit, step.memlimit_unit); }},
    {"PARM",
     [](JobContext &, JclStatement &st, uint32_t i, StepBlock &step) {
         // The 100-character limit applies to the text after unparsing, without the enclosing
         // apostrophes and with doubled ones counted once. PARM=('A','B') is stored as A,B.
         if (!unparse_parameter(st, i, step.parm, sizeof step.parm - 1)) return true;
         set_statement_error(st, "PARM parameter is too long.");
         return false;
     }},
    {"PERFORM", [](JobContext &, JclStatement &st, uint32_t i,
                   StepBlock &step) { return number_value(st.parms[i], 1, 999, step.perform); }},
    {"PGM",
     [](JobContext &, JclStatement &st, uint32_t i, StepBlock &step) {
         const ParmNode &node = st.parms[i];
         return node.children < 0 && node.value_length >= 1 && node.value_length <= 28 && node.value[0] != '*' &&
                !check_qualifier(node.value, node.value_length, QUALIFIER_MEMBER) &&
                copy_node_value(node, step.pgm, sizeof step.pgm);
     }},
    {"RD", [](JobContext &, JclStatement &st, uint32_t i, StepBlock &step) { return rd_value(st.parms[i], step.rd); }},
    {"REGION", [](JobContext &, JclStatement &st, uint32_t i,
                  StepBlock &step) { return region_value(st.parms[i], step.region, step.region_unit); }},
    {"TIME",
     [](JobContext &, JclStatement &st, uint32_t i, StepBlock &step) {
         return !parse_time_value(st, i, step.time_minutes, step.time_seconds, step.time_text);
     }},
};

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
    // Node 0 is read without a test for an empty list, so the EXEC statement must arrive with at
    // least one parsed parameter.
    for (uint32_t index = 0;; index = nodes[index].next) {
        const ParmNode &node = nodes[index];
        if (node.keyword_length == 0)
            return set_statement_error(statement, "Positional parameters must precede key word parameters.");
        int keyword = find_keyword(node, exec_keywords);
        if (keyword < 0)
            return keyword_error(statement, node, "QEF630I UNIDENTIFIED KEYWORD %.*s ON THE EXEC STATEMENT");
        if (seen & (1u << keyword)) return keyword_error(statement, node, "Key word %.*s is specified more than once.");
        seen |= 1u << keyword;
        bool valid = exec_keywords[keyword].value(context, statement, index, step);
        if (statement.error) return;  // the value's own error
        if (!valid) return keyword_error(statement, node, "%.*s value is invalid.");
        if (node.next == 0) break;
    }

    // The count is tested and raised after the keywords have been accepted, so a rejected EXEC
    // uses up no number. The highest number given is 255.
    if (context.step_count >= 255)
        return set_statement_error(statement, "QEF602I EXCESSIVE NUMBER  OF EXECUTE STATEMENTS");
    step.number = ++context.step_count;
    step.first_dd = context.dd_count + 1;
    auto *block = static_cast<StepBlock *>(pvMemAlloc(sizeof(StepBlock)));
    *block = step;
    statement.block = block;
    // The map keeps a pointer to the statement, so the statement and its block must live as long
    // as COND lookups are made.
    if (step.name[0]) context.step_names.emplace(step.name, &statement);
    // From here on this is the current step. The concatenation pointers and the DD names are
    // emptied so that nothing from the previous step is carried over.
    context.current_exec = &statement;
    context.concat_head = nullptr;
    context.concat_last = nullptr;
    context.dd_names.clear();
}

void free_job_block(JobBlock *job) { vMemFree(job); }

void free_step_block(StepBlock *step) { vMemFree(step); }
