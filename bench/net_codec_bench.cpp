// Frame cutting and encoding against memcpy of the same bytes. A 256 MiB stream of frames with
// bodies of 64 B, 1 KiB and 16 KiB is handed to MessageCodec in 8 KiB reads, as the receive
// completion does, and every message is taken out with GetMsg. BM_Memcpy copies the same stream
// in the same 8 KiB reads into one receive-sized array: compare the bytes_per_second columns.
// BM_Encode encodes the same frames with AddSendBuffer.

#include <benchmark/benchmark.h>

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

void BM_CutFrames(benchmark::State& state) {
    const int bodySize = static_cast<int>(state.range(0));
    const XNet::ByteArray& stream = Stream(bodySize);
    const int size = static_cast<int>(stream->size());
    std::int64_t messages = 0;
    for (auto _ : state) {
        XNet::MessageCodec codec;
        std::shared_ptr<XNet::NetMessage> msg;
        for (int offset = 0; offset < size; offset += kReadSize) {
            codec.AddReceiveBuffer(stream, offset, std::min(kReadSize, size - offset));
            while (codec.GetMsg(msg)) {
                ++messages;
            }
        }
        benchmark::DoNotOptimize(msg);
    }
    if (messages != static_cast<std::int64_t>(FrameCount(bodySize)) * state.iterations()) {
        state.SkipWithError("frames lost");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.SetItemsProcessed(messages);
}

void BM_Memcpy(benchmark::State& state) {
    const XNet::ByteArray& stream = Stream(static_cast<int>(state.range(0)));
    const int size = static_cast<int>(stream->size());
    std::vector<std::uint8_t> receive(kReadSize);
    for (auto _ : state) {
        for (int offset = 0; offset < size; offset += kReadSize) {
            const int count = std::min(kReadSize, size - offset);
            std::memcpy(receive.data(), stream->data() + offset, static_cast<std::size_t>(count));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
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

// Each body size: the memcpy baseline first, then cutting and encoding the same stream.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(2);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(64)->Apply(Sizes);
BENCHMARK(BM_CutFrames)->Arg(64)->Apply(Sizes);
BENCHMARK(BM_Encode)->Arg(64)->Apply(Sizes);
BENCHMARK(BM_Memcpy)->Arg(1024)->Apply(Sizes);
BENCHMARK(BM_CutFrames)->Arg(1024)->Apply(Sizes);
BENCHMARK(BM_Encode)->Arg(1024)->Apply(Sizes);
BENCHMARK(BM_Memcpy)->Arg(16384)->Apply(Sizes);
BENCHMARK(BM_CutFrames)->Arg(16384)->Apply(Sizes);
BENCHMARK(BM_Encode)->Arg(16384)->Apply(Sizes);
