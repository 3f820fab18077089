// Frame cutting and encoding. A 256 MiB stream of frames with bodies of 64 B, 1 KiB and 16 KiB
// is handed to MessageCodec in 8 KiB reads, as the receive completion does, and every message is
// taken out with GetMsg. The baseline copies the same stream in the same 8 KiB reads into one
// receive-sized array with memcpy. Each iteration times both, alternating which goes first; the
// iteration time is the cutting, and the counter "ratio" is memcpy's time divided by the
// cutting's (1 means as fast as copying; the targets are 0.3 at 64 B, 0.5 at 1 KiB and 16 KiB).
// BM_Encode encodes the same frames with AddSendBuffer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "net/message_codec.h"
#include "net/net_buffer.h"
#include "net/net_message.h"

namespace {

constexpr std::int64_t kStreamBytes = 256LL << 20;
constexpr int kReadSize = 8192;

XNet::NetMessage Message(int bodySize) {
    XNet::NetMessage m;
    m.head.type = 2;
    m.head.version = 7;
    m.head.msgid = 0x1234;
    m.content = XNet::NewByteArray(bodySize);
    for (int i = 0; i < bodySize; ++i) {
        (*m.content)[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    m.SetMsgLength();
    return m;
}

int FrameCount(int bodySize) {
    return static_cast<int>(kStreamBytes / (bodySize + XNet::ClientHead::HeadLength));
}

// The stream of the last body size asked for (one stream is kept at a time).
const XNet::ByteArray& Stream(int bodySize) {
    static int madeFor = -1;
    static XNet::ByteArray stream;
    if (madeFor != bodySize) {
        stream.reset();
        XNet::NetMessage m = Message(bodySize);
        const int frames = FrameCount(bodySize);
        const int frameSize = static_cast<int>(m.Length());
        stream = XNet::NewByteArray(frames * frameSize);
        XNet::NetBufferWriter writer(stream);
        for (int i = 0; i < frames; ++i) {
            m.head.seq = static_cast<std::uint64_t>(i);
            m.Encode(writer);
        }
        madeFor = bodySize;
    }
    return stream;
}

// Cuts every frame of `stream` out of a fresh codec; returns the number of messages.
std::int64_t CutAll(const XNet::ByteArray& stream) {
    const int size = static_cast<int>(stream->size());
    std::int64_t messages = 0;
    XNet::MessageCodec codec;
    std::shared_ptr<XNet::NetMessage> msg;
    for (int offset = 0; offset < size; offset += kReadSize) {
        codec.AddReceiveBuffer(stream, offset, std::min(kReadSize, size - offset));
        while (codec.GetMsg(msg)) {
            ++messages;
        }
    }
    benchmark::DoNotOptimize(msg);
    return messages;
}

void CopyAll(const XNet::ByteArray& stream, std::vector<std::uint8_t>& receive) {
    const int size = static_cast<int>(stream->size());
    for (int offset = 0; offset < size; offset += kReadSize) {
        const int count = std::min(kReadSize, size - offset);
        std::memcpy(receive.data(), stream->data() + offset, static_cast<std::size_t>(count));
        benchmark::ClobberMemory();
    }
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_CutFrames_vs_memcpy(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int bodySize = static_cast<int>(state.range(0));
    const XNet::ByteArray& stream = Stream(bodySize);
    std::vector<std::uint8_t> receive(kReadSize);
    CopyAll(stream, receive);  // warm both
    CutAll(stream);
    double cutting = 0;
    double copying = 0;
    bool cutFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point start = Clock::now();
            if ((side == 0) == cutFirst) {
                if (CutAll(stream) != FrameCount(bodySize)) {
                    state.SkipWithError("frames lost");
                    return;
                }
                const double elapsed = Seconds(Clock::now() - start);
                cutting += elapsed;
                state.SetIterationTime(elapsed);
            } else {
                CopyAll(stream, receive);
                copying += Seconds(Clock::now() - start);
            }
        }
        cutFirst = !cutFirst;
    }
    const double bytes =
        static_cast<double>(stream->size()) * static_cast<double>(state.iterations());
    state.counters["GBps_cut"] = bytes / cutting / 1e9;
    state.counters["GBps_memcpy"] = bytes / copying / 1e9;
    state.counters["ratio"] = copying / cutting;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(FrameCount(bodySize)) * state.iterations());
}

void BM_Encode(benchmark::State& state) {
    const int bodySize = static_cast<int>(state.range(0));
    XNet::NetMessage m = Message(bodySize);
    const int frames = FrameCount(bodySize);
    XNet::MessageCodec codec;
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            m.head.seq = static_cast<std::uint64_t>(i);
            benchmark::DoNotOptimize(codec.AddSendBuffer(m));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(frames) * m.Length() * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(frames) * state.iterations());
}

}  // namespace

BENCHMARK(BM_CutFrames_vs_memcpy)
    ->Arg(64)
    ->Arg(1024)
    ->Arg(16384)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(64)->Arg(1024)->Arg(16384)->Iterations(2)->Unit(benchmark::kMillisecond);
