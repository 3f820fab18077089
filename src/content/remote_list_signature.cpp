/*
 * Requests a list's signature on construction and later judges the list text by whatever came
 * back, so the caller must await the request in between. With an empty key nothing is sent and
 * nothing is refused.
 */
#include "content/remote_list_signature.h"

#include "content/env.h"
#include "content/release_signature.h"

RemoteListSignature::RemoteListSignature(std::string listName)
    : m_listName(std::move(listName)), m_key(ReleaseSignature::PublicKey()) {
    if (Checked()) {
        m_url = Env::RemoteAssetsUrl() + ReleaseSignature::SignatureNameOf(m_listName);
        m_request = engine::HttpRequest::Get(m_url);
        m_request.Send();
    }
}

std::optional<std::string> RemoteListSignature::Refusal(std::string_view text) const {
    if (!Checked()) {
        return std::nullopt;
    }
    // A failed request counts as no signature, so an error page's body is not taken for one.
    const bool received =
        m_request.IsDone() && !m_request.IsHttpError() && !m_request.IsNetworkError();
    auto refusal = ReleaseSignature::Refusal(
        m_key, m_listName, text, received ? std::optional(m_request.Text()) : std::nullopt);
    if (refusal) {
        *refusal += " (" + m_url + ")";
    }
    return refusal;
}
