// zupdt, a stand-in for the library-update program: applies the "./ ADD" and "./ REPL" members
// of SYSIN to the SYSUT2 library (one file per member, named as given); "./ ENDUP" ends the
// input. Return codes: 0 done, 4 a REPL that added a new member, 8 an ADD of an existing
// member (skipped), 12 input or output failures.
#include "standins/utilities/library_files.h"
#include "standins/utilities/response_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

std::string keyword_value(const std::string &line, const char *keyword) {
    size_t at = line.find(keyword);
    if (at == std::string::npos) return std::string();
    at += strlen(keyword);
    size_t end = line.find_first_of(" ,", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct Member {
    std::string name;
    bool replace = false;
    std::vector<std::string> lines;
};

}  // namespace

int main(int argc, char **argv) {
    std::vector<ResponseOption> options;
    if (!read_response_file(argc, argv, "zupdt", options)) return 12;
    PrintFile print;
    std::string library;
    bool records = false;
    std::vector<std::string> inputs;
    for (const ResponseOption &option : options) {
        if (option.name == "-sysprint" && !option.values.empty())
            print.open(option.values[0], option.append);
        else if (option.name == "-sysut2" && !option.values.empty())
            library = option.values[0];
        else if (option.name == "-r2")
            records = true;
        else if (option.name.empty() && !option.values.empty())
            inputs.push_back(option.values[0]);
    }
    print.line("ZUPDT000I LIBRARY UPDATE STAND-IN");
    if (library.empty()) {
        print.line("ZUPDT012E NO SYSUT2 LIBRARY");
        return 12;
    }
    std::vector<Member> members;
    int rc = 0;
    bool ended = false;
    for (const std::string &input : inputs) {
        std::string error;
        std::istringstream in(read_input_file(input, error));
        if (!error.empty()) {
            print.line("ZUPDT012E CANNOT READ %s: %s", input.c_str(), error.c_str());
            return 12;
        }
        for (std::string line; !ended && std::getline(in, line);) {
            if (line.compare(0, 2, "./") == 0) {
                std::string text = line.substr(2);
                text.erase(0, text.find_first_not_of(' '));
                if (text.compare(0, 5, "ENDUP") == 0) {
                    ended = true;
                } else if (text.compare(0, 3, "ADD") == 0 || text.compare(0, 4, "REPL") == 0) {
                    Member member;
                    member.name = keyword_value(text, "NAME=");
                    member.replace = text[0] == 'R';
                    if (member.name.empty()) {
                        print.line("ZUPDT012E NAME= MISSING: %s", line.c_str());
                        return 12;
                    }
                    members.push_back(member);
                } else {
                    print.line("ZUPDT004W STATEMENT IGNORED: %s", line.c_str());
                    rc = std::max(rc, 4);
                }
            } else if (!members.empty()) {
                members.back().lines.push_back(line);
            }
        }
    }
    for (const Member &member : members) {
        std::string path = library + "/" + member.name;
        // A member that cannot be read is there all the same; one that cannot even be looked at
        // (a folder without search permission) is left to the write, which gives the reason.
        struct stat info;
        bool exists = member_is_there(path);
        if (!member.replace && exists && lstat(path.c_str(), &info) == 0) {
            print.line("ZUPDT008E MEMBER %s EXISTS, NOT ADDED", member.name.c_str());
            rc = std::max(rc, 8);
            continue;
        }
        if (member.replace && !exists) {
            print.line("ZUPDT004W MEMBER %s NOT FOUND, ADDED", member.name.c_str());
            rc = std::max(rc, 4);
        }
        std::string text, error;
        for (std::string line : member.lines) {
            if (records) {
                line.resize(80, ' ');
                text += line;
            } else {
                line.erase(line.find_last_not_of(' ') + 1);
                text += line + '\n';
            }
        }
        switch (put_member(path, text, member.replace ? Placement::Replace : Placement::AddOnly, error)) {
        case PutResult::Failed: print.line("ZUPDT012E CANNOT WRITE %s: %s", path.c_str(), error.c_str()); return 12;
        case PutResult::NameTaken:  // another job added it meanwhile
            print.line("ZUPDT008E MEMBER %s EXISTS, NOT ADDED", member.name.c_str());
            rc = std::max(rc, 8);
            break;
        case PutResult::Written:
            print.line("ZUPDT001I MEMBER %s %s, %zu RECORDS", member.name.c_str(),
                       member.replace && exists ? "REPLACED" : "ADDED", member.lines.size());
            break;
        }
    }
    return rc;
}
