// ReleaseServer against real HTTP on loopback: the version service's answer, the release's
// files and their ranges, refused paths and methods, injected failures and latency, and the
// stop with an idle keep-alive client connected.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "content/asset_records.h"
#include "core/global.h"
#include "raw_http.h"
#include "tools/pack.h"
#include "tools/serve.h"
#include "tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using kiln::tools::LoadServeConfig;
using kiln::tools::ReleaseServer;
using kiln::tools::ServeConfig;
using kiln::tools::ServeOptions;
using kiln::tools::ToolError;
using namespace kiln::tools::test;

// Exercises a ReleaseServer running inside the test process by sending it real HTTP requests and
// checking the answers. A server test builds a release folder, constructs the server with port 0
// so that the system picks a free one, calls Start(), and only then asks Port() for the address to
// connect to. httplib::Client carries the ordinary exchanges, while RawConnection is used where
// exact bytes, malformed headers, keep-alive framing or the closing of a connection matter. No
// server is shared between tests, so options such as failure rate and latency stay local to one of
// them. The last tests check how configurations are loaded and refused, without starting a server.
ServeOptions FreePort() {
    ServeOptions options;
    options.port = 0;
    return options;
}

// The release goes into a subfolder, which leaves the parent free for files that must not be part
// of it, such as the serve.json and secret.txt that some tests write there.
fs::path PackExample(const fs::path& folder) {
    kiln::tools::Pack(ExampleContent(), folder / "release");
    return folder / "release";
}

// KILN_EXAMPLES has to be defined by the build as the examples folder. Tests using this
// configuration compare answers with literals such as Country "DE" and ServerVersion "1.0.0-1a",
// so an edit to that serve.json can break them.
ServeConfig ExampleConfig() {
    return LoadServeConfig(fs::path(KILN_EXAMPLES) / "serve.json");
}

TEST(ThreadedServe, QueryAnswersTheConfiguredRecord) {
    const fs::path release = PackExample(FreshFolder());
    ReleaseServer server(release, ExampleConfig(), FreePort());
    server.Start();
    ASSERT_GT(server.Port(), 0);

    httplib::Client client("127.0.0.1", server.Port());
    CTSGameInfo info;
    info.Channel = "dev";
    info.Host = "127.0.0.1:" + std::to_string(server.Port());
    const auto res =
        client.Post(kiln::tools::QUERY_VERSION_PATH, RecordJson::ToJson(info), "application/json");
    // A failed exchange yields an empty result, and the lines below dereference it, so the test
    // has to end here instead of carrying on as an EXPECT would.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const auto answer = RecordJson::FromJson<AssetGameRoot>(res->body);
    EXPECT_EQ(answer.Code, 0);
    EXPECT_EQ(answer.UpdateType, 1);
    EXPECT_EQ(answer.ServerVersion, "1.0.0-1a");
    ASSERT_EQ(answer.ServerAddrs.size(), 1u);
    EXPECT_EQ(answer.ServerAddrs[0]->Host, "127.0.0.1");
    EXPECT_EQ(answer.ServerAddrs[0]->Port, "9100");
    EXPECT_EQ(answer.AppURL, "http://127.0.0.1:20001/app/");
    EXPECT_EQ(answer.Country, "DE");
    // The empty content address becomes the server's own, the empty client address the asker's.
    EXPECT_EQ(answer.CdnURL,
              "http://127.0.0.1:" + std::to_string(server.Port()) + "/android/bundles/");
    // The literal above fixes the form of the address; this line also ties it to what the server
    // reports about itself, so the two cannot drift apart.
    EXPECT_EQ(answer.CdnURL, server.ContentUrl());
    EXPECT_EQ(answer.RemoteAddr, "127.0.0.1");
    server.Stop();
}

// The counterpart of the empty-address case: a CdnURL that is filled in comes back untouched, even
// though the server's own address and content path differ from it.
TEST(ThreadedServe, ConfiguredContentAddressAndCodeAreAnsweredAsGiven) {
    const fs::path folder = FreshFolder();
    const fs::path release = PackExample(folder);
    WriteFile(folder / "serve.json", R"({"contentPath": "cdn/v1",
        "answer": {"Code": 5, "CdnURL": "http://cdn.localhost/x/", "UpdateType": 2}})");
    const ServeConfig config = LoadServeConfig(folder / "serve.json");
    // Loading normalises the path: "cdn/v1" gains both its leading and its trailing slash, so that
    // a file name can be appended directly, as in "/cdn/v1/assetList.txt".
    EXPECT_EQ(config.contentPath, "/cdn/v1/");
    ReleaseServer server(release, config, FreePort());
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    const auto res = client.Post(kiln::tools::QUERY_VERSION_PATH, "{}", "application/json");
    ASSERT_TRUE(res);
    const auto answer = RecordJson::FromJson<AssetGameRoot>(res->body);
    EXPECT_EQ(answer.Code, 5);
    EXPECT_EQ(answer.UpdateType, 2);
    EXPECT_EQ(answer.CdnURL, "http://cdn.localhost/x/");
    // The built-in default answer has one server address, yet none appears here: a configured
    // "answer" stands in place of the default and is not merged with it field by field.
    EXPECT_TRUE(answer.ServerAddrs.empty());
    const auto file = client.Get("/cdn/v1/assetList.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, ReadFile(release / "assetList.txt"));
}

TEST(ThreadedServe, ServesEveryFileOfTheRelease) {
    const fs::path release = PackExample(FreshFolder());
    ReleaseServer server(release, ExampleConfig(), FreePort());
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    std::vector<std::string> names = {Global::AssetVersionFileName, Global::AssetListFileName,
                                      Global::VersionConfigName};
    // The list is read from disk and not through the server, so the expected names do not depend
    // on the code under test.
    const auto list = RecordJson::FromJson<AssetFileRoot>(ReadFile(release / "assetList.txt"));
    for (const auto& node : list.assetNodes) {
        for (const auto& file : node->assetFiles) {
            names.push_back(file->fileName);
        }
    }
    // Three fixed names plus the five files the example's list contains. Without this check an
    // empty or shortened list would let the loop below pass while testing next to nothing.
    ASSERT_EQ(names.size(), 8u);
    for (const auto& name : names) {
        const auto res = client.Get("/android/bundles/" + name);
        ASSERT_TRUE(res) << name;
        EXPECT_EQ(res->status, 200) << name;
        EXPECT_EQ(res->body, ReadFile(release / name)) << name;
    }
    // HEAD has no body to compare, so the announced length is checked against the size on disk.
    const auto head = client.Head("/android/bundles/assetList.txt");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"),
              std::to_string(fs::file_size(release / "assetList.txt")));
    const auto missing = client.Get("/android/bundles/mainshell/none.txt");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // A folder that exists inside the release is answered like a missing file: there is no listing
    // and no redirect.
    const auto folder = client.Get("/android/bundles/mainshell");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->status, 404);
    const auto outside = client.Get("/elsewhere/assetList.txt");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
}

TEST(ThreadedServe, RefusesPathsOutsideTheRelease) {
    const fs::path folder = FreshFolder();
    const fs::path release = PackExample(folder);
    WriteFile(folder / "secret.txt", "not for clients");
    // Both links sit inside the release under ordinary names, so looking for ".." in the request
    // text cannot catch them; the path has to be resolved. Their targets exist, which means a
    // server that followed them would answer 200 with the secret text.
    fs::create_symlink(folder / "secret.txt", release / "link.txt");
    fs::create_directory_symlink(folder, release / "up");
    ReleaseServer server(release, ExampleConfig(), FreePort());
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    // The paths cover plain and percent-encoded "..", an encoded backslash, and a remainder that
    // starts with a slash; std::filesystem drops the left side when an absolute path is appended,
    // so release / "/etc/passwd" would be "/etc/passwd". "./assetList.txt" names a file inside the
    // release and is refused all the same, so the form of the path counts as well as where it
    // leads.
    for (const std::string path :
         {"/android/bundles/../secret.txt", "/android/bundles/%2e%2e/secret.txt",
          "/android/bundles/mainshell/../../secret.txt", "/android/bundles//etc/passwd",
          "/android/bundles/%2Fetc%2Fpasswd", "/android/bundles/./assetList.txt",
          "/android/bundles/link.txt", "/android/bundles/up/secret.txt",
          "/android/bundles/..%5Csecret.txt"}) {
        const auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 403) << path;
        EXPECT_EQ(res->body.find("not for clients"), std::string::npos) << path;
    }
}

TEST(ThreadedServe, FailRateOneFailsEveryRequest) {
    const fs::path release = PackExample(FreshFolder());
    ServeOptions options = FreePort();
    options.failRate = 1;
    ReleaseServer server(release, ExampleConfig(), options);
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    // Failure is decided per request, so one 503 would prove little. Twenty rounds, with a file
    // and a query in each, show that a rate of 1 lets nothing through on either route.
    for (int i = 0; i < 20; ++i) {
        const auto get = client.Get("/android/bundles/assetList.txt");
        ASSERT_TRUE(get);
        EXPECT_EQ(get->status, 503);
        const auto post = client.Post(kiln::tools::QUERY_VERSION_PATH, "{}", "application/json");
        ASSERT_TRUE(post);
        EXPECT_EQ(post->status, 503);
    }
}

// The outcome of `count` requests one after the other, 'o' for success and 'x' for failure.
std::string Outcomes(const fs::path& release, double rate, std::uint32_t seed, int count) {
    ServeOptions options = FreePort();
    options.failRate = rate;
    options.seed = seed;
    // A new server for each call starts the random sequence afresh from the seed, which is what
    // makes two calls comparable. The requests must stay sequential, since concurrent ones could
    // take their draws in a different order.
    ReleaseServer server(release, ExampleConfig(), options);
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    std::string outcomes;
    for (int i = 0; i < count; ++i) {
        const auto res = client.Get("/android/bundles/assetVersion.txt");
        // '?' stands for no answer at all or an unexpected status, so that a broken exchange is
        // not counted as an injected failure.
        outcomes.push_back(res && res->status == 200 ? 'o'
                                                     : (res && res->status == 503 ? 'x' : '?'));
    }
    return outcomes;
}

TEST(ThreadedServe, FailuresRepeatForOneSeed) {
    const fs::path release = PackExample(FreshFolder());
    const std::string first = Outcomes(release, 0.5, 42, 64);
    // Two separate servers with the same seed must fail at the same positions, not merely equally
    // often. The checks below make sure the string holds both outcomes, because a constant string
    // would match itself without proving anything.
    EXPECT_EQ(first, Outcomes(release, 0.5, 42, 64));
    EXPECT_NE(first.find('o'), std::string::npos);
    EXPECT_NE(first.find('x'), std::string::npos);
    EXPECT_EQ(first.find('?'), std::string::npos);
    // The lower end of the range: with a rate of 0 the seed has no influence and all 16 requests
    // succeed.
    EXPECT_EQ(Outcomes(release, 0, 42, 16), std::string(16, 'o'));
}

TEST(ThreadedServe, LatencyDelaysEveryAnswer) {
    const fs::path release = PackExample(FreshFolder());
    ServeOptions options = FreePort();
    options.latencyMs = 150;
    ReleaseServer server(release, ExampleConfig(), options);
    server.Start();
    httplib::Client client("127.0.0.1", server.Port());
    for (const bool post : {false, true}) {
        // The clock starts before the request is sent, so the measured time includes the whole
        // delay. It is a steady clock, which adjustments of the system time do not move.
        const auto start = std::chrono::steady_clock::now();
        const auto res = post ? client.Post(kiln::tools::QUERY_VERSION_PATH, "{}", "text/plain")
                              : client.Get("/android/bundles/assetList.txt");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        // Only a lower bound is checked; an upper one would depend on how busy the machine is.
        EXPECT_GE(elapsed, std::chrono::milliseconds(150));
    }
}

TEST(ThreadedServe, StopsRightAfterStartAndRestartsOnTheSamePort) {
    const fs::path release = PackExample(FreshFolder());
    ReleaseServer first(release, ExampleConfig(), FreePort());
    first.Start();
    const int port = first.Port();
    // No request comes between Start() and Stop(), so the stop may arrive while the server is
    // barely up. It must still return and give up the port, which the second server then takes
    // while the first object is still alive.
    first.Stop();
    ServeOptions options;
    options.port = port;
    ReleaseServer second(release, ExampleConfig(), options);
    second.Start();
    httplib::Client client("127.0.0.1", port);
    const auto res = client.Get("/android/bundles/assetVersion.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// A release of two files: "ten.bin" holds "0123456789", "empty.bin" nothing.
fs::path TenAndEmpty(const fs::path& folder) {
    WriteFile(folder / "ten.bin", "0123456789");
    WriteFile(folder / "empty.bin", "");
    return folder;
}

// "bytes=0-,0-,..." with `count` ranges of the whole file.
std::string Ranges(int count) {
    std::string header = "bytes=0-";
    // Counting starts at 1 because the string already holds one range: Ranges(3) gives
    // "bytes=0-,0-,0-".
    for (int i = 1; i < count; ++i) {
        header += ",0-";
    }
    return header;
}

struct RangeCase {
    std::string file;
    std::string range;
    int status;
    std::string contentRange;  // "" for none
    // Compared only when the status is not 416, so the "" in the refused cases says nothing about
    // what a refusal's body holds.
    std::string body;
};

TEST(ThreadedServe, RangeRequestsAnswerThePartOrRefuse) {
    ReleaseServer server(TenAndEmpty(FreshFolder()), ServeConfig{}, FreePort());
    server.Start();
    const std::vector<RangeCase> cases = {
        {"ten.bin", "bytes=0-3", 206, "bytes 0-3/10", "0123"},
        {"ten.bin", "bytes=0-9", 206, "bytes 0-9/10", "0123456789"},
        {"ten.bin", "bytes=5-", 206, "bytes 5-9/10", "56789"},
        {"ten.bin", "bytes=-3", 206, "bytes 7-9/10", "789"},
        {"ten.bin", "bytes=8-100", 206, "bytes 8-9/10", "89"},
        {"ten.bin", "bytes=9-9", 206, "bytes 9-9/10", "9"},
        {"ten.bin", "bytes=-30", 206, "bytes 0-9/10", "0123456789"},
        {"ten.bin", "bytes=2-99999999999999999999999", 206, "bytes 2-9/10", "23456789"},
        {"ten.bin", "Bytes= 1-2", 206, "bytes 1-2/10", "12"},
        {"ten.bin", "bytes=,3-4,", 206, "bytes 3-4/10", "34"},
        {"ten.bin", "bytes=10-", 416, "bytes */10", ""},
        {"ten.bin", "bytes=100-200", 416, "bytes */10", ""},
        {"ten.bin", "bytes=-0", 416, "bytes */10", ""},
        // Malformed sets are refused, whether httplib's parser or ours finds the fault.
        {"ten.bin", "bytes=9-0", 416, "bytes */10", ""},
        {"ten.bin", "bytes=abc", 416, "bytes */10", ""},
        {"ten.bin", "bytes=-", 416, "bytes */10", ""},
        {"ten.bin", "bytes=", 416, "bytes */10", ""},
        {"ten.bin", "bytes=0-1,5-x", 416, "bytes */10", ""},
        // Several ranges, and units other than bytes: the whole file.
        {"ten.bin", "bytes=0-1,4-5", 200, "", "0123456789"},
        {"ten.bin", "bytes=0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7", 200, "", "0123456789"},
        // More than a few ranges are refused: each could name the whole file.
        {"ten.bin", "bytes=0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7,8-8", 416, "bytes */10", ""},
        {"ten.bin", Ranges(100), 416, "bytes */10", ""},
        {"ten.bin", "items=0-3", 200, "", "0123456789"},
        {"empty.bin", "bytes=0-", 416, "bytes */0", ""},
        {"empty.bin", "bytes=-5", 416, "bytes */0", ""},
        {"empty.bin", "items=0-3", 200, "", ""},
    };
    for (const auto& c : cases) {
        const std::string label = c.file + " " + c.range;
        RawConnection connection(server.Port());
        ASSERT_TRUE(connection.Connected());
        // Twice on one keep-alive connection: every answer must be framed right.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(connection.Send("GET /android/bundles/" + c.file +
                                        " HTTP/1.1\r\nHost: t\r\nRange: " + c.range + "\r\n\r\n"))
                << label;
            // Were a length announced wrongly, leftover or missing bytes would upset the reading
            // of the second answer, which the first round alone would not reveal.
            const auto answer = connection.Read();
            ASSERT_TRUE(answer) << label;
            EXPECT_EQ(answer->status, c.status) << label;
            EXPECT_EQ(answer->Header("content-range"), c.contentRange) << label;
            EXPECT_EQ(answer->Header("accept-ranges"), "bytes") << label;
            if (c.status != 416) {
                EXPECT_EQ(answer->body, c.body) << label;
            }
        }
    }
    RawConnection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    // HEAD ignores ranges: it describes the whole file.
    for (const std::string range : {"bytes=0-3", "bytes=abc"}) {
        ASSERT_TRUE(connection.Send(
            "HEAD /android/bundles/ten.bin HTTP/1.1\r\nHost: t\r\nRange: " + range + "\r\n\r\n"));
        // The argument says that the answer belongs to a HEAD request: it announces a
        // Content-Length of 10 but sends no body, so a reader expecting those ten bytes would wait
        // in vain.
        const auto head = connection.Read(true);
        ASSERT_TRUE(head) << range;
        EXPECT_EQ(head->status, 200) << range;
        EXPECT_EQ(head->Header("content-length"), "10") << range;
        EXPECT_EQ(head->Header("content-range"), "") << range;
    }
}

TEST(ThreadedServe, RangeOfAPackedFileMatchesItsBytes) {
    const fs::path release = PackExample(FreshFolder());
    ReleaseServer server(release, ExampleConfig(), FreePort());
    server.Start();
    const std::string whole = ReadFile(release / "version.kiln3d");
    // Guarantees that offset 50 lies well inside the file, so the request cuts a real part out of
    // it.
    ASSERT_GT(whole.size(), 100u);
    httplib::Client client("127.0.0.1", server.Port());
    const auto res = client.Get("/android/bundles/version.kiln3d", {{"Range", "bytes=50-"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 206);
    // The last offset is one less than the size: a file of 120 bytes would give "bytes 50-119/120"
    // and a body of 70 bytes.
    EXPECT_EQ(res->get_header_value("Content-Range"),
              "bytes 50-" + std::to_string(whole.size() - 1) + "/" + std::to_string(whole.size()));
    EXPECT_EQ(res->body, whole.substr(50));
}

TEST(ThreadedServe, QueryWithoutARecordIsAnswered400WithTheReason) {
    const fs::path release = PackExample(FreshFolder());
    ReleaseServer server(release, ExampleConfig(), FreePort());
    server.Start();
    // All the small queries share this connection, so each refusal must also leave it in a state
    // where the next request is understood.
    RawConnection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    const std::string post = "POST /Backend.QueryVersion HTTP/1.1\r\nHost: t\r\n";
    struct Case {
        std::string request;
        std::string reason;
    };
    // Without Content-Length a request has no body: it is answered, not waited on.
    for (const Case& c : std::vector<Case>{
             {post + "\r\n", "the query has no body"},
             {post + "Content-Length: 0\r\n\r\n", "the query has no body"},
             {post + "Content-Length: 4\r\n\r\nnope", "Invalid JSON for CTSGameInfo"},
             {post + "Content-Length: 2\r\n\r\n[]", "Invalid JSON for CTSGameInfo"},
         }) {
        ASSERT_TRUE(connection.Send(c.request)) << c.request;
        const auto answer = connection.Read();
        ASSERT_TRUE(answer) << c.request;
        EXPECT_EQ(answer->status, 400) << c.request;
        EXPECT_NE(answer->body.find(c.reason), std::string::npos) << answer->body;
    }
    // A body past the limit is refused unread.
    const std::string large(kiln::tools::MAX_REQUEST_BODY + 1, ' ');
    // The oversized query gets a connection of its own, because the first one is needed again for
    // the good query at the end.
    RawConnection big(server.Port());
    ASSERT_TRUE(big.Send(post + "Content-Length: " + std::to_string(large.size()) + "\r\n\r\n"));
    // The result is ignored on purpose: the server may refuse from the head and close before the
    // whole body is sent, and a failed send is then no error of the test.
    big.Send(large);
    const auto refused = big.Read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    // The first connection still serves a good query after its refusals.
    ASSERT_TRUE(connection.Send(post + "Content-Length: 2\r\n\r\n{}"));
    const auto answer = connection.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // "{}" sets no field and is still a valid record, unlike "[]" above, so the configured answer
    // is returned.
    EXPECT_EQ(RecordJson::FromJson<AssetGameRoot>(answer->body).ServerVersion, "1.0.0-1a");
}

TEST(ThreadedServe, OtherMethodsAreAnswered405WithTheAllowedOnes) {
    const fs::path release = PackExample(FreshFolder());
    ReleaseServer server(release, ExampleConfig(), FreePort());
    server.Start();
    struct Case {
        std::string method;
        std::string path;
        int status;
        std::string allow;
    };
    const std::string file = "/android/bundles/assetList.txt";
    const std::string query = "/Backend.QueryVersion";
    // Which methods are allowed depends on the path alone: "none.txt" does not exist but gets 405
    // like an existing file, as it lies under the content path. "/elsewhere" belongs to neither
    // route, so it gets 404 and no Allow header.
    for (const Case& c : std::vector<Case>{
             {"PUT", file, 405, "GET, HEAD"},
             {"DELETE", file, 405, "GET, HEAD"},
             {"PATCH", file, 405, "GET, HEAD"},
             {"POST", file, 405, "GET, HEAD"},
             {"OPTIONS", file, 405, "GET, HEAD"},
             {"TRACE", file, 405, "GET, HEAD"},
             {"PUT", "/android/bundles/none.txt", 405, "GET, HEAD"},
             {"GET", query, 405, "POST"},
             {"HEAD", query, 405, "POST"},
             {"PUT", query, 405, "POST"},
             {"DELETE", query, 405, "POST"},
             {"PUT", "/elsewhere", 404, ""},
         }) {
        const std::string label = c.method + " " + c.path;
        RawConnection connection(server.Port());
        ASSERT_TRUE(connection.Connected());
        // A body where the method may carry one: it must be read past, so that the next
        // request on the connection is understood.
        const bool body = c.method != "TRACE" && c.method != "GET" && c.method != "HEAD";
        // The five bytes of "hello" match the announced length. If the server left them unread,
        // the next request on the connection would appear to begin with "helloGET".
        ASSERT_TRUE(connection.Send(c.method + " " + c.path + " HTTP/1.1\r\nHost: t\r\n" +
                                    (body ? "Content-Length: 5\r\n\r\nhello" : "\r\n")))
            << label;
        const auto answer = connection.Read(c.method == "HEAD");
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(answer->status, c.status) << label;
        EXPECT_EQ(answer->Header("allow"), c.allow) << label;
        // The refusal must not cost the client its connection: an ordinary GET on the same one has
        // to return the complete file.
        ASSERT_TRUE(connection.Send("GET " + file + " HTTP/1.1\r\nHost: t\r\n\r\n")) << label;
        const auto next = connection.Read();
        ASSERT_TRUE(next) << label;
        EXPECT_EQ(next->status, 200) << label;
        EXPECT_EQ(next->body, ReadFile(release / "assetList.txt")) << label;
    }
}

TEST(ThreadedServe, StopClosesAnIdleKeepAliveConnectionAtOnce) {
    const fs::path release = PackExample(FreshFolder());
    ReleaseServer server(release, ExampleConfig(), FreePort());
    server.Start();
    const int port = server.Port();
    const std::string get = "GET /android/bundles/assetVersion.txt HTTP/1.1\r\nHost: t\r\n\r\n";
    RawConnection idle(port);
    ASSERT_TRUE(idle.Connected());
    ASSERT_TRUE(idle.Send(get));
    const auto first = idle.Read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);

    // Stop() runs on its own thread so that this one can watch the connection while the stop is in
    // progress. The ASSERT checks all come before this line: returning early with the thread
    // unjoined would end the whole program through std::terminate.
    std::thread stopper([&server] { server.Stop(); });
    WaitUntilRefused(port);
    // The stop is under way. A server that waited for the idle connection's next request would
    // answer this one and keep the stop waiting; it must have closed the connection instead.
    idle.Send(get);
    EXPECT_FALSE(idle.Read());
    // The thread uses the server by reference and must be finished before the server is destroyed
    // at the end of the test. If Stop() waited for the idle client, the test would hang here.
    stopper.join();
}

// A CdnURL of "" is answered with the address the client used: its Host header when that is a
// plain address, else the one it connected to (the server listens on every address here).
TEST(ThreadedServe, WildcardServerAnswersTheAddressTheClientUsed) {
    const fs::path release = PackExample(FreshFolder());
    ServeOptions options = FreePort();
    options.host = "0.0.0.0";
    ReleaseServer server(release, ServeConfig{}, options);
    server.Start();
    const std::string port = std::to_string(server.Port());
    struct Case {
        const char* connectTo;
        std::string hostHeader;  // "" for none
        std::string cdnUrl;
    };
    for (const Case& c : std::vector<Case>{
             {"127.0.0.2", "", "http://127.0.0.2:" + port + "/android/bundles/"},
             {"127.0.0.1", "", "http://127.0.0.1:" + port + "/android/bundles/"},
             {"127.0.0.1", "devbox.lan:8080", "http://devbox.lan:8080/android/bundles/"},
             {"127.0.0.1", "[fe80::1]:" + port, "http://[fe80::1]:" + port + "/android/bundles/"},
             {"127.0.0.1", "10.0.0.7", "http://10.0.0.7/android/bundles/"},
             // Not an address: the connection's own is answered instead.
             {"127.0.0.2", "evil.example/x?", "http://127.0.0.2:" + port + "/android/bundles/"},
             {"127.0.0.2", "a:b", "http://127.0.0.2:" + port + "/android/bundles/"},
         }) {
        const std::string label = std::string(c.connectTo) + " " + c.hostHeader;
        RawConnection connection(server.Port(), c.connectTo);
        ASSERT_TRUE(connection.Connected()) << label;
        ASSERT_TRUE(connection.Send("POST /Backend.QueryVersion HTTP/1.1\r\n" +
                                    (c.hostHeader.empty() ? "" : "Host: " + c.hostHeader + "\r\n") +
                                    "Content-Length: 2\r\n\r\n{}"))
            << label;
        const auto answer = connection.Read();
        ASSERT_TRUE(answer) << label;
        ASSERT_EQ(answer->status, 200) << label;
        const auto record = RecordJson::FromJson<AssetGameRoot>(answer->body);
        EXPECT_EQ(record.CdnURL, c.cdnUrl) << label;
        EXPECT_EQ(record.RemoteAddr, "127.0.0.1") << label;
    }
}

TEST(ServeConfig, TheDefaultAnswerIsTheDocumentedOne) {
    const AssetGameRoot answer = ServeConfig{}.answer;
    // Comparing the JSON text covers all serialised fields at once, including those not checked
    // one by one below.
    EXPECT_EQ(RecordJson::ToJson(answer), RecordJson::ToJson(kiln::tools::DefaultAnswer()));
    EXPECT_EQ(answer.Code, 0);
    EXPECT_EQ(answer.UpdateType, 1);
    ASSERT_EQ(answer.ServerAddrs.size(), 1u);
    EXPECT_EQ(answer.ServerAddrs[0]->Host, "127.0.0.1");
    EXPECT_EQ(answer.ServerAddrs[0]->Port, "9100");
    EXPECT_EQ(answer.ServerVersion, "1.0.0-1a");
    // Empty is meaningful here: it tells the server to fill in an address of its own when it
    // answers.
    EXPECT_TRUE(answer.CdnURL.empty());
    // A configuration without an answer keeps it.
    const fs::path folder = FreshFolder();
    WriteFile(folder / "serve.json", R"({"contentPath": "/c/"})");
    EXPECT_EQ(RecordJson::ToJson(LoadServeConfig(folder / "serve.json").answer),
              RecordJson::ToJson(answer));
}

TEST(ServeConfig, BadConfigurationsAreRefused) {
    const fs::path folder = FreshFolder();
    EXPECT_THROW(LoadServeConfig(folder / "none.json"), ToolError);
    // In order: text that is not JSON, JSON that is not an object, an answer of the wrong type, a
    // field of the wrong type, a path that is not a string, a path with "..", and an unknown key.
    // Refusing the last means a misspelt setting is reported and not silently ignored.
    for (const char* text :
         {"[", "[]", R"({"answer": []})", R"({"answer": {"Code": "zero"}})",
          R"({"contentPath": 3})", R"({"contentPath": "/a/../b/"})", R"({"other": 1})"}) {
        WriteFile(folder / "serve.json", text);
        EXPECT_THROW(LoadServeConfig(folder / "serve.json"), ToolError) << text;
    }
    // The constructor itself throws, so a missing release folder is noticed before Start() and
    // before any port is opened.
    EXPECT_THROW(ReleaseServer(folder / "absent", ServeConfig{}, ServeOptions{}), ToolError);
    ServeOptions rate;
    rate.failRate = 1.5;
    // The folder exists this time, which leaves the rate as the only reason to throw. The values 0
    // and 1 are accepted in the tests above; 1.5 lies beyond them.
    EXPECT_THROW(ReleaseServer(folder, ServeConfig{}, rate), ToolError);
}

}  // namespace
