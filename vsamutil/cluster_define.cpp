// DEFINE: settles the cluster's values from the options and the prompts, builds the control
// blocks of its components and writes the cluster information file.
#include "vsamutil/cluster_define.h"

#include <cstdio>
#include <cstring>

#include "runtime/big_endian.h"
#include "runtime/codepage.h"
#include "runtime/mem.h"
#include "vsamutil/cluster_catalog.h"
#include "vsamutil/cluster_commit.h"
#include "vsamutil/clutil_command.h"

namespace {

// Rounds a size up to a control interval size: a multiple of 512 up to 8192, of 2048 above that,
// and never more than 32768. 403 gives 512, 8191 gives 8192 and 8307 gives 10240.
uint32_t round_ci(uint32_t n) {
    uint32_t unit = n > 8191 ? 2048 : 512;
    uint32_t size = (n + unit - 1) / unit * unit;
    return size > 32768 ? 32768 : size;
}

// Asks until the answer is a number in low..high; an empty answer takes the default when
// has_default. false at end of input.
bool ask_number(const char *prompt, uint32_t low, uint32_t high, bool has_default, uint32_t default_value,
                uint32_t *value) {
    char answer[SHORT_ANSWER + 1];
    for (;;) {
        if (!read_answer(prompt, answer, SHORT_ANSWER)) return false;
        if (!answer[0] && has_default) {
            *value = default_value;
            return true;
        }
        // An answer that does not parse or is below low leaves value untouched, and the same
        // prompt is shown again.
        uint32_t number;
        if (parse_decimal(answer, high, &number) && number >= low) {
            *value = number;
            return true;
        }
    }
}

// Like ask_number, for a control interval size. Zero from parse_ci_size counts as an unusable
// answer. The default is taken without a check against low, so the caller must pass one that is at
// least low.
bool ask_ci_size(const char *prompt, uint32_t low, uint32_t default_value, uint32_t *value) {
    char answer[SHORT_ANSWER + 1];
    for (;;) {
        if (!read_answer(prompt, answer, SHORT_ANSWER)) return false;
        if (!answer[0]) {
            *value = default_value;
            return true;
        }
        uint32_t size = parse_ci_size(answer);
        if (size && size >= low) {
            *value = size;
            return true;
        }
    }
}

// Number of entries, each a key plus 4 bytes, that fit once 19 bytes of the index control interval
// are set aside: 512 bytes with an 8-byte key give 493 / 12 = 41. The test for less than 19 keeps
// the unsigned subtraction from wrapping.
uint32_t index_entries(uint32_t index_ci_size, uint32_t key_length) {
    return index_ci_size < 19 ? 0 : (index_ci_size - 19) / (key_length + 4);
}

// What build_component needs to know of one component. define_cluster fills it for the data
// component, then changes some fields and uses it again for the index. key_length is 0 for a
// cluster without an index.
struct component_values {
    uint8_t kind;   // AMDSB byte 1
    uint8_t flags;  // AMDSB byte 40
    uint32_t keys_per_ci;
    uint32_t rkp, key_length, ci_per_ca, cisize, maxlrecl, slots;
};

// Builds the control block as one allocation of three cells, each a record behind a 2-byte length:
// component, AMDSB and volume. The component's record pointers point into that block, so they are
// valid only as long as cb is.
void build_component(VsamComponent *component, const char *dsname, char type, const component_values &values) {
    bool index = type == 'I';
    snprintf(component->name, sizeof component->name, "%s.%c", dsname, type);
    component->name_length = uint8_t(strlen(component->name));
    // The padding overwrites the terminator that snprintf wrote, so it is set again at position
    // 44. The name is cut to 44 characters at most, which keeps the pad count from going below
    // zero.
    memset(component->name + component->name_length, ' ', 44 - component->name_length);
    component->name[44] = 0;
    component->type = type;
    snprintf(component->host_name, sizeof component->host_name, "%s.%c.VSM", dsname, type);

    // Two key-length areas follow the first 29 bytes, and the total is rounded up to a multiple of
    // 8: 32 without a key, 48 for an 8-byte key (45 rounded up).
    uint32_t volume_size = (29 + 2 * values.key_length + 7) / 8 * 8;
    component->cb_length = 2 + COMPONENT_RECORD_SIZE + 2 + AMDSB_SIZE + 2 + volume_size;
    uint8_t *cb = component->cb = static_cast<uint8_t *>(pvMemAlloc(component->cb_length));

    // A cell's length counts its own 2 bytes as well as the record; the length inside the record
    // does not.
    store_be16(cb, 2 + COMPONENT_RECORD_SIZE);
    uint8_t *record = component->component = cb + 2;
    record[0] = CELL_COMPONENT;
    store_be16(record + 2, COMPONENT_RECORD_SIZE);
    record[COMP_FLAGS] = index ? 0xC8 : 0x88;
    record[27] = 8;
    record[43] = 0x11;
    store_be32(record + 124, 1);
    store_be32(record + 128, 1);
    record[132] = 0x80;
    // The recorded length leaves out the padding, while all 44 characters go into the record,
    // translated to EBCDIC.
    record[COMP_NAME_LENGTH] = component->name_length;
    for (uint32_t i = 0; i < 44; i++) record[COMP_NAME + i] = abCpAsciiToEbcdic[uint8_t(component->name[i])];

    uint8_t *cell = cb + 2 + COMPONENT_RECORD_SIZE;
    store_be16(cell, 2 + AMDSB_SIZE);
    uint8_t *amdsb = component->amdsb = cell + 2;
    amdsb[0] = CELL_AMDSB;
    amdsb[AMDSB_KIND] = values.kind;
    store_be16(amdsb + 2, AMDSB_SIZE);
    store_be16(amdsb + AMDSB_KEYS_PER_CI, values.keys_per_ci);
    store_be16(amdsb + AMDSB_RKP, values.rkp);
    store_be16(amdsb + AMDSB_KEYLEN, values.key_length);
    store_be16(amdsb + AMDSB_CI_PER_CA, values.ci_per_ca);
    store_be32(amdsb + AMDSB_CISIZE, values.cisize);
    store_be32(amdsb + AMDSB_MAXLRECL, values.maxlrecl);
    store_be32(amdsb + AMDSB_SLOTS, values.slots);
    amdsb[AMDSB_FLAGS] = values.flags;

    cell = amdsb + AMDSB_SIZE;
    store_be16(cell, 2 + volume_size);
    uint8_t *volume = component->volume = cell + 2;
    volume[0] = CELL_VOLUME;
    volume[VOL_KIND] = index ? 0x48 : 0x08;
    store_be16(volume + 2, volume_size);
    const char *serial = "SYSRES";
    for (int i = 0; i < 6; i++) volume[VOL_SERIAL + i] = abCpAsciiToEbcdic[uint8_t(serial[i])];
    volume[28] = 0x40;
    // Fills the second key area with X'FF'; for an 8-byte key that is bytes 37 to 44 of the
    // record. Without a key nothing is written.
    memset(volume + 29 + values.key_length, 0xFF, values.key_length);
}

}  // namespace

// Works on a copy, so the caller's values stay as given. Values already present are checked and
// missing ones asked for, in an order that matters: each range depends on the values settled
// before it. End of input gives RC_ERROR, values that do not fit together RC_MISFIT; in both cases
// define_cluster has not run and no file has been touched.
int prompt_define(UtilityContext *context, DefineParms *given) {
    DefineParms d = *given;
    char prompt[200], answer[SHORT_ANSWER + 1];

    while (!d.organisation) {
        if (!read_answer("VSAM Organization (k|ksds|e|esds|r|rrds|v|vrrds)? ", answer, SHORT_ANSWER)) return RC_ERROR;
        d.organisation = parse_recorg(answer);
    }
    uint8_t organisation = d.organisation;

    // Longest record that can be accepted: 7 bytes less than the data control interval, so 4089
    // for 4096, or 32761 while the size is still open. A VRRDS gives up 4 more for the bytes added
    // to its lengths further down.
    uint32_t limit = (d.data_ci_size ? d.data_ci_size : 32768) - 7;
    if (organisation == 'V') limit -= 4;
    uint32_t lower = 1;
    // The key position plus the key length, at least 1.
    if (organisation == 'K') lower = uint32_t(d.rkp < 0 ? 0 : d.rkp) + (d.key_length ? d.key_length : 1);
    const char *too_short = "The average record length must be at least the key position plus key length.\n";

    // A given maximum needs a given average too: an average of 0 is always below lower and is
    // refused.
    if (d.maximum_length) {
        if (d.average_length > d.maximum_length) {
            fprintf(stderr, "The average record length of %lu is greater than the maximum record length of %lu.\n",
                    (unsigned long)d.average_length, (unsigned long)d.maximum_length);
            return RC_MISFIT;
        }
        if (d.average_length < lower) {
            fputs(too_short, stderr);
            return RC_MISFIT;
        }
        if (organisation == 'R' && d.average_length != d.maximum_length) {
            fputs("The maximum and average record lengths must be the same for a RRDS.\n", stderr);
            return RC_MISFIT;
        }
        if (organisation == 'V' && d.average_length == d.maximum_length) {
            fputs("The maximum and average record lengths must not be the same for a VRRDS.\n", stderr);
            return RC_MISFIT;
        }
        if (d.maximum_length > limit) {
            if (!d.data_ci_size)
                fprintf(stderr,
                        "The maximum record length of %lu will notfit in the maximum control interval size "
                        "of 32768.\n",
                        (unsigned long)d.maximum_length);
            else
                fprintf(stderr,
                        "The maximum record length of %lu will notfit in the data control interval size of "
                        "%lu.\n",
                        (unsigned long)d.maximum_length, (unsigned long)d.data_ci_size);
            return RC_MISFIT;
        }
    } else {
        // The average must be at least 1 and below the maximum, so a VRRDS cannot have a maximum
        // under 2.
        if (organisation == 'V') lower = 2;
        // Without this test the range could be empty, and ask_number would repeat until end of
        // input. With a 512-byte control interval, key position 500 and key length 8, lower is 508
        // but limit only 505.
        if (lower > limit) {
            fputs(too_short, stderr);
            return RC_MISFIT;
        }
        snprintf(prompt, sizeof prompt, "Maximum record length (%lu-%lu)? ", (unsigned long)lower,
                 (unsigned long)limit);
        if (!ask_number(prompt, lower, limit, false, 0, &d.maximum_length)) return RC_ERROR;
        if (organisation == 'R') {
            d.average_length = d.maximum_length;
        } else {
            // A VRRDS average stops one short of the maximum, the same rule that is applied to
            // given lengths above. For a KSDS the low end is lower, so that the key lies within an
            // average record.
            uint32_t high = organisation == 'V' ? d.maximum_length - 1 : d.maximum_length;
            uint32_t low = organisation == 'V' ? 1 : lower;
            snprintf(prompt, sizeof prompt, "Average record length [%lu] (%lu-%lu)? ", (unsigned long)high,
                     (unsigned long)low, (unsigned long)high);
            if (!ask_number(prompt, low, high, true, high, &d.average_length)) return RC_ERROR;
        }
    }
    // Makes room for the 4-byte key that a VRRDS gets at position 0 below. This has to follow the
    // checks, whose limit already allows for it, and precede the control interval prompt, which
    // uses the full length.
    if (organisation == 'V') {
        d.average_length += 4;
        d.maximum_length += 4;
    }

    if (organisation == 'K') {
        if (d.rkp < 0) {
            // Highest position that leaves room for the key, or for 1 byte when its length is
            // still open: an average of 80 gives 72 with an 8-byte key and 79 with none. If only
            // position 0 is possible, it is taken without asking.
            int64_t bound = int64_t(d.average_length) - d.key_length - (d.key_length ? 0 : 1);
            d.rkp = 0;
            if (bound >= 1) {
                snprintf(prompt, sizeof prompt, "Relative Key Position [0] (0-%ld)? ", long(bound));
                uint32_t rkp;
                if (!ask_number(prompt, 0, uint32_t(bound), true, 0, &rkp)) return RC_ERROR;
                d.rkp = int32_t(rkp);
            }
        }
        if (!d.key_length) {
            // The key may run from its position to the end of an average record, but not beyond
            // 255 bytes. With an average of 80 and position 10 the bound is 70; a bound of 1
            // settles the length without a prompt.
            int64_t bound = int64_t(d.average_length < 32761 ? d.average_length : 32761) - d.rkp;
            if (bound > 255) bound = 255;
            d.key_length = 1;
            if (bound > 1) {
                snprintf(prompt, sizeof prompt, "Key length (1-%lu)? ", (unsigned long)bound);
                if (!ask_number(prompt, 1, uint32_t(bound), false, 0, &d.key_length)) return RC_ERROR;
            }
        }
    } else if (organisation == 'V') {
        d.rkp = 0;
        d.key_length = 4;
    } else {
        d.rkp = 0;
        d.key_length = 0;
    }

    if (!d.data_ci_size) {
        // The smallest size that holds the longest record plus 7 bytes; the default is at least
        // 4096. A maximum of 80 gives 512 and default 4096, a maximum of 5000 gives 5120 for both.
        // A size given beforehand was already held against the maximum through limit.
        uint32_t low = round_ci(d.maximum_length + 7);
        uint32_t default_size = low < 4096 ? 4096 : low;
        snprintf(prompt, sizeof prompt, "Data Control Interval Size [%lu] (%lu-32768)? ", (unsigned long)default_size,
                 (unsigned long)low);
        if (!ask_ci_size(prompt, low, default_size, &d.data_ci_size)) return RC_ERROR;
    }
    // Only a KSDS or VRRDS has a key length other than 0 here, so this also selects the clusters
    // with an index.
    if (d.key_length) {
        if (!d.index_ci_size) {
            uint32_t default_size = round_ci(d.key_length * 32 + 147);
            snprintf(prompt, sizeof prompt, "Index Control Interval Size [%lu] (512-32768)? ",
                     (unsigned long)default_size);
            if (!ask_ci_size(prompt, 512, default_size, &d.index_ci_size)) return RC_ERROR;
        }
        // Applies to given and prompted sizes alike. A 255-byte key in a 512-byte control interval
        // leaves 493 / 259 = 1 entry and is refused.
        if (index_entries(d.index_ci_size, d.key_length) < 2) {
            fprintf(stderr,
                    "The index control interval size of %lu will not hold 2 index entries of %lu "
                    "bytes.\n",
                    (unsigned long)d.index_ci_size, (unsigned long)(d.key_length + 4));
            return RC_MISFIT;
        }
    }
    return define_cluster(context, &d);
}

// Expects settled values: sizes filled in, and VRRDS lengths that already include the 4 key bytes.
// It removes an existing cluster if asked to, builds one or two control blocks and writes the
// information file from them.
int define_cluster(UtilityContext *context, const DefineParms *d) {
    VsamCluster cluster;
    // Opening also completes or undoes an interrupted LOAD, so the existence test does not see a
    // half-switched cluster. A result of 0 means there is no such cluster, and the definition goes
    // ahead.
    int32_t found = open_cluster(context, &cluster);
    if (found < 0) return RC_ERROR;
    int deleted = RC_OK;
    if (found > 0) {
        if (!d->delete_first) {
            fprintf(stderr, "VSAM file %s cannot be defined because it already exists.\n", context->dsname);
            free_cluster_info(&cluster);
            return RC_MISSING;
        }
        deleted = delete_cluster_files(context, &cluster);
        // A result up to RC_KEPT does not stop the definition; it is remembered and merged into
        // the return value at the end.
        if (deleted > RC_KEPT) return deleted;
    }

    uint8_t organisation = d->organisation;
    bool has_index = organisation == 'K' || organisation == 'V';
    uint32_t entries = has_index ? index_entries(d->index_ci_size, d->key_length) : 0;
    memset(&cluster, 0, sizeof cluster);
    cluster.organisation = char(organisation);
    cluster.count = has_index ? 2 : 1;

    component_values values{};
    // A VRRDS shares its kind with an RRDS and is told apart by the AMDSB_VRRDS flag; an ESDS has
    // neither.
    values.kind = organisation == 'K'                          ? AMDSB_KIND_KSDS
                  : organisation == 'R' || organisation == 'V' ? AMDSB_KIND_RELATIVE
                                                               : 0;
    values.flags = organisation == 'V' ? AMDSB_VRRDS : 0;
    values.rkp = has_index ? uint32_t(d->rkp) : 0;
    values.key_length = has_index ? d->key_length : 0;
    // A data control area has as many control intervals as one index control interval has entries,
    // 41 for 512 bytes and an 8-byte key.
    values.ci_per_ca = has_index ? entries : 1;
    values.cisize = d->data_ci_size;
    values.maxlrecl = d->maximum_length;
    // Each slot takes the record plus 3 bytes, after 4 bytes of the control interval are set
    // aside: 4096 with 80-byte records gives 4092 / 83 = 49 slots.
    values.slots = organisation == 'R' ? (d->data_ci_size - 4) / (d->maximum_length + 3) : 0;
    build_component(&cluster.component[0], context->dsname, 'D', values);
    if (has_index) {
        values.keys_per_ci = entries;
        values.ci_per_ca = 1;
        values.cisize = d->index_ci_size;
        // Length of an index record with all its entries: 12 * 41 + 12 = 504 for an 8-byte key.
        // Because index_entries sets 19 bytes aside, this stays at least 7 below the control
        // interval size.
        values.maxlrecl = (d->key_length + 4) * entries + 12;
        values.slots = 0;
        build_component(&cluster.component[1], context->dsname, 'I', values);
    }
    int rc = write_cluster_catalog(context, &cluster);
    free_cluster_info(&cluster);
    if (rc > RC_KEPT) return rc;
    printf("VSAM file %s has been successfully defined.\n", context->dsname);
    // The worse of the two results is returned, so a deletion that ended with a lesser code still
    // shows after a successful definition.
    return rc > deleted ? rc : deleted;
}
