// Unit tests of the STATUS writer thread over a real pipe: blocks come out whole and as the table was at
// their post, and a reader that stops reading never holds up a post.
#include "generator/status_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "generator/assign_records.h"
#include "generator/send_pass.h"
#include "generator/test_util.h"
#include "tests/lib/test_kit.h"

namespace zel::gen {
namespace {

using test::loaded_table;
using test::record;

// n L2 flows of period 1, set up, in a table of n slots.
struct flows {
    loaded_table lt;
    explicit flows(int n) : lt(static_cast<std::size_t>(n)) {
        auto* list =
            static_cast<zel_tx_flow*>(std::malloc(sizeof(zel_tx_flow) * static_cast<std::size_t>(n)));
        for (int i = 0; i < n; ++i) list[i] = record(i);
        apply_records(lt.table, list, n, lt.err);
        setup_flows(lt.table, lt.env);
    }
    void send(std::uint64_t tick) {
        test::recording_io io;
        send_pass(lt.table, tick, io);
    }
    std::string block() {
        return zel::test::written_by([&](std::FILE* f) { write_status(f, lt.table); });
    }
};

// A pipe whose write end is a stream for the writer; the test reads the other end.
struct pipe_pair {
    int rd = -1;
    std::FILE* wr = nullptr;
    pipe_pair() {
        int fds[2];
        if (pipe(fds) != 0) return;
        rd = fds[0];
        fcntl(rd, F_SETPIPE_SZ, 4096);
        wr = fdopen(fds[1], "w");
    }
    ~pipe_pair() {
        if (wr) std::fclose(wr);
        if (rd >= 0) close(rd);
    }
    int queued() const {
        int n = 0;
        ioctl(rd, FIONREAD, &n);
        return n;
    }
    // Reads until text ends with want_tail or 10 s pass.
    std::string read_until(std::string text, const std::string& want_tail) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char buf[65536];
        while (std::chrono::steady_clock::now() < end &&
               !(text.size() >= want_tail.size() &&
                 text.compare(text.size() - want_tail.size(), want_tail.size(), want_tail) == 0)) {
            pollfd p{rd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = read(rd, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }
};

TEST(StatusWriter, WritesEachBlockAsTheTableWasAtItsPost) {
    flows f(3);
    pipe_pair p;
    ASSERT_NE(p.wr, nullptr);
    std::string want, got;
    {
        status_writer w;
        ASSERT_EQ(w.start(p.wr, 3), 0);
        for (std::uint64_t tick = 1; tick <= 3; ++tick) {
            f.send(tick);
            w.post(f.lt.table);
            const std::string block = f.block();
            want += block;
            // Each block is read before the next post, so none is replaced.
            got = p.read_until(got, want);
        }
        EXPECT_EQ(w.replaced(), 0u);
    }
    EXPECT_EQ(got, want);
    EXPECT_NE(want.find("NUM 2 ID 2 T L2 PER 1 P 3 B 192 D 0\n"), std::string::npos);
}

TEST(StatusWriter, AReaderThatStopsReadingHoldsUpNoPostAndGetsTheNewestBlockWhole) {
    // Some 40 bytes a line: one block fills the 4 kB pipe and the stream's buffer many times over.
    flows f(2000);
    pipe_pair p;
    ASSERT_NE(p.wr, nullptr);
    std::string first, last, got;
    {
        status_writer w;
        ASSERT_EQ(w.start(p.wr, 2000), 0);
        // Every post runs beside the test, so that one that waits for the reader fails the test instead of
        // hanging it.
        auto post = [&](std::uint64_t tick, std::string* block) {
            f.send(tick);
            *block = f.block();
            return std::async(std::launch::async, [&f, &w] { w.post(f.lt.table); });
        };
        std::string middle;
        std::future<void> p2, p3;
        auto p1 = post(1, &first);
        const bool p1_returned = p1.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(p1_returned) << "the first post waited for the reader";
        // The thread has taken the first block once the pipe is full; the reader reads nothing meanwhile.
        for (int i = 0; p1_returned && i < 1000 && p.queued() < 4096; ++i) usleep(10000);
        EXPECT_EQ(p.queued(), 4096);
        if (p1_returned) {
            p2 = post(2, &middle);
            const bool p2_returned = p2.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            EXPECT_TRUE(p2_returned) << "a post waited for the stalled reader";
            if (p2_returned) {
                p3 = post(3, &last);
                EXPECT_EQ(p3.wait_for(std::chrono::seconds(10)), std::future_status::ready)
                    << "a post waited for the stalled reader";
            }
        }
        // Reading lets a waiting post go on, so that the test ends either way.
        got = p.read_until("", first);
        got = p.read_until(got, first + last);
        if (p2.valid()) p2.wait();
        if (p3.valid()) p3.wait();
        EXPECT_EQ(w.replaced(), 1u);
    }
    EXPECT_EQ(got, first + last);
    EXPECT_NE(last.find("NUM 1999 ID 1999 T L2 PER 1 P 3 B 192 D 0\n}\n"), std::string::npos);
}

}  // namespace
}  // namespace zel::gen
