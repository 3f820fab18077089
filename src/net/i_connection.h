#pragma once
// IConnection: one client connection to a game server, as the registry and the scripts see it.
// Host names a server endpoint; IPEndPoint is a resolved one.

#include <string>
#include <vector>

#include "net/net_message.h"

namespace XNet {

class Host {
public:
    std::string address;  // a host name or a literal address
    int port = 0;
};

class IPEndPoint {
public:
    std::string address;  // literal IPv4 or IPv6 address
    int port = 0;
    bool ipv6 = false;

    // "127.0.0.1:9000", "[::1]:9000".
    std::string ToString() const;
};

class IConnection {
public:
    virtual ~IConnection() = default;

    virtual int Id() const = 0;
    virtual bool Connected() const = 0;
    virtual void Connect(const std::string& host, int port) = 0;
    virtual void Connect(const std::vector<Host>& hosts) = 0;
    virtual void TryReconnect() = 0;
    virtual bool Send(const NetMessage& msg) = 0;
    virtual void Close() = 0;
    virtual void Dispose() = 0;
};

}  // namespace XNet
