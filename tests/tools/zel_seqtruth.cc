// zel-seqtruth: the counts an analyzer must report for one L2 flow, worked out from a capture of what arrived
// (zel-capture -T output on standard input). The frames are cut into the intervals of whole-second report
// ticks by their receive times and counted by the reference model of the counting rules; one line per
// interval, "TS P FL DUP REO", for every tick from the first frame's to the last one's. A last line gives the
// truth the model is judged by, taken from the capture alone: "TRUTH LOST n COPIES n LATE n", the numbers
// from the first received to the highest one that never arrived, the frames whose number had arrived before,
// and the frames whose number the interval before their own had already passed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "testframe/layout.h"
#include "tests/tools/seq_model.h"

namespace {

const char* kUsage =
    "Usage: zel-seqtruth FLOW-ID < CAPTURE\n"
    "Reads zel-capture -T lines of L2 test frames and prints, per whole-second interval of the given flow,\n"
    "\"TS P FL DUP REO\" as the counting rules give them, then \"TRUTH LOST n COPIES n LATE n\".\n";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 32-bit big-endian value at byte offset off of a hex string, or -1.
std::int64_t hex_field(const std::string& hex, std::size_t off, std::size_t bytes) {
    if ((off + bytes) * 2 > hex.size()) return -1;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < bytes * 2; ++i) {
        const int d = hex_value(hex[off * 2 + i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

struct truth_state {
    zel::test::seq_model model;
    std::int64_t tick = -1;  // the pending tick: frames received before it belong to its interval
    // For the truth: extended numbers (frames are taken as less than 2^31 apart).
    std::set<std::int64_t> seen;
    std::int64_t first = -1, highest = -1, highest_at_close = -1;
    std::uint64_t copies = 0, late = 0;
    std::uint32_t prev = 0;
    std::int64_t ext = -1;
};

void close_until(truth_state& t, std::int64_t sec) {
    while (t.tick >= 0 && t.tick <= sec) {
        const auto c = t.model.close();
        std::printf("%lld %u %u %u %u\n", static_cast<long long>(t.tick), c.frames, c.lost, c.dup, c.reo);
        t.highest_at_close = t.highest;
        ++t.tick;
    }
}

void count(truth_state& t, std::uint32_t seq) {
    t.model.frame(seq);
    t.ext = t.ext < 0 ? seq : t.ext + static_cast<std::int32_t>(seq - t.prev);
    t.prev = seq;
    if (!t.seen.insert(t.ext).second)
        ++t.copies;
    else if (t.ext <= t.highest_at_close)
        ++t.late;
    if (t.first < 0) t.first = t.ext;
    if (t.ext > t.highest) t.highest = t.ext;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    char* end = nullptr;
    const unsigned long flow = std::strtoul(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || flow > 65535) {
        std::fprintf(stderr, "zel-seqtruth: bad flow ID: %s\n", argv[1]);
        return 2;
    }
    truth_state t;
    char line[32768];
    while (std::fgets(line, sizeof line, stdin)) {
        const char* ts = std::strstr(line, " ts=");
        const char* hex = std::strstr(line, " hex=");
        if (!ts || !hex) continue;
        long long sec = 0, nsec = 0;
        if (std::sscanf(ts + 4, "%lld.%lld", &sec, &nsec) != 2) continue;
        std::string h(hex + 5);
        while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
        const std::size_t len = h.size() / 2;
        if (len < zel::tf::kEthHdrLen + zel::tf::kL2TrailerLen) continue;
        if (hex_field(h, len - zel::tf::kL2FlowIdFromEnd, 2) != static_cast<std::int64_t>(flow)) continue;
        const std::int64_t seq = hex_field(h, len - zel::tf::kL2SeqFromEnd, 4);
        if (seq < 0) continue;
        // A frame received at or after a whole second belongs to the interval that tick + 1 closes.
        if (t.tick < 0) t.tick = sec + 1;
        close_until(t, sec);
        count(t, static_cast<std::uint32_t>(seq));
    }
    if (t.tick >= 0) close_until(t, t.tick);
    std::uint64_t lost = 0;
    for (std::int64_t x = t.first; t.first >= 0 && x <= t.highest; ++x) lost += !t.seen.count(x);
    std::printf("TRUTH LOST %llu COPIES %llu LATE %llu\n", static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(t.copies), static_cast<unsigned long long>(t.late));
    return 0;
}
