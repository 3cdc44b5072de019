// zel-conf-watch: reads a receiver flow directory over and over, as zelrxd's reload does (one
// zel_rx_conf_read per reload), and checks every list it gets: exactly COUNT entries, each index once, none
// with an error code, and one name on all of them (the directory as one write left it, never a mix of two
// writes). It prints "ready" after its first read and, when the file STOP appears, "reads N" and exits 0; at
// the first list that fails a check it prints what was wrong and exits 1.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "extlib/zelcfg/zelcfg.h"

namespace {

// "" when the list is sound, else what is wrong with it.
std::string check_list(const zel_rx_conf* list, int count, int want) {
    if (count != want) return "count " + std::to_string(count) + ", expected " + std::to_string(want);
    std::set<int> seen;
    for (int i = 0; i < count; ++i) {
        const zel_rx_conf& e = list[i];
        if (!seen.insert(e.index).second) return "index " + std::to_string(e.index) + " twice";
        if (e.error != 0)
            return "entry " + std::to_string(e.index) + ": " + zel_rx_strerror(e.error) + " (" +
                   std::to_string(e.error) + ")";
        if (std::strcmp(e.name, list[0].name) != 0)
            return std::string("names of two writes: \"") + list[0].name + "\" and \"" + e.name + "\"";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: zel-conf-watch DIR COUNT STOP\n");
        return 2;
    }
    const char* dir = argv[1];
    const int want = std::atoi(argv[2]);
    const char* stop = argv[3];
    for (long reads = 0;; ++reads) {
        struct stat st;
        const bool last = stat(stop, &st) == 0;  // one more read after the writer is done
        zel_rx_conf* list = nullptr;
        int count = 0;
        if (zel_rx_conf_read(dir, &list, &count) != 0) {
            std::perror("zel_rx_conf_read");
            return 1;
        }
        const std::string fault = check_list(list, count, want);
        zel_rx_conf_free(list);
        if (!fault.empty()) {
            std::printf("read %ld: %s\n", reads + 1, fault.c_str());
            return 1;
        }
        if (reads == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        if (last) {
            std::printf("reads %ld\n", reads + 1);
            return 0;
        }
    }
}
