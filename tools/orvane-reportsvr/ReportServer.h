#pragma once

#include <functional>
#include <string>

#include "ListFolder.h"
#include "UdpSocket.h"

// The request loop: one answer to each update request, nothing to anything else.
class ReportServer {
public:
    using Log = std::function<void(const std::string&)>;

    ReportServer(UdpSocket& socket, ListFolder& lists, bool verbose, Log log)
        : m_socket(socket), m_lists(lists), m_verbose(verbose), m_log(std::move(log)) {}

    // Serves until `stopFd` becomes readable.
    void Run(int stopFd);

private:
    // Sends the answer to one datagram, if any, and says what happened when verbose.
    void Handle(const UdpSocket::Datagram& datagram);

    UdpSocket& m_socket;
    ListFolder& m_lists;
    bool m_verbose;
    Log m_log;
};
