#pragma once
// The answer to a "Range" request header for a file of a known size (HTTP's byte ranges).
//
// - No header, or a range unit other than "bytes" (the unit is case-insensitive): the whole
//   file, as if no range was asked for.
// - One satisfiable range: that part. "a-b" is clamped to the end of the file, "a-" runs to the
//   end, "-n" is the last n bytes (the whole file when it is shorter).
// - One range that starts at or past the end, "-0", or any range of an empty file: unsatisfiable
//   (answered 416 with "Content-Range: bytes */size").
// - A malformed range set ("bytes=abc", "bytes=9-0", "bytes=-"): rejected as unsatisfiable too.
// - Two to MAX_RANGES ranges: the whole file; no multipart answer is made. More ranges are
//   unsatisfiable: a request for so many parts is not a download's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiln::tools {

inline constexpr std::size_t MAX_RANGES = 8;

struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;   // Part only
    std::uint64_t length = 0;  // Part only, at least 1
};

ByteRange AnswerRange(std::string_view header, std::uint64_t size);

// The "Content-Range" value of an answer: "bytes first-last/size" for a part, "bytes */size"
// for an unsatisfiable range.
std::string ContentRange(const ByteRange& range, std::uint64_t size);

}  // namespace kiln::tools
