// The JCL card and statement reader: 80-column cards with one card of push-back, statements with
// their continuations and comments, in-stream data, and the parameter-field parser and unparser.
#pragma once

#include <cstdint>
#include <string>

#include "jobrunner/config.h"
#include "runtime/io.h"

// Where statements come from; kind 0 is the JCL file (the only kind there is).
struct JclSource {
    uint32_t kind = 0;
    std::string name;  // the JCL file's name, as error listings print it
};

// The JCL file's reader.
struct CardReader {
    IoFile file;              // opened for reading as text
    uint32_t pushed;          // 1 while a card waits in card
    char card[80];            // the pushed-back card
    JclSource *source;        // the source of the statements read through this reader
    uint32_t delimiter_next;  // 1 when the pushed-back card ended in-stream data under DLM
};

// One positional value, keyword, sublist or sublist item of a parameter field. The nodes of a
// statement form one array in depth-first order; next links the items of one level.
struct ParmNode {
    const char *keyword;      // inside parm_text (meaningful when keyword_length > 0)
    const char *value;        // inside parm_text, quotes included
    uint32_t next;            // index of the next node on the same level; 0 = none
    uint32_t keyword_length;  // 0 for a positional value
    uint32_t value_length;    // 0 for a sublist and for an empty value
    int32_t children;         // -1 for a value; for a sublist the number of its items
};

// Statement types.
enum JclStatementType : uint32_t {
    JCL_UNIDENTIFIED = 0,
    JCL_COMMENT = 1,
    JCL_DELIMITER = 2,
    JCL_NULL = 3,
    JCL_DD = 4,
    JCL_EXEC = 5,  // EXEC with PGM= first
    JCL_JOB = 6,
    JCL_EXEC_UNCHECKED = 7,  // EXEC before its PGM= check
};

// A statement: this header, then its records (record_count x 80 bytes) and, when the parameter
// field spans records, its joined pieces, all in one block.
struct JclStatement {
    JclStatement *next;  // next statement of the job, in JCL order
    JclSource *source;
    ParmNode *parms;  // parm_count nodes; null until parsed and for an empty field
    char *records;    // the cards as read, just behind this header
    char *parm_text;  // the parameter field, not terminated (use parm_length)
    char *error;      // the first error found for the statement, or null
    void *block;      // JobBlock, StepBlock or DdBlock built from the statement
    uint32_t type;    // JclStatementType
    uint32_t line;    // line number of the first record in the JCL file
    uint32_t number;  // statement number, 1-based
    uint32_t record_count;
    uint32_t label_length;  // 0 when there is no label
    uint32_t op_column;     // 0-based column of the operation field, 0 when none
    uint32_t op_length;     // 2 DD, 4 EXEC, 3 JOB
    uint32_t parm_length;   // 0 when there is no field
    uint32_t parm_count;    // number of nodes in parms
};

// The statement's label (label_length characters at column 3).
inline const char *statement_label(const JclStatement &statement) { return statement.records + 2; }

// Sets the statement's error unless it has one already (the first error is kept).
void set_statement_error(JclStatement &statement, const char *message);
// The same with a printf format, formatted in the shared message buffer.
void set_statement_error_f(JclStatement &statement, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Opens the JCL file named by the source for the reader (trace level iotrace, 1 when 0);
// 0 opened, 1 not (the file layer has reported why).
int open_card_reader(CardReader &reader, JclSource *source, uint32_t iotrace);
void close_card_reader(CardReader &reader);

// 0 with the next card, 1 at end of file. A read error ends the program with status 1.
int read_card(JobContext &context, CardReader &reader, char *card);
void push_back_card(CardReader &reader, const char *card);

// The next statement, or null at end of file. Statement errors go into its error field.
JclStatement *read_statement(JobContext &context, CardReader &reader);

// Splits the statement's parameter field into nodes: 0 with parms set, 1 with error set.
int parse_parameters(JobContext &context, SystemConfig &config, JclStatement &statement);

// Writes the node's value, or the items of the sublist, as plain text into buffer (no
// terminator). 0 when it fit in size bytes, 1 when it did not.
int unparse_parameter(const JclStatement &statement, uint32_t index, char *buffer, uint32_t size);

// Queries on parameter nodes. Whether the node's keyword (or plain value) is exactly the word.
bool node_keyword_is(const ParmNode &node, const char *word);
bool node_value_is(const ParmNode &node, const char *word);
// A plain value of decimal digits only within min..max: the number, or -1.
int32_t node_number(const ParmNode &node, int32_t min, int32_t max);
// Copies a plain value of at most size - 1 characters, terminated; false when it does not fit.
bool copy_node_value(const ParmNode &node, char *out, uint32_t size);
// The node of a sublist's n-th item (0-based).
uint32_t sublist_item(const ParmNode *nodes, uint32_t list, uint32_t n);

// Where the data cards behind a DD * or DD DATA statement go, and what ends them.
struct InstreamData {
    const char *path;  // the DD's spool file
    bool star;         // DD *: a card beginning "//" ends the data too
    char dlm[2];       // the DLM characters, zero when not given
};
// Copies the data cards into the spool file: 0 when a delimiter ended the data, 1 at end of
// file. Create and write errors end the program.
int copy_instream_data(JobContext &context, CardReader &reader, const InstreamData &data);

// Frees one statement with its nodes and error (not the block built from it).
void free_jcl_statement(JclStatement *statement);
