#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "os/Thread.h"
#include "os/UdpSocket.h"
#include "protocol/EffectMenuList.h"

// Asks the report server for the list, on a thread of its own. Each request goes out from a new
// socket bound to an ephemeral port the system picks, and only a list that comes back on that
// socket, from the address and port asked, within the answer window, is the server's: a LAN host
// that does not see the request cannot forge it. An unanswered request is sent again after each
// of the retry waits (each varied by up to a quarter, so that the café's PCs do not ask in step),
// unless the next ask comes first.
class CServerQuery {
public:
    struct Settings {
        std::function<std::unique_ptr<os::IUdpSocket>()> createSocket;
        // The server to ask now; false when none can be chosen or resolved.
        std::function<bool(os::SockAddrV4& server)> chooseServer;
        // The server's answer.
        std::function<void(const EffectMenuList& list)> takeAnswer;
        uint32_t answerMs = 10000;
        std::vector<uint32_t> retryMs;
    };

    explicit CServerQuery(Settings settings);
    CServerQuery(const CServerQuery&) = delete;
    CServerQuery& operator=(const CServerQuery&) = delete;
    ~CServerQuery();

    bool Start();
    // Sends `request` to the server, and again after the retry waits until it answers; returns
    // at once.
    void Ask(std::vector<uint8_t> request);
    // Makes every wait give way; returns at once.
    void RequestStop();
    void Stop();

    // Datagrams that came to the request's socket and were not the server's list.
    uint64_t Dropped() const { return m_dropped.load(); }
    // Requests sent, answers taken.
    uint64_t Requests() const { return m_requests.load(); }
    uint64_t Answers() const { return m_answers.load(); }
    // Asks, and tries ended, whether a request went out or not.
    uint64_t Asks() const { return m_asks.load(); }
    uint64_t Tries() const { return m_tries.load(); }

private:
    static void ThreadProc(void* self);
    void Loop();
    // Until an answer, the stop, or a new ask after the last try.
    void AskUntilAnswered();
    bool AskOnce();
    bool Receive(os::IUdpSocket& sock, const os::SockAddrV4& server);
    // Waits `ms`; false when a stop or a new ask came first.
    bool WaitRetry(uint32_t ms);

    Settings m_settings;
    os::Thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_asked = false;
    std::vector<uint8_t> m_request;    // the last one asked for
    os::IUdpSocket* m_sock = nullptr;  // the request's socket while it waits, for the stop
    std::minstd_rand m_random;
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_requests{0};
    std::atomic<uint64_t> m_answers{0};
    std::atomic<uint64_t> m_tries{0};
    std::atomic<uint64_t> m_asks{0};
};
