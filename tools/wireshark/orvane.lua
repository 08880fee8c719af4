-- Wireshark dissector for the Orvane Detect protocol: the update request (command 15), the
-- effect-menu list (command 16) and the label-menu packet (command 0x80006002), each behind the
-- 12-byte big-endian packet head. Field names are those of `orvane-tool packet decode`, under
-- "orvane." (orvane.barId, orvane.minRunSeconds, orvane.pkgId, ...).
--
-- Install: copy this file into ~/.local/lib/wireshark/plugins/ (or run tshark with
-- -X lua_script:orvane.lua). UDP ports 18181 and 18811 are decoded as this protocol (the
-- preference orvane.ports changes them); on other ports a datagram is claimed only when it is a
-- complete, well-formed packet whose head length is the datagram's size.
--
-- What the module itself would drop is marked as expert info (a list count above 16, a count the
-- remaining bytes cannot hold, a payload that ends early, a datagram over 8192 bytes). Every read
-- is checked against the bytes left, so no input raises a Lua error.

local orvane = Proto("orvane", "Orvane Detect")

local CMD_REQUEST = 15
local CMD_LIST = 16
local CMD_LABEL_MENU = 0x80006002
local HEAD_SIZE = 12
local MAX_ENTRIES = 16
-- The module's receive buffer: a longer datagram is never processed.
local MAX_DATAGRAM = 8192
local DEFAULT_PORTS = "18181,18811"

local commands = {
    [CMD_REQUEST] = "update request",
    [CMD_LIST] = "effect-menu list",
    [CMD_LABEL_MENU] = "label menu",
}

local f = {
    reserved = ProtoField.uint32("orvane.reserved", "reserved", base.DEC),
    cmd = ProtoField.uint32("orvane.cmd", "cmd", base.DEC, commands),
    length = ProtoField.uint32("orvane.length", "length", base.DEC),
    barId = ProtoField.uint32("orvane.barId", "barId", base.DEC),
    stamp = ProtoField.none("orvane.stamp", "stamp"),
    year = ProtoField.uint16("orvane.stamp.year", "year", base.DEC),
    month = ProtoField.uint16("orvane.stamp.month", "month", base.DEC),
    dayOfWeek = ProtoField.uint16("orvane.stamp.dayOfWeek", "dayOfWeek", base.DEC),
    day = ProtoField.uint16("orvane.stamp.day", "day", base.DEC),
    hour = ProtoField.uint16("orvane.stamp.hour", "hour", base.DEC),
    minute = ProtoField.uint16("orvane.stamp.minute", "minute", base.DEC),
    second = ProtoField.uint16("orvane.stamp.second", "second", base.DEC),
    milliseconds = ProtoField.uint16("orvane.stamp.milliseconds", "milliseconds", base.DEC),
    count = ProtoField.int32("orvane.count", "count", base.DEC),
    minRunSeconds = ProtoField.uint32("orvane.minRunSeconds", "minRunSeconds", base.DEC),
    entries = ProtoField.none("orvane.entries", "entries"),
    entry = ProtoField.none("orvane.entry", "entry"),
    entryId = ProtoField.uint32("orvane.entryId", "entryId", base.DEC),
    labelId = ProtoField.uint32("orvane.labelId", "labelId", base.DEC),
    classId = ProtoField.uint32("orvane.classId", "classId", base.DEC),
    pkgIds = ProtoField.uint32("orvane.pkgIds", "pkgIds", base.DEC),
    pkgId = ProtoField.uint32("orvane.pkgId", "pkgId", base.DEC),
    units = ProtoField.uint32("orvane.units", "units", base.DEC),
    unit = ProtoField.none("orvane.unit", "unit"),
    labelNum1 = ProtoField.uint32("orvane.labelNum1", "labelNum1", base.DEC),
    labelName = ProtoField.bytes("orvane.labelName", "labelName"),
    labelNum4 = ProtoField.uint8("orvane.labelNum4", "labelNum4", base.DEC),
    labelNum5 = ProtoField.uint32("orvane.labelNum5", "labelNum5", base.DEC),
    labelText6 = ProtoField.bytes("orvane.labelText6", "labelText6"),
    general = ProtoField.uint32("orvane.general", "general", base.DEC),
    attribute = ProtoField.none("orvane.attribute", "attribute"),
    type = ProtoField.uint8("orvane.type", "type", base.DEC),
    id = ProtoField.uint16("orvane.id", "id", base.DEC),
    value = ProtoField.uint32("orvane.value", "value", base.DEC),
    valueText = ProtoField.bytes("orvane.valueText", "value"),
    extra = ProtoField.uint32("orvane.extra", "extra", base.DEC),
    textLength = ProtoField.uint32("orvane.textLength", "text length", base.DEC),
}
orvane.fields = f

local e = {
    short = ProtoExpert.new("orvane.short", "Ends early: the module drops the datagram",
                            expert.group.MALFORMED, expert.severity.ERROR),
    oversize = ProtoExpert.new("orvane.oversize",
                               "Over 8192 bytes: the module drops the datagram unread",
                               expert.group.PROTOCOL, expert.severity.ERROR),
    countAbove16 = ProtoExpert.new("orvane.countAbove16",
                                   "Count above 16: the module drops the list",
                                   expert.group.PROTOCOL, expert.severity.ERROR),
    countTooLarge = ProtoExpert.new("orvane.countTooLarge",
                                    "The bytes left cannot hold this count: the module drops " ..
                                    "the datagram", expert.group.MALFORMED, expert.severity.ERROR),
    badType = ProtoExpert.new("orvane.badType",
                              "Attribute type outside 1 to 4: the decoding fails",
                              expert.group.MALFORMED, expert.severity.ERROR),
    lengthMismatch = ProtoExpert.new("orvane.lengthMismatch",
                                     "Head length differs from the packet's size (the module " ..
                                     "does not check it)",
                                     expert.group.PROTOCOL, expert.severity.WARN),
    unknownCmd = ProtoExpert.new("orvane.unknownCmd", "Unknown command: the module ignores it",
                                 expert.group.PROTOCOL, expert.severity.NOTE),
    trailing = ProtoExpert.new("orvane.trailing",
                               "Bytes after the packet (the module ignores them)",
                               expert.group.PROTOCOL, expert.severity.NOTE),
    cut = ProtoExpert.new("orvane.cut",
                          "The capture holds only part of the datagram: what is missing is " ..
                          "shown as ending early", expert.group.UNDECODED, expert.severity.NOTE),
}
orvane.experts = { e.short, e.oversize, e.countAbove16, e.countTooLarge, e.badType,
                   e.lengthMismatch, e.unknownCmd, e.trailing, e.cut }

-- A tree node, or a stand-in that records only whether something was flagged: the heuristic
-- decodes without a tree to see whether a datagram is a clean packet.
local Node = {}
Node.__index = Node

local function node(item, state)
    return setmetatable({ item = item, state = state }, Node)
end

function Node:add(field, range)
    if not self.item then
        return self
    end
    return node(self.item:add(field, range), self.state)
end

function Node:append(text)
    if self.item then
        self.item:append_text(text)
    end
end

function Node:flag(expertField, text)
    self.state.flagged = true
    if self.item then
        if text then
            self.item:add_proto_expert_info(expertField, text)
        else
            self.item:add_proto_expert_info(expertField)
        end
    end
end

function Node:set_len(len)
    if self.item then
        self.item:set_len(len)
    end
end

-- A cursor over the datagram: every read first asks whether the bytes are there.
local Cursor = {}
Cursor.__index = Cursor

local function cursor(tvb)
    return setmetatable({ tvb = tvb, offset = 0, size = tvb:captured_len() }, Cursor)
end

function Cursor:room()
    return self.size - self.offset
end

function Cursor:range(n)
    return self.tvb(self.offset, n)
end

-- Adds an n-byte field at the cursor and moves past it; nil (and a flag on `tree`) when the
-- bytes are not there.
function Cursor:field(tree, field, n, what)
    if self:room() < n then
        tree:flag(e.short, string.format("%s needs %d bytes, %d left", what, n, self:room()))
        self.offset = self.size
        return nil
    end
    local item = tree:add(field, self:range(n))
    self.offset = self.offset + n
    return item
end

function Cursor:uint(n)
    return self.tvb(self.offset - n, n):uint()
end

local stampParts = { "year", "month", "dayOfWeek", "day", "hour", "minute", "second",
                     "milliseconds" }

local function readStamp(c, tree)
    if c:room() < 16 then
        tree:flag(e.short, string.format("stamp needs 16 bytes, %d left", c:room()))
        c.offset = c.size
        return nil
    end
    local base = c.offset
    local item = tree:add(f.stamp, c:range(16))
    local v = {}
    for i, name in ipairs(stampParts) do
        local range = c.tvb(base + 2 * (i - 1), 2)
        item:add(f[name], range)
        v[i] = range:uint()
    end
    c.offset = base + 16
    local text = string.format("%04d-%02d-%02d %02d:%02d:%02d.%03d, day of week %d", v[1], v[2],
                               v[4], v[5], v[6], v[7], v[8], v[3])
    item:append(": " .. text)
    return text
end

-- Text bytes shown readably: printable ASCII as is, anything else as \xNN.
local function printable(range)
    if range:len() == 0 then
        return ""
    end
    local bytes = range:bytes()
    local out = {}
    for i = 0, bytes:len() - 1 do
        local b = bytes:get_index(i)
        if b >= 0x20 and b < 0x7F and b ~= 0x5C then
            out[#out + 1] = string.char(b)
        else
            out[#out + 1] = string.format("\\x%02x", b)
        end
    end
    return table.concat(out)
end

-- A count-prefixed text: returns false when the count lies.
local function readText(c, tree, field, name)
    if c:room() < 4 then
        tree:flag(e.short, string.format("%s needs a 4-byte count, %d left", name, c:room()))
        c.offset = c.size
        return false
    end
    local countRange = c:range(4)
    local n = countRange:uint()
    c.offset = c.offset + 4
    if n > c:room() then
        local item = tree:add(f.textLength, countRange)
        item:append(" (" .. name .. ")")
        item:flag(e.countTooLarge, string.format("%s of %d bytes, %d left", name, n, c:room()))
        c.offset = c.size
        return false
    end
    local range = c:range(n)
    local item = tree:add(field, range)
    item:append(string.format(" \"%s\" (%d bytes)", printable(range), n))
    c.offset = c.offset + n
    return true
end

local function readEntry(c, tree, index)
    local start = c.offset
    local entry = tree:add(f.entry, c:range(math.min(32, c:room())))
    entry:append(" " .. index)
    local ok = c:field(entry, f.entryId, 4, "entryId") and
               c:field(entry, f.labelId, 4, "labelId") and
               c:field(entry, f.classId, 4, "classId") and
               readStamp(c, entry)
    if not ok then
        return false
    end
    if c:room() < 4 then
        entry:flag(e.short, string.format("pkgIds needs a 4-byte count, %d left", c:room()))
        c.offset = c.size
        return false
    end
    local ids = entry:add(f.pkgIds, c:range(4))
    local n = c:range(4):uint()
    c.offset = c.offset + 4
    if n > c:room() or 4 * n > c:room() then
        ids:flag(e.countTooLarge, string.format("%d ids need %d bytes, %d left", n, 4 * n,
                                                c:room()))
        c.offset = c.size
        return false
    end
    for _ = 1, n do
        ids:add(f.pkgId, c:range(4))
        c.offset = c.offset + 4
    end
    entry:set_len(c.offset - start)
    return true
end

local function dissectRequest(c, tree, info)
    if not c:field(tree, f.barId, 4, "barId") then
        return false
    end
    local barId = c:uint(4)
    local stamp = readStamp(c, tree)
    if not stamp then
        return false
    end
    info[#info + 1] = string.format("bar %d, holds %s", barId, stamp)
    return true
end

local function dissectList(c, tree, info)
    local countItem = c:field(tree, f.count, 4, "count")
    if not countItem then
        return false
    end
    local count = c.tvb(c.offset - 4, 4):int()
    if not c:field(tree, f.minRunSeconds, 4, "minRunSeconds") then
        return false
    end
    local minRun = c:uint(4)
    local stamp = readStamp(c, tree)
    if not stamp then
        return false
    end
    local ok = true
    if count > MAX_ENTRIES then
        countItem:flag(e.countAbove16, string.format("count %d is above 16", count))
        ok = false
    end
    info[#info + 1] = string.format("%d entries, minimum run %d s, stamp %s", math.max(count, 0),
                                    minRun, stamp)
    if count <= 0 then
        return ok
    end
    local start = c.offset
    local entries = tree:add(f.entries, c:range(math.min(1, c:room())))
    for i = 0, count - 1 do
        if not readEntry(c, entries, i) then
            ok = false
            break
        end
    end
    entries:set_len(c.offset - start)
    return ok
end

local attributeSizes = { [1] = 1, [2] = 2, [3] = 4 }

local function readAttribute(c, tree, index)
    local start = c.offset
    local attribute = tree:add(f.attribute, c:range(math.min(3, c:room())))
    attribute:append(" " .. index)
    if not (c:field(attribute, f.type, 1, "type") and c:field(attribute, f.id, 2, "id")) then
        return false
    end
    local kind = c.tvb(start, 1):uint()
    local ok
    if attributeSizes[kind] then
        ok = c:field(attribute, f.value, attributeSizes[kind], "value") ~= nil
    elseif kind == 4 then
        ok = readText(c, attribute, f.valueText, "value")
    else
        attribute:flag(e.badType, string.format("type %d", kind))
        ok = false
    end
    attribute:set_len(c.offset - start)
    return ok
end

-- A count-prefixed list of records; the count must not exceed the bytes left (each record takes
-- at least one).
local function readRecords(c, tree, field, name, readOne)
    if c:room() < 4 then
        tree:flag(e.short, string.format("%s needs a 4-byte count, %d left", name, c:room()))
        c.offset = c.size
        return false
    end
    local list = tree:add(field, c:range(4))
    local n = c:range(4):uint()
    c.offset = c.offset + 4
    if n > c:room() then
        list:flag(e.countTooLarge, string.format("%d %s, %d bytes left", n, name, c:room()))
        c.offset = c.size
        return false
    end
    local start = c.offset - 4
    for i = 0, n - 1 do
        if not readOne(c, list, i) then
            return false
        end
    end
    list:set_len(c.offset - start)
    return true
end

local function readUnit(c, tree, index)
    local start = c.offset
    local unit = tree:add(f.unit, c:range(math.min(8, c:room())))
    unit:append(" " .. index)
    local ok = c:field(unit, f.labelNum1, 4, "labelNum1") and
               c:field(unit, f.labelId, 4, "labelId") and
               readText(c, unit, f.labelName, "labelName") and
               c:field(unit, f.labelNum4, 1, "labelNum4") and
               c:field(unit, f.labelNum5, 4, "labelNum5") and
               readText(c, unit, f.labelText6, "labelText6") and
               readRecords(c, unit, f.general, "attributes", readAttribute)
    unit:set_len(c.offset - start)
    return ok and true or false
end

local function dissectLabelMenu(c, tree, info)
    if not readRecords(c, tree, f.units, "units", readUnit) then
        return false
    end
    if not c:field(tree, f.extra, 4, "extra") then
        return false
    end
    info[#info + 1] = string.format("%d units", c.tvb(HEAD_SIZE, 4):uint())
    return true
end

local payloads = {
    [CMD_REQUEST] = dissectRequest,
    [CMD_LIST] = dissectList,
    [CMD_LABEL_MENU] = dissectLabelMenu,
}

-- Decodes one datagram into `tree` (a Node); returns whether it is a complete packet of a known
-- command, and the summary for the info column.
local function decode(tvb, tree)
    local c = cursor(tvb)
    local info = {}
    local reported = tvb:reported_length_remaining()
    if reported > MAX_DATAGRAM then
        tree:flag(e.oversize, string.format("%d bytes", reported))
    end
    if c.size < reported then
        tree:flag(e.cut, string.format("%d of %d bytes captured", c.size, reported))
    end
    if c:room() < HEAD_SIZE then
        tree:flag(e.short, string.format("the head needs 12 bytes, %d there", c:room()))
        return false, "too short for a head"
    end
    tree:add(f.reserved, c:range(4))
    c.offset = 4
    local cmdItem = tree:add(f.cmd, c:range(4))
    local cmd = c:range(4):uint()
    c.offset = 8
    local lengthItem = tree:add(f.length, c:range(4))
    local length = c:range(4):uint()
    c.offset = HEAD_SIZE
    local payload = payloads[cmd]
    if not payload then
        cmdItem:flag(e.unknownCmd, string.format("command %d", cmd))
        return false, string.format("unknown command %d", cmd)
    end
    local ok = payload(c, tree, info)
    local summary = commands[cmd]
    if #info > 0 then
        summary = summary .. ": " .. table.concat(info, ", ")
    end
    if not ok then
        return false, summary
    end
    if length ~= c.offset then
        lengthItem:flag(e.lengthMismatch, string.format("head says %d, the packet has %d bytes",
                                                        length, c.offset))
    end
    if c:room() > 0 then
        tree:flag(e.trailing, string.format("%d bytes after the packet", c:room()))
    end
    return true, summary
end

function orvane.dissector(tvb, pinfo, root)
    pinfo.cols.protocol:set("ORVANE")
    local item = root:add(orvane, tvb())
    local state = {}
    local _, summary = decode(tvb, node(item, state))
    pinfo.cols.info:set(summary)
    item:append_text(", " .. summary)
    return tvb:captured_len()
end

-- Other ports: only a clean packet of a known command whose head length is its size, so that
-- random UDP is left alone.
local function heuristic(tvb, pinfo, root)
    local size = tvb:captured_len()
    if size < HEAD_SIZE + 20 or size > MAX_DATAGRAM or size ~= tvb:reported_length_remaining() then
        return false
    end
    if tvb(0, 4):uint() ~= 0 or not payloads[tvb(4, 4):uint()] or tvb(8, 4):uint() ~= size then
        return false
    end
    local state = {}
    local ok = decode(tvb, node(nil, state))
    if not ok or state.flagged then
        return false
    end
    orvane.dissector(tvb, pinfo, root)
    return true
end

-- The ports are a preference: a café may configure another broadcast port.
orvane.prefs.ports = Pref.range("UDP ports", DEFAULT_PORTS,
                                "Always decoded as this protocol: the agents' broadcast port " ..
                                "and the report servers' port", 65535)

local udpPorts = DissectorTable.get("udp.port")
local registeredPorts = ""

local function registerPorts()
    if registeredPorts ~= "" then
        udpPorts:remove(registeredPorts, orvane)
    end
    registeredPorts = orvane.prefs.ports
    if registeredPorts ~= "" then
        udpPorts:add(registeredPorts, orvane)
    end
end

function orvane.prefs_changed()
    if orvane.prefs.ports ~= registeredPorts then
        registerPorts()
    end
end

registerPorts()
orvane:register_heuristic("udp", heuristic)
