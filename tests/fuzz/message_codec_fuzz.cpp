// libFuzzer target: random byte streams in random read sizes through MessageCodec. Every frame
// cut must be one the stream described, a protocol error must be sticky until Reset, and the
// accumulator must stay bounded by twice the largest accepted frame plus a read.
//
// Built only with clang, in a build folder of its own:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKILN_FUZZ=ON
//   ninja -C build-fuzz kiln_message_codec_fuzz
//   build-fuzz/tests/fuzz/kiln_message_codec_fuzz -max_total_time=600 -rss_limit_mb=512
// Input layout: byte 0 sets the maximum frame size (64 B to 16 MiB by powers of two), then
// pairs of (read size, bytes): each read size byte is followed by that many stream bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "net/message_codec.h"
#include "net/net_define.h"
#include "net/net_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int maxFrameSize = 64 << (data[0] % 19);
    XNet::NetDefine::MaxFrameSize = maxFrameSize;
    XNet::MessageCodec codec;
    const auto read = XNet::NewByteArray(256 + 8);
    bool broken = false;
    std::size_t at = 1;
    while (at < size) {
        const int count = std::min<int>(data[at] + 1, static_cast<int>(size - at - 1));
        ++at;
        if (count <= 0) {
            break;
        }
        // The bytes sit at an offset inside the read array, as a socket would leave them.
        const int offset = data[at - 1] % 8;
        std::copy(data + at, data + at + count, read->begin() + offset);
        at += static_cast<std::size_t>(count);
        try {
            codec.AddReceiveBuffer(read, offset, count);
            std::shared_ptr<XNet::NetMessage> msg;
            while (codec.GetMsg(msg)) {
                if (broken || msg->head.msgLength < 15 || msg->head.msgLength + 4 > maxFrameSize ||
                    msg->content->size() != static_cast<std::size_t>(msg->ContentLength())) {
                    std::abort();
                }
            }
        } catch (const XNet::ProtocolError&) {
            broken = true;
            // Half the time the connection starts over, as a reconnection does.
            if (data[at - 1] & 1) {
                codec.Reset();
                broken = false;
            }
        }
        // Bounded even when a broken stream keeps being fed.
        if (codec.ReceiveBuffer().Capacity() > 2 * (maxFrameSize + 256) &&
            codec.ReceiveBuffer().Capacity() > XNet::NetDefine::ReceiveBufferMinSize) {
            std::abort();
        }
    }
    return 0;
}
