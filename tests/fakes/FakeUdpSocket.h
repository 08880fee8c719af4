#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "os/UdpSocket.h"

// A socket whose datagrams the test delivers and whose sends it reads. Shared state outlives the
// socket object, which the agent owns.
struct FakeUdpNetwork {
    struct Datagram {
        std::vector<uint8_t> bytes;
        os::SockAddrV4 peer;  // the source of a received one, the destination of a sent one
    };

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Datagram> incoming;
    std::vector<Datagram> sent;
    os::SockAddrV4 bound;
    bool broadcast = false;
    bool bindFails = false;
    int busyBinds = 0;            // binds that fail first, as with a port another program holds
    int receives = 0;             // RecvFrom calls that returned something
    bool sendBufferFull = false;  // every send would block

    void Deliver(std::vector<uint8_t> bytes, os::SockAddrV4 from) {
        std::lock_guard<std::mutex> lock(mutex);
        incoming.push_back({std::move(bytes), from});
        cv.notify_all();
    }

    // Waits until the agent has taken every delivered datagram and `n` sends exist.
    bool WaitFor(size_t sends, int timeoutMs = 5000) {
        // An empty queue shows that RecvFrom took the last datagram, not that it has been handled;
        // the send count is what proves a reply. `sends` counts from the start of the network, so
        // add to the earlier total when waiting for one more.
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return incoming.empty() && sent.size() >= sends; });
    }

    std::vector<Datagram> Sent() {
        // Returns a copy, so the test can examine it while the agent goes on sending.
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }
};

class FakeUdpSocket : public os::IUdpSocket {
public:
    explicit FakeUdpSocket(std::shared_ptr<FakeUdpNetwork> net) : m_net(std::move(net)) {}

    bool EnableBroadcast() override {
        std::lock_guard<std::mutex> lock(m_net->mutex);
        m_net->broadcast = true;
        return true;
    }
    bool Bind(const os::SockAddrV4& local) override {
        std::lock_guard<std::mutex> lock(m_net->mutex);
        if (m_net->busyBinds > 0) {
            --m_net->busyBinds;
            return false;
        }
        m_net->bound = local;
        return !m_net->bindFails;
    }
    bool LocalAddress(os::SockAddrV4& local) override {
        std::lock_guard<std::mutex> lock(m_net->mutex);
        local = m_net->bound;
        return true;
    }
    int SendTo(const void* data, size_t size, const os::SockAddrV4& to) override {
        std::lock_guard<std::mutex> lock(m_net->mutex);
        if (m_interrupted) {
            return kError;
        }
        if (m_net->sendBufferFull) {
            return kWouldBlock;
        }
        const auto* p = static_cast<const uint8_t*>(data);
        m_net->sent.push_back({{p, p + size}, to});
        m_net->cv.notify_all();
        return static_cast<int>(size);
    }
    bool WaitReadable(uint32_t timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_net->mutex);
        return m_net->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_interrupted || !m_net->incoming.empty(); });
    }
    int RecvFrom(void* buffer, size_t capacity, os::SockAddrV4& from) override {
        std::unique_lock<std::mutex> lock(m_net->mutex);
        m_net->cv.wait(lock, [&] { return m_interrupted || !m_net->incoming.empty(); });
        if (m_interrupted) {
            return kError;
        }
        FakeUdpNetwork::Datagram d = std::move(m_net->incoming.front());
        m_net->incoming.pop_front();
        ++m_net->receives;
        m_net->cv.notify_all();
        from = d.peer;
        if (d.bytes.size() > capacity) {
            return kTooLong;
        }
        std::copy(d.bytes.begin(), d.bytes.end(), static_cast<uint8_t*>(buffer));
        return static_cast<int>(d.bytes.size());
    }
    void Interrupt() override {
        std::lock_guard<std::mutex> lock(m_net->mutex);
        m_interrupted = true;
        m_net->cv.notify_all();
    }
    int LastError() const override { return 0; }

private:
    std::shared_ptr<FakeUdpNetwork> m_net;
    bool m_interrupted = false;
};
