// The two records every part of the job runner reads: SystemConfig (the emulated system as the
// configuration and PARMLIB members describe it) and JobContext (the job being run).
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Records of the JCL reader and the job driver; they own their definitions.
struct JclStatement;
struct JclSource;
struct JobBlock;
struct DdBlock;

// A data set name mapped to a host file or library, a PARMLIB library, a system library or a
// CATALOG directory.  A library path is a member-path template: prefix, member name, suffix.
struct DsnMapEntry {
    std::string dsn;           // empty for a CATALOG directory
    std::string path;          // as written, after a leading "&SYSDIR/" is replaced
    std::string prefix;        // library: text before "&M"/"&m"; plain file: the whole path
    std::string suffix;        // library: text after "&M"/"&m"
    uint32_t member_case = 0;  // 0 plain file, 2 upper-case member names, 3 lower-case
    uint32_t pds_index = 0;    // 1-based number among the job's partitioned libraries, 0 none
    uint32_t flags = 0;        // DSN_APF, DSN_AUTHORISED
    int32_t lrecl = -1;        // -1 when not set
    int32_t blksize = -1;      // -1 when not set
    std::string dsorg;         // "PS", "PO", "PSU", "POU", "AM" (CATALOG); empty when not set
    std::string filedata;      // "TEXT", "BINARY", "BINDER", "RECORD"; empty when not set
    std::string recfm;         // record format; empty when not set
};

constexpr uint32_t DSN_APF = 1;         // listed in the APF table
constexpr uint32_t DSN_AUTHORISED = 2;  // a system library, or a LNKLST library under LNKAUTH=LNKLST

// Default attributes for host files by extension (DSATTR statements).
struct DsAttr {
    int32_t lrecl = -1;
    int32_t blksize = -1;
    std::string dsorg;
    std::string filedata;
    std::string recfm;
    std::vector<std::string> extensions;  // in statement order
};

// A system symbol: name without '&' (up to 8 characters), value up to 10 characters.
struct SymbolEntry {
    std::string name;
    std::string value;
};

constexpr uint32_t BUILTIN_SYMBOL_COUNT = 27;
constexpr uint32_t MAX_SYMDEF_SYMBOLS = 99;

// An installation SVC routine (IEASVC).
struct SvcEntry {
    uint8_t svc = 0;
    uint8_t esr = 0;          // 0 when none
    char type = '0';          // '0'-'4' or '6'
    uint8_t flags = 0;        // SVC_APF, SVC_NPRMPT, SVC_ESR, SVC_AR
    std::string entry_point;  // 1-8 characters
};

constexpr uint8_t SVC_NPRMPT = 0x02;
constexpr uint8_t SVC_ESR = 0x04;
constexpr uint8_t SVC_APF = 0x08;
constexpr uint8_t SVC_AR = 0x80;

// A UNIX System Services user's home directory (BPXPRM USER); name "*" stands for any user.
struct UserHome {
    std::string name;
    std::string home;  // ends in '/'; empty when none
    bool has_home = false;
};

struct VolumeEntry {
    std::string path;
    std::string serial;       // "SYSRES"
    std::string device_type;  // "3390-2"
    std::string use;          // "S"
    uint32_t unit_address = 0;
};

struct SystemConfig {
    uint32_t start_time = 0;
    char jes_name[4] = {};  // "JES2", not terminated
    uint32_t niptrace = 0;  // bit 0 configuration listing, bit 1 emulator option -K
    uint32_t iotrace = 0;   // trace level of every file the job runner opens
    uint32_t process = 0;   // bit 0: pause before the program ends

    // Command-line values as given; has_* tells whether the option was given at all.
    std::string opt_load, opt_parmlib, opt_parms, opt_sysp, opt_clock, opt_archlvl;
    bool has_load = false, has_parmlib = false, has_parms = false, has_sysp = false, has_clock = false,
         has_archlvl = false;

    std::string program_name;  // "qjob"
    std::string program_path;  // the program's own file
    std::string product_dir;   // ends in '/'
    std::string node_name;
    uint32_t ascii_ccsid = 0;
    uint32_t ebcdic_ccsid = 0;
    std::string product_title;  // "Varnix Operating System"
    uint32_t cpu_serial = 0;

    // LOADxx
    std::string load_suffix;
    std::vector<DsnMapEntry> parmlib;  // the PARMLIB concatenation, at most 11 libraries
    std::string clock_text;
    std::string ieasym_suffixes;
    std::string sysparm_suffixes;  // later the IEASYS list actually read
    std::string sysplex;
    std::string master_catalog;
    uint32_t catalog_volume = 0;
    int32_t clock_offset = 0;
    char cpuid[19] = {};
    char archlvl = 0;  // '0', '1' or '2'

    // IEASYM
    std::string ieasym_sysparm;
    std::vector<SymbolEntry> symbols;  // 27 built-ins, then SYMDEF symbols

    // IEASYS
    std::string cmd_suffixes, dsnmap_suffixes, lnk_suffixes, lpa_suffixes, omvs_suffixes, prog_suffixes, svc_suffixes,
        val_suffixes;
    uint32_t lnkauth = 1;  // 1 LNKAUTH=LNKLST, 0 LNKAUTH=APFTAB
    uint32_t trace_first = 32;
    uint32_t trace_second = 0;
    std::string bcp_fmid, dfp_fmid;

    // COMMND
    std::string zemxinit;

    // DSNMAP: the entries in order (system libraries in front, CATALOG directories at the end);
    // a std::list so that the pointers below stay valid.
    std::list<DsnMapEntry> dsnmap;
    std::unordered_map<std::string, DsnMapEntry *> dsnmap_index;  // the entries with a DSN, by it
    std::list<DsAttr> dsattr;                                     // newest first
    std::string spool_dir, temp_dir;                              // end in '/'
    std::string nucprog, nucdata;                                 // host paths of the nucleus members
    std::vector<DsnMapEntry *> catalogs;
    DsnMapEntry *nucleus_library = nullptr;
    uint32_t pds_count = 0;

    // PROG, LNKLST, LPALST, IEASVC, BPXPRM
    uint32_t refrprot = 0;
    uint32_t apfdynam = 0;
    uint32_t apf_count = 0;
    std::vector<uint8_t> apf_table;  // its size is apf_table.size()
    std::vector<DsnMapEntry *> lpa;  // at most 255
    std::vector<DsnMapEntry *> lnk;  // at most 255
    std::vector<SvcEntry> svc_table;
    std::string root_dir;
    std::list<UserHome> users;  // starts with "*" without a home

    std::vector<VolumeEntry> volumes;  // one: "SYSRES"
};

// A -debug or -nodebug value.
struct DebugSelector {
    int8_t sense = 0;         // +1 debug, -1 nodebug
    uint8_t step_number = 0;  // 0 when a step name is given
    char step_name[9] = {};   // upper case
};

enum RunMode : uint32_t {
    RUN_JOB = 0,
    RUN_TYPRUN_SCAN = 1,
    RUN_SCAN_ONLY = 2
};

struct JobContext {
    std::string jcl_name;      // empty when the JCL comes from standard input
    std::string default_user;  // "USER"
    std::string home_dir;
    std::vector<char> work_buffer;     // the JCL reader's work buffer
    JclStatement *elements = nullptr;  // the job's statements in JCL order
    JclStatement *elements_tail = nullptr;
    JclSource *source = nullptr;
    JclSource *first_source = nullptr;
    std::vector<DebugSelector> selectors;  // newest first
    JobBlock *job = nullptr;
    JclStatement *current_exec = nullptr;
    DdBlock *concat_head = nullptr;
    DdBlock *concat_last = nullptr;
    std::unordered_set<std::string> dd_names;  // the names of the current step's DDs (job-level DDs first)
    std::unordered_map<std::string, JclStatement *> step_names;  // the named steps so far, by name
    uint32_t start_time = 0;
    uint32_t dd_count = 0;
    RunMode run_mode = RUN_JOB;
    uint32_t iotrace = 0;
    int32_t debug_all = 0;  // 0, or +1/-1 after "*"
    uint32_t niptrace = 0;
    uint32_t job_number = 0;  // 1-9999
    uint32_t step_count = 0;
    uint32_t statement_count = 0;
    uint32_t error_count = 0;
};
