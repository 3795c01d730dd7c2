/*
 * Reads the string entries of a property list's top dictionary, from binary or XML data. Binary
 * data is first walked by its raw offsets and references, and the library parses it just when that
 * walk finds no damage, cycle, excessive size or text it would abort on. The walk relies on the
 * layout check having bounded the trailer's numbers, since the later arithmetic and array indexes
 * build on them.
 */
#include "platform/PropertyList.h"

#include "platform/Errors.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <vector>

namespace PropertyList {
namespace {

constexpr int maximumDepth = 64;
// Counts nodes as a tree would hold them: an object referenced twice counts twice, though it is
// stored once.
constexpr quint64 maximumExpandedNodes = 100000;

quint64 readBigEndian(const uchar *bytes, int size) {
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// The layout of a binary property list, taken from its 32-byte trailer.
struct BinaryLayout {
    // Borrowed from the byte array given to layoutOf, which must outlive the layout.
    const uchar *data;
    quint64 size;
    int offsetSize;
    int refSize;
    quint64 objectCount;
    quint64 topObject;
    quint64 tableOffset;

    // The object number must be below objectCount, as layoutOf checks for the top object and
    // children for each reference. An offset has to point behind the 8-byte header and before the
    // offset table.
    std::optional<quint64> offsetOf(quint64 object) const {
        quint64 at = tableOffset + object * quint64(offsetSize);
        quint64 offset = readBigEndian(data + at, offsetSize);
        if (offset < 8 || offset >= tableOffset)
            return std::nullopt;
        return offset;
    }

    // The element count of the object at the offset and where its elements begin; nothing when
    // damaged.
    std::optional<std::pair<quint64, quint64>> countAt(quint64 offset) const {
        quint64 at = offset + 1;
        quint64 count = data[offset] & 0x0F;
        // A low nibble of 15 means that the count follows as an integer object, whose own low
        // nibble gives its width as a power of two. The bytes AF 10 14 are an array: width 1 << 0
        // = 1, count 0x14 = 20, elements from offset + 3.
        if (count == 0x0F) {
            if (at >= tableOffset || (data[at] >> 4) != 0x1)
                return std::nullopt;
            int width = 1 << (data[at] & 0x0F);
            if (width > 8 || at + 1 + quint64(width) > tableOffset)
                return std::nullopt;
            count = readBigEndian(data + at + 1, width);
            at += 1 + quint64(width);
        }
        return std::pair(count, at);
    }

    // The references held by a container object; an empty list for scalars; nothing when damaged.
    std::optional<std::vector<quint64>> children(quint64 object) const {
        auto offset = offsetOf(object);
        if (!offset)
            return std::nullopt;
        uchar type = data[*offset] >> 4;
        if (type != 0xA && type != 0xC && type != 0xD)
            return std::vector<quint64>{};
        auto counted = countAt(*offset);
        if (!counted)
            return std::nullopt;
        auto [count, at] = *counted;
        // A dictionary stores its key references first and then as many value references, so 3
        // entries give 6 references.
        quint64 refs = type == 0xD ? count * 2 : count;
        // The count is bounded first, which keeps the multiplication from wrapping around and
        // passing the end check.
        if (count > objectCount * 2 || at + refs * quint64(refSize) > tableOffset)
            return std::nullopt;
        std::vector<quint64> result;
        result.reserve(refs);
        for (quint64 i = 0; i < refs; ++i) {
            quint64 ref = readBigEndian(data + at + i * quint64(refSize), refSize);
            // Callers use the references as indexes into arrays of objectCount entries.
            if (ref >= objectCount)
                return std::nullopt;
            result.push_back(ref);
        }
        return result;
    }

    // A text object (ASCII or UTF-16) that holds a NUL character, or one that runs past the
    // objects. The library aborts on such keys and strings instead of reporting an error.
    bool isUnsafeText(quint64 object) const {
        auto offset = offsetOf(object);
        if (!offset)
            return true;
        uchar type = data[*offset] >> 4;
        if (type != 0x5 && type != 0x6)
            return false;
        auto counted = countAt(*offset);
        if (!counted)
            return true;
        auto [count, at] = *counted;
        quint64 unit = type == 0x6 ? 2 : 1;
        // Here too the bound on the count comes first, so that count * unit cannot overflow.
        if (count > tableOffset || at + count * unit > tableOffset)
            return true;
        // In UTF-16 a NUL is a unit with both bytes zero; a single zero byte is normal there, as
        // in 00 41 for "A".
        for (quint64 i = 0; i < count; ++i)
            if (data[at + i * unit] == 0 && (unit == 1 || data[at + i * unit + 1] == 0))
                return true;
        return false;
    }
};

std::optional<BinaryLayout> layoutOf(const QByteArray &bytes) {
    // 40 bytes are the 8-byte header plus the 32-byte trailer.
    if (bytes.size() < 40 || !bytes.startsWith("bplist00"))
        return std::nullopt;
    auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    quint64 size = quint64(bytes.size());
    const uchar *trailer = data + size - 32;
    BinaryLayout layout{data,
                        size,
                        trailer[6],
                        trailer[7],
                        readBigEndian(trailer + 8, 8),
                        readBigEndian(trailer + 16, 8),
                        readBigEndian(trailer + 24, 8)};
    if (layout.offsetSize < 1 || layout.offsetSize > 8 || layout.refSize < 1 || layout.refSize > 8)
        return std::nullopt;
    // Each object takes at least one byte, so a count above the file size is false; this also
    // limits what the walk allocates.
    if (layout.objectCount == 0 || layout.objectCount > size || layout.topObject >= layout.objectCount)
        return std::nullopt;
    // The table must lie behind at least one object byte and end before the trailer. Testing
    // tableOffset against size - 32 first keeps the subtraction in the next condition from going
    // below zero.
    if (layout.tableOffset < 9 || layout.tableOffset > size - 32 ||
        layout.objectCount * quint64(layout.offsetSize) > size - 32 - layout.tableOffset)
        return std::nullopt;
    return layout;
}

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

} // namespace

bool binaryGraphIsSafe(const QByteArray &data) {
    auto layout = layoutOf(data);
    if (!layout)
        return false;
    // Post-order walk from the top object, remembering per object its depth and how many nodes
    // it expands to; an object met again on the current path is a cycle.
    enum class State : uchar { unseen, onPath, done };
    std::vector<State> state(layout->objectCount, State::unseen);
    std::vector<quint64> expanded(layout->objectCount, 0);
    std::vector<int> depth(layout->objectCount, 0);
    struct Frame {
        quint64 object;
        std::vector<quint64> children;
        size_t next = 0;
    };
    std::vector<Frame> path;
    // Puts an unseen object on the path, or returns false when it is damaged or the path grows
    // past maximumDepth.
    auto enter = [&](quint64 object) {
        if (layout->isUnsafeText(object))
            return false;
        auto children = layout->children(object);
        if (!children)
            return false;
        state[object] = State::onPath;
        path.push_back({object, std::move(*children)});
        return path.size() <= size_t(maximumDepth);
    };
    if (!enter(layout->topObject))
        return false;
    while (!path.empty()) {
        // The reference becomes invalid once enter pushes a frame, so the loop starts over right
        // after that.
        Frame &frame = path.back();
        if (frame.next < frame.children.size()) {
            quint64 child = frame.children[frame.next++];
            if (state[child] == State::onPath)
                return false;
            // A finished child is not walked again; its stored totals are used, so shared objects
            // don't multiply the work.
            if (state[child] == State::unseen && !enter(child))
                return false;
            continue;
        }
        // All children are finished here. If each array refers twice to the next, the totals run
        // 1, 3, 7 and so on; 65535 still passes, while the next step, 131071, is refused.
        quint64 nodes = 1;
        int deepest = 0;
        for (quint64 child : frame.children) {
            nodes += expanded[child];
            deepest = std::max(deepest, depth[child]);
            if (nodes > maximumExpandedNodes)
                return false;
        }
        expanded[frame.object] = nodes;
        depth[frame.object] = deepest + 1;
        // The path length alone misses shared objects: a finished subtree 40 deep, met again below
        // a chain of 30, makes 70 levels although the path never got that long.
        if (depth[frame.object] > maximumDepth)
            return false;
        state[frame.object] = State::done;
        path.pop_back();
    }
    return true;
}

std::optional<QHash<QString, QString>> textDictionary(const QByteArray &data) {
    if (data.isEmpty() || data.size() > maximumFileSize)
        return std::nullopt;
    bool binary = plist_is_binary(data.constData(), uint32_t(data.size()));
    if (binary && !binaryGraphIsSafe(data))
        return std::nullopt;
    // Stays null when parsing fails, which the check on root then catches.
    plist_t raw = nullptr;
    if (binary)
        plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &raw);
    PlistPointer root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;

    QHash<QString, QString> values;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator, &key, &value);
        if (!key)
            break;
        // Values that are not strings are left out without failing the whole dictionary.
        if (value)
            if (auto text = stringOf(value))
                values.insert(QString::fromUtf8(key), *text);
        // The key is a copy that the caller must free, whereas the value still belongs to the
        // dictionary.
        free(key);
    }
    free(iterator);
    return values;
}

std::optional<QHash<QString, QString>> readTextDictionary(const QString &path) {
    // Bundles lie in folders that others may write: a FIFO must not block the scan. Unreadable
    // is what the caller asks about.
    auto data = RegularFile::readSmall(path, maximumFileSize);
    if (!data)
        return std::nullopt;
    // An unreadable file and one that holds no dictionary both give an empty optional.
    return textDictionary(*data);
}

std::optional<QString> stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    // Read with its stored length: the library's copying getter aborts on a string that holds a
    // NUL byte, which a damaged or hostile file can carry.
    uint64_t length = 0;
    const char *value = plist_get_string_ptr(node, &length);
    if (!value || length > uint64_t(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;
    // Copies the text, so the result outlives the node.
    return QString::fromUtf8(value, qsizetype(length));
}

} // namespace PropertyList
