#pragma once
// The queue between the fanotify loop and the workers: bounded, so that a flood of events
// is answered by the fail decision instead of waiting without end. Thread-safe.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace fcatd {

template <class T>
class EventQueue {
public:
    // False when `capacity` items wait already or the queue is closed.
    bool TryPush(T item, std::size_t capacity) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_closed || m_items.size() >= capacity)
                return false;
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        return true;
    }

    // Waits for an item; nullopt once the queue is closed and empty.
    std::optional<T> Pop() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_closed || !m_items.empty(); });
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    // What was pushed is still handed out; nothing more is taken.
    void Close() {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<T> m_items;
    bool m_closed = false;
};

}  // namespace fcatd
