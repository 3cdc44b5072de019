/* libarp: resolves an IPv4 or IPv6 address on an interface to a MAC address. */
#ifndef ZEL_EXTLIB_LIBARP_H
#define ZEL_EXTLIB_LIBARP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Answers from the kernel's neighbour table when it holds a complete entry, else sends up to `tries` ARP
 * requests (IPv4) or neighbour solicitations (IPv6, the address in any text form inet_pton takes), waiting a
 * bounded time for each. Returns 0 with "aa:bb:cc:dd:ee:ff" in buf (size of at least 18),
 * nonzero otherwise. Never blocks longer than tries times its wait. */
int arp_request(const char* ipv4, const char* iface, int tries, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
