-- Scripts build request bodies and read response bodies with XNet.NetBuffer.
local check = require("check")

local function hex(s)
    return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

-- A request body: a login with a user id, a name and a flag.
local body = XNet.NetBuffer(64)
check.equal(body:WriteInt(1), 4, "end index of WriteInt")
check.equal(body:WriteShort(-2), 6, "end index of WriteShort")
check.equal(body:WriteUTF8("abc"), 13, "end index of WriteUTF8")
body:WriteLong(1234567890123)
check.equal(body:WriteByte(1), 22, "end index of WriteByte")
check.equal(body:WriteDouble(0.5), 30, "end index of WriteDouble")
check.equal(body.Length, 30, "body length")
check.equal(body:WriteInt(7, 0), 4, "write at an index")
check.equal(body.Length, 30, "length kept by a write at an index")
check.equal(hex(body:GetBytes():sub(1, 13)), "00000007fffe00000003616263", "body bytes")
check.equal(#body:GetBytes(), 64, "GetBytes is the whole storage")

-- The request frame, as the registry builds it.
local request = XNet.NetMessage()
request.head.msgid = 0x1234
request.head.seq = 2
request.head.version = 7
request.head.type = 0
request.content = body:GetBytes():sub(1, body.Length)
request:SetMsgLength()
check.equal(request.head.msgLength, 45, "msgLength")
check.equal(request.Length, 49, "frame length")
check.equal(request.ContentLength, 30, "content length")
local codec = XNet.MessageCodec()
local packet = codec:AddSendBuffer(request)
check.equal(#packet.Bytes, 49, "packet size")
check.equal(hex(packet.Bytes:sub(1, 19)), "0000002d00000000070000000000000002" .. "1234", "header")
check.equal(packet.IsSent, false, "packet not sent")
packet.SentSize = 49
check.equal(packet.IsSent, true, "packet sent")

-- The response arrives in two reads; the script reads its body back.
local answer = XNet.NetBufferWriter(XNet.NetBuffer(64):GetBytes())
answer:WriteUTF8("ok")
answer:WriteInt(100)
answer:WriteFloat(1.5)
local answerBody = answer:GetBytes():sub(1, answer.Length)
local response = XNet.NetMessage()
response.head.msgid = 0x1234
response.head.seq = 2
response.head.type = 2
response.content = answerBody
response:SetMsgLength()
local frame = XNet.MessageCodec():AddSendBuffer(response).Bytes

codec:AddReceiveBuffer(frame, 0, 10)
local ok, msg = codec:GetMsg()
check.equal(ok, false, "half a frame")
codec:AddReceiveBuffer(frame, 10, #frame - 10)
ok, msg = codec:GetMsg()
check.equal(ok, true, "whole frame")
check.equal(msg.head.seq, 2, "response seq")
check.equal(msg.head.type, 2, "response type")

local reader = XNet.NetBufferReader(msg.content)
check.equal(reader.Length, #answerBody, "reader length")
check.equal(reader:ReadUTF(), "ok", "text")
check.equal(reader:ReadInt(), 100, "int")
check.equal(reader:ReadFloat(), 1.5, "float")
check.equal(reader.BytesAvailable, 0, "all read")

-- Reading the request body back as the server would.
local r = XNet.NetBufferReader(request.content)
check.equal(r:ReadInt(), 7, "user id")
check.equal(r:ReadShort(), -2, "short")
check.equal(r:ReadUTF(), "abc", "name")
check.equal(r:ReadLong(), 1234567890123, "long")
check.equal(r:ReadBool(), true, "flag")
check.equal(r:ReadDouble(), 0.5, "double")

-- Buffer errors reach scripts as their messages.
local small = XNet.NetBuffer(2)
check.raises("NetBuffer out of capacity.", small.WriteInt, small, 1)
check.raises("NetBuffer(0+4) Out of Capacity(2).", small.AddBytes, small, "abcd")
check.raises("NetBuffer Attach A Null Buffer!", small.Attach, small, nil, 0)
check.equal(XNet.NetBufferWriter("abcde").Capacity, 5, "writer capacity")
check.equal(XNet.NetBufferReader("abcde").Length, 5, "reader length")
check.equal(XNet.NetBufferReader.DEFAULT.Capacity, 0, "DEFAULT")
local filled = XNet.NetBufferReader("xyz"):ReadBytes("....", 1, 2)
check.equal(filled, ".xy.", "ReadBytes into an array")
check.equal(XNet.NetBuffer.GetUTF8Length("é"), 2, "GetUTF8Length")

-- Numbers that do not fit a parameter are refused, naming it, instead of wrapping.
check.raises("bad argument #1 to 'NetBuffer' (number 1099511627776 does not fit int)",
    XNet.NetBuffer, 2^40)
local three = XNet.NetBufferReader("abc")
check.raises("bad argument #1 to 'ReadBytes' (number 1099511627776 does not fit int)",
    function() return three:ReadBytes(2^40) end)
check.raises("bad argument #2 to 'ReadBytes' (number 1099511627776 does not fit int)",
    three.ReadBytes, three, 2^40)
check.raises("bad argument #1 to 'Skip' (number -2147483649 does not fit int)",
    function() return three:Skip(-2^31 - 1) end)
check.raises("bad argument #1 to 'WriteByte' (number 256 does not fit uint8)",
    function() return small:WriteByte(256) end)
check.raises("bad argument #2 to 'WriteInt' (number has no integer representation)",
    function() return small:WriteInt(1, 0.5) end)
three.Position = 2^31 - 1
check.raises("leaves the int range", three.Skip, three, 1)
check.equal(three.Position, 2^31 - 1, "position kept by a refused Skip")
check.equal(three:Skip(-(2^31 - 1)), 0, "Skip back")
check.equal(three:ReadBytes(3), "abc", "ReadBytes after the refusals")

-- A bad length field is a protocol error; the limit is settable.
check.equal(XNet.NetDefine.MaxFrameSize, 16 * 1024 * 1024, "MaxFrameSize default")
XNet.NetDefine.MaxFrameSize = 32
local strict = XNet.MessageCodec()
strict:AddReceiveBuffer(frame, 0, #frame)
check.raises("msgLength", strict.GetMsg, strict)
XNet.NetDefine.MaxFrameSize = 16 * 1024 * 1024
strict:Reset()
strict:AddReceiveBuffer(frame, 0, #frame)
check.equal((strict:GetMsg()), true, "accepted after Reset")

-- The shared-array encode hands out the 4096-byte writer storage and the frame length.
local length, shared = response:Encode()
check.equal(length, #frame, "shared encode length")
check.equal(#shared, 4096, "shared array")
check.equal(shared:sub(1, length), frame, "shared encode bytes")

-- Routing from scripts: command listeners, then the response listener.
local router = XNet.MessageRouter()
router.id = 3
check.equal(router.id, 3, "router id")
local calls = {}
local onCmd = function(m) calls[#calls + 1] = "cmd:" .. m.head.seq end
router:AddMessageCallBack(0x1234, onCmd)
router:AddRspListener(request, function(m) calls[#calls + 1] = "rsp:" .. m.head.seq end, 30, nil)
router:AddMessage(msg)
router:Route()
check.list(calls, {"cmd:2", "rsp:2"}, "delivery order")
router:RemoveMessageCallback(0x1234, onCmd, nil)
router:AddMessage(msg)
router:Route()
check.equal(#calls, 2, "dropped after the last handler is removed")
router:AddPacket(packet)
check.equal(router:GetPacket(), packet, "queued packet")
check.equal(router:GetPacket(), nil, "empty queue")

-- Header constant and slot record; host-only types stay hidden.
check.equal(XNet.ClientHead.HeadLength, 19, "HeadLength")
local slot = XNet.UnroutedMessage()
slot.cmdId = 5
slot.message = msg
check.equal(slot.message, msg, "slot message")
for _, hidden in ipairs({"RC4Encypt", "EncyptTools", "ListenerHelper", "NetworkEvents", "MessageType", "NetWorkState"}) do
    check.equal(XNet[hidden], nil, hidden .. " is host-only")
end
