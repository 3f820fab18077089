#pragma once
// NetDefine: the buffer sizes of the network layer. Scripts may read and change them; they are
// read when a codec is created, when a connection attempt starts, (MaxFrameSize) for every frame
// received and (MaxSendQueueBytes) for every frame sent, on socket completion threads too, hence
// atomic.

#include <atomic>

namespace XNet {

class NetDefine {
public:
    NetDefine() = delete;

    // Initial size of a codec's receive accumulator.
    static inline std::atomic<int> ReceiveBufferMinSize{1024};
    // Operating-system send and receive buffer size of each connection socket, set before it
    // connects (the receive window is fixed at the handshake).
    static inline std::atomic<int> SocketBufferSize{8192};
    // Size of each connection's send chunk array and receive array.
    static inline std::atomic<int> PacketBufferSize{8192};
    // Largest whole frame (header and body) a codec accepts; a larger announced length is a
    // protocol error of the connection.
    static inline std::atomic<int> MaxFrameSize{16 * 1024 * 1024};
    // Most bytes of frames a connection holds waiting to be sent. A frame that would pass it is
    // refused and the connection fails as for a failed send (SENDERROR).
    static inline std::atomic<int> MaxSendQueueBytes{16 * 1024 * 1024};
};

}  // namespace XNet
