// Environment settings of the generator, parsed the way operators' scripts have always set them (hex
// Ethertype with or without 0x, ports kept to 16 bits), with the two values that would break the schedule
// or the slot table refused outright.
#include "generator/settings.h"

#include "common/daemon_chores.h"

namespace zel::gen {

int settings_read(const char* iface, env_lookup env, gen_settings& s, std::FILE* err) {
    char dir[1024];
    std::snprintf(dir, sizeof dir, "/etc/zel/tx/%s", iface);

    s.ethertype =
        static_cast<std::uint16_t>(zel::env_long(env, "ZEL_ETHERTYPE", 16, zel::tf::kDefaultEthertype));
    s.udp_port = static_cast<std::uint16_t>(zel::env_long(env, "ZEL_UDPPORT", 10, zel::tf::kDefaultUdpPort));

    // A period of 0 would divide by zero in the loop, and one whose ticks overflow 64 bits never comes.
    long per = zel::env_long(env, "ZEL_TXSTPER", 10, 30);
    constexpr long kMaxPeriod = static_cast<long>(UINT64_MAX / kTicksPerSecond / 2);
    if (per <= 0 || per > kMaxPeriod) {
        std::fprintf(err, "ERROR: ZEL_TXSTPER must be a number of seconds from 1 to %ld (got \"%s\")\n",
                     kMaxPeriod, env("ZEL_TXSTPER"));
        return 1;
    }
    s.status_ticks = static_cast<std::uint64_t>(per) * kTicksPerSecond;

    const char* cd = env("ZEL_TXCONFDIR");
    s.confdir = cd ? cd : dir;

    long flows = zel::env_long(env, "ZEL_TXFLOWS", 10, 300);
    if (flows < 0 || flows > kMaxFlows) {
        std::fprintf(err, "ERROR: ZEL_TXFLOWS must be a number of flows from 0 to %ld (got \"%s\")\n",
                     kMaxFlows, env("ZEL_TXFLOWS"));
        return 1;
    }
    s.flows = static_cast<std::uint64_t>(flows);

    const char* pd = env("ZEL_PIDDIR");
    s.piddir = pd ? pd : "/run/zel";
    return 0;
}

}  // namespace zel::gen
