#include "os/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "BasePlatform/Trace.h"
#include "os/Thread.h"

// The C library's resolver, IPv4 only; it reads a numeric text itself, without asking anyone.
// getaddrinfo cannot be interrupted, and a name server that does not answer holds it for its
// time-outs (30 s or more), so each look-up runs on a thread of its own and the caller waits for
// its answer or for the module's stop, whichever comes first.
namespace os {

namespace {

// What a look-up thread and its caller share; the thread keeps it alive after an abandon.
struct Lookup {
    std::string host;
    bool finished = false;
    bool found = false;
    uint32_t address = 0;
};

struct Lookups {
    std::mutex lock;
    std::condition_variable finished;
    bool abandoned = false;
};

// Never torn down: a thread of an abandoned look-up may still finish while the process ends.
Lookups& Shared() {
    static Lookups* lookups = new Lookups;
    return *lookups;
}

bool Ask(const std::string& host, uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
        return false;
    }
    bool found = results->ai_family == AF_INET && results->ai_addr != nullptr &&
                 results->ai_addrlen >= sizeof(sockaddr_in);
    if (found) {
        sockaddr_in in;
        std::memcpy(&in, results->ai_addr, sizeof in);
        address = in.sin_addr.s_addr;
    }
    freeaddrinfo(results);
    return found;
}

void LookupThreadProc(void* arg) {
    // The thread's own reference, handed over by the caller.
    std::unique_ptr<std::shared_ptr<Lookup>> mine(static_cast<std::shared_ptr<Lookup>*>(arg));
    Lookup& lookup = **mine;
    uint32_t address = 0;
    bool found = Ask(lookup.host, address);
    Lookups& shared = Shared();
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        lookup.found = found;
        lookup.address = address;
        lookup.finished = true;
    }
    shared.finished.notify_all();
}

}  // namespace

bool StartSocketLibrary() {
    return true;
}

void EndSocketLibrary() {}

void AbandonNameLookups() {
    Lookups& shared = Shared();
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        shared.abandoned = true;
    }
    shared.finished.notify_all();
}

void AllowNameLookups() {
    Lookups& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.abandoned = false;
}

bool FirstHostAddress(const std::string& host, uint32_t& address) {
    Lookups& shared = Shared();
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        if (shared.abandoned) {
            return false;
        }
    }
    std::shared_ptr<Lookup> lookup;
    std::shared_ptr<Lookup>* theirs = nullptr;
    try {
        lookup = std::make_shared<Lookup>();
        lookup->host = host;
        theirs = new std::shared_ptr<Lookup>(lookup);
    } catch (const std::bad_alloc&) {
        return Ask(host, address);
    }
    if (!Thread::StartDetached(LookupThreadProc, theirs)) {
        delete theirs;
        return Ask(host, address);
    }
    bool finished = false;
    {
        std::unique_lock<std::mutex> hold(shared.lock);
        shared.finished.wait(hold, [&] { return lookup->finished || shared.abandoned; });
        finished = lookup->finished;
        address = finished ? lookup->address : address;
    }
    if (!finished) {
        ORVANE_TRACE("look-up of %s given up: the module is stopping", host.c_str());
        return false;
    }
    return lookup->found;
}

bool HostResolves(const std::string& host) {
    uint32_t address = 0;
    return FirstHostAddress(host, address);
}

uint32_t DottedQuadAddress(const std::string& text) {
    return inet_addr(text.c_str());
}

}  // namespace os
