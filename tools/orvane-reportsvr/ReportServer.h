#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ListFolder.h"
#include "UdpSocket.h"

// The request loop: one answer to each update request, nothing to anything else. The datagrams
// queued when the server wakes are taken and answered together, and the folder is looked at once
// for each BarId among them: every one of them had arrived before that look.
class ReportServer {
public:
    using Log = std::function<void(const std::string&)>;

    ReportServer(UdpSocket& socket, ListFolder& lists, bool verbose, Log log)
        : m_socket(socket), m_lists(lists), m_verbose(verbose), m_log(std::move(log)) {}

    // Serves until `stopFd` becomes readable.
    void Run(int stopFd);

private:
    // Sends the answers to the first `count` datagrams of `batch`, and says what happened to
    // each when verbose.
    void Handle(const std::vector<UdpSocket::Datagram>& batch, size_t count);
    // The list for a BarId, looked up once per batch.
    const ListFolder::Choice& ChoiceFor(uint32_t barId);

    UdpSocket& m_socket;
    ListFolder& m_lists;
    bool m_verbose;
    Log m_log;
    // Kept between batches so that their memory is reused.
    std::vector<std::pair<uint32_t, ListFolder::Choice>> m_choices;
    std::vector<UdpSocket::Outgoing> m_answers;
    // For each answer: the datagram it answers and the list it carries.
    std::vector<std::pair<size_t, const ListFolder::Choice*>> m_answered;
    // For each datagram: what became of it, as the log says it after the source.
    std::vector<std::string> m_outcomes;
};
