// The failure exit of qjob and the clean-ups it runs.
#include "jobrunner/qjob_exit.h"

#include <cstdlib>
#include <vector>

namespace {

std::vector<std::function<void()>> &cleanups() {
    static std::vector<std::function<void()>> list;
    return list;
}

}  // namespace

void fail_qjob() {
    // A clean-up that fails again ends here too: each runs once.
    std::vector<std::function<void()>> list;
    list.swap(cleanups());
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
    exit(1);
}

void push_failure_cleanup(std::function<void()> cleanup) { cleanups().push_back(std::move(cleanup)); }

void pop_failure_cleanup() {
    if (!cleanups().empty()) cleanups().pop_back();
}
