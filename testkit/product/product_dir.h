// Temporary product directories for job-runner tests: qjob reached through a symbolic link to
// the built program, the least configuration that starts (QJOB.ini and the PARMLIB members
// LOAD00, IEASYM00, IEASYS00, COMMND00 and DSNMAP00 in the product directory, a spool folder),
// and the two nucleus members as placeholder files.  Tests replace or add only what differs.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testkit {

struct RunResult {
    int status = -1;  // exit status, or 128 + the signal that ended the program
    std::string out;  // standard output
    std::string err;  // standard error
};

// A run of qjob started and not yet waited for.
struct StartedRun {
    int pid = -1;
    std::string stem;  // the capture files' common start
};

class ProductDir {
public:
    ProductDir();
    ~ProductDir();
    ProductDir(const ProductDir &) = delete;
    ProductDir &operator=(const ProductDir &) = delete;

    // The product directory, ending in '/'; beside it lies the work folder (the current
    // directory of runs).
    const std::string &dir() const { return dir_; }
    const std::string &work_dir() const { return work_; }
    std::string spool_dir() const { return dir_ + "spool/"; }

    // Files relative to the product directory (an absolute path is taken as it is).
    void write(const std::string &name, const std::string &text) const;
    void remove(const std::string &name) const;
    bool exists(const std::string &name) const;
    std::string read(const std::string &name) const;
    void make_dir(const std::string &name) const;
    // The contents of any host file.
    static std::string read_outside(const std::string &path);
    std::string path(const std::string &name) const;

    // A program of the product: a symbolic link to target.
    void link_program(const std::string &name, const std::string &target) const;
    // zem0, zem1 and zem2 as the stand-in emulator script; its control folder is
    // fake_emulator/ in the product directory.
    void install_fake_emulator() const;
    std::string fake_emulator_dir() const { return dir_ + "fake_emulator/"; }

    // Runs qjob through the product's link with these arguments from the work folder, standard
    // input from stdin_text (not a terminal).  The CODEPAGE_* variables are unset unless env
    // sets them; env entries with an empty value are unset.
    // argv0 replaces the program's own argument 0 when not empty.
    // A run that does not end within the time limit is killed (status 128 + 9).
    RunResult run(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {},
                  const std::string &stdin_text = "", const std::string &argv0 = "") const;
    // The same in two halves, for tests that act on qjob while it runs.
    StartedRun start(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {},
                     const std::string &stdin_text = "", const std::string &argv0 = "") const;
    RunResult finish(const StartedRun &started) const;
    // The result of a run that the caller has waited for itself (a traced run).
    RunResult collect(const StartedRun &started, int wait_status) const;

    // Limits of later runs: the largest file qjob may write (0: none; writes beyond it fail with
    // EFBIG, as on a full disk, or with signal_ignored false end the writer by SIGXFSZ unless it
    // ignores that itself), and the seconds a run may take.
    void set_file_size_limit(uint64_t bytes, bool signal_ignored = true) {
        file_size_limit_ = bytes;
        file_size_signal_ignored_ = signal_ignored;
    }
    void set_time_limit(unsigned seconds) { time_limit_ = seconds; }
    // Later runs start under the caller's ptrace: qjob stops at its exec, traced.
    void set_traced(bool traced) { traced_ = traced; }
    // Later runs drop to this user and group (the caller being root), and the whole product
    // tree (product, work folder) is given to them now. A run whose qjob the user cannot reach
    // (a build folder it may not search) ends with status 126 and OUT_OF_REACH on standard error.
    void run_as(unsigned uid, unsigned gid);
    static constexpr const char *OUT_OF_REACH = "qjob is out of the user's reach\n";
    // Later runs read standard input from this path (a FIFO that the caller holds open, say) in
    // place of their stdin_text; empty: back to stdin_text.
    void set_stdin_path(const std::string &path) { stdin_path_ = path; }

private:
    uint64_t file_size_limit_ = 0;
    bool file_size_signal_ignored_ = true;
    unsigned time_limit_ = 120;
    bool traced_ = false;
    long run_uid_ = -1, run_gid_ = -1;
    std::string stdin_path_;
    std::string root_;  // holds product/, work/ and the captured output
    std::string dir_;
    std::string work_;
};

// The minimal members the builder writes, for tests that extend one of them.
extern const char *const MINIMAL_IEASYM;
extern const char *const MINIMAL_DSNMAP;

}  // namespace testkit
