-- SPDX-License-Identifier: Apache-2.0
-- Kestrune device protocol: raw Ethernet frames of EtherType 0x6262.
--
-- Every frame is 1286 bytes on the wire (Ethernet header included), the same
-- layout in both directions; the 16-bit words after the addresses are
-- big-endian. The package installs this file where Wireshark reads global Lua
-- plugins; by hand, copy it into ~/.local/lib/wireshark/plugins/ (or run
-- tshark/wireshark with -X lua_script:kestrune.lua).
--
-- A frame's payload is shown cut to its payload length. The blocks of a file
-- are put together per device and kind (configuration, logo); the file, and
-- the anti-theft settings' JSON text, are shown on the frame that ends them and
-- handed to the XML, JSON or picture dissector that their content calls for.
-- With the preference kestrune.export_dir set (tshark -o
-- kestrune.export_dir:DIR), each put-together file is also written there as
-- <MAC without colons>.<kind>.<xml|json|jpg|png|gif|bmp|bin>; a later file of the
-- same device and kind replaces it.

local kestrune = Proto("kestrune", "Kestrune device protocol")

local FRAME_SIZE = 1286
local ETHERNET_HEADER = 14
local SEQ_ANY = 0xFFFF

local frame_types = {
    [0] = "Discovery",
    [1] = "Configuration file",
    [2] = "Logo",
    [3] = "Anti-theft settings",
}

local ops = {
    [1] = "Discovery request",
    [2] = "Configuration block",
    [3] = "Logo block",
    [4] = "Answer",
    [5] = "Configuration failed",
    [6] = "Configuration applied",
    [7] = "Logo failed",
    [8] = "Logo applied",
    [9] = "Anti-theft settings rejected (lock code mismatch)",
    [10] = "Anti-theft settings applied",
    [11] = "Anti-theft settings",
}

local block_flags = {
    [0] = "Middle block",
    [1] = "First block",
    [2] = "Last block",
}

local f = kestrune.fields
f.type = ProtoField.uint16("kestrune.type", "Type", base.DEC, frame_types)
f.seq = ProtoField.uint16("kestrune.seq", "Sequence", base.DEC)
f.op = ProtoField.uint16("kestrune.op", "Operation", base.DEC, ops)
f.file_count = ProtoField.uint16("kestrune.file_count", "File count", base.DEC)
f.device_info = ProtoField.bytes("kestrune.device_info", "Device information")
f.ssid2 = ProtoField.stringz("kestrune.ssid2", "SSID 2.4 GHz")
f.ssid5 = ProtoField.stringz("kestrune.ssid5", "SSID 5 GHz")
f.wpakey2 = ProtoField.stringz("kestrune.wpakey2", "WPA key 2.4 GHz")
f.wpakey5 = ProtoField.stringz("kestrune.wpakey5", "WPA key 5 GHz")
f.block_flag = ProtoField.uint16("kestrune.block_flag", "Block flag", base.DEC, block_flags)
f.reserved = ProtoField.bytes("kestrune.reserved", "Reserved")
f.payload = ProtoField.bytes("kestrune.payload", "Payload")
f.payload_len = ProtoField.uint16("kestrune.payload_len", "Payload length", base.DEC)
f.json = ProtoField.string("kestrune.json", "Anti-theft JSON")
f.kind = ProtoField.string("kestrune.kind", "Message")
f.acked_seq = ProtoField.uint16("kestrune.ack.seq", "Acknowledged block", base.DEC)
f.file = ProtoField.bytes("kestrune.file", "Reassembled file")
f.file_len = ProtoField.uint32("kestrune.file.len", "Reassembled file length", base.DEC)

kestrune.prefs.export_dir = Pref.string("Export folder", "",
    "Folder into which each reassembled file is written (empty: none)")

local e_short = ProtoExpert.new("kestrune.short", "Frame shorter than 1286 bytes",
                                expert.group.MALFORMED, expert.severity.WARN)
local e_long_payload = ProtoExpert.new("kestrune.payload_len.bad",
                                       "Payload length over 1024 bytes",
                                       expert.group.MALFORMED, expert.severity.WARN)
local e_ack_any = ProtoExpert.new("kestrune.ack.any",
                                  "Sequence 0xFFFF acknowledges any outstanding block",
                                  expert.group.SEQUENCE, expert.severity.NOTE)
kestrune.experts = { e_short, e_long_payload, e_ack_any }

-- Offsets below are within the frame; the tvb starts after the Ethernet header.
local function at(offset) return offset - ETHERNET_HEADER end

-- A 16-bit word, or 0 where a short frame ends before it (as the tool reads it).
local function word(tvb, offset)
    local o = at(offset)
    if tvb:len() >= o + 2 then return tvb(o, 2):uint() end
    return 0
end

-- What a frame is, from its type, op and sequence, as the tool tells them apart.
local function classify(ftype, op, seq)
    if ftype == 0 and op == 1 then return "Discovery request" end
    if ftype == 0 and op == 4 then return "Discovery answer" end
    if op == 4 and seq == SEQ_ANY then return "Acknowledgement of any outstanding block" end
    if ftype == 3 and op == 4 then return "Anti-theft acknowledgement" end
    if (ftype == 1 or ftype == 2) and op == 4 then return "Block acknowledgement" end
    if ftype == 1 and op == 2 then return "Configuration block" end
    if ftype == 2 and op == 3 then return "Logo block" end
    if ftype == 3 and op == 11 then return "Anti-theft settings" end
    if (ftype == 1 and (op == 5 or op == 6)) or (ftype == 2 and (op == 7 or op == 8))
        or (ftype == 3 and (op == 9 or op == 10)) then
        return "Result: " .. ops[op]
    end
    return "Unknown type/op pair"
end

-- The dissector named by a file's first bytes, or nil.
local content_dissectors = {
    { "<", "xml", "xml" },
    { "{", "json", "json" },
    { "\255\216\255", "image-jfif", "jpg" },
    { "\137PNG", "png", "png" },
    { "GIF8", "image-gif", "gif" },
    { "BM", nil, "bmp" },
}
local function content_of(bytes)
    local head = bytes:len() > 0 and bytes:raw(0, math.min(8, bytes:len())) or ""
    head = head:gsub("^%s+", "")
    for _, c in ipairs(content_dissectors) do
        if head:sub(1, #c[1]) == c[1] then
            local ok, dissector = pcall(Dissector.get, c[2] or "")
            return (c[2] and ok) and dissector or nil, c[3]
        end
    end
    return nil, "bin"
end

local kind_names = { [1] = "configuration", [2] = "logo", [3] = "anti-theft" }

-- Files being put together, per device and kind, and the files done, per frame
-- number, so that a second pass (the GUI) shows the same.
local assembling = {}
local reassembled = {}

function kestrune.init()
    assembling = {}
    reassembled = {}
end

-- The device a block goes to, as 12 upper-case hex digits whatever name
-- resolution the reader has on.
local eth_dst = Field.new("eth.dst")
local function device_of()
    local field = eth_dst()
    return field and field.range:bytes():tohex():upper() or "unknown"
end

local function export(file)
    local dir = kestrune.prefs.export_dir
    if dir == nil or dir == "" then return end
    local _, extension = content_of(file.bytes)
    local out = io.open(string.format("%s/%s.%s.%s", dir, file.device, file.kind, extension), "wb")
    if out then
        out:write(file.bytes:raw())
        out:close()
    end
end

-- Takes one block (or the anti-theft text); returns the whole file when this
-- frame ends it.
local function assemble(pinfo, ftype, seq, flag, payload)
    if pinfo.visited then return reassembled[pinfo.number] end
    local device = device_of()
    local key = device .. "/" .. ftype
    local first = flag == 1 or (flag == 2 and seq == 1) or ftype == 3
    if first then assembling[key] = { parts = {}, last = 0 } end
    local state = assembling[key]
    if state == nil then return nil end
    state.parts[seq] = payload  -- a block sent again replaces itself
    if seq > state.last then state.last = seq end
    if flag ~= 2 then return nil end
    local bytes = ByteArray.new()
    for n = 1, state.last do
        if state.parts[n] == nil then
            assembling[key] = nil
            return nil  -- a block never reached the capture
        end
        bytes:append(state.parts[n])
    end
    assembling[key] = nil
    local file = { device = device, kind = kind_names[ftype] or tostring(ftype), bytes = bytes }
    reassembled[pinfo.number] = file
    export(file)
    return file
end

local function add_field(tree, field, tvb, offset, size)
    local o = at(offset)
    if tvb:len() <= o then return nil end
    local n = math.min(size, tvb:len() - o)
    return tree:add(field, tvb(o, n))
end

function kestrune.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "KESTRUNE"
    local frame_length = tvb:reported_length_remaining() + ETHERNET_HEADER
    local subtree = tree:add(kestrune, tvb(), "Kestrune device protocol")

    local ftype = word(tvb, 14)
    local seq = word(tvb, 16)
    local op = word(tvb, 18)
    local file_count = word(tvb, 20)
    local flag = word(tvb, 222)
    local payload_len = word(tvb, 1284)
    local kind = classify(ftype, op, seq)

    subtree:add(f.kind, kind):set_generated()
    add_field(subtree, f.type, tvb, 14, 2)
    add_field(subtree, f.seq, tvb, 16, 2)
    add_field(subtree, f.op, tvb, 18, 2)
    add_field(subtree, f.file_count, tvb, 20, 2)
    local info = add_field(subtree, f.device_info, tvb, 22, 200)
    if info and ftype == 0 and op == 4 then
        add_field(info, f.ssid2, tvb, 22, 34)
        add_field(info, f.ssid5, tvb, 56, 34)
        add_field(info, f.wpakey2, tvb, 90, 66)
        add_field(info, f.wpakey5, tvb, 156, 66)
    end
    local carries = kind == "Configuration block" or kind == "Logo block"
        or kind == "Anti-theft settings"
    -- Only the frames that carry a payload have a block flag and its length.
    if carries then add_field(subtree, f.block_flag, tvb, 222, 2) end
    add_field(subtree, f.reserved, tvb, 224, 36)
    local shown = 0
    if carries then
        shown = math.min(payload_len, 1024, math.max(tvb:len() - at(260), 0))
        if shown > 0 then subtree:add(f.payload, tvb(at(260), shown)) end
        local len_item = add_field(subtree, f.payload_len, tvb, 1284, 2)
        if len_item and payload_len > 1024 then len_item:add_proto_expert_info(e_long_payload) end
    end
    if carries and tvb:len() >= at(FRAME_SIZE) then
        local payload = shown > 0 and tvb(at(260), shown):bytes() or ByteArray.new()
        local file = assemble(pinfo, ftype, seq, flag, payload)
        if file then
            local whole = file.bytes:tvb("Reassembled " .. file.kind)
            local item = subtree:add(f.file, whole())
            item:set_generated()
            item:add(f.file_len, file.bytes:len()):set_generated()
            local dissector = content_of(file.bytes)
            if dissector then dissector:call(whole, pinfo, tree) end
        end
    end

    local text = kind
    if kind == "Anti-theft settings" then
        local n = math.min(payload_len, 1024, math.max(tvb:len() - at(260), 0))
        if n > 0 then
            subtree:add(f.json, tvb(at(260), n))
            text = text .. " " .. tvb(at(260), n):string()
        end
    elseif kind == "Configuration block" or kind == "Logo block" then
        text = string.format("%s seq=%d %s, %d bytes", kind, seq,
                             (block_flags[flag] or "flag " .. flag):lower(), payload_len)
    elseif op == 4 and ftype ~= 0 then
        subtree:add(f.acked_seq, seq):set_generated()
        if seq == SEQ_ANY then subtree:add_proto_expert_info(e_ack_any) end
        text = string.format("%s seq=%d (%s)", kind, seq, frame_types[ftype] or "type " .. ftype)
    elseif kind == "Discovery answer" and tvb:len() > at(22) then
        text = text .. " SSID " .. tvb(at(22), math.min(34, tvb:len() - at(22))):stringz()
    end
    if frame_length < FRAME_SIZE then
        subtree:add_proto_expert_info(e_short,
            string.format("Frame shorter than 1286 bytes (%d)", frame_length))
    end
    pinfo.cols.info = text
    return tvb:len()
end

DissectorTable.get("ethertype"):add(0x6262, kestrune)
