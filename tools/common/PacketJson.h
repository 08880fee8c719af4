#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/JsonFields.h"

// Packets of every command of the table (protocol/Commands.h) as JSON: the head's cmd, reserved and
// length, then the payload's fields beside them. Errors are ToolErrors.
Json PacketToJson(const std::vector<uint8_t>& bytes, uint32_t* trailingBytes = nullptr);
// The length is the encoded size unless the JSON gives one.
std::vector<uint8_t> PacketFromJson(const Json& json);

// The label-menu packet, whatever command its head carries (the label-menu file is read so);
// "cmd" defaults to 0x80006002 on encoding.
Json LabelMenuPacketToJson(const std::vector<uint8_t>& bytes, uint32_t* trailingBytes = nullptr);
std::vector<uint8_t> LabelMenuPacketFromJson(const Json& json);
