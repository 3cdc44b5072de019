// zel-rxconf: writes receiver flow configuration files through the flow configuration library, so that tests
// set up the analyzer's flows in the library's own format.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extlib/zelcfg/zelcfg.h"

namespace {

const char* kUsage =
    "Usage: zel-rxconf DIR [--clear] ENTRY...\n"
    "Writes receiver flow entries into DIR through the flow configuration library.\n"
    "  --clear   first erase every entry DIR holds\n"
    "  ENTRY     INDEX:ID:on|off:l2|udp:PERIOD[:NAME]\n";

bool parse_entry(const char* text, zel_rx_conf& e) {
    zel_rx_conf_default(&e);
    int index = 0, id = 0, period = 0, used = 0;
    char state[4] = {}, layer[4] = {};
    if (std::sscanf(text, "%d:%d:%3[a-z]:%3[a-z0-9]:%d%n", &index, &id, state, layer, &period, &used) != 5)
        return false;
    e.index = index;
    e.flow_id = static_cast<std::uint16_t>(id);
    e.period = period;
    if (!std::strcmp(state, "on"))
        e.state = 1;
    else if (!std::strcmp(state, "off"))
        e.state = 0;
    else
        return false;
    if (!std::strcmp(layer, "l2"))
        e.layer = 0;
    else if (!std::strcmp(layer, "udp"))
        e.layer = 1;
    else
        return false;
    const char* rest = text + used;
    if (*rest == ':')
        std::snprintf(e.name, sizeof e.name, "%s", rest + 1);
    else if (*rest)
        return false;
    else
        e.name[0] = '\0';
    return true;
}

int clear_dir(const char* dir) {
    zel_rx_conf* list = nullptr;
    int count = 0;
    if (zel_rx_conf_read(dir, &list, &count) != 0) return 0;  // nothing there yet
    int rc = 0;
    for (int i = 0; i < count; ++i)
        if (zel_rx_conf_erase(dir, &list[i]) != 0) {
            std::perror("zel-rxconf: erase");
            rc = 1;
        }
    if (count) zel_rx_conf_free(list);
    return rc;
}

int run(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const char* dir = argv[1];
    std::vector<zel_rx_conf> entries;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--clear")) {
            if (clear_dir(dir)) return 1;
            continue;
        }
        zel_rx_conf e{};
        if (!parse_entry(argv[i], e)) {
            std::fprintf(stderr, "zel-rxconf: bad entry %s\n%s", argv[i], kUsage);
            return 2;
        }
        entries.push_back(e);
    }
    if (entries.empty()) return 0;
    if (zel_rx_conf_write(dir, entries.data(), static_cast<int>(entries.size())) != 0) {
        std::perror("zel-rxconf: write");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
