#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "protocol/CfgUpdateReq.h"
#include "protocol/EffectMenuList.h"
#include "protocol/LabelMenu.h"

// One command of the protocol: the packet that carries it (its kCmd is the command's number) and
// the command's name in words, as messages about it say it.
template <typename P>
struct Command {
    using Packet = P;
    static constexpr uint32_t kCmd = P::kCmd;
    const char* name;
};

// Every command, in the order of their numbers. The agent's dispatch, the tool's JSON and the
// fuzz seeds walk this table: a new command is one row here, its record and the handlers of the
// parts that take it.
inline constexpr std::tuple kCommands{
    Command<CfgUpdateReqPacket>{"update request"},
    Command<EffectMenuListPacket>{"effect-menu list"},
    Command<CPktQueryLabelMenuAck>{"label menu"},
};

// Calls fn(row) for every row of the table, in order.
template <typename Fn>
constexpr void ForEachCommand(Fn&& fn) {
    std::apply([&](const auto&... row) { (fn(row), ...); }, kCommands);
}

// Calls fn(row) for the row of the command `cmd`; false when the table has none.
template <typename Fn>
bool WithCommand(uint32_t cmd, Fn&& fn) {
    bool found = false;
    ForEachCommand([&](const auto& row) {
        if (!found && row.kCmd == cmd) {
            found = true;
            fn(row);
        }
    });
    return found;
}

// A number given twice would leave its second row unreachable.
constexpr bool CommandsAscend() {
    bool ascend = true;
    uint64_t previous = 0;
    bool first = true;
    ForEachCommand([&](const auto& row) {
        ascend = ascend && (first || row.kCmd > previous);
        first = false;
        previous = row.kCmd;
    });
    return ascend;
}
static_assert(CommandsAscend(), "the table's rows go by ascending command number");

// The numbers of every command, in decimal, for messages: "15, 16, 2147508226".
std::string CommandNumbers();
