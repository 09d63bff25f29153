// The library files of the binder and update stand-ins: inputs read whole, the one rule for
// whether a member is there, and members put in place whole.
#pragma once

#include <string>

// The whole of an input file; error is empty, or why it cannot be read (the host's text). The
// null device is an empty input (a DUMMY DD); any other device, a FIFO or a socket is refused
// without being read, so that it cannot block or never end, and a file above 64 MiB is refused
// as too large.
std::string read_input_file(const std::string &path, std::string &error);

// Whether a member is there under the name: a file of any kind, also one that cannot be read (no
// permission, a loop of links), which hides the libraries after it. Nothing under the name, or a
// symbolic link whose target does not exist, is no member.
bool member_is_there(const std::string &path);

enum class Placement {
    Replace,  // the new member takes the name, whatever is there
    AddOnly,  // only while the name is free: a member that appears meanwhile is kept
};

enum class PutResult {
    Written,
    NameTaken,  // AddOnly found a member under the name
    Failed,
};

// Writes bytes as the member at path: beside it, then put under its name in one step, so that a
// failure midway, a cancelling signal or a second job leaves one whole member and no temporary
// file. A replaced member keeps its permission bits and access ACL (and its owner and group where
// the user may set them); a new member gets what a plain create in its folder gives (the umask or
// the folder's default ACL). A member the user may not write is refused, as is a folder where no
// file can be made. error holds the reason of Failed.
PutResult put_member(const std::string &path, const std::string &bytes, Placement placement, std::string &error);
