// Command line and run of zel-report.
#include "report/report_cli.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/version_line.h"
#include "report/html_page.h"
#include "report/report_data.h"
#include "report/sat_data.h"

namespace zel::report {
namespace {

constexpr const char* kUsage =
    "Usage: zel-report [--from TIME] [--to TIME] [-o FILE] [--tx-conf DIR] RXDB [TXDB]\n"
    "       zel-report [--from TIME] [--to TIME] [-o FILE] --sat SATDB [RXDB [TXDB]]\n"
    "Writes an HTML page with the flows of an analyzer statistics database (RXDB) and, optionally, the\n"
    "matching generator flows of a generator status database (TXDB).\n"
    "  --from TIME   first record time to show (default: the first record in the 24 hours before --to)\n"
    "  --to TIME     last record time to show (default: now, and without --from the last record)\n"
    "  -o FILE       write the page to FILE (default: standard output)\n"
    "  --tx-conf DIR a generator flow directory: its UDP flows' IP versions are shown (UDP/IPv6)\n"
    "  --sat SATDB   a section of the zel-sat runs started within the range, from its results database\n"
    "  -h, --help    this text\n"
    "  -V, --version the version\n"
    "TIME is YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS in local time, or @SECONDS since 1970;\n"
    "T may stand for the blank, and a time with Z (UTC) or +HH:MM / -HH:MM after it is taken in that zone\n"
    "(ISO 8601: 2027-01-04T09:10:00Z). Fractions of a second are allowed.\n"
    "Exit status: 0 page written, 1 a database could not be read, 2 command line not accepted, 3 the page\n"
    "could not be written.\n";

// Reads exactly n digits at p.
bool digits(const char*& p, int n, int& out) {
    int v = 0;
    for (int i = 0; i < n; ++i, ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    out = v;
    return true;
}

}  // namespace

int parse_time(const char* text, int64_t& out, bool round_up) {
    if (!text || !*text) return -1;
    if (text[0] == '@') {
        const char* p = text + 1;
        if (*p < '0' || *p > '9') return -1;
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        if (errno != 0 || *end != '\0') return -1;
        out = v;
        return 0;
    }
    const char* p = text;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    bool fraction = false;  // nonzero digits below the second
    bool zoned = false;     // ISO 8601's Z or an offset from UTC: not local time
    long offset = 0;        // seconds east of UTC
    if (!digits(p, 4, y) || *p++ != '-' || !digits(p, 2, mo) || *p++ != '-' || !digits(p, 2, d)) return -1;
    if (*p == ' ' || *p == 'T') {
        ++p;
        if (!digits(p, 2, h) || *p++ != ':' || !digits(p, 2, mi)) return -1;
        if (*p == ':') {
            ++p;
            if (!digits(p, 2, s)) return -1;
            if (*p == '.' || *p == ',') {
                ++p;
                if (*p < '0' || *p > '9') return -1;
                for (; *p >= '0' && *p <= '9'; ++p) fraction = fraction || *p != '0';
            }
        }
        if (*p == 'Z' || *p == 'z') {
            ++p;
            zoned = true;
        } else if (*p == '+' || *p == '-') {
            const long sign = *p++ == '-' ? -1 : 1;
            int oh = 0, om = 0;
            if (!digits(p, 2, oh)) return -1;
            if (*p == ':') {
                ++p;
                if (!digits(p, 2, om)) return -1;
            } else if (*p != '\0' && !digits(p, 2, om)) {
                return -1;
            }
            if (oh > 23 || om > 59) return -1;
            offset = sign * (oh * 3600L + om * 60L);
            zoned = true;
        }
    }
    if (*p != '\0') return -1;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return -1;
    tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    const time_t v = zoned ? timegm(&t) : mktime(&t);
    // Both move a 31 February on to March: such a date names no day.
    if (v == static_cast<time_t>(-1) || t.tm_mday != d || t.tm_mon != mo - 1) return -1;
    // Records carry whole seconds: a start within a second begins at the next one.
    out = static_cast<int64_t>(v) - offset + (round_up && fraction ? 1 : 0);
    return 0;
}

int parse_report_options(int argc, char** argv, report_options* o) {
    static const option longs[] = {
        {"from", required_argument, nullptr, 'f'},   {"to", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},      {"tx-conf", required_argument, nullptr, 'C'},
        {"sat", required_argument, nullptr, 'S'},    {nullptr, 0, nullptr, 0}};
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, ":o:hV", longs, nullptr)) != -1) {
        switch (c) {
            case 'f':
            case 't': {
                int64_t v = 0;
                if (parse_time(optarg, v, c == 'f') != 0) {
                    std::fprintf(stderr,
                                 "Error: --%s: cannot read the time \"%s\" (give YYYY-MM-DD[ HH:MM[:SS]] in "
                                 "local time, ISO 8601 as YYYY-MM-DDTHH:MM:SSZ or with +HH:MM, or "
                                 "@SECONDS)\n",
                                 c == 'f' ? "from" : "to", optarg);
                    return kExitUsage;
                }
                (c == 'f' ? o->from : o->to) = v;
                (c == 'f' ? o->have_from : o->have_to) = true;
                break;
            }
            case 'C':
                if (!*optarg) {
                    std::fputs("Error: --tx-conf needs a directory\n", stderr);
                    return kExitUsage;
                }
                o->tx_conf = optarg;
                break;
            case 'S':
                if (!*optarg) {
                    std::fputs("Error: --sat needs a database\n", stderr);
                    return kExitUsage;
                }
                o->sat_db = optarg;
                break;
            case 'o':
                if (!*optarg) {
                    std::fputs("Error: -o needs a file name\n", stderr);
                    return kExitUsage;
                }
                o->output = optarg;
                break;
            case 'h':
                o->help = true;
                return 0;
            case 'V':
                o->version = true;
                return 0;
            case ':':
                std::fprintf(stderr, "Error: option %s needs a value\n", argv[optind - 1]);
                std::fputs(kUsage, stderr);
                return kExitUsage;
            default:
                std::fprintf(stderr, "Error: unknown option %s\n", argv[optind - 1]);
                std::fputs(kUsage, stderr);
                return kExitUsage;
        }
    }
    const int rest = argc - optind;
    // A zel-sat section may stand alone.
    if (rest == 0 && !o->sat_db.empty()) return 0;
    if (rest < 1 || rest > 2) {
        std::fputs(rest < 1 ? "Error: no analyzer database given\n" : "Error: too many arguments\n", stderr);
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    o->rx_db = argv[optind];
    if (rest == 2) o->tx_db = argv[optind + 1];
    return 0;
}

int settle_range(report_options& o, int64_t now) {
    if (o.have_from && o.from > kLastRecordTime) {
        std::fputs("Error: --from lies after 9999-12-31 23:59:59 UTC, the last time a record can carry\n",
                   stderr);
        return kExitUsage;
    }
    if (!o.have_to) o.to = now;
    // No record is later than that time, and the database's date functions name no later one.
    o.to = std::min(o.to, kLastRecordTime);
    if (!o.have_from) o.from = o.to - 86400;
    if (o.from > o.to) {
        std::fputs("Error: --from lies after --to\n", stderr);
        return kExitUsage;
    }
    return 0;
}

void print_report_help() { std::fputs(kUsage, stdout); }

namespace {

int write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// A path that names something other than a plain file (a link, a pipe, a terminal, a device) gets the page
// written into what it names: replacing it would remove the link or the device node itself.
int write_through(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc = write_all(fd, text);
    if (close(fd) != 0 && rc == 0) rc = errno;
    return rc;
}

}  // namespace

int write_file_atomically(const std::string& path, const std::string& text) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return write_through(path, text);
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return errno;
    int rc = 0;
    // The page is for people to open: readable as a newly created file would be.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) rc = errno;
    if (rc == 0) rc = write_all(fd, text);
    if (rc == 0 && fsync(fd) != 0) rc = errno;
    if (close(fd) != 0 && rc == 0) rc = errno;
    if (rc == 0 && rename(tmp.c_str(), path.c_str()) != 0) rc = errno;
    if (rc != 0) unlink(tmp.c_str());
    return rc;
}

int report_main(int argc, char** argv) {
    report_options o;
    int rc = parse_report_options(argc, argv, &o);
    if (rc != 0) return rc;
    if (o.help) {
        print_report_help();
        return 0;
    }
    if (o.version) {
        zel::print_version_line(stdout, "zel-report", "ZEL statistics report page", zel::kPackageVersion);
        return 0;
    }
    rc = settle_range(o, static_cast<int64_t>(time(nullptr)));
    if (rc != 0) return rc;
    report_data d;
    d.from = o.from;
    d.to = o.to;
    std::string err;
    std::vector<sat_run> runs;
    if ((!o.rx_db.empty() && read_rx_database(o.rx_db.c_str(), d, err) != 0) ||
        (!o.tx_db.empty() && read_tx_database(o.tx_db.c_str(), d, err) != 0) ||
        (!o.tx_conf.empty() && read_tx_families(o.tx_conf.c_str(), d, err) != 0) ||
        (!o.sat_db.empty() && read_sat_database(o.sat_db.c_str(), o.from, o.to, runs, err) != 0)) {
        std::fprintf(stderr, "Error: cannot read %s\n", err.c_str());
        return kExitDatabase;
    }
    // Without --from the page spans what was measured within the last day, not the whole day.
    if (!o.have_from && !o.rx_db.empty()) fit_range_to_records(d, !o.have_to);
    const std::string sat = o.sat_db.empty() ? "" : render_sat_section(o.sat_db, runs);
    const std::string page = o.rx_db.empty() ? render_sat_page(sat) : render_page(d, sat);
    if (o.output.empty()) {
        if (std::fwrite(page.data(), 1, page.size(), stdout) != page.size() || std::fflush(stdout) != 0) {
            std::perror("Error: standard output");
            return kExitOutput;
        }
        return 0;
    }
    rc = write_file_atomically(o.output, page);
    if (rc != 0) {
        std::fprintf(stderr, "Error: cannot write %s: %s\n", o.output.c_str(), std::strerror(rc));
        return kExitOutput;
    }
    return 0;
}

}  // namespace zel::report
