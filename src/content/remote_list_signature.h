#pragma once
// RemoteListSignature: the signature file of a list read from the content server, requested
// beside the list ("assetVersion.sig" beside "assetVersion.txt") only when releases are checked
// (ReleaseSignature::PublicKey is set). A reader task sends the list's request, then creates
// this, awaits both, and asks Refusal about the list text. Main thread.

#include <optional>
#include <string>
#include <string_view>

#include "engine/http_request.h"

class RemoteListSignature {
public:
    // `listName` is "assetVersion.txt" or "assetList.txt"; FormatError for a malformed key.
    explicit RemoteListSignature(std::string listName);

    // Releases are checked: the request is sent and must be awaited.
    bool Checked() const { return !m_key.empty(); }
    engine::HttpRequest& Request() { return m_request; }
    // Why `text` is refused (a missing or wrong signature), with the signature's address;
    // nothing when it is signed or releases are not checked.
    std::optional<std::string> Refusal(std::string_view text) const;

private:
    std::string m_listName;
    std::string m_key;
    std::string m_url;
    engine::HttpRequest m_request;
};
