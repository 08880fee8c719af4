/*
 * Measures encoding and decoding of two packets, a full effect list and a small update request, so
 * that the cost of a large payload can be told from that of a nearly empty one. Each benchmark
 * builds its packet before the timed loop and hands it to a shared template. The decoding template
 * first encodes the packet once, outside the timing, and then decodes those same bytes in each
 * iteration.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "protocol/CfgUpdateReq.h"
#include "protocol/EffectMenuList.h"

namespace {

// The largest list an agent sends: 16 entries, each watching 16 packages.
EffectMenuListPacket FullList() {
    EffectMenuListPacket packet;
    packet.m_Data.m_nCount = EffectMenuList::kMaxEntries;
    packet.m_Data.m_dwMinRunSeconds = 300;
    packet.m_Data.m_stStamp = {2026, 12, 4, 17, 20, 3, 59, 1};
    for (uint32_t i = 0; i < EffectMenuList::kMaxEntries; ++i) {
        EffectMenuEntry& entry = packet.m_Data.m_arrEntry[i];
        entry.m_dwEntryId = i + 1;
        entry.m_dwLabelId = 100 + i;
        entry.m_dwClassId = 200 + i;
        entry.m_stStamp = packet.m_Data.m_stStamp;
        std::vector<unsigned int> ids(16);
        for (uint32_t k = 0; k < ids.size(); ++k) {
            // Gives each entry ids of its own: the first gets 1000 to 1015, the last 16000 to
            // 16015.
            ids[k] = 1000 * (i + 1) + k;
        }
        entry.m_arrPkgId.Data(static_cast<uint32_t>(ids.size()), ids.data());
    }
    return packet;
}

CfgUpdateReqPacket Request() {
    CfgUpdateReqPacket packet;
    packet.m_Data.m_dwBarId = 12241069;
    packet.m_Data.m_stStamp = {2026, 12, 4, 17, 20, 3, 59, 1};
    return packet;
}

template <typename Packet>
void Encode(benchmark::State& state, Packet packet) {
    // Declared outside the loop so that one vector serves all iterations; its size after the last
    // one also gives the bytes per packet.
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bool ok = EncodePacketForSend(packet, bytes);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Decoded the way the agent's receive loop does: the head first, then the payload into a packet
// made from that head.
template <typename Packet>
void Decode(benchmark::State& state, Packet packet) {
    std::vector<uint8_t> bytes;
    if (!EncodePacketForSend(packet, bytes)) {
        state.SkipWithError("cannot encode");
        return;
    }
    for (auto _ : state) {
        // Decoding moves through the stream, so each iteration needs a new one that starts at the
        // first byte.
        CReadPktStreamData stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
        CPacketHead head;
        int rc = head.Decode(stream);
        Packet decoded(head);
        // The two result codes are combined, so a failure of either the head or the payload leaves
        // rc nonzero.
        rc |= decoded.Decode(stream);
        if (rc != 0) {
            state.SkipWithError("cannot decode");
            break;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_CodecEncodeEffectMenuList(benchmark::State& state) {
    Encode(state, FullList());
}
void BM_CodecDecodeEffectMenuList(benchmark::State& state) {
    Decode(state, FullList());
}
void BM_CodecEncodeCfgUpdateReq(benchmark::State& state) {
    Encode(state, Request());
}
void BM_CodecDecodeCfgUpdateReq(benchmark::State& state) {
    Decode(state, Request());
}

}  // namespace

BENCHMARK(BM_CodecEncodeEffectMenuList);
BENCHMARK(BM_CodecDecodeEffectMenuList);
BENCHMARK(BM_CodecEncodeCfgUpdateReq);
BENCHMARK(BM_CodecDecodeCfgUpdateReq);
