#pragma once
// One piece of work run on a thread of its own while the caller goes on with another: the
// writer puts the composed bytes into the file while the categorizer decodes them.
//
// Wait() joins the thread and rethrows what the work threw; the destructor joins without
// rethrowing, so the work never outlives what it borrowed. When no thread can be had, or
// the work is too small to be worth one, it runs at once in the caller's thread (Start then
// returns with it done and Wait rethrows its failure as before). A job belongs to one thread and
// stays where it was made (the thread refers to it).

#include <exception>
#include <functional>
#include <thread>

namespace fc::detail {

class BackgroundJob {
public:
    BackgroundJob() noexcept = default;
    ~BackgroundJob() { Join(); }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Runs `work` on a thread of its own when `ownThread`, else (or when the thread cannot
    // be started) at once. A job is started at most once.
    void Start(std::function<void()> work, bool ownThread);
    // Waits for the work and rethrows its failure, once.
    void Wait();

private:
    void Run() noexcept;
    void Join() noexcept;

    std::function<void()> m_work;
    std::thread m_thread;
    std::exception_ptr m_failure;
};

}  // namespace fc::detail
