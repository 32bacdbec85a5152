#pragma once

#include "RecordStore.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pylo::serve {

// Connections to the record store for requests that run at once: each call gets one of its own,
// opened when first needed, up to `size`; a connection whose call failed with StoreError is
// dropped and opened afresh by a later call.
class StorePool
{
public:
    StorePool(std::function<std::unique_ptr<RecordStore>()> open, std::size_t size)
        : m_open(std::move(open))
        , m_size(size)
    {
    }

    template<typename Work> auto with(Work&& work)
    {
        std::unique_ptr<RecordStore> store = take();
        try {
            auto result = work(*store);
            give(std::move(store));
            return result;
        } catch (const StoreError&) {
            give(nullptr);
            throw;
        } catch (...) {
            give(std::move(store));
            throw;
        }
    }

private:
    std::unique_ptr<RecordStore> take()
    {
        std::unique_lock lock(m_mutex);
        m_available.wait(lock, [&] { return !m_idle.empty() || m_opened < m_size; });
        if (!m_idle.empty()) {
            auto store = std::move(m_idle.back());
            m_idle.pop_back();
            return store;
        }
        ++m_opened;
        lock.unlock();
        try {
            return m_open();
        } catch (...) {
            give(nullptr);
            throw;
        }
    }

    // Null: the connection is gone, and another may be opened in its place.
    void give(std::unique_ptr<RecordStore> store)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (store) {
                m_idle.push_back(std::move(store));
            } else {
                --m_opened;
            }
        }
        m_available.notify_one();
    }

    std::function<std::unique_ptr<RecordStore>()> m_open;
    std::size_t m_size;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<RecordStore>> m_idle;
    std::size_t m_opened = 0;
};

} // namespace pylo::serve
