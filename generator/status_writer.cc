// The STATUS writer thread: one block waiting at most, written whole, then the next.
#include "generator/status_writer.h"

#include <signal.h>

#include <utility>

#include "common/daemon_chores.h"

namespace zel::gen {

namespace {

void* writer_entry(void* self) {
    static_cast<status_writer*>(self)->thread_body();
    return nullptr;
}

}  // namespace

status_writer::~status_writer() {
    if (!started_) return;
    {
        std::lock_guard<std::mutex> lk(mu_);
        stop_ = true;
    }
    cv_.notify_one();
    pthread_join(thread_, nullptr);
}

int status_writer::start(std::FILE* out, std::size_t slots) {
    out_ = out;
    pending_.reserve(slots);
    writing_.reserve(slots);
    // SIGHUP stays with the loop's thread: a write here is never cut short by it.
    const int rc = zel::start_thread_without(SIGHUP, &thread_, writer_entry, this);
    if (rc == 0) started_ = true;
    return rc;
}

void status_writer::post(const slot_table& t) {
    {
        // The thread holds the lock only to take a block, never while it writes.
        std::lock_guard<std::mutex> lk(mu_);
        if (has_pending_) ++replaced_;
        status_snapshot(t, pending_);
        has_pending_ = true;
    }
    cv_.notify_one();
}

std::uint64_t status_writer::replaced() const {
    std::lock_guard<std::mutex> lk(mu_);
    return replaced_;
}

void status_writer::thread_body() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(mu_);
            cv_.wait(lk, [this] { return has_pending_ || stop_; });
            if (!has_pending_) return;
            std::swap(pending_, writing_);
            has_pending_ = false;
        }
        write_status_block(out_, writing_);
    }
}

}  // namespace zel::gen
