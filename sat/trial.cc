// One thread runs all streams of a trial: it sends every frame that is due (stamped right before it goes to
// the kernel), takes the replies waiting on the sockets, and sleeps in ppoll only when the next frame is far
// enough away that waking costs nothing; otherwise it stays awake, since a wake-up takes longer than the gap
// between frames at high rates. A frame the kernel cannot take yet (its buffer full) stays due and goes on
// the next pass, so the schedule holds while the stack keeps up, and the achieved rate tells when it did not.
#include "sat/trial.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/clock_ns.h"
#include "common/tx_pace.h"
#include "ping/probe.h"
#include "ping/session.h"
#include "sat/delay.h"
#include "testframe/ntp.h"

namespace zel::sat {

namespace {

volatile sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

// Frames sent per stream and pass before the others and the replies get their turn.
constexpr unsigned kSendsPerPass = 32;
// Replies taken per socket and call.
constexpr unsigned kBatch = 64;
// Sleep only when the next frame is at least this far away.
constexpr std::int64_t kSleepAbove = 200'000;
constexpr std::int64_t kProgressEvery = 250'000'000;

struct stream_run {
    stream_setup* setup = nullptr;
    zel::pace_plan pace;
    std::vector<std::vector<std::uint8_t>> pkts;  // one per frame of a batch
    std::uint32_t base = 0;                       // sequence number of frame 0
    std::uint64_t k = 0;                          // frames sent
    bool sending = true;
    std::vector<std::int64_t> sent_ns;  // wall clock right before each send
    std::vector<std::uint16_t> size;
    std::vector<std::uint8_t> got;
    std::vector<std::int64_t> delays;
    stream_measure m;
    std::int64_t first_mono = -1, last_mono = -1;
    std::int64_t first_rx = -1, last_rx = -1;  // kernel receive times of the first and the last reply
};

// The rate engine's plan of a stream: its rate in thousandths of a bit per second and its sizes in order.
int plan_stream(stream_run& r, std::string& error) {
    const stream_setup& s = *r.setup;
    if (s.frames.sizes.empty() || s.frames.sizes.size() > ZEL_TX_MAX_SIZES) {
        error = "a stream needs 1 to 8 frame sizes";
        return kTrialError;
    }
    zel_tx_conf e{};
    e.frame_size = static_cast<std::int16_t>(s.frames.sizes[0]);
    zel_tx_ext x{};
    x.rate = static_cast<std::uint64_t>(s.rate_bps * 1000.0 + 0.5);
    x.rate_unit = s.layer1 ? ZEL_RATE_BITS_L1 : ZEL_RATE_BITS;
    if (s.frames.sizes.size() > 1) {
        for (std::size_t i = 0; i < s.frames.sizes.size(); ++i) {
            x.sizes[i] = s.frames.sizes[i];
            x.weights[i] = i < s.frames.weights.size() ? s.frames.weights[i] : 1;
        }
    }
    if (x.rate == 0) {
        error = "a stream needs a rate above 0";
        return kTrialError;
    }
    r.pace.plan(e, x, -1);
    std::uint16_t biggest = 0;
    for (const std::uint16_t z : s.frames.sizes) {
        if (z < s.overhead + ping::kMinProbeSize || z > kMaxFrameSize) {
            error = "frame size " + std::to_string(z) + " is outside " + std::to_string(s.overhead + 18) +
                    " to " + std::to_string(kMaxFrameSize);
            return kTrialError;
        }
        biggest = std::max(biggest, z);
    }
    r.pkts.assign(kSendsPerPass, std::vector<std::uint8_t>(biggest - s.overhead, 0));
    for (std::vector<std::uint8_t>& p : r.pkts) ping::probe_template(p);
    r.base = s.next_seq;
    return kTrialOk;
}

// elapsed: since the trial's start. A sender that falls behind stops at the end of the trial's time all the
// same: the frames it could not send are not sent late, and the achieved rate shows it.
bool due_more(const stream_run& r, const trial_settings& t, std::int64_t elapsed) {
    const stream_setup& s = *r.setup;
    if (t.duration_ns > 0 && elapsed >= t.duration_ns) return false;
    if (s.max_frames != 0 && r.k >= s.max_frames) return false;
    if (t.duration_ns > 0 && r.pace.offset_ns(r.k) >= static_cast<std::uint64_t>(t.duration_ns)) return false;
    return s.max_frames != 0 || t.duration_ns > 0;
}

std::size_t window_of(std::int64_t sent_ns, std::int64_t t0_real);

// Sends the frames due by now (up to kSendsPerPass) in one call; they share the send time read right before
// it. A frame the kernel cannot take yet stays due. Returns false on an error that ends the trial.
bool send_due(stream_run& r, const trial_settings& t, std::int64_t now, std::int64_t t0, std::int64_t t0_real,
              std::string& error) {
    unsigned n = 0;
    for (; n < kSendsPerPass; ++n) {
        const std::uint64_t kk = r.k + n;
        if (r.setup->max_frames != 0 && kk >= r.setup->max_frames) break;
        const auto off = static_cast<std::int64_t>(r.pace.offset_ns(kk));
        if (t.duration_ns > 0 && off >= t.duration_ns) break;
        if (t0 + off > now) break;
    }
    if (n == 0) return true;
    std::array<iovec, kSendsPerPass> iov{};
    std::array<mmsghdr, kSendsPerPass> msgs{};
    const std::int64_t t1 = clock_ns(CLOCK_REALTIME);
    const tf::ntp_ts stamp = ping::ntp_of_ns(t1);
    for (unsigned i = 0; i < n; ++i) {
        const std::uint16_t z = r.pace.size_of(r.k + i);
        ping::probe_stamp(r.pkts[i], static_cast<std::uint32_t>(r.base + r.k + i), stamp);
        iov[i] = {r.pkts[i].data(), static_cast<std::size_t>(z - r.setup->overhead)};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int sent = sendmmsg(r.setup->fd, msgs.data(), n, MSG_DONTWAIT);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR ||
            errno == ECONNREFUSED)
            return true;
        error = std::string("send: ") + std::strerror(errno);
        if (errno == EMSGSIZE)
            error += " (frame size " + std::to_string(r.pace.size_of(r.k)) + " does not fit the path's MTU)";
        return false;
    }
    const std::int64_t mono = clock_ns(CLOCK_MONOTONIC);
    if (r.first_mono < 0 && sent > 0) r.first_mono = mono;
    r.last_mono = mono;
    const std::size_t w = window_of(t1, t0_real);
    if (w >= r.m.windows.size()) r.m.windows.resize(w + 1);
    for (int i = 0; i < sent; ++i) {
        const std::uint16_t z = r.pace.size_of(r.k);
        r.sent_ns.push_back(t1);
        r.size.push_back(z);
        r.got.push_back(0);
        ++r.k;
        ++r.m.sent;
        r.m.sent_bytes += z;
        ++r.m.windows[w].sent;
    }
    return true;
}

std::size_t window_of(std::int64_t sent_ns, std::int64_t t0_real) {
    const std::int64_t d = sent_ns - t0_real;
    return d <= 0 ? 0 : static_cast<std::size_t>(d / 1000000000);
}

void take_reply(stream_run& r, std::span<const std::uint8_t> payload, std::int64_t t4, std::int64_t t0_real) {
    ping::reflected rep;
    if (ping::parse_reply(payload, rep) != ping::kReplyOk) return;
    const std::uint32_t idx = rep.sender_seq - r.base;
    if (idx >= r.k) return;  // a late reply to an earlier trial, or nothing of ours
    const tf::ntp_ts sent = ping::ntp_of_ns(r.sent_ns[idx]);
    if (rep.sender_ts.sec != sent.sec || rep.sender_ts.frac != sent.frac) return;
    if (r.got[idx]) return;  // a duplicate counts once
    r.got[idx] = 1;
    ++r.m.received;
    r.m.received_bytes += r.size[idx];
    const std::int64_t rtt = t4 - r.sent_ns[idx];
    // Impossible reflector times (sent before received, held longer than the round trip) leave the round
    // trip as it is rather than a delay that cannot be true.
    const bool bad = ping::impossible_reflector_times(rep.receive_ts, rep.send_ts, rtt);
    r.delays.push_back(bad ? rtt : rtt - tf::ntp_diff_ns(rep.send_ts, rep.receive_ts));
    if (r.first_rx < 0 || t4 < r.first_rx) r.first_rx = t4;
    r.last_rx = std::max(r.last_rx, t4);
    const std::size_t w = window_of(r.sent_ns[idx], t0_real);
    if (w < r.m.windows.size()) ++r.m.windows[w].received;
}

struct rx_batch {
    std::array<std::array<std::uint8_t, kMaxFrameSize>, kBatch> buf{};
    std::array<std::array<unsigned char, 64>, kBatch> control{};
    std::array<iovec, kBatch> iov{};
    std::array<mmsghdr, kBatch> msgs{};
};

// Takes what waits on the stream's socket; true when anything came.
bool drain(stream_run& r, rx_batch& b, std::int64_t t0_real) {
    bool any = false;
    for (int round = 0; round < 8; ++round) {
        for (unsigned i = 0; i < kBatch; ++i) {
            b.iov[i] = {b.buf[i].data(), b.buf[i].size()};
            b.msgs[i] = {};
            b.msgs[i].msg_hdr.msg_iov = &b.iov[i];
            b.msgs[i].msg_hdr.msg_iovlen = 1;
            b.msgs[i].msg_hdr.msg_control = b.control[i].data();
            b.msgs[i].msg_hdr.msg_controllen = b.control[i].size();
        }
        const int n = recvmmsg(r.setup->fd, b.msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (n < 0 && errno == ECONNREFUSED) r.setup->port_unreachable = true;
        if (n <= 0) return any;
        any = true;
        const std::int64_t fallback = clock_ns(CLOCK_REALTIME);
        for (int i = 0; i < n; ++i) {
            std::int64_t t4 = fallback;  // no stamp from this kernel: the nearest we have
            msghdr& h = b.msgs[i].msg_hdr;
            for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                    c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    t4 = static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
                }
            }
            const std::size_t len = std::min<std::size_t>(b.msgs[i].msg_len, b.buf[i].size());
            take_reply(r, std::span<const std::uint8_t>(b.buf[i].data(), len), t4, t0_real);
        }
        if (static_cast<unsigned>(n) < kBatch) return any;
    }
    return any;
}

void finish(stream_run& r, const trial_settings& t) {
    stream_measure& m = r.m;
    double secs = t.duration_ns > 0 ? static_cast<double>(t.duration_ns) / 1e9 : 0;
    if (r.k > 0) {
        // A burst lasts as its schedule says (the last frame's slot included); a lagging sender longer.
        secs = std::max(secs, static_cast<double>(r.pace.offset_ns(r.k)) / 1e9);
        if (t.duration_ns <= 0) secs = std::max(secs, static_cast<double>(r.last_mono - r.first_mono) / 1e9);
    }
    m.seconds = secs;
    if (secs > 0) {
        m.offered_bps = static_cast<double>(m.sent_bytes) * 8 / secs;
        // The rate received is counted over the time the replies took to arrive when that is longer: a queue
        // on the path that fills during the sending and drains after it must not pass for a path that carried
        // the excess.
        double rx_secs = secs;
        if (m.received > 1) {
            const double gap = static_cast<double>(r.last_rx - r.first_rx) / 1e9;
            rx_secs =
                std::max(secs, gap * static_cast<double>(m.received) / static_cast<double>(m.received - 1));
        }
        m.received_bps = static_cast<double>(m.received_bytes) * 8 / rx_secs;
    }
    m.delay = summarize_delays(r.delays);
    // Windows of send time that did not see a whole second of sending are not counted.
    while (!m.windows.empty() && m.windows.back().sent == 0) m.windows.pop_back();
    r.setup->next_seq = r.base + static_cast<std::uint32_t>(r.k) + 1;
}

}  // namespace

void catch_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool stop_requested() { return g_stop != 0; }

int run_trial(std::span<stream_setup> streams, const trial_settings& t, std::vector<stream_measure>& out,
              std::vector<std::vector<std::int64_t>>* delays, std::string& error) {
    std::vector<stream_run> runs(streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        runs[i].setup = &streams[i];
        if (const int rc = plan_stream(runs[i], error); rc != kTrialOk) return rc;
        std::uint64_t expect = streams[i].max_frames;
        if (expect == 0)
            expect =
                static_cast<std::uint64_t>(runs[i].pace.fps() * static_cast<double>(t.duration_ns) / 1e9) +
                16;
        expect = std::min<std::uint64_t>(expect, 64'000'000);
        runs[i].sent_ns.reserve(expect);
        runs[i].size.reserve(expect);
        runs[i].got.reserve(expect);
        runs[i].delays.reserve(expect);
        const std::int64_t secs = t.duration_ns > 0 ? t.duration_ns / 1000000000 + 1 : 1;
        runs[i].m.windows.assign(static_cast<std::size_t>(secs), {});
    }
    auto batch = std::make_unique<rx_batch>();
    for (stream_run& r : runs) drain(r, *batch, 0);  // what is left of an earlier trial is not ours

    const std::int64_t t0 = clock_ns(CLOCK_MONOTONIC) + 1'000'000;
    const std::int64_t t0_real = clock_ns(CLOCK_REALTIME) + 1'000'000;
    std::int64_t wait_end = -1, next_progress = t0 + kProgressEvery;
    int rc = kTrialOk;
    std::vector<pollfd> pfds;
    for (const stream_run& r : runs) pfds.push_back({r.setup->fd, POLLIN, 0});

    for (;;) {
        if (g_stop) {
            rc = kTrialStopped;
            break;
        }
        std::int64_t now = clock_ns(CLOCK_MONOTONIC);
        std::int64_t next_due = INT64_MAX;
        bool any_sending = false;
        for (stream_run& r : runs) {
            if (!r.sending) continue;
            if (due_more(r, t, now - t0) && !send_due(r, t, now, t0, t0_real, error)) return kTrialError;
            if (!due_more(r, t, now - t0)) {
                r.sending = false;
                continue;
            }
            any_sending = true;
            next_due = std::min(next_due, t0 + static_cast<std::int64_t>(r.pace.offset_ns(r.k)));
        }
        for (stream_run& r : runs) drain(r, *batch, t0_real);
        now = clock_ns(CLOCK_MONOTONIC);
        if (!any_sending) {
            if (wait_end < 0) wait_end = now + t.wait_ns;
            bool all = true;
            for (const stream_run& r : runs) all = all && r.m.received == r.m.sent;
            if (all || now >= wait_end) break;
            next_due = wait_end;
        }
        if (t.progress && now >= next_progress) {
            std::vector<stream_measure> so_far;
            for (const stream_run& r : runs) so_far.push_back(r.m);
            t.progress(static_cast<double>(now - t0) / 1e9, so_far);
            next_progress = now + kProgressEvery;
        }
        if (next_due - now > kSleepAbove) {
            const std::int64_t wait = std::min<std::int64_t>(next_due - now - kSleepAbove / 2, 50'000'000);
            timespec ts{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
            ppoll(pfds.data(), pfds.size(), &ts, nullptr);
        }
    }
    out.clear();
    if (delays) delays->assign(runs.size(), {});
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (delays) (*delays)[i] = runs[i].delays;
        finish(runs[i], t);
        out.push_back(runs[i].m);
    }
    return rc;
}

int first_probe(stream_setup& s, std::string& error) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        stream_setup one = s;
        one.frames = {{static_cast<std::uint16_t>(std::max(kMinFrameSize, s.overhead + 18))}, {}};
        one.rate_bps = 1000;
        one.max_frames = 1;
        trial_settings t;
        t.wait_ns = 1'000'000'000;
        std::vector<stream_measure> m;
        const int rc = run_trial(std::span<stream_setup>(&one, 1), t, m, nullptr, error);
        s.next_seq = one.next_seq;
        s.port_unreachable = s.port_unreachable || one.port_unreachable;
        if (rc != kTrialOk) return 1;
        if (!m.empty() && m[0].received > 0) return 0;
        if (s.port_unreachable) break;  // the host said so: asking again changes nothing
    }
    error = "no reply to a first probe";
    return 1;
}

}  // namespace zel::sat
