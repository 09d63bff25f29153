// Shared fixture of the black-box job-runner tests: a fresh product directory per test, a
// one-step job in the work folder, and helpers that run qjob with the configuration listing.
#pragma once

#include "testkit/product/product_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class QjobTest : public ::testing::Test {
protected:
    QjobTest() { product.write(product.work_dir() + "job.jcl", "//TESTJOB  JOB\n//STEP1    EXEC PGM=IEFBR14\n"); }

    // qjob job.jcl -niptrace 1 with further arguments.
    testkit::RunResult run_listed(const std::vector<std::string> &more = {},
                                  const std::map<std::string, std::string> &env = {}) {
        std::vector<std::string> args{"job.jcl", "-niptrace", "1"};
        args.insert(args.end(), more.begin(), more.end());
        return product.run(args, env);
    }

    static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

    // The configuration went through and a job number was given out.
    static ::testing::AssertionResult configured(const testkit::RunResult &result) {
        if (has(result.out, "QEF000I JOB ")) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "configuration failed; stderr:\n" << result.err;
    }

    // The configuration stopped with exit status 1 and this message on standard error.
    static ::testing::AssertionResult fails_with(const testkit::RunResult &result, const std::string &message) {
        if (result.status == 1 && has(result.err, message) && !has(result.out, "QEF000I"))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "status " << result.status << ", expected message: " << message << "\nstderr:\n"
               << result.err << "\nstdout:\n"
               << result.out;
    }

    testkit::ProductDir product;
};

// A member text or argument list on one line, for the names of parameterised tests.
inline std::string one_line(const std::string &text) {
    std::string line;
    for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line.size() > 60 ? line.substr(0, 57) + "..." : line;
}
