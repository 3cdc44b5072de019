// Command-line processing over getopt_long, driven by a program's static option table. Operands may stand
// before, between or after the options (getopt_long's permutation), which zelgend relies on for
// "zelgend <iface> -v". A rejected command line (unknown option, missing argument) gets getopt's message and
// the status 255; a handler that rejects its option stops the processing and its result is the status.
// An optional argument is taken from the same word ("--show-stats=-3", "-d7") or, when the next word is a
// decimal number, from that word ("--show-stats -3", "-d 7"); any other next word is left alone.
#include <getopt.h>

#include <cstring>
#include <string>
#include <vector>

#include "extlib/getoptw/getoptw.h"

namespace zel::getoptw {

namespace {

constexpr int kLongBase = 256;      // getopt_long value of row i: kLongBase + i
constexpr int kRejectStatus = 255;  // unknown option or missing argument

int count_rows(const cli_option* table) {
    int n = 0;
    while (table[n].short_opt || table[n].long_name) ++n;
    return n;
}

void build(const cli_option* table, int rows, std::vector<option>& longs, std::string& shorts) {
    shorts = "";
    for (int i = 0; i < rows; ++i) {
        const cli_option& o = table[i];
        int has = o.has_arg == 1 ? required_argument : o.has_arg == 2 ? optional_argument : no_argument;
        if (o.long_name) longs.push_back(option{o.long_name, has, nullptr, kLongBase + i});
        if (o.short_opt > 0 && o.short_opt < 128 && o.short_opt != ':' && o.short_opt != '?') {
            shorts += static_cast<char>(o.short_opt);
            if (has == required_argument) shorts += ':';
            if (has == optional_argument) shorts += "::";
        }
    }
    longs.push_back(option{nullptr, 0, nullptr, 0});
}

// A decimal number with an optional sign: the only next word that an optional argument takes.
bool is_number_word(const char* w) {
    if (*w == '-' || *w == '+') ++w;
    if (!*w) return false;
    for (; *w; ++w)
        if (*w < '0' || *w > '9') return false;
    return true;
}

int row_of_letter(const cli_option* table, int rows, int c) {
    for (int i = 0; i < rows; ++i)
        if (table[i].short_opt == c) return i;
    return -1;
}

}  // namespace

}  // namespace zel::getoptw

using namespace zel::getoptw;

extern "C" int common_proc_all_config(cli_program* prog, const cli_option* table, int argc, char** argv,
                                      int* status) {
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 0;
    if (!table || argc < 1 || !argv) {
        *status = kRejectStatus;
        return 1;
    }
    int rows = count_rows(table);
    std::vector<option> longs;
    std::string shorts;
    build(table, rows, longs, shorts);

    optind = 0;  // full re-initialisation, so that a program (or a test) may parse more than once
    opterr = 1;
    for (;;) {
        int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
        if (c == -1) break;
        int row = c >= kLongBase           ? c - kLongBase
                  : (c == '?' || c == ':') ? -1
                                           : row_of_letter(table, rows, c);
        if (row < 0 || row >= rows) {
            *status = kRejectStatus;
            return 1;
        }
        cli_handler h = table[row].handler;
        const char* arg = optarg;
        if (table[row].has_arg == 2 && !arg && optind < argc && is_number_word(argv[optind]))
            arg = argv[optind++];
        if (!h) continue;
        int rc = h(prog, arg);
        if (rc != 0) {
            *status = rc;
            return 1;
        }
    }
    return 0;
}
