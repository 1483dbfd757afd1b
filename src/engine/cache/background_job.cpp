/*
 * Runs a callable on a new thread or inline; either way Run parks its exception in m_failure until
 * Wait, having joined, rethrows it.
 */
#include "engine/cache/background_job.h"

#include <system_error>
#include <utility>

namespace fc::detail {

void BackgroundJob::Start(std::function<void()> work, bool ownThread) {
    m_work = std::move(work);
    if (ownThread) {
        try {
            m_thread = std::thread([this] { Run(); });
            return;
        } catch (const std::system_error&) {
            // no thread to be had: the work runs here, below
        }
    }
    Run();
}

void BackgroundJob::Wait() {
    Join();
    // The join makes m_failure readable without a lock; the exchange clears it, so a second Wait
    // throws nothing.
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

void BackgroundJob::Run() noexcept {
    try {
        m_work();
    } catch (...) {
        m_failure = std::current_exception();
    }
}

void BackgroundJob::Join() noexcept {
    if (m_thread.joinable())
        m_thread.join();
}

}  // namespace fc::detail
