// The handler sees one key at a time; what needs the whole section (a service's rates in one layer, a size
// or a mix but not both) is checked once the file is read.
#include "sat/y1564_config.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "extlib/ini/libini.h"
#include "extlib/zelcfg/zelcfg.h"
#include "sat/trial.h"
#include "sat/units.h"
#include "testframe/traffic_class.h"

namespace zel::sat {

namespace {

constexpr std::string_view kServicePrefix = "service ";

// What each service said, beyond the record: which keys were given, so that the checks after the file can
// tell a missing rate from a rate of 0.
struct given {
    bool cir = false, cir_l1 = false, eir = false, eir_l1 = false, size = false, sizes = false;
};

struct reader {
    y1564_config cfg;
    std::vector<given> keys;
    std::string message;
};

bool fail(reader& r, std::string text) {
    r.message = std::move(text);
    return false;
}

bool parse_vlan(std::string_view v, int& id, int& pri) {
    const std::size_t colon = v.find(':');
    if (colon == std::string_view::npos) return false;
    std::uint64_t a[1] = {}, b[1] = {};
    std::size_t n = 0;
    if (!parse_number_list(v.substr(0, colon), 0, 4095, a, 1, n) ||
        !parse_number_list(v.substr(colon + 1), 0, 7, b, 1, n))
        return false;
    id = static_cast<int>(a[0]);
    pri = static_cast<int>(b[0]);
    return true;
}

bool test_key(reader& r, std::string_view key, const char* value) {
    y1564_config& c = r.cfg;
    const std::string k(key);
    if (key == "step_time") {
        if (!parse_duration(value, c.step_time_ns) || c.step_time_ns < 1'000'000'000LL)
            return fail(r, "step_time is a duration of at least 1s (s, min or h)");
    } else if (key == "performance_time") {
        if (!parse_duration(value, c.performance_time_ns) || c.performance_time_ns < 1'000'000'000LL)
            return fail(r, "performance_time is a duration of at least 1s (s, min or h)");
    } else if (key == "steps") {
        std::uint64_t v[16] = {};
        std::size_t n = 0;
        if (!parse_number_list(value, 1, 100, v, 16, n))
            return fail(r,
                        "steps is a list of up to 16 percentages of CIR from 1 to 100, such as 25,50,75,100");
        c.steps.assign(v, v + n);
        for (std::size_t i = 1; i < n; ++i)
            if (v[i] <= v[i - 1]) return fail(r, "steps must rise");
    } else if (key == "tolerance") {
        if (!parse_percent(value, c.tolerance)) return fail(r, "tolerance is a percentage, such as 2%");
    } else {
        return fail(r, "unknown key '" + k + "' in [test]");
    }
    return true;
}

bool rate_key(reader& r, const char* value, std::uint64_t& bps, const char* key) {
    if (!parse_bit_rate(value, bps) || bps == 0)
        return fail(r, std::string(key) + " is a rate above 0 in bit/s, such as 40Mbit");
    return true;
}

bool service_key(reader& r, service_config& s, given& g, std::string_view key, const char* value) {
    if (key == "cir") {
        g.cir = true;
        return rate_key(r, value, s.cir_bps, "cir");
    }
    if (key == "cir_l1") {
        g.cir_l1 = true;
        return rate_key(r, value, s.cir_bps, "cir_l1");
    }
    if (key == "eir") {
        g.eir = true;
        return rate_key(r, value, s.eir_bps, "eir");
    }
    if (key == "eir_l1") {
        g.eir_l1 = true;
        return rate_key(r, value, s.eir_bps, "eir_l1");
    }
    if (key == "frame_size") {
        std::uint64_t v[1] = {};
        std::size_t n = 0;
        if (!parse_number_list(value, kMinFrameSize, kMaxFrameSize, v, 1, n))
            return fail(r, "frame_size is a frame size with FCS from 64 to 9600");
        g.size = true;
        s.frames = {{static_cast<std::uint16_t>(v[0])}, {}};
        return true;
    }
    if (key == "sizes") {
        zel_tx_ext x{};
        if (zel_tx_sizes_parse(value, &x) != 0)
            return fail(r,
                        "sizes is a frame-size mix: SIZES or SIZES:WEIGHTS, up to 8 sizes, weights 1-1000");
        s.frames = {};
        for (int i = 0; i < ZEL_TX_MAX_SIZES && x.sizes[i]; ++i) {
            if (x.sizes[i] < kMinFrameSize || x.sizes[i] > kMaxFrameSize)
                return fail(r, "sizes: every frame size is 64 to 9600");
            s.frames.sizes.push_back(x.sizes[i]);
            s.frames.weights.push_back(x.weights[i] ? x.weights[i] : 1);
        }
        g.sizes = true;
        return true;
    }
    if (key == "dscp") {
        s.dscp = tf::parse_dscp(value);
        if (s.dscp < 0) return fail(r, "dscp is 0-63 or a name such as EF, AF41 or CS5");
        return true;
    }
    if (key == "svlan" || key == "cvlan") {
        int& id = key == "svlan" ? s.svlan_id : s.cvlan_id;
        int& pri = key == "svlan" ? s.svlan_pri : s.cvlan_pri;
        if (!parse_vlan(value, id, pri)) return fail(r, std::string(key) + " is ID:PRI (ID 0-4095, PRI 0-7)");
        return true;
    }
    if (key == "flr" || key == "avail") {
        double& f = key == "flr" ? s.flr : s.avail;
        if (!parse_percent(value, f)) return fail(r, std::string(key) + " is a percentage, such as 0.1%");
        return true;
    }
    if (key == "ftd" || key == "fdv") {
        std::int64_t& ns = key == "ftd" ? s.ftd_ns : s.fdv_ns;
        if (!parse_duration(value, ns) || ns <= 0)
            return fail(r, std::string(key) + " is a delay above 0 such as 10ms");
        return true;
    }
    return fail(r, "unknown key '" + std::string(key) + "' in [service " + s.name + "]");
}

int on_line(void* user, const char* section, const char* key, const char* value) {
    auto& r = *static_cast<reader*>(user);
    const std::string_view sec = section;
    if (sec == "test") return test_key(r, key, value) ? 0 : 1;
    if (sec.substr(0, kServicePrefix.size()) == kServicePrefix && sec.size() > kServicePrefix.size()) {
        const std::string name(sec.substr(kServicePrefix.size()));
        if (r.cfg.services.empty() || r.cfg.services.back().name != name) {
            for (const service_config& s : r.cfg.services)
                if (s.name == name) return fail(r, "service '" + name + "' is given twice") ? 0 : 1;
            r.cfg.services.push_back({});
            r.cfg.services.back().name = name;
            r.keys.push_back({});
        }
        return service_key(r, r.cfg.services.back(), r.keys.back(), key, value) ? 0 : 1;
    }
    return fail(r, "unknown section [" + std::string(sec) + "] (only [test] and [service NAME])") ? 0 : 1;
}

// The rules over a whole service; an empty text when it is sound.
std::string check_service(service_config& s, const given& g) {
    const std::string where = "service '" + s.name + "': ";
    if (!g.cir && !g.cir_l1) return where + "no cir (or cir_l1)";
    if (g.cir && g.cir_l1) return where + "cir and cir_l1 both given";
    if (g.eir && g.eir_l1) return where + "eir and eir_l1 both given";
    if ((g.eir && g.cir_l1) || (g.eir_l1 && g.cir)) return where + "cir and eir must count the same layer";
    if (g.size && g.sizes) return where + "frame_size and sizes both given";
    s.layer1 = g.cir_l1;
    if (s.frames.sizes.empty()) s.frames = {{512}, {}};
    return "";
}

}  // namespace

int read_y1564_config(const char* path, y1564_config& out, std::string& error) {
    reader r;
    const int rc = ini_parse(path, on_line, &r);
    if (rc < 0) {
        error = std::string(path) + ": cannot be read: " + std::strerror(errno);
        return 1;
    }
    if (rc > 0) {
        error = std::string(path) + ":" + std::to_string(rc) + ": " +
                (r.message.empty() ? "not a key = value line or a [section]" : r.message);
        return 1;
    }
    if (r.cfg.services.empty()) {
        error = std::string(path) + ": no [service NAME] section";
        return 1;
    }
    for (std::size_t i = 0; i < r.cfg.services.size(); ++i) {
        const std::string bad = check_service(r.cfg.services[i], r.keys[i]);
        if (!bad.empty()) {
            error = std::string(path) + ": " + bad;
            return 1;
        }
    }
    out = std::move(r.cfg);
    return 0;
}

}  // namespace zel::sat
