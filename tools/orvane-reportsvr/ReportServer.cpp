#include "ReportServer.h"

#include "UpdateRequest.h"

namespace {

// Enough to see that a datagram is longer than a request without reading all of it.
constexpr size_t kReceiveCapacity = 64;

// Addresses no requester can have: an answer there would reach no one, or many.
bool CanBeAnswered(const Ipv4Endpoint& from) {
    uint32_t a = from.address;
    return from.port != 0 && a != 0 && a != 0xFFFFFFFFu && (a >> 28) != 0xE;
}

}  // namespace

void ReportServer::Run(int stopFd) {
    UdpSocket::Datagram datagram;
    for (;;) {
        switch (m_socket.Receive(datagram, kReceiveCapacity, -1, stopFd)) {
            case UdpSocket::Wait::kWoken:
                return;
            case UdpSocket::Wait::kDatagram:
                Handle(datagram);
                break;
            case UdpSocket::Wait::kNothing:
                break;
        }
    }
}

void ReportServer::Handle(const UdpSocket::Datagram& datagram) {
    std::string source = EndpointText(datagram.from);
    // The bytes kept are more than a request's 32, so a longer datagram never looks like one.
    std::optional<uint32_t> barId = UpdateRequestBarId(datagram.bytes);
    if (!barId) {
        if (m_verbose) {
            m_log(source + ": ignored a datagram of " + std::to_string(datagram.size) +
                  " bytes, not an update request");
        }
        return;
    }
    std::string outcome;
    ListFolder::Choice choice = m_lists.For(*barId);
    std::string error;
    if (choice.file.empty()) {
        outcome = "not answered: neither " + std::to_string(*barId) + ".json nor " +
                  ListFolder::kDefaultFile;
    } else if (!choice.answer) {
        outcome = "not answered: " + choice.file + " has not loaded";
    } else if (!CanBeAnswered(datagram.from)) {
        outcome = "not answered: no answer can go to that source";
    } else if (!m_socket.SendTo(datagram.from, *choice.answer, error)) {
        outcome = "not answered: the send failed: " + error;
    } else {
        outcome = "answered from " + choice.file + ", " + std::to_string(choice.answer->size()) +
                  " bytes";
    }
    if (m_verbose) {
        m_log(source + " bar " + std::to_string(*barId) + ": " + outcome);
    }
}
