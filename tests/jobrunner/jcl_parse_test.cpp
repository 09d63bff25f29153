// The parameter-field parser and unparser on fields given directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jobrunner/jcl_reader.h"
#include "runtime/mem.h"
#include "testkit/test_hooks/test_hooks.h"

namespace {

// Parses one field on construction and gives the tests the resulting node array. It frees the
// array and the error text at the end. text is a member because the statement refers to its
// characters by pointer and length, so it must live as long as the statement.
struct Parsed {
    JobContext context;
    SystemConfig config;
    std::string text;
    JclStatement statement{};

    // The statement type matters to the parser: names such as DCB and UNIT open an implied sublist
    // on a DD statement but not on an EXEC statement.
    Parsed(const std::string &field, uint32_t type = JCL_DD) : text(field) {
        test_trace_clear();
        statement.type = type;
        statement.parm_text = text.data();
        statement.parm_length = static_cast<uint32_t>(text.size());
        parse_parameters(context, config, statement);
    }
    ~Parsed() {
        vMemFree(statement.parms);
        vMemFree(statement.error);
    }
    // A null error becomes "", so that success can be compared as a string like a failure.
    std::string error() const { return statement.error ? statement.error : ""; }
    const ParmNode &node(uint32_t i) const { return statement.parms[i]; }
    std::string keyword(uint32_t i) const { return std::string(node(i).keyword, node(i).keyword_length); }
    std::string value(uint32_t i) const { return std::string(node(i).value, node(i).value_length); }
    // The size excludes the terminator, so the buffer is one byte longer. A nonzero result is
    // shown as a suffix behind whatever text did fit.
    std::string unparse(uint32_t i, uint32_t size = 100) const {
        std::string buffer(size + 1, '\0');
        int result = unparse_parameter(statement, i, buffer.data(), size);
        return std::string(buffer.c_str()) + (result ? "|overflow" : "");
    }
};

TEST(JclParse, NestedSublistsFormDepthFirstArray) {
    Parsed p("A=(B,(C,D)),E");
    ASSERT_EQ(p.error(), "");
    // The order is A, B, the inner list, C, D, E. children counts direct members only, so A has 2.
    // next is the index of the following sibling, which for A skips its whole subtree to 5; 0
    // means there is none. A node without a sublist has -1 children.
    ASSERT_EQ(p.statement.parm_count, 6u);
    EXPECT_EQ(p.keyword(0), "A");
    EXPECT_EQ(p.node(0).children, 2);
    EXPECT_EQ(p.node(0).next, 5u);
    EXPECT_EQ(p.value(1), "B");
    EXPECT_EQ(p.node(1).next, 2u);
    EXPECT_EQ(p.node(2).children, 2);
    EXPECT_EQ(p.value(3), "C");
    EXPECT_EQ(p.value(4), "D");
    EXPECT_EQ(p.node(4).next, 0u);
    EXPECT_EQ(p.value(5), "E");
    EXPECT_EQ(p.node(5).children, -1);
}

TEST(JclParse, EmptyValuesAndKeywordAtEnd) {
    Parsed p(",X,,PGM=");
    ASSERT_EQ(p.error(), "");
    ASSERT_EQ(p.statement.parm_count, 4u);
    // An omitted parameter still takes a node, so positions are kept; an empty sublist has 0
    // children, unlike the -1 of a plain value.
    EXPECT_EQ(p.node(0).value_length, 0u);
    EXPECT_EQ(p.value(1), "X");
    EXPECT_EQ(p.node(2).value_length, 0u);
    EXPECT_EQ(p.keyword(3), "PGM");
    EXPECT_EQ(p.node(3).value_length, 0u);
    Parsed empty("A=()");
    EXPECT_EQ(empty.node(0).children, 0);
}

TEST(JclParse, ImpliedSublistsOnDdStatementsOnly) {
    Parsed dcb("DCB=RECFM=FB,LRECL=80");
    ASSERT_EQ(dcb.error(), "");
    EXPECT_EQ(dcb.keyword(0), "DCB");
    EXPECT_EQ(dcb.node(0).children, 1);
    EXPECT_EQ(dcb.keyword(1), "RECFM");
    EXPECT_EQ(dcb.value(1), "FB");
    // The comma ends the implied sublist after one member, so LRECL becomes a sibling of DCB and
    // not its second child.
    EXPECT_EQ(dcb.node(0).next, 2u);
    EXPECT_EQ(dcb.keyword(2), "LRECL");

    Parsed unit("UNIT=AFF=DD1");
    EXPECT_EQ(unit.node(0).children, 1);
    EXPECT_EQ(unit.keyword(1), "AFF");
    Parsed exec("UNIT=AFF=DD1", JCL_EXEC_UNCHECKED);
    EXPECT_EQ(exec.node(0).children, -1);
    EXPECT_EQ(exec.value(0), "AFF=DD1");
    // Only the listed names open an implied sublist.
    Parsed label("LABEL=FOO=1");
    EXPECT_EQ(label.node(0).children, -1);
    Parsed inner("X=(DCB=RECFM=(F)),Y=1");
    ASSERT_EQ(inner.error(), "");
    EXPECT_EQ(inner.node(0).children, 1);
    EXPECT_EQ(inner.keyword(inner.node(0).next), "Y");
}

TEST(JclParse, QuotedValuesAndPlainValuesWithParentheses) {
    Parsed p("PARM='A,B)''C',DSN=A.B(MEM)");
    ASSERT_EQ(p.error(), "");
    // The parser leaves quotes in the value, and commas and parentheses between them do not split
    // it. Parentheses inside a plain value open no sublist either.
    EXPECT_EQ(p.value(0), "'A,B)''C'");
    EXPECT_EQ(p.value(1), "A.B(MEM)");
}

TEST(JclParse, Errors) {
    const struct {
        const char *field;
        const char *error;
    } cases[] = {
        {"A=)", "QEF622I UNBALANCED RIGHT PARENTHESIS IN THE PARAMETER FIELD"},
        {"A=(B", "QEF622I UNBALANCED LEFT PARENTHESIS IN THE PARAMETER FIELD"},
        {"A=B(C", "QEF622I UNBALANCED LEFT PARENTHESIS IN THE PARAMETER FIELD"},
        {"A='B", "Unbalanced quotes in parameter."},
        {"A=B'C'", "Unexpected quote in parameter."},
        {"A='B'C", "Unexpected 'C' character in parameter."},
        {"A=(B)C", "Unexpected 'C' character in parameter."},
        {"A=(((((((B)))))))", ""},
        {"A=((((((((B))))))))", "More than 8 sublist nesting levels."},
        {"A=(((((((DCB=RECFM=F)))))))", "More than 8 sublist nesting levels."},
    };
    // The last case has as many parentheses as the one that passes, but the implied sublist of DCB
    // counts as a further level and goes over the limit.
    for (const auto &c : cases) EXPECT_EQ(Parsed(c.field).error(), c.error) << c.field;
}

TEST(JclParse, UnparseStripsQuotesAndKeepsNestedParentheses) {
    Parsed p("X='IT''S',Y=(A,(B,C),()),Z=(K=V,'&&')");
    ASSERT_EQ(p.error(), "");
    EXPECT_EQ(p.unparse(0), "IT'S");
    // The outer parentheses are dropped and those of inner lists, even empty ones, are kept.
    EXPECT_EQ(p.unparse(p.node(0).next), "A,(B,C),()");
    uint32_t z = p.node(p.node(0).next).next;
    // A doubled ampersand in quotes comes out as one, just as doubled quotes do.
    EXPECT_EQ(p.unparse(z), "K=V,&");
    // IT'S has four characters: size 4 holds it exactly, size 3 cuts it and reports the overflow.
    EXPECT_EQ(p.unparse(0, 3), "IT'|overflow");
    EXPECT_EQ(p.unparse(0, 4), "IT'S");
}

}  // namespace
