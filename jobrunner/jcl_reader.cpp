// The JCL card and statement reader: cards, statements with continuations and comments,
// in-stream data, and the parameter-field parser and unparser.
#include "jobrunner/jcl_reader.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jobrunner/qjob_exit.h"
#include "jobrunner/spool.h"
#include "runtime/mem.h"
#include "runtime/util.h"

namespace {

constexpr uint32_t CARD = 80;
constexpr uint32_t CARDS_PER_STEP = 46;    // the work buffer grows by 46 cards at a time
constexpr uint32_t SLOT_BYTES = CARD + 8;  // a card and its piece entry (offset, length)
constexpr uint32_t NODE_GROWTH = 4096;     // node array growth in bytes
// Levels 0 to 7 make the 8 that the parser's message speaks of.
constexpr uint32_t MAX_LEVEL = 7;          // deepest sublist level (the top level is 0)

// A character is blank when, taken as a signed byte, it is at most 32: the space, the control
// characters and every byte from 128 up.
inline bool is_blank(char c) { return static_cast<signed char>(c) <= 32; }

inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_label_char(char c) { return is_upper(c) || is_digit(c) || c == '@' || c == '#' || c == '$' || c == '.'; }

// The work buffer as card slots: cards first, then one piece entry per card.
struct CardSlots {
    // The same work buffer later serves parse_parameters as its node array, so nothing in a slot
    // outlives read_statement; the statement gets its own copy of the records.
    std::vector<char> &buffer;
    uint32_t capacity;

    explicit CardSlots(std::vector<char> &work) : buffer(work) {
        if (buffer.size() < CARDS_PER_STEP * SLOT_BYTES) buffer.assign(CARDS_PER_STEP * SLOT_BYTES, 0);
        capacity = static_cast<uint32_t>(buffer.size() / SLOT_BYTES);
    }
    char *card(uint32_t slot) { return buffer.data() + slot * CARD; }
    void set_piece(uint32_t slot, uint32_t offset, uint32_t length) {
        uint32_t entry[2] = {offset, length};
        memcpy(buffer.data() + capacity * CARD + slot * 8, entry, 8);
    }
    void piece(uint32_t slot, uint32_t &offset, uint32_t &length) {
        uint32_t entry[2];
        memcpy(entry, buffer.data() + capacity * CARD + slot * 8, 8);
        offset = entry[0];
        length = entry[1];
    }
    // Makes room for one more card behind slot count - 1.
    void reserve(uint32_t count) {
        if (count < capacity) return;
        uint32_t grown = capacity + CARDS_PER_STEP;
        buffer.resize(static_cast<size_t>(grown) * SLOT_BYTES);
        // resize keeps the bytes at their old offsets, so the piece entries have to move behind
        // the enlarged card area: from offset 3680 to 7360 when 46 slots become 92. Card pointers
        // taken before this call are no longer valid.
        memmove(buffer.data() + grown * CARD, buffer.data() + capacity * CARD, capacity * 8);
        capacity = grown;
    }
};

// Checks a continuation record: "//", a blank column 3, and the field's start in columns 4-16
// (outside quotes) or column 16 or 17 behind blank columns 4-15 (inside quotes). Returns the
// 0-based start column, or -1 when the record breaks the rules.
int continuation_start(const char *card, bool in_quotes) {
    if (card[0] != '/' || card[1] != '/' || !is_blank(card[2])) return -1;
    if (in_quotes) {
        for (int i = 3; i < 15; i++)
            if (!is_blank(card[i])) return -1;
        // Inside quotes blanks are data, so the start can't be found by skipping them. A non-blank
        // column 16 starts the text there; a blank one puts the start at column 17, whatever that
        // holds.
        return is_blank(card[15]) ? 16 : 15;
    }
    for (int i = 3; i < 16; i++)
        if (!is_blank(card[i])) return i;
    return -1;
}

}  // namespace

void set_statement_error(JclStatement &statement, const char *message) {
    // The first error is kept and later ones are dropped. The text is duplicated because it may
    // lie in szMsgBuffer, which the next formatted message overwrites; the statement owns the
    // copy.
    if (!statement.error) statement.error = pszMemDup(message);
}

void set_statement_error_f(JclStatement &statement, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(szMsgBuffer, sizeof szMsgBuffer, format, arguments);
    va_end(arguments);
    set_statement_error(statement, szMsgBuffer);
}

int open_card_reader(CardReader &reader, JclSource *source, uint32_t iotrace) {
    memset(&reader, 0, sizeof reader);
    reader.source = source;
    // The name is borrowed from the source, so the source must stay alive and unchanged while the
    // reader is in use.
    reader.file.name = source->name.c_str();
    reader.file.mode = IO_MODE_READ;
    reader.file.level = iotrace ? iotrace : IO_TRACE_ERRORS;
    // JCL comes from a file or a pipe; a device (a link to /dev/zero) or a directory would give
    // one endless line or none.
    struct stat info {};
    // When stat fails, for example because nothing has that name, the open below decides the
    // result.
    if (stat(reader.file.name, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) &&
        !S_ISSOCK(info.st_mode)) {
        fprintf(stderr, "Error opening \"%s\": not a file or a pipe\n", reader.file.name);
        return 1;
    }
    return eIoOpen(&reader.file) == IO_OK ? 0 : 1;
}

void close_card_reader(CardReader &reader) { eIoClose(&reader.file, 0); }

int read_card(JobContext &, CardReader &reader, char *card) {
    // A pushed-back card goes out before the end-of-file test, because the file may have reached
    // its end while that card was still waiting.
    if (reader.pushed) {
        memcpy(card, reader.card, CARD);
        reader.pushed = 0;
        return 0;
    }
    if (reader.file.status == IO_EOF) return 1;
    char line[82];
    uint32_t status = eIoGets(&reader.file, line, sizeof line);
    if (status == IO_EOF) return 1;
    if (status != IO_OK) fail_qjob();  // the file layer has reported the error
    // A card is exactly 80 bytes without a terminator. Shorter lines are filled with blanks, so
    // the column tests in read_statement, column 72 among them, find a blank there.
    size_t length = strnlen(line, CARD);
    memcpy(card, line, length);
    memset(card + length, ' ', CARD - length);
    return 0;
}

void push_back_card(CardReader &reader, const char *card) {
    // There is room for one card, so a second push before the next read would replace the first.
    memcpy(reader.card, card, CARD);
    reader.pushed = 1;
}

JclStatement *read_statement(JobContext &context, CardReader &reader) {
    CardSlots slots(context.work_buffer);
    // The flag has to be taken before read_card, which clears pushed. It is reset at once, so it
    // marks the one card that copy_instream_data pushed back and no later one.
    bool delimiter = reader.pushed && reader.delimiter_next;
    reader.delimiter_next = 0;
    if (read_card(context, reader, slots.card(0))) return nullptr;

    JclStatement header{};
    header.record_count = 1;
    header.source = reader.source;
    header.line = static_cast<uint32_t>(reader.file.position);
    const char *error = nullptr;
    uint32_t pieces = 0;

    const char *card = slots.card(0);
    bool labelled = false;
    // A delimiter card may begin with the two DLM characters, so it must be recognised before the
    // column tests, which could refuse it.
    if (delimiter) {
        header.type = JCL_DELIMITER;
    } else if (card[0] != '/') {
        error = "Column 1 must be a '/'.";
    } else if (card[1] == '*') {
        header.type = JCL_DELIMITER;
    } else if (card[1] != '/') {
        error = "Column 2 must be either '/' or '*'.";
    } else if (card[2] == '*') {
        header.type = JCL_COMMENT;
    } else if (is_upper(card[2]) || card[2] == '#' || card[2] == '$' || card[2] == '@') {
        // The scan stops at index 49, so a label has at most 47 characters; one that goes on fails
        // the blank test. For //STEP1 EXEC, i stops at 7 and label_length is 5.
        uint32_t i = 3;
        while (i < 49 && is_label_char(card[i])) i++;
        if (!is_blank(card[i]))
            error = "Invalid label field.";
        else {
            header.label_length = i - 2;
            labelled = true;
        }
    } else if (!is_blank(card[2])) {
        error = "Invalid label field.";
    }

    if (!error && header.type == JCL_UNIDENTIFIED) {
        // The search starts behind the blank that ended the name field: index 8 for //STEP1 EXEC,
        // index 3 without a label. Columns past 71 are not searched.
        uint32_t op = labelled ? 2 + header.label_length + 1 : 3;
        while (op < 71 && is_blank(card[op])) op++;
        if (op >= 71) {
            if (labelled)
                error = "QEF605I UNIDENTIFIED OPERATION FIELD";
            else
                header.type = JCL_NULL;
        } else {
            // The operation and a blank behind it (a tab or a carriage return is a blank too).
            static const struct {
                const char *text;
                uint32_t length;
                uint32_t type;
            } operations[] = {{"DD", 2, JCL_DD}, {"EXEC", 4, JCL_EXEC_UNCHECKED}, {"JOB", 3, JCL_JOB}};
            // The blank behind the word is part of the match, so DDX is not taken for DD. The
            // three words differ in their first letter, so at most one can match and the loop
            // needs no break.
            for (const auto &operation : operations)
                if (op + operation.length <= 71 && memcmp(card + op, operation.text, operation.length) == 0 &&
                    is_blank(card[op + operation.length])) {
                    header.type = operation.type;
                    header.op_column = op;
                    header.op_length = operation.length;
                }
            if (header.type == JCL_UNIDENTIFIED) error = "QEF605I UNIDENTIFIED OPERATION FIELD";
        }
    }

    // This relies on the numbering of the types: those with a parameter field must not be below
    // JCL_DD.
    if (!error && header.type >= JCL_DD) {
        uint32_t start = header.op_column + header.op_length + 1;
        while (start < 71 && is_blank(card[start])) start++;
        if (start < 71) {
            bool in_quotes = false;
            uint32_t slot = 0;
            for (;;) {
                const char *current = slots.card(slot);
                uint32_t end = start;
                // The field ends at a blank outside quotes or after column 71. A doubled
                // apostrophe flips the state twice and so changes nothing. The state is kept from
                // card to card, as a quoted string may run over several.
                while (end < 71) {
                    char c = current[end];
                    if (c == '\'')
                        in_quotes = !in_quotes;
                    else if (!in_quotes && is_blank(c))
                        break;
                    end++;
                }
                slots.set_piece(slot, start, end - start);
                pieces++;
                header.parm_length += end - start;

                // An open quote or a final comma calls for another card, whatever column 72 holds.
                // Otherwise text behind the field is a comment, which goes on to later cards when
                // column 72 is non-blank; with neither the statement is complete.
                bool continued = in_quotes || current[end - 1] == ',';
                bool comment_mode = false;
                if (!continued) {
                    for (uint32_t i = end; i < 71; i++)
                        if (!is_blank(current[i])) comment_mode = true;
                    if (!comment_mode) break;
                }
                // Read continuation records: one that continues the field, or comment records
                // for as long as column 72 of the last record read is non-blank.
                bool failed = false;
                while (!failed) {
                    if (comment_mode && is_blank(slots.card(slot)[71])) break;
                    // reserve may move the buffer, so next is fetched after it and current is not
                    // used again in this round.
                    slots.reserve(slot + 2);
                    char *next = slots.card(slot + 1);
                    int next_start = -1;
                    if (read_card(context, reader, next) == 0) {
                        next_start = continuation_start(next, in_quotes);
                        // The card isn't part of this statement, so it goes back and the next read
                        // gets it.
                        if (next_start < 0) push_back_card(reader, next);
                    }
                    if (next_start < 0) {
                        failed = true;
                        break;
                    }
                    slot++;
                    header.record_count++;
                    if (!comment_mode) {
                        start = static_cast<uint32_t>(next_start);
                        break;
                    }
                    // The empty piece gives comment records an entry too, so the join below can
                    // run over all records and takes nothing from the comments.
                    slots.set_piece(slot, 0, 0);
                }
                if (failed) {
                    // With the length at 0 no parameter text is set, so a half-read field isn't
                    // offered to the parser. The records read so far are still kept.
                    error = "QEF621I EXPECTED CONTINUATION NOT RECEIVED";
                    header.parm_length = 0;
                    break;
                }
                if (comment_mode) break;
            }
        }
    }

    // One block: the header, the records and, for a field on several records, the joined pieces.
    uint32_t records_size = header.record_count * CARD;
    // A field on one record is pointed to in place; only pieces from several records need a copy.
    // A=1, on one card and B=2 on the next are joined to A=1,B=2 with parm_length 7.
    bool joined = header.parm_length > 0 && pieces > 1;
    // Header, records and joined text share one allocation, so a single vMemFree releases them
    // together.
    uint32_t size = static_cast<uint32_t>(sizeof(JclStatement)) + records_size + (joined ? header.parm_length : 0);
    auto *statement = static_cast<JclStatement *>(pvMemAlloc(size));
    *statement = header;
    statement->records = reinterpret_cast<char *>(statement + 1);
    memcpy(statement->records, slots.card(0), records_size);
    if (header.parm_length > 0) {
        uint32_t offset, length;
        if (joined) {
            char *text = statement->records + records_size;
            char *out = text;
            for (uint32_t slot = 0; slot < header.record_count; slot++) {
                slots.piece(slot, offset, length);
                memcpy(out, statement->records + slot * CARD + offset, length);
                out += length;
            }
            statement->parm_text = text;
        } else {
            slots.piece(0, offset, length);
            statement->parm_text = statement->records + offset;
        }
    }
    if (error) set_statement_error(*statement, error);
    return statement;
}

namespace {

// The parser's state: the node array in the work buffer and the open sublist levels.
struct NodeParser {
    std::vector<char> &buffer;
    // nodes points into the buffer and goes stale when new_node grows it, so callers keep an index
    // and form their pointer after that call. A node's first child is the node right after it;
    // siblings are linked through next, where 0 means none.
    ParmNode *nodes;
    uint32_t capacity;
    uint32_t count = 0;
    uint32_t level = 0;
    // These arrays hold, for each open level, the items so far, the latest item (whose next is
    // still to be set), the node that owns the list, and whether the list was opened without a
    // parenthesis.
    uint32_t items[MAX_LEVEL + 1] = {};
    uint32_t last[MAX_LEVEL + 1] = {};
    uint32_t parent[MAX_LEVEL + 1] = {};
    bool implied[MAX_LEVEL + 1] = {};

    // Each node is cleared when it is taken, so a buffer grown by a long statement costs the
    // later ones nothing.
    explicit NodeParser(std::vector<char> &work) : buffer(work) {
        if (buffer.size() < NODE_GROWTH) buffer.resize(NODE_GROWTH);
        attach();
    }
    void attach() {
        nodes = reinterpret_cast<ParmNode *>(buffer.data());
        capacity = static_cast<uint32_t>(buffer.size() / sizeof(ParmNode));
    }
    uint32_t new_node() {
        if (count == capacity) {
            buffer.resize(buffer.size() + NODE_GROWTH, 0);
            attach();
        }
        uint32_t index = count++;
        nodes[index] = ParmNode{};
        // -1 marks a plain value; close_level replaces it with the item count, 0 for (). The link
        // below is guarded by items because last may still hold an index from an earlier list on
        // the same level.
        nodes[index].children = -1;
        if (items[level] > 0) nodes[last[level]].next = index;
        last[level] = index;
        items[level]++;
        return index;
    }
    // Opens a sublist under the node; false when that would be too deep.
    bool open_level(uint32_t index, bool is_implied) {
        if (level == MAX_LEVEL) return false;
        level++;
        items[level] = 0;
        parent[level] = index;
        implied[level] = is_implied;
        return true;
    }
    void close_level() {
        nodes[parent[level]].children = static_cast<int32_t>(items[level]);
        level--;
    }
    // A list opened without a parenthesis has no closing one either, so it ends with its one item.
    // The loop stops at a list that a parenthesis opened.
    void close_implied() {
        while (level > 0 && implied[level]) close_level();
    }
};

// Whether a DD keyword value that begins "NAME=" opens an implied one-item sublist.
bool implied_sublist(const char *keyword, uint32_t keyword_length, const char *name, uint32_t name_length) {
    // VOL=SER=ABC becomes a VOL node with one child, SER=ABC, the same tree as VOL=(SER=ABC), so
    // later code has one shape to handle. For DCB the length of the name decides, not the name.
    auto is = [](const char *text, uint32_t length, const char *word) {
        return length == strlen(word) && memcmp(text, word, length) == 0;
    };
    if (is(keyword, keyword_length, "DCB")) return name_length >= 1 && name_length <= 7;
    if (is(keyword, keyword_length, "LABEL")) return is(name, name_length, "EXPDT") || is(name, name_length, "RETPD");
    if (is(keyword, keyword_length, "UNIT")) return is(name, name_length, "AFF");
    if (is(keyword, keyword_length, "VOL") || is(keyword, keyword_length, "VOLUME"))
        return is(name, name_length, "SER") || is(name, name_length, "REF");
    return false;
}

// The node tree on standard error, one node per line (trace level 4).
void print_nodes(const ParmNode *nodes, uint32_t index, uint32_t depth, bool top) {
    for (;;) {
        const ParmNode &node = nodes[index];
        uint32_t indent = depth < 8 ? depth : 8;
        fprintf(stderr, "%*s", static_cast<int>(indent), "");
        if (node.keyword_length > 0) fprintf(stderr, "%.*s= ", static_cast<int>(node.keyword_length), node.keyword);
        bool more = node.next != 0;
        if (node.children >= 0) {
            if (node.children == 0)
                fprintf(stderr, "() 0\n");
            else {
                fprintf(stderr, "( %d\n", node.children);
                print_nodes(nodes, index + 1, depth + 1, false);
            }
            fprintf(stderr, "%*s%s\n", static_cast<int>(indent), "", more ? "-," : top ? "-" : "-)");
        } else {
            fprintf(stderr, "%.*s%s\n", static_cast<int>(node.value_length), node.value,
                    more  ? "-,"
                    : top ? "-"
                          : "-)");
        }
        if (!more) return;
        index = node.next;
    }
}

}  // namespace

int parse_parameters(JobContext &context, SystemConfig &, JclStatement &statement) {
    const char *text = statement.parm_text;
    const uint32_t length = statement.parm_length;
    const bool dd = statement.type == JCL_DD;
    NodeParser parser(context.work_buffer);
    uint32_t pos = 0;

    auto fail = [&](const char *message) {
        set_statement_error(statement, message);
        return 1;
    };
    auto unexpected = [&](char c) {
        set_statement_error_f(statement, "Unexpected '%c' character in parameter.", c);
        return 1;
    };

    // Each turn begins at an item or at a closing parenthesis; the comma behind an item has been
    // consumed by then. A comma found here is therefore an omitted item and gets an empty node,
    // while a comma at the very end adds none.
    while (pos < length) {
        if (text[pos] == ')') {
            if (parser.level == 0) return fail("QEF622I UNBALANCED RIGHT PARENTHESIS IN THE PARAMETER FIELD");
            parser.close_level();
            pos++;
            if (pos < length) {
                if (text[pos] == ',')
                    pos++;
                else if (text[pos] != ')')
                    return unexpected(text[pos]);
            }
            parser.close_implied();
            continue;
        }

        uint32_t index = parser.new_node();
        ParmNode *node = &parser.nodes[index];
        if (is_upper(text[pos])) {
            uint32_t end = pos + 1;
            while (end < length && (is_upper(text[end]) || is_digit(text[end]) || text[end] == '.')) end++;
            // Without the = the word is no keyword: pos stays put and the same characters are read
            // again as the value. Periods are allowed, so PARM.STEP1= is one keyword.
            if (end < length && text[end] == '=') {
                node->keyword = text + pos;
                node->keyword_length = end - pos;
                pos = end + 1;
            }
        }
        node->value = text + pos;
        if (pos >= length) {
            // A keyword at the very end of the field: an empty value.
        } else if (text[pos] == '(') {
            if (!parser.open_level(index, false)) return fail("More than 8 sublist nesting levels.");
            pos++;
            continue;
        } else if (text[pos] == '\'') {
            uint32_t end = pos + 1;
            for (;;) {
                while (end < length && text[end] != '\'') end++;
                if (end >= length) return fail("Unbalanced quotes in parameter.");
                // Both apostrophes of a pair stay in the value, as do the enclosing ones: 'IT''S'
                // gives a value_length of 7. put_value removes them later.
                if (end + 1 < length && text[end + 1] == '\'') {
                    end += 2;
                    continue;
                }
                break;
            }
            node->value_length = end + 1 - pos;
            pos = end + 1;
            if (pos < length) {
                if (text[pos] == ',')
                    pos++;
                else if (text[pos] != ')')
                    return unexpected(text[pos]);
            }
        } else {
            uint32_t name_end = pos;
            while (name_end < length && (is_upper(text[name_end]) || is_digit(text[name_end]))) name_end++;
            // pos is not moved before the next turn, which reads the inner NAME= as the keyword of
            // the child node.
            if (dd && node->keyword_length > 0 && is_upper(text[pos]) && name_end < length && text[name_end] == '=' &&
                implied_sublist(node->keyword, node->keyword_length, text + pos, name_end - pos)) {
                if (!parser.open_level(index, true)) return fail("More than 8 sublist nesting levels.");
                continue;
            }
            // Parentheses inside a plain value belong to it, and so do commas between them:
            // DSN=LIB(MEM) is one value and not a list. A closing parenthesis at depth 0 belongs
            // to an outer list and is left for the next turn.
            uint32_t end = pos;
            uint32_t depth = 0;
            while (end < length) {
                char c = text[end];
                if (c == '(')
                    depth++;
                else if (c == ')') {
                    if (depth == 0) break;
                    depth--;
                } else if (c == ',' && depth == 0)
                    break;
                else if (c == '\'')
                    return fail("Unexpected quote in parameter.");
                end++;
            }
            if (depth > 0) return fail("QEF622I UNBALANCED LEFT PARENTHESIS IN THE PARAMETER FIELD");
            node->value_length = end - pos;
            pos = end;
            if (pos < length && text[pos] == ',') pos++;
        }
        parser.close_implied();
    }
    if (parser.level > 0) return fail("QEF622I UNBALANCED LEFT PARENTHESIS IN THE PARAMETER FIELD");

    statement.parm_count = parser.count;
    if (parser.count > 0) {
        // The nodes leave the work buffer for a block of exact size that the statement owns. Their
        // keyword and value pointers lead into the statement's own text and so stay valid when the
        // buffer is reused. After a parse error this point isn't reached.
        statement.parms = static_cast<ParmNode *>(pvMemCalloc(parser.count, static_cast<uint32_t>(sizeof(ParmNode))));
        memcpy(statement.parms, parser.nodes, parser.count * sizeof(ParmNode));
        if (context.iotrace >= IO_TRACE_DATA) print_nodes(statement.parms, 0, 0, true);
    }
    return 0;
}

// Queries on parameter nodes.

bool node_keyword_is(const ParmNode &node, const char *word) {
    size_t length = strlen(word);
    return node.keyword_length == length && memcmp(node.keyword, word, length) == 0;
}

bool node_value_is(const ParmNode &node, const char *word) {
    size_t length = strlen(word);
    return node.children < 0 && node.value_length == length && memcmp(node.value, word, length) == 0;
}

int32_t node_number(const ParmNode &node, int32_t min, int32_t max) {
    // A list, an empty value, a non-digit and a number under min give -1, so min must be 0 or more
    // for callers to tell failure by the sign. The digit loop keeps signs and blanks from
    // lStrParseDecimal.
    if (node.children >= 0 || node.value_length == 0) return -1;
    for (uint32_t i = 0; i < node.value_length; i++)
        if (node.value[i] < '0' || node.value[i] > '9') return -1;
    int32_t value = lStrParseDecimal(node.value, node.value_length, min, max);
    return value < min ? -1 : value;
}

bool copy_node_value(const ParmNode &node, char *out, uint32_t size) {
    // The length must be below size, as the terminator needs a byte. The text is copied as
    // written, apostrophes included.
    if (node.children >= 0 || node.value_length >= size) return false;
    memcpy(out, node.value, node.value_length);
    out[node.value_length] = 0;
    return true;
}

uint32_t sublist_item(const ParmNode *nodes, uint32_t list, uint32_t n) {
    // n must be below the list's children: behind the last item next is 0 and the walk would end
    // up at node 0. Nested lists are stepped over, as next links siblings only.
    uint32_t index = list + 1;
    while (n-- > 0) index = nodes[index].next;
    return index;
}

namespace {

// No terminator is written, and text that does not fit leaves its first size bytes in the buffer,
// so the caller provides the final zero and goes by the result.
struct TextOut {
    char *buffer;
    uint32_t size;
    uint32_t length = 0;
    bool put(char c) {
        if (length >= size) return false;
        buffer[length++] = c;
        return true;
    }
    bool put(const char *text, uint32_t count) {
        for (uint32_t i = 0; i < count; i++)
            if (!put(text[i])) return false;
        return true;
    }
};

// A value without its enclosing apostrophes, with doubled apostrophes and ampersands once.
bool put_value(TextOut &out, const ParmNode &node) {
    const char *value = node.value;
    uint32_t length = node.value_length;
    if (length >= 2 && value[0] == '\'') {
        value++;
        length -= 2;
    }
    for (uint32_t i = 0; i < length; i++) {
        char c = value[i];
        // The second of a pair is skipped, in quoted and unquoted values alike: &&TEMP gives &TEMP
        // and 'IT''S' gives IT'S.
        if ((c == '\'' || c == '&') && i + 1 < length && value[i + 1] == c) i++;
        if (!out.put(c)) return false;
    }
    return true;
}

bool put_items(TextOut &out, const ParmNode *nodes, uint32_t first, int32_t count) {
    uint32_t index = first;
    for (int32_t item = 0; item < count; item++) {
        const ParmNode &node = nodes[index];
        if (item > 0 && !out.put(',')) return false;
        if (node.keyword_length > 0 && !(out.put(node.keyword, node.keyword_length) && out.put('='))) return false;
        if (node.children >= 0) {
            if (!out.put('(') || !put_items(out, nodes, index + 1, node.children) || !out.put(')')) return false;
        } else if (!put_value(out, node)) {
            return false;
        }
        index = node.next;
    }
    return true;
}

}  // namespace

int unparse_parameter(const JclStatement &statement, uint32_t index, char *buffer, uint32_t size) {
    TextOut out{buffer, size};
    const ParmNode &node = statement.parms[index];
    // The node's own keyword and outermost parentheses are left out, while put_items writes those
    // of inner lists: ACCT=(A,(B,C)) yields A,(B,C).
    bool fit = node.children >= 0 ? put_items(out, statement.parms, index + 1, node.children) : put_value(out, node);
    return fit ? 0 : 1;
}

int copy_instream_data(JobContext &context, CardReader &reader, const InstreamData &data) {
    IoFile file{};
    file.name = data.path;
    file.binary = 1;
    file.level = context.iotrace ? context.iotrace : IO_TRACE_ERRORS;
    if (create_spool_file(file, false)) fail_qjob();  // the error has been reported
    // A partial file would keep a full spool full: it goes when the copy fails.
    auto failed = [&] {
        eIoClose(&file, 1);
        fail_qjob();
    };

    const bool has_dlm = data.dlm[0] != 0;
    const bool dlm_slashes = data.dlm[0] == '/' && data.dlm[1] == '/';
    // One byte more than a card leaves room for the newline when all 80 columns hold data.
    char card[CARD + 1];
    for (;;) {
        if (read_card(context, reader, card)) {
            if (eIoClose(&file, 0) != IO_OK) failed();
            return 1;
        }
        // With DLM=// a card that starts a JCL statement ends the data and is read as that
        // statement; only a card that holds just the delimiter is the delimiter.
        bool slashes = card[0] == '/' && card[1] == '/';
        bool dlm_card = has_dlm && card[0] == data.dlm[0] && card[1] == data.dlm[1];
        if (dlm_card && slashes)
            for (uint32_t i = 2; i < CARD && dlm_card; i++) dlm_card = is_blank(card[i]);
        bool end =
            dlm_card || (slashes && (data.star || dlm_slashes)) || (!has_dlm && card[0] == '/' && card[1] == '*');
        if (end) {
            push_back_card(reader, card);
            reader.delimiter_next = dlm_card ? 1 : 0;
            if (eIoClose(&file, 0) != IO_OK) failed();
            return 0;
        }
        // Only trailing blanks and a carriage return go; every other byte is data.
        uint32_t length = CARD;
        while (length > 0 && card[length - 1] == ' ') length--;
        if (length > 0 && card[length - 1] == '\r') {
            length--;
            while (length > 0 && card[length - 1] == ' ') length--;
        }
        // The newline takes the place of the first dropped byte: AB and 78 blanks are written as 3
        // bytes, a blank card as a lone newline.
        card[length] = '\n';
        if (ulIoWrite(&file, card, 1, length + 1) != length + 1) failed();
    }
}

void free_jcl_statement(JclStatement *statement) {
    if (!statement) return;
    // records and parm_text lie inside the statement's own allocation and need no call of their
    // own. The statement's block is not released here; for JOB and EXEC that takes free_job_block
    // or free_step_block, while the pointer can still be read.
    vMemFree(statement->parms);
    vMemFree(statement->error);
    vMemFree(statement);
}
