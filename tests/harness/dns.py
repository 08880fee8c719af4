"""Reading DNS queries, for the tests' own name servers inside a LAN host."""


def dns_question(query):
    """The name asked in a DNS query datagram, and the offset just past it (at its type)."""
    labels, at = [], 12
    while at < len(query) and query[at] != 0:
        length = query[at]
        labels.append(query[at + 1:at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    return ".".join(labels), at + 1
