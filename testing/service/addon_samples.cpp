/*
 * Turns hand-written sample texts into the binary messages a server sends its client. SampleReader
 * parses nested lists, texts and numbers into SampleNode trees, and EncodeSampleMessage walks one
 * top-level form, whose head word is the message code, with a ServerForm that appends to a byte
 * buffer. Fields are found by position through At, and the kind read in one field often decides
 * which fields follow. The reader knows nothing of these layouts, so a misplaced field shows only
 * in the bytes.
 */
#include "testing/service/addon_samples.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmo::service {

namespace {

// A recursive descent over the text, with pos_ as its only moving state. It keeps a reference to
// the text, which must outlive it.
class SampleReader {
public:
    explicit SampleReader(const std::string& text) : text_(text) {}

    // Appends each top-level form to forms. On an error the forms read before it stay there, and
    // the message gives the offset where reading stopped.
    bool Forms(std::vector<SampleNode>& forms, std::string& error) {
        for (;;) {
            SkipSpace();
            if (pos_ >= text_.size()) return true;
            SampleNode node;
            if (!Node(node, 0)) {
                error = "bad sample text near offset " + std::to_string(pos_);
                return false;
            }
            forms.push_back(std::move(node));
        }
    }

private:
    // Also skips comments, from '#' to the end of the line. It runs only between tokens, so a '#'
    // inside a quoted text or a head word is kept.
    void SkipSpace() {
        while (pos_ < text_.size()) {
            if (std::isspace(static_cast<unsigned char>(text_[pos_]))) {
                ++pos_;
            } else if (text_[pos_] == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    bool Node(SampleNode& node, int depth) {
        SkipSpace();
        // The depth limit bounds the recursion, so deeply nested input fails instead of using up
        // the stack.
        if (pos_ >= text_.size() || depth > 200) return false;
        const char c = text_[pos_];
        if (c == '(') {
            ++pos_;
            node.kind = SampleNode::List;
            SkipSpace();
            // The first word after the bracket becomes the list's text and not an item, even when
            // it is a number: (param 0 "n" 5) has three items, while (0 "n" 5) has the text "0"
            // and two items.
            while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
                   text_[pos_] != '(' && text_[pos_] != ')')
                node.text += text_[pos_++];
            for (;;) {
                SkipSpace();
                if (pos_ >= text_.size()) return false;
                if (text_[pos_] == ')') {
                    ++pos_;
                    return true;
                }
                SampleNode item;
                if (!Node(item, depth + 1)) return false;
                node.items.push_back(std::move(item));
            }
        }
        if (c == '"') {
            ++pos_;
            node.kind = SampleNode::Text;
            while (pos_ < text_.size() && text_[pos_] != '"') {
                // A backslash takes the next character as it is: \" gives a quote, and \n gives
                // the letter n, not a line break.
                if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
                node.text += text_[pos_++];
            }
            if (pos_ >= text_.size()) return false;
            ++pos_;
            return true;
        }
        node.kind = SampleNode::Number;
        const size_t start = pos_;
        if (c == '-') ++pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        // Whatever starts no list, text or number ends here, such as a bare word, a lone '-' or a
        // stray ')'.
        if (pos_ == start || (pos_ == start + 1 && c == '-')) return false;
        node.number = std::strtoll(text_.substr(start, pos_ - start).c_str(), nullptr, 10);
        return true;
    }

    const std::string& text_;
    size_t pos_ = 0;
};

// A missing field of a hand-written sample reads as an empty node (0, "", no items), never past
// the end.
const SampleNode& At(const std::vector<SampleNode>& nodes, size_t index) {
    // Static, so that the returned reference stays valid after the call.
    static const SampleNode kEmpty{SampleNode::Number, 0, {}, {}};
    return index < nodes.size() ? nodes[index] : kEmpty;
}

// Writes the server's object form of sample nodes.
class ServerForm {
public:
    Bytes out;

    // The casts keep only the low bits: in one byte 300 becomes 44 and -1 becomes 255.
    void U8(const SampleNode& n) { Put8(out, static_cast<uint8_t>(n.number)); }
    void U16(const SampleNode& n) { Put16(out, static_cast<uint16_t>(n.number)); }
    void U32(const SampleNode& n) { Put32(out, static_cast<uint32_t>(n.number)); }
    void Text(const SampleNode& n) {
        Put16(out, static_cast<uint16_t>(n.text.size()));
        PutText(out, n.text);
    }
    // The length has one byte here and two in Text, so the text may have at most 255 bytes.
    void ShortText(const SampleNode& n) {
        Put8(out, static_cast<uint8_t>(n.text.size()));
        PutText(out, n.text);
    }
    // Two characters make one byte, and an odd one at the end is left out: "0AFFC" gives the count
    // 2 and the bytes 0A FF.
    void HexBytes16(const SampleNode& n) {
        Bytes bytes;
        for (size_t i = 0; i + 1 < n.text.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::strtoul(n.text.substr(i, 2).c_str(), nullptr, 16)));
        Put16(out, static_cast<uint16_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // A list node written as a one-byte count and its items.
    template <typename Each>
    void List(const SampleNode& n, Each each) {
        // The count has one byte, so a sample list may hold at most 255 items.
        Put8(out, static_cast<uint8_t>(n.items.size()));
        for (const SampleNode& item : n.items) each(item);
    }

    // Writes the type and the name, then what the type calls for; several types can lead back here
    // through nested nodes. A missing nested parameter reads as type 0, which ends the recursion
    // with an empty name and a 32-bit zero.
    void Parameter(const SampleNode& n) {
        const auto& v = n.items;  // type, name, values
        U16(At(v, 0));
        Text(At(v, 1));
        switch (At(v, 0).number) {
        case 0: U32(At(v, 2)); break;
        case 1:
        case 3:
        case 7: Text(At(v, 2)); break;
        case 2:
            Put8(out, 0);  // a byte the client skips
            U8(At(v, 2));
            U8(At(v, 3));
            Parameter(At(v, 4));
            break;
        case 4: Disposition(At(v, 2)); break;
        case 5:
        case 11: HexBytes16(At(v, 2)); break;
        case 6: U8(At(v, 2)); break;
        case 8: Control(At(v, 2)); break;
        case 10: List(At(v, 2), [&](const SampleNode& a) { Action(a); }); break;
        case 12: Parameter(At(v, 2)); break;
        default: break;  // 9 and the unknown kinds carry nothing more
        }
    }

    // Positions depend on the kinds read before them, so i moves only past fields that are
    // written. The items 5 0 7 1 0 give target 5, container kind 0 with its value 7, layout kind
    // 1, which has no fields, and hidden 0, eight bytes in all. A field left out in the middle
    // shifts the ones after it.
    void Disposition(const SampleNode& n) {
        const auto& v = n.items;  // target, container kind, container..., layout kind, layout..., hidden
        size_t i = 0;
        U16(At(v, i++));
        const int64_t container = At(v, i).number;
        U16(At(v, i++));
        if (container == 0 || container == 1 || container == 3) {
            U16(At(v, i++));
        } else if (container == 2) {
            Parameter(At(v, i++));
            U16(At(v, i++));
            U8(At(v, i++));
        }
        const int64_t layout = At(v, i).number;
        U8(At(v, i++));
        if (layout == 0) {
            for (int k = 0; k < 4; ++k) U16(At(v, i++));
            U8(At(v, i++));
        } else if (layout == 4) {
            Parameter(At(v, i++));
        }
        U8(At(v, i));
    }

    void Action(const SampleNode& n) {
        U16(At(n.items, 0));
        List(At(n.items, 1), [&](const SampleNode& p) { Parameter(p); });
    }

    void Command(const SampleNode& n) {
        U16(At(n.items, 0));
        U8(At(n.items, 1));
        Text(At(n.items, 2));
        List(At(n.items, 3), [&](const SampleNode& a) { Action(a); });
    }
    void Commands(const SampleNode& n) {
        List(n, [&](const SampleNode& c) { Command(c); });
    }

    void Control(const SampleNode& n) {
        const auto& v = n.items;  // type, name, disposition, fields by type
        U16(At(v, 0));
        Text(At(v, 1));
        Disposition(At(v, 2));
        const int64_t type = At(v, 0).number;
        // From type 11 on, a control ends with its disposition, and further items in the sample
        // are ignored.
        if (type >= 11) return;
        // Every other field in order: parameters, numbers and flags, items, buttons, command lists.
        for (size_t i = 3; i < v.size(); ++i) Field(type, At(v, i));
    }

    // The width of a number depends on the control type; lists are told apart by their head word,
    // and one with an unknown word writes nothing.
    void Field(int64_t controlType, const SampleNode& f) {
        if (f.kind == SampleNode::Number) {
            if (controlType == 8) {
                U16(f);  // the menu's number
            } else {
                U8(f);  // a flag
            }
        } else if (f.text == "param") {
            Parameter(f);
        } else if (f.text == "commands") {
            Commands(f);
        } else if (f.text == "button") {
            Text(At(f.items, 0));
            Commands(At(f.items, 1));
        } else if (f.text == "items") {
            // The count covers the items only. The parts inside an item follow one another without
            // a count of their own, and numbers among them take the width of the same control
            // type.
            List(f, [&](const SampleNode& item) {
                for (const SampleNode& part : item.items) Field(controlType, part);
            });
        }
    }
};

}  // namespace

// The reader lives only for this statement, so its reference to text stays valid.
bool ParseSample(const std::string& text, std::vector<SampleNode>& forms, std::string& error) {
    return SampleReader(text).Forms(forms, error);
}

bool LoadSample(const std::string& path, std::vector<SampleNode>& forms, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return ParseSample(text.str(), forms, error);
}

// The message starts with the form's head word, followed by that code's fixed order of fields. An
// unknown code gives an empty result, although its word is already in the writer.
Bytes EncodeSampleMessage(const SampleNode& form) {
    ServerForm w;
    PutText(w.out, form.text);
    const auto& v = form.items;
    if (form.text == "NC") {
        // Counted here and not through List, because this count has two bytes where List writes
        // one.
        Put16(w.out, static_cast<uint16_t>(v.size()));
        for (const SampleNode& entry : v) {  // (entry id flags revision "name" "description" param)
            w.U16(At(entry.items, 0));
            w.U8(At(entry.items, 1));
            w.U16(At(entry.items, 2));
            w.ShortText(At(entry.items, 3));
            w.Text(At(entry.items, 4));
            w.Parameter(At(entry.items, 5));
        }
    } else if (form.text == "CD") {  // channel, revision, commands, parameters, controls
        w.U16(At(v, 0));
        w.U16(At(v, 1));
        w.Commands(At(v, 2));
        w.List(At(v, 3), [&](const SampleNode& p) { w.Parameter(p); });
        w.List(At(v, 4), [&](const SampleNode& c) { w.Control(c); });
    } else if (form.text == "MD") {  // channel, message, controls, commands
        w.U16(At(v, 0));
        w.U16(At(v, 1));
        w.List(At(v, 2), [&](const SampleNode& c) { w.Control(c); });
        w.Commands(At(v, 3));
    } else if (form.text == "CC") {  // channel, command
        w.U16(At(v, 0));
        w.Command(At(v, 1));
    } else if (form.text == "SF") {  // channel, result, text
        w.U16(At(v, 0));
        w.U8(At(v, 1));
        // The text is written only for result 1; with another result it is ignored even if the
        // sample has one.
        if (At(v, 1).number == 1) w.ShortText(At(v, 2));
    } else if (form.text == "NN") {
        w.U16(At(v, 0));
    } else {
        return {};
    }
    return w.out;
}

std::string SampleFolder() {
    // A variable that is set but empty still counts as set; only an unset one leads to the path
    // fixed at build time.
    if (const char* source = std::getenv("VELMO_SOURCE_DIR")) return std::string(source) + "/testing/addons";
    return VELMO_ADDON_SAMPLES;
}

}  // namespace velmo::service
