// The DD control-block images. The DDCB holds a DSAB image at 0, a SIOT image at 92 and a JFCB
// image at 284; every byte it sets is named below by its place and use.
#include "jobrunner/ddcb_image.h"

#include <cstring>

#include "runtime/big_endian.h"
#include "runtime/codepage.h"
#include "runtime/util.h"

namespace {

// DDCB: the DSAB image.
constexpr size_t DSAB_ID = 0;                  // "DSAB"
constexpr size_t DSAB_FLAGS = 13;              // X'50'
constexpr size_t DSAB_TEMP_NAME_LENGTH = 31;   // length of a temporary data set's name
constexpr size_t DSAB_DSORG = 32;              // copy of the JFCB's DSORG bytes
constexpr size_t DSAB_CONCAT = 34;             // X'40', X'06' in a concatenation
constexpr size_t DSAB_FREE = 35;               // X'20' FREE=CLOSE
constexpr size_t DSAB_ENDS = 37;               // X'04' last of a concatenation, X'10' host path
constexpr size_t DSAB_SUBSYSTEM = 48;          // JES name, or "SMS" for a host path (4 bytes)
constexpr size_t DSAB_LIBRARY = 56;            // X'FFFFFFFF', or the library's index in 3 bytes
constexpr size_t DSAB_FILEDATA = 60;           // X'C0' text, X'80' binary, X'40' binder
constexpr size_t DSAB_TAIL_FLAGS = 84;         // X'80'
constexpr size_t DSAB_TAIL_TYPE = 88;          // X'03'
constexpr size_t DSAB_TAIL_END = 91;           // X'B0'
constexpr size_t SIOT_ID = 92;                 // "SIOT"
constexpr size_t SIOT_TYPE = 99;               // X'03'
constexpr size_t SIOT_DDNAME = 100;            // the DD name, 16 bytes
constexpr size_t SIOT_DATA_SET = 135;          // X'01' for a data set or host path
constexpr size_t SIOT_CLASS = 139;             // X'02'
constexpr size_t SIOT_NUMBER = 140;            // DD number + 1, 2 bytes
constexpr size_t SIOT_UNIT = 142;              // X'44' for a data set or host path
constexpr size_t SIOT_VOLUME = 145;            // X'01' for a data set or host path
constexpr size_t SIOT_KIND = 148;              // X'80' SYSOUT or in-stream, X'20' dummy
constexpr size_t SIOT_COUNT = 149;             // X'01'
constexpr size_t SIOT_SHARE = 150;             // X'01', 0 for a host path
constexpr size_t SIOT_DISP = 151;              // normal disposition; X'08' for an existing data set
constexpr size_t SIOT_FLAGS = 152;             // X'80' dummy, X'20' concatenated, X'08' data set
constexpr size_t SIOT_STATUS = 154;            // X'04' new, X'02' MOD, X'01' OLD or SHR
constexpr size_t SIOT_EXISTS = 155;            // X'01' an existing data set or SYSOUT
constexpr size_t SIOT_BLANKS = 156;            // 21 blanks
constexpr size_t SIOT_PATH_FLAGS = 158;        // 0 for a host path
constexpr size_t SIOT_PATH_MARK = 159;         // X'FF' for a host path
constexpr size_t SIOT_SYSOUT_CLASS = 176;      // the SYSOUT class (inside the blanks)
constexpr size_t SIOT_PATH = 177;              // X'08' host path
constexpr size_t SIOT_DSNTYPE = 179;           // X'80' DSNTYPE PATH or LIBRARY
constexpr size_t SIOT_ABNORMAL_DISP = 188;     // abnormal disposition
constexpr size_t SIOT_JFCB_FLAGS = 192;        // X'01'
constexpr size_t SIOT_JFCB_BLKSIZE = 193;      // X'80', X'02' when BLKSIZE is given
constexpr size_t SIOT_SUBSYSTEM = 200;         // blanks, or the JES name (4 bytes)
constexpr size_t SIOT_DD_NUMBER = 204;         // DD number + 1, 4 bytes
constexpr size_t SIOT_TEMP_NAME = 218;         // blanks, or the temporary name (8 bytes)
constexpr size_t SIOT_TAIL_FLAGS = 276;        // X'80'
constexpr size_t SIOT_TAIL_LENGTH = 280;       // X'1C'
constexpr size_t SIOT_TAIL_END = 283;          // X'B0'
constexpr size_t JFCB_ID = 284;                // "JFCB"
constexpr size_t JFCB_DSNAME = 288;            // 44 bytes
constexpr size_t JFCB_MEMBER = 332;            // 8 bytes
constexpr size_t JFCB_SPOOL = 340;             // X'80' data set, X'20' SYSOUT or in-stream
constexpr size_t JFCB_FCB = 344;               // FCB image name (4 bytes)
constexpr size_t JFCB_TRACK = 354;             // X'02'
constexpr size_t JFCB_BUFOFF = 355;            // BUFOFF, X'80' for L
constexpr size_t JFCB_DIAGNS = 366;            // X'04' DIAGNS=TRACE
constexpr size_t JFCB_MEMBER_FLAGS = 374;      // X'01' member of a library, X'02' other member
constexpr size_t JFCB_DISP_FLAGS = 375;        // status and kind flags
constexpr size_t JFCB_BUFNO = 376;             // BUFNO, 2 bytes
constexpr size_t JFCB_BUFFER_TECHNIQUE = 377;  // BFALN, then BFTEK (low byte of BUFNO)
constexpr size_t JFCB_BUFL = 378;              // 2 bytes
constexpr size_t JFCB_EROPT = 380;
constexpr size_t JFCB_PRINTER = 381;  // PRTSP and STACK
constexpr size_t JFCB_DSORG = 386;    // 2 bytes
constexpr size_t JFCB_RECFM = 388;
constexpr size_t JFCB_OPTCD = 389;
constexpr size_t JFCB_BLKSIZE = 390;  // 2 bytes
constexpr size_t JFCB_LRECL = 392;    // 2 bytes
constexpr size_t JFCB_NCP = 394;
constexpr size_t JFCB_UCS = 396;         // UCS image name (4 bytes)
constexpr size_t JFCB_UCS_FLAGS = 400;   // X'40' FOLD
constexpr size_t JFCB_OUTLIM = 401;      // 3 bytes
constexpr size_t JFCB_DATA_SET = 405;    // X'01' for a data set or host path
constexpr size_t JFCB_BLANKS = 406;      // 30 blanks
constexpr size_t JFCB_LIBRARY = 443;     // X'80' for a data set other than a VSAM cluster
constexpr size_t JFCB_LRECL_UNIT = 451;  // X'20' LRECL in kilobytes
constexpr size_t JFCB_END = 462;         // X'01'
constexpr size_t DDCB_SIZE = 464;

constexpr uint8_t EBCDIC_BLANK = 0x40;

// An image under construction.
struct Image {
    std::string bytes;
    explicit Image(size_t size) : bytes(size, '\0') {}

    uint8_t *at(size_t offset) { return reinterpret_cast<uint8_t *>(&bytes[offset]); }
    uint8_t get(size_t offset) const { return static_cast<uint8_t>(bytes[offset]); }
    void set(size_t offset, uint8_t value) { bytes[offset] = static_cast<char>(value); }
    void set_or(size_t offset, uint8_t value) { set(offset, get(offset) | value); }
    void fill(size_t offset, uint8_t value, size_t count) { memset(at(offset), value, count); }
    // Host text translated to EBCDIC and padded with EBCDIC blanks to width.
    void text(size_t offset, const char *value, size_t width) {
        size_t length = strnlen(value, width);
        for (size_t i = 0; i < width; i++)
            set(offset + i, abCpAsciiToEbcdic[i < length ? static_cast<unsigned char>(value[i]) : ' ']);
    }
};

bool is(const char *text, const char *word) { return strcmp(text, word) == 0; }

// A value of a fixed set and the bits it sets.
struct WordBits {
    const char *word;
    uint8_t bits;
};

uint8_t bits_of(const WordBits *table, size_t count, const char *value) {
    for (size_t i = 0; i < count; i++)
        if (is(value, table[i].word)) return table[i].bits;
    return 0;
}

template <size_t N>
uint8_t bits_of(const WordBits (&table)[N], const char *value) {
    return bits_of(table, N, value);
}

// The letters of OPTCD and RECFM and the bits each ORs in.
struct LetterBits {
    char letter;
    uint8_t bits;
};

template <size_t N>
uint8_t letter_bits(const LetterBits (&table)[N], const char *letters) {
    uint8_t bits = 0;
    for (const char *c = letters; *c; c++)
        for (const LetterBits &row : table)
            if (row.letter == *c) bits |= row.bits;
    return bits;
}

const LetterBits OPTCD_BITS[] = {{'A', 0x08}, {'Q', 0x08}, {'C', 0x20}, {'E', 0x20}, {'F', 0x10}, {'H', 0x10},
                                 {'J', 0x01}, {'R', 0x01}, {'T', 0x40}, {'W', 0x80}, {'Z', 0x04}};
const LetterBits RECFM_BITS[] = {{'A', 0x04}, {'B', 0x10}, {'D', 0x20}, {'T', 0x20}, {'F', 0x80},
                                 {'M', 0x02}, {'S', 0x08}, {'U', 0xC0}, {'V', 0x40}};
// The normal disposition (PASS only there) and the abnormal one, by their first letter.
const LetterBits NORMAL_DISP_BITS[] = {{'C', 0x02}, {'D', 0x04}, {'K', 0x08}, {'P', 0x10}, {'U', 0x01}};
const LetterBits ABNORMAL_DISP_BITS[] = {{'C', 0x02}, {'D', 0x04}, {'K', 0x08}, {'U', 0x01}};
const WordBits EROPT_BITS[] = {{"ABE", 0x20}, {"ACC", 0x80}, {"SKP", 0x40}};
const WordBits FILEDATA_BITS[] = {{"TEXT", 0xC0}, {"BINARY", 0x80}, {"BINDER", 0x40}};
const LetterBits BFTEK_BITS[] = {{'A', 0x60}, {'R', 0x20}, {'S', 0x40}};
const LetterBits BFALN_BITS[] = {{'D', 0x02}, {'F', 0x01}};

uint8_t letter_bits_of(const LetterBits *table, size_t count, char letter) {
    for (size_t i = 0; i < count; i++)
        if (table[i].letter == letter) return table[i].bits;
    return 0;
}

template <size_t N>
uint8_t letter_bits_of(const LetterBits (&table)[N], char letter) {
    return letter_bits_of(table, N, letter);
}

// The bytes every DDCB has.
void constant_part(Image &image, const DdBlock &dd) {
    static const struct {
        size_t offset;
        uint8_t value;
    } bytes[] = {
        {DSAB_FLAGS, 0x50},        {DSAB_CONCAT, 0x40},     {DSAB_TAIL_FLAGS, 0x80},  {DSAB_TAIL_TYPE, 0x03},
        {DSAB_TAIL_END, 0xB0},     {SIOT_TYPE, 0x03},       {SIOT_CLASS, 0x02},       {SIOT_COUNT, 0x01},
        {SIOT_SHARE, 0x01},        {SIOT_DISP, 0x04},       {SIOT_STATUS, 0x04},      {SIOT_JFCB_FLAGS, 0x01},
        {SIOT_JFCB_BLKSIZE, 0x80}, {SIOT_TAIL_FLAGS, 0x80}, {SIOT_TAIL_LENGTH, 0x1C}, {SIOT_TAIL_END, 0xB0},
        {JFCB_TRACK, 0x02},        {JFCB_DISP_FLAGS, 0xC0}, {JFCB_END, 0x01},
    };
    for (const auto &byte : bytes) image.set(byte.offset, byte.value);
    image.text(DSAB_ID, "DSAB", 4);
    store_be32(image.at(DSAB_LIBRARY), 0xFFFFFFFF);
    image.text(SIOT_ID, "SIOT", 4);
    image.text(SIOT_DDNAME, dd.ddname, 16);
    store_be16(image.at(SIOT_NUMBER), static_cast<uint16_t>(dd.number + 1));
    image.fill(SIOT_BLANKS, EBCDIC_BLANK, 21);
    image.fill(SIOT_SUBSYSTEM, EBCDIC_BLANK, 4);
    store_be32(image.at(SIOT_DD_NUMBER), dd.number + 1);
    image.fill(SIOT_TEMP_NAME, EBCDIC_BLANK, 8);
    image.text(JFCB_ID, "JFCB", 4);
    image.text(JFCB_DSNAME, dd.dsn, 44);
    image.text(JFCB_MEMBER, dd.member, 8);
    image.fill(JFCB_BLANKS, EBCDIC_BLANK, 30);
}

// The DCB attributes and the other keywords that every kind of DD carries.
void attributes(Image &image, const DdBlock &dd) {
    if (!dd.name[0]) {
        image.set_or(DSAB_CONCAT, 0x06);
        image.set_or(SIOT_FLAGS, 0x20);
        if (dd.concat_more == 0) image.set_or(DSAB_ENDS, 0x04);
    } else if (dd.concat_more != 0) {
        image.set_or(DSAB_CONCAT, 0x06);
    }
    if (is(dd.free, "CLOSE")) image.set_or(DSAB_FREE, 0x20);
    if (is(dd.diagns, "TRACE")) image.set_or(JFCB_DIAGNS, 0x04);
    if (uint8_t bits = letter_bits_of(BFALN_BITS, dd.bfaln)) image.set(JFCB_BUFFER_TECHNIQUE, bits);
    if (uint8_t bits = letter_bits_of(BFTEK_BITS, dd.bftek)) image.set(JFCB_BUFFER_TECHNIQUE, bits);
    if (dd.blksize != -1) {
        store_be16(image.at(JFCB_BLKSIZE), static_cast<uint16_t>(dd.blksize));
        image.set_or(SIOT_JFCB_BLKSIZE, 0x02);
    }
    if (dd.bufl != -1) store_be16(image.at(JFCB_BUFL), static_cast<uint16_t>(dd.bufl));
    if (dd.bufno != -1) store_be16(image.at(JFCB_BUFNO), static_cast<uint16_t>(dd.bufno));
    if (dd.bufoff != -1) image.set(JFCB_BUFOFF, dd.bufoff == 128 ? 0x80 : static_cast<uint8_t>(dd.bufoff));
    if (is(dd.dsorg, "PS"))
        image.set(JFCB_DSORG, 0x40);
    else if (is(dd.dsorg, "PO"))
        image.set(JFCB_DSORG, 0x02);
    else if (is(dd.dsorg, "AM"))
        image.set(JFCB_DSORG + 1, 0x08);
    if (dd.member[0]) {
        if (is(dd.dsorg, "PO")) {
            image.set_or(JFCB_MEMBER_FLAGS, 0x01);
        } else {
            image.set_or(JFCB_MEMBER_FLAGS, 0x02);
            if (!dd.dsorg[0]) image.set(JFCB_DSORG, 0x40);
        }
    }
    image.set_or(JFCB_EROPT, bits_of(EROPT_BITS, dd.eropt));
    if (dd.lrecl != -1) store_be16(image.at(JFCB_LRECL), static_cast<uint16_t>(dd.lrecl));
    if (dd.lrecl_unit == 'K')
        image.set_or(JFCB_LRECL_UNIT, 0x20);
    else if (dd.lrecl_unit == 'X')
        store_be16(image.at(JFCB_LRECL), 0x8000);
    if (dd.ncp != -1) image.set(JFCB_NCP, static_cast<uint8_t>(dd.ncp));
    image.set_or(JFCB_OPTCD, letter_bits(OPTCD_BITS, dd.optcd));
    image.set_or(JFCB_RECFM, letter_bits(RECFM_BITS, dd.recfm));
    if (dd.jes[0]) {
        image.text(DSAB_SUBSYSTEM, dd.jes, 4);
        image.text(SIOT_SUBSYSTEM, dd.jes, 4);
    }
}

void dummy_dd(Image &image, const DdBlock &dd) {
    image.set_or(SIOT_FLAGS, 0x80);
    if (dd.kind == DD_HOST_PATH) {
        image.set(SIOT_DISP, 0x08);
        image.set(SIOT_STATUS, 0x01);
        image.set(SIOT_PATH, 0x08);
        image.set(JFCB_DISP_FLAGS, 0x40);
    } else {
        image.set(SIOT_KIND, 0x20);
        image.set(JFCB_DISP_FLAGS, 0xC1);
    }
}

void sysout_dd(Image &image, const DdBlock &dd) {
    image.set(DSAB_FILEDATA, 0xC0);
    image.set(SIOT_KIND, 0x80);
    image.set(SIOT_FLAGS, 0x08);
    image.set(SIOT_STATUS, 0x0A);
    image.set(SIOT_EXISTS, 0x01);
    image.set(JFCB_SPOOL, 0x20);
    image.set(JFCB_DISP_FLAGS, 0x81);
    image.set(JFCB_DSORG, 0x40);
    image.set(SIOT_SYSOUT_CLASS, abCpAsciiToEbcdic[static_cast<unsigned char>(dd.sysout_class)]);
    image.text(JFCB_FCB, dd.fcb, 4);  // blanks when none is given
    if (dd.outlim != -1) vBinPut24(image.at(JFCB_OUTLIM), static_cast<uint32_t>(dd.outlim));
    if (dd.prtsp >= '0' && dd.prtsp <= '3') image.set(JFCB_PRINTER, static_cast<uint8_t>(0x01 + 8 * (dd.prtsp - '0')));
    if (dd.stack == '1' || dd.stack == '2') image.set_or(JFCB_PRINTER, static_cast<uint8_t>(dd.stack - '0'));
    image.text(JFCB_UCS, dd.ucs, 4);
    if (is(dd.ucs_fold, "FOLD")) image.set_or(JFCB_UCS_FLAGS, 0x40);
}

void instream_dd(Image &image) {
    image.set(DSAB_FILEDATA, 0xC0);
    image.set(SIOT_KIND, 0x80);
    image.set(SIOT_FLAGS, 0x48);
    image.set(JFCB_SPOOL, 0x20);
    image.set(JFCB_DISP_FLAGS, 0xC1);
    image.set(JFCB_DSORG, 0x40);
    image.text(JFCB_FCB, "****", 4);
    image.text(JFCB_UCS, "****", 4);
}

// The status of an existing data set: SIOT status and the JFCB's disposition flags.
void existing_status(Image &image, char status) {
    static const struct {
        char status;
        uint8_t siot;
        uint8_t jfcb;
    } statuses[] = {{'M', 0x02, 0x80}, {'O', 0x01, 0x40}, {'S', 0x01, 0x48}};
    image.set(SIOT_DISP, 0x08);
    image.set(SIOT_EXISTS, 0x01);
    image.set(JFCB_DISP_FLAGS, image.get(JFCB_DISP_FLAGS) & 0x3F);
    for (const auto &row : statuses)
        if (row.status == status) {
            image.set(SIOT_STATUS, row.siot);
            image.set_or(JFCB_DISP_FLAGS, row.jfcb);
        }
}

void data_set_dd(Image &image, const DdBlock &dd) {
    image.set(SIOT_DATA_SET, 0x01);
    image.set(SIOT_UNIT, 0x44);
    image.set(SIOT_VOLUME, 0x01);
    image.set(JFCB_SPOOL, 0x80);
    image.set(JFCB_DATA_SET, 0x01);
    if (dd.kind == DD_HOST_PATH) {
        image.text(DSAB_SUBSYSTEM, "SMS", 3);
        image.set_or(DSAB_ENDS, 0x10);
        image.set_or(JFCB_DISP_FLAGS, 0x40);
        image.set(SIOT_PATH, 0x08);
        image.set(SIOT_SHARE, 0);
        image.set(SIOT_STATUS, 0x01);
        image.set(SIOT_BLANKS, 0);
        image.set(SIOT_PATH_FLAGS, 0);
        image.set(SIOT_PATH_MARK, 0xFF);
    } else {
        image.set_or(SIOT_FLAGS, 0x08);
        if (!is(dd.dsorg, "AM")) image.set(JFCB_LIBRARY, 0x80);
        char status = dd.disp_status[0];
        if (status && status != 'N') existing_status(image, status);
    }
    if (uint8_t normal = letter_bits_of(NORMAL_DISP_BITS, dd.disp_normal[0])) image.set(SIOT_DISP, normal);
    if (dd.disp_abnormal[0])
        image.set(SIOT_ABNORMAL_DISP, letter_bits_of(ABNORMAL_DISP_BITS, dd.disp_abnormal[0]));
    else if (dd.disp_normal[0] != 'P')
        image.set(SIOT_ABNORMAL_DISP, image.get(SIOT_DISP));
    if (dd.temp_name[0]) {
        image.text(SIOT_TEMP_NAME, dd.temp_name, 8);
        image.set(JFCB_DISP_FLAGS, 0xC1);
        image.set(DSAB_TEMP_NAME_LENGTH, static_cast<uint8_t>(strlen(dd.temp_name)));
    }
    if (is(dd.dsorg, "AM")) return;
    if (is(dd.dsntype, "PATH") || is(dd.dsntype, "LIBRARY")) image.set(SIOT_DSNTYPE, 0x80);
    if (uint8_t bits = bits_of(FILEDATA_BITS, dd.filedata))
        image.set(DSAB_FILEDATA, bits);
    else if (!dd.filedata[0] && dd.path)
        image.set(DSAB_FILEDATA, 0xC0);
    if (dd.dsnmap && dd.dsnmap->pds_index > 0) vBinPut24(image.at(DSAB_LIBRARY), dd.dsnmap->pds_index - 1);
}

}  // namespace

std::string ddcb_image(const DdBlock &dd) {
    Image image(DDCB_SIZE);
    constant_part(image, dd);
    attributes(image, dd);
    if (is(dd.dsn, "NULLFILE"))
        dummy_dd(image, dd);
    else if (dd.kind == DD_SYSOUT)
        sysout_dd(image, dd);
    else if (dd.kind == DD_INSTREAM)
        instream_dd(image);
    else
        data_set_dd(image, dd);
    image.set(DSAB_DSORG, image.get(JFCB_DSORG));
    image.set(DSAB_DSORG + 1, image.get(JFCB_DSORG + 1));
    return image.bytes;
}

std::string ddib_image(const DdBlock &dd) {
    size_t length = strlen(dd.path);
    Image image((length + 20) & ~size_t{7});
    image.text(0, "DDIB", 4);
    store_be16(image.at(4), static_cast<uint16_t>((length + 16) & ~size_t{3}));
    image.set(6, 1);
    image.set(7, static_cast<uint8_t>(dd.pathopts & 0xFF));
    store_be16(image.at(8), static_cast<uint16_t>(dd.pathmode));
    store_be16(image.at(10), static_cast<uint16_t>(length));
    image.text(12, dd.path, length);
    return image.bytes;
}

std::string ampb_image(const DdBlock &dd) {
    size_t length = strlen(dd.path);
    Image image((length + 24) & ~size_t{7});
    image.text(0, "AMPB", 4);
    store_be16(image.at(4), static_cast<uint16_t>(image.bytes.size()));
    store_be16(image.at(8), static_cast<uint16_t>(dd.catalog_dir_length));
    store_be16(image.at(10), static_cast<uint16_t>(length));
    image.text(16, dd.path, length);
    return image.bytes;
}

std::string jfcbe_image(const DdBlock &dd) {
    Image image(192);
    image.set(4, 0x80);
    image.set(8, 0x29);
    image.set(11, 0xB0);
    image.text(12, "JFCE", 4);
    image.set(19, 0x29);
    for (uint32_t i = 0; i < dd.chars_count && i < 4; i++) image.text(36 + 4 * i, dd.chars[i], 4);
    return image.bytes;
}
