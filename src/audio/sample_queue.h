// A first-in first-out queue of interleaved float samples with a fixed capacity: the output
// queue of the pull-callback tempo processors, between the stretcher's blocks and the engine's
// requests.
//
// Real-time contract: allocate() and release() allocate and free (GUI thread); everything else
// allocates nothing and takes no lock. The owner serialises every call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace tl {

class SampleQueue {
public:
    void allocate(std::size_t capacity) {
        data_.assign(capacity, 0.0f);
        clear();
    }
    void release() {
        std::vector<float>().swap(data_);
        clear();
    }
    void clear() { read_ = count_ = 0; }
    std::size_t size() const { return count_; }
    std::size_t room() const { return data_.size() - count_; }
    std::size_t capacity() const { return data_.size(); }

    // Appends up to `count` samples; returns how many fitted.
    std::size_t push(const float* samples, std::size_t count) {
        count = std::min(count, room());
        std::size_t write = (read_ + count_) % std::max<std::size_t>(data_.size(), 1);
        for (std::size_t done = 0; done < count;) {
            std::size_t n = std::min(count - done, data_.size() - write);
            std::memcpy(data_.data() + write, samples + done, n * sizeof(float));
            done += n;
            write = (write + n) % data_.size();
        }
        count_ += count;
        return count;
    }

    // Moves up to `count` samples, oldest first, into `out`; returns how many.
    std::size_t pop(float* out, std::size_t count) {
        count = std::min(count, count_);
        for (std::size_t done = 0; done < count;) {
            std::size_t n = std::min(count - done, data_.size() - read_);
            std::memcpy(out + done, data_.data() + read_, n * sizeof(float));
            done += n;
            read_ = (read_ + n) % data_.size();
        }
        count_ -= count;
        return count;
    }

private:
    std::vector<float> data_;
    std::size_t read_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tl
