// The DD statement: its block, the keyword processor and the value checkers.
#pragma once

#include <cstdint>

#include "jobrunner/config.h"
#include "jobrunner/jcl_reader.h"

// DD kinds.
enum DdKind : uint32_t {
    DD_DATA_SET = 0,
    DD_INSTREAM = 1,  // DD * or DD DATA
    DD_SYSOUT = 2,
    DD_HOST_PATH = 5,  // PATH without DSNAME
};

// The keywords of the DD statement, as bits of DdBlock::keywords.
enum DdKeyword : uint32_t {
    DDK_ACCODE,
    DDK_AVGREC,
    DDK_BFALN,
    DDK_BFTEK,
    DDK_BLKSIZE,
    DDK_BUFL,
    DDK_BUFNO,
    DDK_BUFOFF,
    DDK_BURST,
    DDK_CCSID,
    DDK_CHARS,
    DDK_CHKPT,
    DDK_COPIES,
    DDK_DATACLAS,
    DDK_DCB,
    DDK_DEN,
    DDK_DEST,
    DDK_DIAGNS,
    DDK_DISP,
    DDK_DLM,
    DDK_DSNAME,
    DDK_DSNTYPE,
    DDK_DSORG,
    DDK_EROPT,
    DDK_EXPDT,
    DDK_FCB,
    DDK_FILEDATA,
    DDK_FLASH,
    DDK_FREE,
    DDK_HOLD,
    DDK_KEYLEN,
    DDK_KEYOFF,
    DDK_LIKE,
    DDK_LRECL,
    DDK_MGMTCLAS,
    DDK_MODIFY,
    DDK_NCP,
    DDK_OPTCD,
    DDK_OUTLIM,
    DDK_PATH,
    DDK_PATHDISP,
    DDK_PATHMODE,
    DDK_PATHOPTS,
    DDK_PROTECT,
    DDK_PRTSP,
    DDK_RECFM,
    DDK_REFDD,
    DDK_RETPD,
    DDK_RKP,
    DDK_SEGMENT,
    DDK_SPACE,
    DDK_SPIN,
    DDK_STACK,
    DDK_STORCLAS,
    DDK_SYSOUT,
    DDK_TRTCH,
    DDK_UCS,
    DDK_UNIT,
    DDK_COUNT
};

constexpr uint64_t dd_keyword_bit(DdKeyword keyword) { return uint64_t{1} << keyword; }

// PATHOPTS flags.
constexpr uint32_t PATHOPTS_OWRONLY = 0x01;
constexpr uint32_t PATHOPTS_ORDONLY = 0x02;
constexpr uint32_t PATHOPTS_ORDWR = 0x03;
constexpr uint32_t PATHOPTS_ONONBLOCK = 0x04;
constexpr uint32_t PATHOPTS_OAPPEND = 0x08;
constexpr uint32_t PATHOPTS_OTRUNC = 0x10;
constexpr uint32_t PATHOPTS_ONOCTTY = 0x20;
constexpr uint32_t PATHOPTS_OEXCL = 0x40;
constexpr uint32_t PATHOPTS_OCREAT = 0x80;

// One DD statement's block. Numbers are -1 when not given unless said otherwise; texts are
// terminated and empty when not given; a one-character field holds 0 when not given.
struct DdBlock {
    DsnMapEntry *dsnmap;  // the DSNMAP or CATALOG entry the data set name resolved to
    char *path;           // host path (allocated), or null
    uint32_t number;      // DD number in the job, 1-based
    int32_t outlim;
    int32_t segment;
    int32_t space_blklen;
    int32_t space_primary, space_secondary, space_directory;
    int32_t blksize;
    int32_t bufl, bufno, bufoff;  // BUFOFF=L is 128
    int32_t ccsid;
    int32_t copies;
    int32_t flash_count;
    int32_t keylen;
    int32_t keyoff;  // KEYOFF, also set by RKP
    int32_t lrecl;   // LRECL=X is 32761
    int32_t ncp;
    int32_t retpd;
    uint32_t concat_more;         // first DD: DDs concatenated to it; concatenated DD: 1 when one follows
    uint32_t concat_index;        // concatenated DD: its place behind the first DD (1, 2, ...)
    uint32_t catalog_dir_length;  // VSAM cluster: length of the catalogue directory in path
    uint32_t chars_count;
    uint32_t copies_group_count;
    uint32_t copies_groups[8];
    uint32_t pathmode;
    uint32_t pathopts;
    uint32_t kind;       // DdKind
    char created;        // 'Y' when this job's allocation created the file
    char name[9];        // the label; empty on a concatenated DD
    char ddname[9];      // the DD name in force
    char positional[6];  // "*", "DATA" or "DUMMY"
    char temp_name[9];
    char member[9];  // member name or relative generation
    char accode[9];
    char avgrec;
    char bfaln;
    char bftek;
    char burst;
    char chars[4][5];
    char chkpt[4];
    char dataclas[9];
    char den;
    char dest_node[9], dest_user[9];
    char diagns[6];
    char disp_status[4];
    char disp_normal[8];
    char disp_abnormal[8];
    char dlm[2];  // not terminated
    char dsorg[4];
    char dsn[45];
    char dsntype[8];
    char eropt[4];
    char expdt[9];
    char fcb[5], fcb_option[7];
    char filedata[7];
    char flash[5];
    char free[6];
    char hold;
    char lrecl_unit;  // 'K' or 'X'
    char like[45];
    char mgmtclas[9];
    char modify[5], modify_trc;
    char optcd[6];
    char pathdisp_normal[7], pathdisp_abnormal[7];
    char protect;
    char prtsp;
    char recfm[6];
    char refdd[86];
    char space_unit[4];
    char space_rlse[5];
    char space_type[7];
    char space_round[6];
    char spin[8];
    char stack;
    char storclas[9];
    char jes[5];
    char sysout_class;
    char sysout_writer[9];
    char sysout_form[5];
    char trtch[7];
    char ucs[5], ucs_fold[5], ucs_verify[7];
    char unit_name[9];
    char unit_count[3];
    char unit_defer[6];
    char unit_aff[9];
    uint64_t keywords;  // dd_keyword_bit of every keyword given
};

// Builds the statement's DdBlock and hangs it on the statement, or sets the statement's error.
void process_dd_statement(JobContext &context, SystemConfig &config, JclStatement &statement);

void free_dd_block(DdBlock *dd);

// Removes the spool file of every in-stream DD of the job.
void remove_instream_files(JobContext &context);

// Value checkers: 0 valid, 1 invalid.
int check_short_name(const char *text, uint32_t length);  // 1-4 of A-Z 0-9 @ $ #
int check_yes_no(const char *text, uint32_t length);      // Y, N, NO, YES
int check_expdt(const char *text, uint32_t length);       // yyddd or yyyy/ddd
// position 0 status (NEW OLD SHR MOD), 1 normal (KEEP PASS CATLG UNCATLG DELETE), 2 abnormal
// (the same without PASS).
int check_disp(const char *text, uint32_t length, int position);
int check_dsntype(const char *text, uint32_t length);  // LIBRARY, PDS
int check_eropt(const char *text, uint32_t length);    // ABE, ACC, SKP
int check_optcd(const char *text, uint32_t length);
int check_pathmode(const char *text, uint32_t length, uint32_t &bits);
// flags gets the option's flag ORed in; an access option when one is set already is invalid.
int check_pathopts(const char *text, uint32_t length, uint32_t &flags);
int check_trtch(const char *text, uint32_t length);  // C, E, T, ET, COMP, NOCOMP
// 0-32761, nK with n 0-16383, or X.
int check_lrecl(const char *text, uint32_t length, int32_t &lrecl, char &unit);
