// zel-arp-query: asks arp_request once from the command line; the network tests drive libarp through it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extlib/arp/libarp.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5 || (argc > 1 && std::strcmp(argv[1], "--help") == 0)) {
        std::fprintf(stderr,
                     "Usage: zel-arp-query ADDRESS IFACE [TRIES [BUFSIZE]]\n"
                     "Prints the resolved MAC address; exit status is arp_request's result.\n");
        return argc == 2 ? 0 : 64;
    }
    int tries = argc > 3 ? std::atoi(argv[3]) : 1;
    std::size_t size = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 19;
    char buf[64] = {0};
    if (size > sizeof buf) size = sizeof buf;
    int rc = arp_request(argv[1], argv[2], tries, buf, size);
    if (rc != 0) {
        std::perror("arp_request");
        return rc & 0xff ? rc & 0xff : 1;
    }
    std::printf("%s\n", buf);
    return 0;
}
