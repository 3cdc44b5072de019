/* libzelcfg: flow configuration files, one file per flow in a directory, for the analyzer (zel_rx_) and the
 * generator (zel_tx_) families. Lists are one heap block of contiguous entries plus an int count, released
 * with zel_*_conf_free (or free). Failures return nonzero and set errno. */
#ifndef ZEL_EXTLIB_ZELCFG_H
#define ZEL_EXTLIB_ZELCFG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZEL_NAME_LEN 64
#define ZEL_IFACE_LEN 16
#define ZEL_HOST_LEN 128

/* Error codes carried in an entry's error field (0: sound). */
enum zel_conf_error {
    ZEL_CONF_OK = 0,
    ZEL_CONF_E_PARSE = 1,     /* the file is not readable as key = value lines */
    ZEL_CONF_E_KEY = 2,       /* unknown key */
    ZEL_CONF_E_VALUE = 3,     /* a value that is no valid value of its key */
    ZEL_CONF_E_MISSING = 4,   /* a required field is missing */
    ZEL_CONF_E_INDEX = 5,     /* negative index, or an index that disagrees with the file name */
    ZEL_CONF_E_NAME = 6,      /* a name that cannot be part of a file name, or not the one of the file name */
    ZEL_CONF_E_DUPLICATE = 7, /* two entries of one list with the same index */
    ZEL_CONF_E_STATE = 8,
    ZEL_CONF_E_LAYER = 9,
    ZEL_CONF_E_PERIOD = 10, /* period below 1 */
    ZEL_CONF_E_FLOWID = 11,
    ZEL_CONF_E_SIZE =
        12, /* frame size out of range or too small for headers and trailer (IPv6: 84 at least) */
    ZEL_CONF_E_VLAN = 13, /* VLAN id above 4095 or priority above 7 where a tag is present */
    ZEL_CONF_E_HOST = 14, /* UDP flow without a destination host, or one of the other family's address */
    ZEL_CONF_E_IFACE = 15,
    ZEL_CONF_E_READ = 16, /* the file could not be opened or read */
    ZEL_CONF_E_LONG = 17, /* a line too long to be read whole (or holding a NUL byte) */
    ZEL_CONF_E_RATE = 18, /* rate, burst or frame-size mix out of range, or a burst without a rate */
    ZEL_CONF_E_MAX
};

/* A receiver entry's dscp field: ZEL_RX_DSCP_SET with the DSCP (0 to 63) the flow expects in its low bits,
 * or 0 when it expects none. The flag keeps an entry zeroed as a whole (no expected class) apart from one
 * that expects DSCP 0. */
#define ZEL_RX_DSCP_SET 0x100
#define ZEL_RX_DSCP_MASK 0x3f

/* Receiver entry (104 bytes). */
typedef struct zel_rx_conf {
    int32_t index;
    char name[ZEL_NAME_LEN];
    char iface[ZEL_IFACE_LEN];
    uint16_t flow_id;
    uint16_t dscp;  /* the class the flow expects, in the two bytes that were padding: see ZEL_RX_DSCP_SET */
    int32_t state;  /* 1 on, 0 off */
    int32_t layer;  /* 1 UDP, 0 L2 */
    int32_t period; /* seconds */
    int32_t error;
} zel_rx_conf;

/* Generator entry (256 bytes). */
typedef struct zel_tx_conf {
    int32_t index;
    char name[ZEL_NAME_LEN];
    int16_t flow_id; /* negative: none */
    char iface[ZEL_IFACE_LEN];
    uint8_t pad0[2];
    int32_t state;      /* 1 on, 0 off */
    int32_t layer;      /* 1 UDP, 0 L2 */
    int16_t frame_size; /* bytes, counting the frame check sequence */
    uint8_t family;     /* UDP: 0 (the host decides), 4 or 6, the IP version of the frames */
    uint8_t pad1;
    uint32_t period; /* milliseconds */
    uint8_t dmac[6];
    char host[ZEL_HOST_LEN];
    uint8_t pad2[2];
    int16_t svlan_id; /* negative: no tag */
    int16_t svlan_prio;
    int16_t cvlan_id; /* negative: no tag */
    int16_t cvlan_prio;
    uint8_t dscp; /* 0 to 63: the DSCP of a UDP flow's frames */
    uint8_t ecn;  /* 0 to 3: their ECN; both make up the IPv4 type-of-service byte */
    uint8_t pad3[2];
    int32_t error;
} zel_tx_conf;

#ifdef __cplusplus
static_assert(sizeof(zel_rx_conf) == 104, "receiver entry is 104 bytes");
static_assert(sizeof(zel_tx_conf) == 256, "generator entry is 256 bytes");
static_assert(__builtin_offsetof(zel_tx_conf, iface) == 70 && __builtin_offsetof(zel_tx_conf, state) == 88 &&
                  __builtin_offsetof(zel_tx_conf, period) == 100 &&
                  __builtin_offsetof(zel_tx_conf, host) == 110 &&
                  __builtin_offsetof(zel_tx_conf, svlan_id) == 240 &&
                  __builtin_offsetof(zel_tx_conf, dscp) == 248 &&
                  __builtin_offsetof(zel_tx_conf, error) == 252,
              "generator entry layout");
static_assert(__builtin_offsetof(zel_rx_conf, flow_id) == 84 && __builtin_offsetof(zel_rx_conf, dscp) == 86 &&
                  __builtin_offsetof(zel_rx_conf, error) == 100,
              "receiver entry layout");
#endif

/* The IP version of a UDP generator entry's frames: its family when set, else 6 for a host given as an IPv6
 * address (only those hold a ':'), else 4: a host name resolves to IPv4 unless the family says 6. */
static inline int zel_tx_conf_family(const zel_tx_conf* e) {
    const char* p;
    if (e->family == 4 || e->family == 6) return e->family;
    for (p = e->host; p < e->host + ZEL_HOST_LEN && *p; ++p)
        if (*p == ':') return 6;
    return 4;
}

/* The settings of a generator flow that its 256-byte entry has no room for: a rate in place of the period,
 * bursts and a frame-size mix. They are optional keys of the flow file, read and written only through the
 * zel_tx_flow_ functions, which work on the entry followed by this extension; a file without them reads as
 * it always did, and zel_tx_conf_read (and every older reader) refuses a file with them as one with an
 * unknown key rather than send the flow by its period. */
#define ZEL_TX_MAX_SIZES 8

enum zel_tx_rate_unit {
    ZEL_RATE_NONE = 0,    /* sent by its period */
    ZEL_RATE_FPS = 1,     /* frames per second */
    ZEL_RATE_BITS = 2,    /* bits per second over each frame with its frame check sequence */
    ZEL_RATE_BITS_L1 = 3, /* the same with 20 more bytes per frame: preamble and inter-frame gap */
    ZEL_RATE_PERCENT = 4  /* percent of the interface's link speed, counted as ZEL_RATE_BITS_L1 */
};

typedef struct zel_tx_ext {
    uint64_t rate;      /* thousandths of the unit per second (of a percent for ZEL_RATE_PERCENT) */
    uint32_t rate_unit; /* zel_tx_rate_unit */
    uint32_t burst;     /* frames sent back to back, a rated flow only; 0 and 1: one at a time */
    /* The mix, sent in the order zel_tx_mix_order gives; a size of 0 ends it, an empty mix sends the
     * entry's frame size. */
    uint16_t sizes[ZEL_TX_MAX_SIZES];
    uint16_t weights[ZEL_TX_MAX_SIZES];
} zel_tx_ext;

#ifdef __cplusplus
struct zel_tx_flow : zel_tx_conf {
    zel_tx_ext ext;
};
static_assert(sizeof(zel_tx_ext) == 48 && sizeof(zel_tx_flow) == 256 + 48, "generator flow layout");
#else
typedef struct zel_tx_flow {
    zel_tx_conf conf;
    zel_tx_ext ext;
} zel_tx_flow;
#endif

/* As a UDP generator entry's destination MAC: resolve the destination by ARP. Its value is
 * ff:ff:ff:ff:ff:ff, so an L2 entry with the default destination is sent to the broadcast address. */
extern const uint8_t ZEL_DEFAULT_DMAC[6];

/* file: the entry file's path (the directory, "/" and the file name), as zel_*_conf_read_entry takes it. */
typedef int (*zel_conf_file_cb)(int index, const char* name, const char* file, void* user);
typedef int (*zel_rx_conf_cb)(zel_rx_conf* entry, void* user);
typedef int (*zel_tx_conf_cb)(zel_tx_conf* entry, void* user);

int zel_rx_conf_read(const char* dir, zel_rx_conf** list, int* count);
int zel_rx_conf_read_foreach(const char* dir, zel_conf_file_cb cb, void* user, int flags);
int zel_rx_conf_read_entry(const char* file, zel_rx_conf* entry);
zel_rx_conf* zel_rx_conf_getbyindex(int index, zel_rx_conf* list, int count);
int zel_rx_conf_lastindex(const zel_rx_conf* list, int count);
int zel_rx_conf_default(zel_rx_conf* entry);
int zel_rx_conf_add(zel_rx_conf** list, int* count, const zel_rx_conf* entry);
int zel_rx_conf_del(zel_rx_conf** list, int* count, zel_rx_conf* entry);
int zel_rx_conf_validate(zel_rx_conf* list, int count);
int zel_rx_conf_foreach_bad(zel_rx_conf* list, int count, zel_rx_conf_cb cb, void* user);
int zel_rx_conf_foreach(zel_rx_conf* list, int count, zel_rx_conf_cb cb, void* user);
int zel_rx_conf_write(const char* dir, const zel_rx_conf* list, int count);
int zel_rx_conf_erase(const char* dir, const zel_rx_conf* entry);
void zel_rx_conf_free(zel_rx_conf* list);
const char* zel_rx_strerror(int code);

int zel_tx_conf_read(const char* dir, zel_tx_conf** list, int* count);
int zel_tx_conf_read_foreach(const char* dir, zel_conf_file_cb cb, void* user, int flags);
int zel_tx_conf_read_entry(const char* file, zel_tx_conf* entry);
zel_tx_conf* zel_tx_conf_getbyindex(int index, zel_tx_conf* list, int count);
int zel_tx_conf_lastindex(const zel_tx_conf* list, int count);
int zel_tx_conf_default(zel_tx_conf* entry);
int zel_tx_conf_add(zel_tx_conf** list, int* count, const zel_tx_conf* entry);
int zel_tx_conf_del(zel_tx_conf** list, int* count, zel_tx_conf* entry);
int zel_tx_conf_validate(zel_tx_conf* list, int count);
int zel_tx_conf_foreach_bad(zel_tx_conf* list, int count, zel_tx_conf_cb cb, void* user);
int zel_tx_conf_foreach(zel_tx_conf* list, int count, zel_tx_conf_cb cb, void* user);
int zel_tx_conf_write(const char* dir, const zel_tx_conf* list, int count);
int zel_tx_conf_erase(const char* dir, const zel_tx_conf* entry);
void zel_tx_conf_free(zel_tx_conf* list);
const char* zel_tx_strerror(int code);

/* The zel_tx_conf_ operations on entries with their extension. */
typedef int (*zel_tx_flow_cb)(zel_tx_flow* entry, void* user);
int zel_tx_flow_read(const char* dir, zel_tx_flow** list, int* count);
int zel_tx_flow_read_entry(const char* file, zel_tx_flow* entry);
zel_tx_flow* zel_tx_flow_getbyindex(int index, zel_tx_flow* list, int count);
int zel_tx_flow_lastindex(const zel_tx_flow* list, int count);
int zel_tx_flow_default(zel_tx_flow* entry);
int zel_tx_flow_add(zel_tx_flow** list, int* count, const zel_tx_flow* entry);
int zel_tx_flow_del(zel_tx_flow** list, int* count, zel_tx_flow* entry);
int zel_tx_flow_validate(zel_tx_flow* list, int count);
int zel_tx_flow_foreach_bad(zel_tx_flow* list, int count, zel_tx_flow_cb cb, void* user);
int zel_tx_flow_foreach(zel_tx_flow* list, int count, zel_tx_flow_cb cb, void* user);
int zel_tx_flow_write(const char* dir, const zel_tx_flow* list, int count);
int zel_tx_flow_erase(const char* dir, const zel_tx_flow* entry);
void zel_tx_flow_free(zel_tx_flow* list);

/* The name of the file that holds the entry with this index and name in its directory (either family):
 * "%04i-%s.conf", or "%04i.conf" when name is null or empty. Writes it NUL-terminated, cut to size;
 * returns 0, or nonzero with errno EINVAL (no buffer) or ERANGE (cut). */
int zel_conf_file_name(int index, const char* name, char* buf, unsigned size);

/* Text forms of the extension, as the file and the utility take them. A rate is a decimal number (at most
 * three decimals of its unit) and a unit: "fps", or "bit" (also "bit/s", "bps") with an optional SI prefix
 * k, M, G or T, or "%"; l1 asks for bits counted with preamble and inter-frame gap (ZEL_RATE_BITS_L1; a
 * percentage is counted so anyway, and frames per second are refused). A mix is "SIZES" or
 * "SIZES:WEIGHTS", comma-separated, weights 1 each by default. Parsing returns 0 or EINVAL and changes
 * only the fields it sets; formatting writes the canonical form (NUL-terminated, cut to size). */
int zel_tx_rate_parse(const char* text, int l1, zel_tx_ext* ext);
int zel_tx_rate_format(const zel_tx_ext* ext, char* buf, unsigned size);
int zel_tx_sizes_parse(const char* text, zel_tx_ext* ext);
int zel_tx_sizes_format(const zel_tx_ext* ext, char* buf, unsigned size);

#ifdef __cplusplus
}
#endif

#endif
