// The STATUS reports' writer: a thread of its own formats and writes each block, so that a reader of the
// report stream that is slow, or alive but no longer reading, never holds up the send loop. The loop hands
// over the block's figures, taken at the report's tick, and goes on at once. A block still waiting when the
// next one comes is replaced by it: the counters are cumulative, so the newer block says everything the
// older one would have; a block is never written in part or mixed with another.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "generator/slot_table.h"
#include "generator/status.h"

namespace zel::gen {

class status_writer {
  public:
    status_writer() = default;
    status_writer(const status_writer&) = delete;
    status_writer& operator=(const status_writer&) = delete;
    // Writes a block still waiting, then ends the thread (which must be able to finish its write).
    ~status_writer();

    // Reserves room for blocks of up to slots flows and starts the thread writing to out; 0 or the error
    // number.
    int start(std::FILE* out, std::size_t slots);
    // Takes the table's block as it is now and hands it to the started thread; never waits for a write.
    void post(const slot_table& t);
    // Blocks replaced before they were written, since the start.
    std::uint64_t replaced() const;

    void thread_body();

  private:
    std::FILE* out_ = nullptr;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<status_entry> pending_, writing_;
    bool has_pending_ = false;
    bool stop_ = false;
    std::uint64_t replaced_ = 0;
    bool started_ = false;
    pthread_t thread_{};
};

}  // namespace zel::gen
