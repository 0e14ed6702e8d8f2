// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace testfifo {

// Runs work on a thread of its own and says whether it ended within the limit.
// When it did not (a reader blocked on one of the FIFOs), each FIFO's write
// end is opened and closed so the reader sees an end of file and the failing
// test ends instead of hanging.
inline bool FinishesWithin(const std::function<void()>& work, const std::vector<std::string>& fifos,
                           std::chrono::milliseconds limit)
{
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(limit) == std::future_status::ready)
        return true;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        for (const std::string& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return false;
}

}  // namespace testfifo
