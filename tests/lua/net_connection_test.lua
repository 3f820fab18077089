-- A script drives a game-server connection through XNet.NetworkManager against the simulator:
-- responses, a command listener for pushes, a heartbeat, a time-out and a reconnect.
local check = require("check")

local server = kiln.gameserver()
local NM = XNet.NetworkManager.Instance
local ID = 3
-- Frames of 10 ms of game time, paced at 1 ms of wall-clock time each: socket answers on
-- loopback arrive within a few frames, and time-outs come after a second or so.
local DT = 0.01

-- The connect time-out runs on the game timer's frame-counted clock; frames here are short.
XNet.TCPConnection.CONNECTTIMEOUT = 0
check.equal(XNet.TCPConnection.CONNECTTIMEOUT, 0, "CONNECTTIMEOUT")

local function waitFor(what, condition)
    local deadline = os.time() + 20
    while not condition() do
        if os.time() > deadline then
            error("timed out waiting for " .. what, 2)
        end
        kiln.frame(1, DT)
        kiln.sleep(0.001)
    end
end

local CONNECTED, CLOSED, ERROR = 2, 0, 7
local states = {}
local function count(state)
    local n = 0
    for _, s in ipairs(states) do
        if s.state == state then n = n + 1 end
    end
    return n
end

local pushes = {}
NM:AddMessageCallBack(40, function(msg)
    pushes[#pushes + 1] = msg.content
end, ID)

NM:CreateTcpSocket("127.0.0.1", server.port, function(state, endpoint, code)
    states[#states + 1] = {state = state, endpoint = endpoint, code = code}
end, ID)
waitFor("connected", function() return count(CONNECTED) == 1 end)
check.truthy(NM:IsConnected(ID), "IsConnected")
check.equal(states[1].state, CONNECTED, "first state")
check.equal(states[1].endpoint, "127.0.0.1:" .. server.port, "endpoint text")
check.equal(NM:GetConnection(ID).Id, ID, "connection id")

-- A request with a response handler: the answer carries the request's seq and body.
local body = XNet.NetBuffer(32)
body:WriteUTF8("spin")
body:WriteInt(25)
local answer
local seq = NM:Send(30, body:GetBytes():sub(1, body.Length), function(msg)
    answer = msg
end, ID)
check.equal(seq, NM.seq, "returned seq")
waitFor("response", function() return answer ~= nil end)
check.equal(answer.head.seq, seq, "response seq")
check.equal(answer.head.type, 2, "response type")
local reader = XNet.NetBufferReader(answer.content)
check.equal(reader:ReadUTF(), "spin", "response text")
check.equal(reader:ReadInt(), 25, "response number")
check.equal(NM:Send(31, ID), seq + 1, "next seq")

-- A push reaches the command listener.
server.push(40, "jackpot")
waitFor("push", function() return #pushes == 1 end)
check.equal(pushes[1], "jackpot", "push body")

-- A heartbeat answered by the script; the checker measures its lag.
local configs = XNet.NetWorkStatusChecker.NetWorkStatusCheckerConfigs()
configs.m_heartBeatInterval = 0.5
NM:UpdataStatusCheckerConfigs(ID, configs)
local beats = 0
NM:AddHeartHandle(function()
    NM:Send(server.heartbeat, nil, function()
        beats = beats + 1
        NM:HandleHeart(ID)
    end, ID)
end, ID)
waitFor("three heartbeats", function() return beats >= 3 end)
NM:RemoveHeartHandle(ID)
check.truthy(NM:GetNetWorkStatusChecker(ID):GetCurrentNetLag() >= 0, "lag measured")

-- A request the server drops times out with TIMEOUT.
server.drop(true)
local failed
NM:Send(32, "lost", function() error("no answer expected") end, ID, 1, function(state)
    failed = state
end)
waitFor("time-out", function() return failed ~= nil end)
check.equal(failed, 6, "TIMEOUT")
server.drop(false)

-- The server closes the connection; the script reconnects.
server.close()
waitFor("peer close", function() return count(ERROR) == 1 end)
check.equal(states[#states - 1].state, CLOSED, "CLOSED before ERROR")
check.equal(states[#states].code, 0, "orderly close")
check.equal(NM:IsConnected(ID), false, "down")
NM:TryNextSocket(ID)
waitFor("reconnected", function() return count(CONNECTED) == 2 end)
answer = nil
NM:Send(33, "again", function(msg) answer = msg end, ID)
waitFor("response after reconnect", function() return answer ~= nil end)
check.equal(answer.content, "again", "echo after reconnect")

-- A frame that would take the send queue past its bound fails the connection as a failed send.
local SENDERROR, ENOBUFS = 5, 105
check.equal(XNet.NetDefine.MaxSendQueueBytes, 16 * 1024 * 1024, "MaxSendQueueBytes default")
XNet.NetDefine.MaxSendQueueBytes = 64
NM:Send(34, string.rep("x", 64), ID)
XNet.NetDefine.MaxSendQueueBytes = 16 * 1024 * 1024
waitFor("send error", function() return count(SENDERROR) == 1 end)
check.equal(states[#states - 1].state, CLOSED, "CLOSED before SENDERROR")
check.equal(states[#states].code, ENOBUFS, "queue full")
check.equal(NM:IsConnected(ID), false, "down after the refused frame")

-- Host records and the static address choice.
local host = XNet.Host("localhost", server.port)
check.equal(host.address, "localhost", "host address")
check.equal(XNet.TCPConnection.GetHostEndPoint("localhost", 1):ToString(), "127.0.0.1:1", "IPv4 first")
check.equal(XNet.TCPConnection.GetHostEndPoint("nonexistent.invalid", 1), nil, "no address")

NM:DeleteConnection(ID)
check.equal(NM:GetConnection(ID), nil, "deleted")
check.equal(states[#states].state, CLOSED, "dispose raises CLOSED")
NM:Reset()
XNet.TCPConnection.CONNECTTIMEOUT = 10
print("net_connection_test passed")
