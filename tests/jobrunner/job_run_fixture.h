// Fixture of the job-driver tests: a product directory with the stand-in emulator, a job
// written into the work folder, and readers of the job's listings.
#pragma once

#include "qjob_fixture.h"

#include <dirent.h>

#include <string>
#include <vector>

class JobRunTest : public QjobTest {
protected:
    JobRunTest() { product.install_fake_emulator(); }

    testkit::RunResult run_job(const std::string &jcl, const std::vector<std::string> &more = {}) {
        product.write(product.work_dir() + "job.jcl", jcl);
        std::vector<std::string> args{"job.jcl"};
        args.insert(args.end(), more.begin(), more.end());
        return product.run(args);
    }

    // A listing of the job in the spool directory ("jesmsglg", "jesysmsg", "jesjcl").
    std::string listing(const std::string &name) const {
        std::string path = spool_file("." + name + ".lst");
        return path.empty() ? std::string() : product.read(path);
    }

    // The first spool file whose name ends in suffix, or empty.
    std::string spool_file(const std::string &suffix) const {
        std::string found;
        if (DIR *dir = opendir(product.spool_dir().c_str())) {
            while (dirent *entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name.size() > suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                    found = product.spool_dir() + name;
                    break;
                }
            }
            closedir(dir);
        }
        return found;
    }

    // A control file of the stand-in emulator (console, end, noend, exit, with ".STEPnnn").
    void emulator_control(const std::string &name, const std::string &text) const {
        product.write(product.fake_emulator_dir() + name, text);
    }

    bool emulator_ran(int run) const {
        return product.exists(product.fake_emulator_dir() + "run." + std::to_string(run) + ".args");
    }

    // The lines of a listing without the time stamps of the step lines.
    static std::vector<std::string> lines_of(const std::string &text) {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // The listing's lines that begin with one of the prefixes, in order.
    static std::string select(const std::string &text, const std::vector<std::string> &prefixes) {
        std::string out;
        for (const std::string &line : lines_of(text))
            for (const std::string &prefix : prefixes)
                if (line.compare(0, prefix.size(), prefix) == 0) {
                    out += line + "\n";
                    break;
                }
        return out;
    }
};
