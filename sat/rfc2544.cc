// The searches keep the lowest rate known to lose and the highest known not to; a trial halfway between
// narrows one side. The rate reported is the one the best lossless trial achieved on the wire, not the one
// it was asked for: a sender that could not keep up must not be credited with the asked rate.
#include "sat/rfc2544.h"

#include <algorithm>
#include <cmath>

#include "sat/delay.h"
#include "sat/trial.h"
#include "testframe/layout.h"

namespace zel::sat {

double line_l2_bps(std::uint64_t line_bps, std::uint32_t size) {
    return static_cast<double>(line_bps) * size / (size + 20.0);
}

bool reply_longer(std::uint32_t size, std::uint32_t overhead) { return size < overhead + tf::kRefMinPayload; }

namespace {

int one_trial(const char* test, std::uint32_t size, double pct, double bps, std::uint64_t max_frames,
              const trial_runner& run, const trial_note& note, rfc2544_trial& t,
              std::vector<std::int64_t>* delays = nullptr) {
    t.frame_size = size;
    t.asked_pct = pct;
    t.asked_bps = bps;
    const int rc = run(size, bps, max_frames, t.measure, delays);
    if (rc == kTrialOk && note) note(test, t);
    return rc;
}

}  // namespace

int search_throughput(const rfc2544_settings& s, std::uint32_t size, const trial_runner& run,
                      const trial_note& note, throughput_row& row) {
    row = {};
    row.frame_size = size;
    row.return_leg_limits = reply_longer(size, s.overhead);
    const double max_bps = line_l2_bps(s.line_bps, size);
    double lo = 0, hi = 100;  // % of the line rate: lo known lossless (0 trivially), hi known lossy
    const double res = std::max(s.resolution_pct, 0.001);
    int best = -1;
    double pct = 100;
    for (;;) {
        rfc2544_trial t;
        const int rc = one_trial("throughput", size, pct, max_bps * pct / 100, 0, run, note, t);
        if (rc != kTrialOk) return rc;
        row.trials.push_back(t);
        const bool lossless = t.measure.sent > 0 && t.measure.received == t.measure.sent;
        if (lossless) {
            lo = pct;
            best = static_cast<int>(row.trials.size()) - 1;
        } else {
            hi = pct;
        }
        if (lossless && pct >= 100) break;
        if (hi - lo <= res) break;
        pct = (lo + hi) / 2;
    }
    if (best >= 0) {
        const stream_measure& m = row.trials[static_cast<std::size_t>(best)].measure;
        row.rate_bps = m.offered_bps;
        row.fps = m.seconds > 0 ? static_cast<double>(m.sent) / m.seconds : 0;
        row.pct = max_bps > 0 ? 100 * m.offered_bps / max_bps : 0;
    }
    return kTrialOk;
}

int search_back_to_back(const rfc2544_settings& s, std::uint32_t size, const trial_runner& run,
                        const trial_note& note, back_to_back_row& row) {
    row = {};
    row.frame_size = size;
    const double max_bps = line_l2_bps(s.line_bps, size);
    const double fps = max_bps / (8.0 * size);
    const auto longest = static_cast<std::uint64_t>(std::max(2.0 * fps, 1.0));
    std::uint64_t lo = 0, hi = longest + 1, n = longest;
    for (;;) {
        rfc2544_trial t;
        const int rc = one_trial("back_to_back", size, 100, max_bps, n, run, note, t);
        if (rc != kTrialOk) return rc;
        row.trials.push_back(t);
        if (t.measure.sent == n && t.measure.received == n) {
            lo = n;
            row.frames = n;
            row.seconds = static_cast<double>(n) / fps;
        } else {
            hi = n;
        }
        // The resolution is a share of the burst lengths still in question, so that a short burst is found
        // as closely as a long one.
        const auto res = static_cast<std::uint64_t>(
            std::max(1.0, std::floor(static_cast<double>(hi) * s.resolution_pct / 100)));
        if (hi - lo <= res) break;
        n = lo + (hi - lo) / 2;
    }
    return kTrialOk;
}

namespace {

int latency_of(const rfc2544_settings& s, const throughput_row& tp, const trial_runner& run,
               const trial_note& note, latency_row& row) {
    row = {};
    row.frame_size = tp.frame_size;
    // The rate asked of the best lossless trial, so that the latency trials load the path as it did.
    double asked = 0;
    for (const rfc2544_trial& t : tp.trials)
        if (t.measure.sent > 0 && t.measure.received == t.measure.sent) asked = std::max(asked, t.asked_bps);
    if (asked <= 0) return kTrialOk;
    row.rate_bps = tp.rate_bps;
    std::vector<std::int64_t> all;
    for (std::uint32_t i = 0; i < s.latency_trials; ++i) {
        rfc2544_trial t;
        std::vector<std::int64_t> d;
        const int rc =
            one_trial("latency", tp.frame_size, 100 * asked / line_l2_bps(s.line_bps, tp.frame_size), asked,
                      0, run, note, t, &d);
        if (rc != kTrialOk) return rc;
        all.insert(all.end(), d.begin(), d.end());
        ++row.trials;
    }
    row.delay = summarize_delays(all);
    return kTrialOk;
}

int frame_loss_of(const rfc2544_settings& s, std::uint32_t size, const trial_runner& run,
                  const trial_note& note, frame_loss_row& row) {
    row = {};
    row.frame_size = size;
    const double max_bps = line_l2_bps(s.line_bps, size);
    int clean = 0;
    for (int pct = 100; pct >= 10 && clean < 2; pct -= 10) {
        rfc2544_trial t;
        const int rc = one_trial("frame_loss", size, pct, max_bps * pct / 100, 0, run, note, t);
        if (rc != kTrialOk) return rc;
        row.steps.push_back(t);
        clean = t.measure.received == t.measure.sent ? clean + 1 : 0;
    }
    return kTrialOk;
}

}  // namespace

int run_rfc2544(const rfc2544_settings& s, const trial_runner& run, const trial_note& note,
                rfc2544_result& out) {
    out = {};
    out.line_bps = s.line_bps;
    for (const std::uint32_t size : s.sizes) {
        if (s.throughput || s.latency) {
            throughput_row tp;
            // Latency needs the throughput rate: the search runs for it even when it is not reported.
            const int rc = search_throughput(s, size, run, s.throughput ? note : trial_note{}, tp);
            if (s.throughput) out.throughput.push_back(tp);
            if (rc != kTrialOk) return rc;
            if (s.latency) {
                latency_row l;
                const int lrc = latency_of(s, tp, run, note, l);
                out.latency.push_back(l);
                if (lrc != kTrialOk) return lrc;
            }
        }
        if (s.frame_loss) {
            frame_loss_row f;
            const int rc = frame_loss_of(s, size, run, note, f);
            out.frame_loss.push_back(f);
            if (rc != kTrialOk) return rc;
        }
        if (s.back_to_back) {
            back_to_back_row b;
            const int rc = search_back_to_back(s, size, run, note, b);
            out.back_to_back.push_back(b);
            if (rc != kTrialOk) return rc;
        }
    }
    return kTrialOk;
}

bool rfc2544_pass(const rfc2544_settings& s, const rfc2544_result& r) {
    for (const throughput_row& t : r.throughput)
        if (t.rate_bps <= 0) return false;
    for (const latency_row& l : r.latency)
        if (l.delay.count == 0) return false;
    for (const back_to_back_row& b : r.back_to_back)
        if (b.frames == 0) return false;
    const std::size_t n = s.sizes.size();
    return (!s.throughput || r.throughput.size() == n) && (!s.latency || r.latency.size() == n) &&
           (!s.frame_loss || r.frame_loss.size() == n) && (!s.back_to_back || r.back_to_back.size() == n);
}

}  // namespace zel::sat
