// Rollback points kept compact: a point holds its save document as a packed byte string, not as
// the XML tree.
//
// A tree holds every name and value as its own string beside node and attribute records (about
// half a megabyte for a dialogue scene), while the same content written node after node and
// deflated is a few dozen kilobytes: names and values repeat from object to object. The packed
// form is the tree's own content in its own order, so unpacking gives the very document that
// was packed, node types and whitespace included; a rollback then restores exactly what a
// kept tree would have.
//
// Layout before deflating: for each node in document order, its type (1 byte), its name and value
// (each a length in 7-bit groups, then the bytes), its attribute count and attributes (name and
// value), then its children, then an end byte. The deflated form is preceded by the unpacked
// length (8 bytes, little-endian).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <pugixml.hpp>
#include <zlib.h>

#include "state/GameStateMgr.h"

namespace kmr {

namespace {

constexpr unsigned char kEndOfChildren = 0;
constexpr std::size_t kLengthPrefix = 8;

// Enough for a point's document; the stronger levels cost the engine thread several times as
// much for a few percent less.
constexpr int kDeflateLevel = Z_BEST_SPEED;

void PutCount(std::string& out, std::size_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void PutText(std::string& out, const char* text) {
    const std::size_t length = std::strlen(text);
    PutCount(out, length);
    out.append(text, length);
}

void PutNode(std::string& out, const pugi::xml_node& node) {
    out.push_back(static_cast<char>(node.type()));
    PutText(out, node.name());
    PutText(out, node.value());
    std::size_t attributes = 0;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        ++attributes;
    }
    PutCount(out, attributes);
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        PutText(out, attribute.name());
        PutText(out, attribute.value());
    }
}

// The document's nodes in order, walked without recursion: an object tree may nest deeper than
// the stack allows.
std::string Flatten(const pugi::xml_document& doc) {
    std::string out;
    pugi::xml_node node = doc.first_child();
    while (node) {
        PutNode(out, node);
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            continue;
        }
        out.push_back(static_cast<char>(kEndOfChildren));
        while (!node.next_sibling() && node.parent() != doc) {
            node = node.parent();
            out.push_back(static_cast<char>(kEndOfChildren));
        }
        node = node.next_sibling();
    }
    out.push_back(static_cast<char>(kEndOfChildren));
    return out;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : _bytes(bytes) {}

    bool AtEnd() const { return _at == _bytes.size(); }
    bool Byte(unsigned char& value) {
        if (AtEnd()) return false;
        value = static_cast<unsigned char>(_bytes[_at++]);
        return true;
    }
    bool Count(std::size_t& value) {
        value = 0;
        for (unsigned shift = 0; shift < 64; shift += 7) {
            unsigned char byte = 0;
            if (!Byte(byte)) return false;
            value |= static_cast<std::size_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    // The text in place; it ends where the next field begins, so it is copied with its length.
    bool Text(std::string_view& text) {
        std::size_t length = 0;
        if (!Count(length) || length > _bytes.size() - _at) return false;
        text = _bytes.substr(_at, length);
        _at += length;
        return true;
    }

private:
    std::string_view _bytes;
    std::size_t _at = 0;
};

bool IsStoredType(unsigned char type) {
    return type >= pugi::node_element && type <= pugi::node_doctype;
}

bool Rebuild(std::string_view flat, pugi::xml_document& doc) {
    Reader in(flat);
    pugi::xml_node parent = doc;
    // Names are set from C strings; one buffer serves them all.
    std::string scratch;
    for (;;) {
        unsigned char type = 0;
        if (!in.Byte(type)) return false;
        if (type == kEndOfChildren) {
            if (parent == doc) return in.AtEnd();
            parent = parent.parent();
            continue;
        }
        if (!IsStoredType(type)) return false;
        pugi::xml_node node = parent.append_child(static_cast<pugi::xml_node_type>(type));
        std::string_view name;
        std::string_view value;
        std::size_t attributes = 0;
        if (!node || !in.Text(name) || !in.Text(value) || !in.Count(attributes)) return false;
        // Strings here hold no NUL: they were read from the tree as C strings.
        if (!name.empty() && !node.set_name(scratch.assign(name).c_str())) return false;
        if (!value.empty() && !node.set_value(value.data(), value.size())) return false;
        for (std::size_t i = 0; i < attributes; ++i) {
            std::string_view attributeName;
            std::string_view attributeValue;
            if (!in.Text(attributeName) || !in.Text(attributeValue)) return false;
            pugi::xml_attribute attribute = node.append_attribute(scratch.assign(attributeName).c_str());
            if (!attribute || !attribute.set_value(attributeValue.data(), attributeValue.size())) return false;
        }
        parent = node;
    }
}

} // namespace

RollbackPoint RollbackPoint::Pack(std::wstring name, const pugi::xml_document& doc) {
    RollbackPoint point;
    point.name = std::move(name);
    const std::string flat = Flatten(doc);
    uLongf deflatedLength = compressBound(static_cast<uLong>(flat.size()));
    auto packed = std::make_shared<std::string>(kLengthPrefix + deflatedLength, '\0');
    const std::uint64_t flatLength = flat.size();
    for (std::size_t i = 0; i < kLengthPrefix; ++i) (*packed)[i] = static_cast<char>((flatLength >> (8 * i)) & 0xff);
    if (compress2(reinterpret_cast<Bytef*>(packed->data() + kLengthPrefix), &deflatedLength,
                  reinterpret_cast<const Bytef*>(flat.data()), static_cast<uLong>(flat.size()), kDeflateLevel) != Z_OK) {
        return point;
    }
    packed->resize(kLengthPrefix + deflatedLength);
    packed->shrink_to_fit();
    // The packed bytes, their string and its shared owner, the point itself in the store, and
    // its name: all a point keeps once the tree is gone.
    point.bytes = packed->capacity() + sizeof(std::string) + 2 * sizeof(void*) + 2 * sizeof(long) +
                  sizeof(RollbackPoint) + point.name.capacity() * sizeof(wchar_t);
    point.packed = std::move(packed);
    return point;
}

bool RollbackPoint::Unpack(pugi::xml_document& doc) const {
    doc.reset();
    if (!packed || packed->size() < kLengthPrefix) return false;
    std::uint64_t flatLength = 0;
    for (std::size_t i = 0; i < kLengthPrefix; ++i) {
        flatLength |= static_cast<std::uint64_t>(static_cast<unsigned char>((*packed)[i])) << (8 * i);
    }
    std::string flat(static_cast<std::size_t>(flatLength), '\0');
    uLongf inflated = static_cast<uLongf>(flatLength);
    if (uncompress(reinterpret_cast<Bytef*>(flat.data()), &inflated,
                   reinterpret_cast<const Bytef*>(packed->data() + kLengthPrefix),
                   static_cast<uLong>(packed->size() - kLengthPrefix)) != Z_OK ||
        inflated != flatLength) {
        doc.reset();
        return false;
    }
    if (!Rebuild(flat, doc)) {
        doc.reset();
        return false;
    }
    return true;
}

} // namespace kmr
