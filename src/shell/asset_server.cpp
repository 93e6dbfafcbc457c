/*
 * Maps a request path to a table key, finds an entry by trying fallbacks, decompresses its Brotli
 * bytes and wraps them in a response. When there is a policy, HTML also goes through
 * policy_header_for, which writes random numbers into the document and the same numbers into the
 * header, so body and header belong together and cannot be mixed between responses. A missing
 * entry or a failed decompression becomes a bare 500. Nothing is kept between requests but each
 * thread's random source.
 */
#include "shell/asset_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "selvaro/result.h"
#include "shell/text_coding.h"

namespace selvaro::shell {
namespace {

constexpr std::string_view EntryDocument = "/index.html";
// The asset key a request path asks for: "/" + the decoded path without its
// query, fragment, one trailing "/" and one leading "/"; the root asks for the
// entry document.
std::string requested_key(std::string_view request_path) {
    // The cut comes before decoding, so an encoded "%3F" stays part of the name: "/a%3Fb?x=1"
    // becomes "/a%3Fb" and then "/a?b".
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    // The root "/" becomes empty here, which is what selects the entry document below; "/docs/"
    // becomes "/docs".
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = to_valid_utf8(percent_decode(request_path));
    if (path.empty()) return std::string(EntryDocument);
    if (path.starts_with('/')) path.erase(0, 1);
    return "/" + path;
}

// The requested key, else its ".html" and "/index.html" variants, else the entry document.
const StoredAssetTable::value_type* find_asset(const StoredAssetTable& table, const std::string& key) {
    // The order decides between entries: "/docs" tries "/docs", "/docs.html", "/docs/index.html"
    // and last "/index.html". The result points into the table, which must outlive it.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string(EntryDocument)}) {
        if (const auto found = table.find(candidate); found != table.end()) return &*found;
    }
    return nullptr;
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return fail("out of memory for the Brotli decoder");

    std::string output;
    std::array<std::uint8_t, 16 * 1024> chunk;
    const std::uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    for (;;) {
        std::uint8_t* next_out = chunk.data();
        std::size_t available_out = chunk.size();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                         &available_out, &next_out, nullptr);
        // Bytes are taken before the result is looked at, since the final round may deliver some
        // too: with 384 of 16384 bytes left over, 16000 are appended.
        output.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0) return fail("bytes after the end of the Brotli stream");
            return output;
        // All the input was handed over in the first call, so a wish for more means the stream was
        // cut short.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return fail("Brotli stream ends early");
        case BROTLI_DECODER_RESULT_ERROR:
            break;
        }
        return fail(std::string("Brotli stream is corrupt: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
}

std::optional<std::string_view> content_type_by_extension(std::string_view path) {
    // Without a "/" rfind gives npos, and npos + 1 wraps to 0, keeping the whole path. Looking at
    // the last segment alone keeps a dot in a folder from counting: "/v1.2/readme" has no
    // extension.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view extension = name.substr(dot);
    if (extension == ".html") return "text/html";
    if (extension == ".js") return "text/javascript";
    if (extension == ".css") return "text/css";
    return std::nullopt;
}

AssetResponse server_error() {
    return AssetResponse{.status = 500, .content_type = "text/plain", .content_security_policy = {}, .body = {}};
}

// A nonce must not be guessable from earlier ones: every one comes from the
// system's unpredictable source.
std::uint64_t fresh_nonce() {
    thread_local std::random_device source;
    // Widened to 64 bits first, because shifting a 32-bit value by 32 is undefined.
    return (std::uint64_t{source()} << 32) | source();
}

// Replaces each placeholder in text with a fresh decimal number; returns the
// numbers in order. The text is written anew in one pass: replacing in place
// would move the rest of a long document once for every placeholder.
std::vector<std::string> fill_nonces(std::string& text, std::string_view placeholder) {
    std::vector<std::string> nonces;
    std::string filled;
    std::size_t copied = 0;
    // copied is the index just past the last placeholder handled. For "a{{n}}b" and "{{n}}", at is
    // 1, "a" and the number are written, copied becomes 6 and the tail "b" follows after the loop.
    // The placeholder must not be empty, or copied would stop advancing.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, copied)) {
        nonces.push_back(std::to_string(fresh_nonce()));
        filled.append(text, copied, at - copied).append(nonces.back());
        copied = at + placeholder.size();
    }
    if (nonces.empty()) return nonces;
    filled.append(text, copied);
    text = std::move(filled);
    return nonces;
}

std::vector<std::string> split_sources(std::string_view sources) {
    std::vector<std::string> list;
    while (!sources.empty()) {
        const auto space = sources.find(' ');
        // A space at the front yields no entry, so doubled spaces do not produce an empty source.
        if (space != 0) list.emplace_back(sources.substr(0, space));
        if (space == std::string_view::npos) break;
        sources.remove_prefix(space + 1);
    }
    return list;
}

using DirectiveMap = std::map<std::string, std::vector<std::string>, std::less<>>;

// Admits the nonces and digests in one directive. Untouched when there are none.
void complete_directive(DirectiveMap& directives, const std::string& name, const std::vector<std::string>& nonces,
                        const std::vector<std::string>& digests) {
    if (nonces.empty() && digests.empty()) return;
    // Creates the directive when the policy lacks it. Once present, it replaces default-src for
    // its kind of resource, so 'self' is added to keep the program's own files admitted.
    std::vector<std::string>& sources = directives[name];
    if (std::ranges::find(sources, "'self'") == sources.end()) sources.emplace_back("'self'");
    for (const std::string& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
    // Digests go in as stored and must already carry their quotes, unlike the nonces, which get
    // them above.
    sources.insert(sources.end(), digests.begin(), digests.end());
}

std::string format_policy(const DirectiveMap& directives) {
    std::string value;
    // The map's order sorts directives by name; one without sources is written as its name alone.
    for (const auto& [name, sources] : directives) {
        if (!value.empty()) value += "; ";
        value += name;
        for (const std::string& source : sources) value += " " + source;
    }
    return value;
}

}  // namespace

PolicyHeader policy_header_for(const ContentSecurityPolicy& policy, const AssetPolicyDigests& digests,
                               std::string_view document, std::string_view asset_key) {
    DirectiveMap directives;
    for (const auto& [name, sources] : policy) directives.emplace(name, split_sources(sources));

    std::vector<std::string> script_digests = digests.script_digests;
    if (const auto own = digests.inline_script_digests.find(asset_key); own != digests.inline_script_digests.end())
        script_digests.insert(script_digests.end(), own->second.begin(), own->second.end());

    std::string text(document);
    complete_directive(directives, "script-src", fill_nonces(text, ScriptNoncePlaceholder), script_digests);
    complete_directive(directives, "style-src", fill_nonces(text, StyleNoncePlaceholder), digests.style_digests);
    return {.value = format_policy(directives), .document = std::move(text)};
}

AssetResponse serve_stored_asset(const StoredAssets& assets, const ContentSecurityPolicy& policy,
                                 std::string_view request_path) {
    const std::string key = requested_key(request_path);
    const auto* asset = find_asset(assets.table, key);
    if (!asset) return server_error();
    Result<std::string> bytes = brotli_decompress(asset->second.compressed);
    if (!bytes) return server_error();

    const std::string& served_key = asset->first;
    AssetResponse response{
        .status = 200,
        // The request decides; a request without a known extension gets the type of what is served.
        .content_type = std::string(content_type_by_extension(key)
                                        .or_else([&] { return content_type_by_extension(served_key); })
                                        .value_or("application/octet-stream")),
        .content_security_policy = {},
        .body = {},
    };
    // Tested on the stored key, not the content type: "/gone.js" answered with the entry document
    // is sent as text/javascript and still gets the policy.
    if (served_key.ends_with(".html")) {
        std::string text = to_valid_utf8(*bytes);
        // With an empty policy no header is set and placeholders stay in the text as stored.
        if (!policy.empty()) {
            PolicyHeader header = policy_header_for(policy, assets.digests, text, served_key);
            response.content_security_policy = std::move(header.value);
            text = std::move(header.document);
        }
        response.body = std::move(text);
    } else {
        response.body = std::move(*bytes);
    }
    return response;
}

}  // namespace selvaro::shell
