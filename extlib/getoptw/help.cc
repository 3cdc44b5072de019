// Help, version and the two common handlers (-v, -d).
//
// Help layout: the usage text as given, then one entry per option. An entry starts with "  -x, --long ARG"
// ("      --long ARG" for a long-only option; "[ARG]" for an optional argument), padded with blanks to
// column 35, followed by the help text as the table holds it: its continuation lines already begin with 35
// blanks, so every help line starts in the same column. An entry whose left part leaves no blank before
// column 35 puts its help on the next line, indented by 35 blanks.
#include <cstdio>
#include <string>

#include "common/version_line.h"
#include "extlib/getoptw/getoptw.h"

namespace zel::getoptw {

namespace {

constexpr std::size_t kHelpColumn = 35;

std::string left_part(const cli_option& o) {
    std::string s = "  ";
    if (o.short_opt > 0 && o.short_opt < 128) {
        s += '-';
        s += static_cast<char>(o.short_opt);
        s += o.long_name ? ", " : "";
    } else {
        s += "    ";
    }
    if (o.long_name) {
        s += "--";
        s += o.long_name;
    }
    if (o.has_arg && o.arg_name) {
        s += o.has_arg == 2 ? " [" : " ";
        s += o.arg_name;
        if (o.has_arg == 2) s += ']';
    }
    return s;
}

}  // namespace

}  // namespace zel::getoptw

using namespace zel::getoptw;

extern "C" void common_print_help(const cli_option* table, const char* usage) {
    if (usage) std::fputs(usage, stdout);
    for (const cli_option* o = table; o && (o->short_opt || o->long_name); ++o) {
        std::string s = left_part(*o);
        if (s.size() + 1 > kHelpColumn) {
            s += '\n';
            s.append(kHelpColumn, ' ');
        } else {
            s.append(kHelpColumn - s.size(), ' ');
        }
        s += o->help ? o->help : "";
        s += '\n';
        std::fputs(s.c_str(), stdout);
    }
    std::fflush(stdout);
}

extern "C" int cli_version_common(cli_program* prog) {
    if (!prog) return 1;
    zel::print_version_line(stdout, prog->name ? prog->name : "", prog->description ? prog->description : "",
                            prog->version ? prog->version : "");
    return 0;
}

extern "C" int cli_verbose_common(cli_program* prog, const char*) {
    if (!prog) return 1;
    ++prog->verbose;
    return 0;
}

extern "C" int debug_level_common(cli_program* prog, const char* arg) {
    if (!prog) return 1;
    if (!arg) {
        prog->lib_word2 = 1;
        return 0;
    }
    uint32_t level = 0;
    if (str2ulong(&level, arg) != 0) {
        std::fprintf(stderr, "Incorrect debug level value: %s\n", arg);
        return 1;
    }
    prog->lib_word2 = static_cast<long>(level);
    return 0;
}
