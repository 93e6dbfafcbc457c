#include "shell_link.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace selvaro::packaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t HeaderSize = 0x4C;
constexpr std::uint32_t HasLinkTargetIdList = 0x1;
constexpr std::uint32_t HasLinkInfo = 0x2;
constexpr std::uint32_t IsUnicode = 0x80;
// Name, relative path, working directory, arguments, icon location: the string fields, in file order.
constexpr std::array<std::uint32_t, 5> StringFlags{0x4, 0x8, 0x10, 0x20, 0x40};
constexpr std::uint32_t PropertyStoreSignature = 0xA0000009;
constexpr std::uint32_t StorageVersion = 0x53505331;  // "1SPS"
constexpr std::uint32_t AppUserModelIdProperty = 5;
constexpr std::uint16_t VtLpwstr = 0x1F;
// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, the application user model properties, as stored.
constexpr std::array<std::uint8_t, 16> AppUserModelFormat{0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                                                          0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};

std::optional<std::uint32_t> read32(const Bytes& bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return std::nullopt;
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

std::optional<std::uint16_t> read16(const Bytes& bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
    return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

void put32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

void set32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(value >> (8 * i));
}

// The offset of the extra data: past the header, the item id list, the link
// information and the string fields that the flags announce.
shell::Result<std::size_t> extra_data_offset(const Bytes& link) {
    if (read32(link, 0) != HeaderSize || link.size() < HeaderSize) return shell::fail("not a shell link file");
    const std::uint32_t flags = *read32(link, 20);
    std::size_t at = HeaderSize;
    if (flags & HasLinkTargetIdList) {
        const auto size = read16(link, at);
        if (!size) return shell::fail("the link's item id list is cut short");
        at += 2 + *size;
    }
    if (flags & HasLinkInfo) {
        const auto size = read32(link, at);
        if (!size || *size < 4) return shell::fail("the link's location information is cut short");
        at += *size;
    }
    for (const std::uint32_t flag : StringFlags) {
        if (!(flags & flag)) continue;
        const auto count = read16(link, at);
        if (!count) return shell::fail("the link's text fields are cut short");
        at += 2 + std::size_t(*count) * ((flags & IsUnicode) ? 2 : 1);
    }
    if (at > link.size()) return shell::fail("the link's text fields are cut short");
    return at;
}

// One serialized value of the id: size, property id, a reserved byte, then a
// typed value (type, padding, length with the final NUL, UTF-16 text padded to four bytes).
Bytes id_value(std::u16string_view id) {
    Bytes text;
    for (const char16_t c : id) {
        text.push_back(std::uint8_t(c));
        text.push_back(std::uint8_t(c >> 8));
    }
    text.insert(text.end(), {0, 0});
    while (text.size() % 4) text.push_back(0);
    Bytes value;
    put32(value, 0);  // size, set below
    put32(value, AppUserModelIdProperty);
    value.push_back(0);
    value.insert(value.end(), {std::uint8_t(VtLpwstr), 0, 0, 0});
    put32(value, std::uint32_t(id.size() + 1));
    value.insert(value.end(), text.begin(), text.end());
    set32(value, 0, std::uint32_t(value.size()));
    return value;
}

// The storage of the application user model properties with the id set,
// given the one already in the store (empty when there is none).
shell::Result<Bytes> storage_with_id(const Bytes& existing, std::u16string_view id) {
    Bytes storage;
    put32(storage, 0);  // size, set below
    put32(storage, StorageVersion);
    storage.insert(storage.end(), AppUserModelFormat.begin(), AppUserModelFormat.end());
    if (!existing.empty()) {
        // Keep the other properties of the storage; drop the old id.
        std::size_t at = 24;
        while (true) {
            const auto size = read32(existing, at);
            if (!size) return shell::fail("a property storage of the link is cut short");
            if (*size == 0) break;
            if (*size < 9 || *size > existing.size() - at) return shell::fail("a property of the link is malformed");
            if (read32(existing, at + 4) != AppUserModelIdProperty)
                storage.insert(storage.end(), existing.begin() + at, existing.begin() + at + *size);
            at += *size;
        }
    }
    const Bytes value = id_value(id);
    storage.insert(storage.end(), value.begin(), value.end());
    put32(storage, 0);  // end of the values
    set32(storage, 0, std::uint32_t(storage.size()));
    return storage;
}

// The property store's storages with the application user model one replaced or added.
shell::Result<Bytes> store_with_id(const Bytes& store, std::u16string_view id) {
    Bytes result;
    Bytes existing;
    std::size_t at = 0;
    while (true) {
        const auto size = read32(store, at);
        if (!size) return shell::fail("the link's property store is cut short");
        if (*size == 0) break;
        if (*size < 24 || *size > store.size() - at) return shell::fail("a property storage of the link is malformed");
        const bool ours = std::equal(AppUserModelFormat.begin(), AppUserModelFormat.end(), store.begin() + at + 8);
        if (ours)
            existing.assign(store.begin() + at, store.begin() + at + *size);
        else
            result.insert(result.end(), store.begin() + at, store.begin() + at + *size);
        at += *size;
    }
    auto storage = storage_with_id(existing, id);
    if (!storage) return std::unexpected(storage.error());
    result.insert(result.end(), storage->begin(), storage->end());
    put32(result, 0);  // end of the storages
    return result;
}

}  // namespace

shell::Result<std::vector<std::uint8_t>> with_app_user_model_id(std::vector<std::uint8_t> link,
                                                                std::u16string_view id) {
    const auto start = extra_data_offset(link);
    if (!start) return std::unexpected(start.error());
    // The extra data blocks, kept in order; the property store block rewritten in its place or added last.
    Bytes blocks;
    Bytes old_store;
    bool had_store = false;
    std::size_t store_at = 0;
    std::size_t at = *start;
    while (true) {
        const auto size = read32(link, at);
        if (!size) return shell::fail("the link's extra data has no end");
        if (*size < 4) break;  // the terminal block
        if (*size < 8 || *size > link.size() - at) return shell::fail("an extra data block of the link is malformed");
        if (read32(link, at + 4) == PropertyStoreSignature && !had_store) {
            had_store = true;
            store_at = blocks.size();
            old_store.assign(link.begin() + at + 8, link.begin() + at + *size);
        } else {
            blocks.insert(blocks.end(), link.begin() + at, link.begin() + at + *size);
        }
        at += *size;
    }
    Bytes empty_store;
    put32(empty_store, 0);
    auto store = store_with_id(had_store ? old_store : empty_store, id);
    if (!store) return std::unexpected(store.error());
    Bytes block;
    put32(block, std::uint32_t(8 + store->size()));
    put32(block, PropertyStoreSignature);
    block.insert(block.end(), store->begin(), store->end());
    blocks.insert(blocks.begin() + std::ptrdiff_t(had_store ? store_at : blocks.size()), block.begin(), block.end());

    link.resize(*start);
    link.insert(link.end(), blocks.begin(), blocks.end());
    put32(link, 0);  // the terminal block
    return link;
}

}  // namespace selvaro::packaging
