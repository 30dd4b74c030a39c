// The page's shape: a scan of the markup that follows how a parser nests elements closely enough
// to bound the tree it builds, and a check of the parsed tree itself.
#include "platform/html/page_shape.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <vector>

namespace plat::html {

namespace {

// These phrases are returned as they stand, and an empty answer means the page passed, so each
// must stay non-empty.
const char* const kTooDeep = "it is nested too deeply";
const char* const kTooManyTables = "its tables are nested too deeply";
const char* const kTooLarge = "it has too many parts";
const char* const kTooLong = "its text is too long";

// Compares exactly, so callers pass lower-case names; Name() lowers whatever it reads from the
// markup.
bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Void elements have no content and no end tag. Left on the open stack, a run of br tags would
// look like ever deeper nesting.
bool IsVoid(std::string_view name) {
    return IsOneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "input",
                          "keygen", "link", "meta", "param", "source", "track", "wbr", "image"});
}

// Elements whose content is text up to their own end tag.
bool IsRawText(std::string_view name) {
    return IsOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript",
                          "plaintext"});
}

// Start tags that end an open paragraph.
bool ClosesParagraph(std::string_view name) {
    return IsOneOf(name, {"address", "article", "aside",    "blockquote", "center",  "details",   "dialog",  "dir",
                          "div",     "dl",      "fieldset", "figcaption", "figure",  "footer",    "form",    "h1",
                          "h2",      "h3",      "h4",       "h5",         "h6",      "header",    "hgroup",  "hr",
                          "main",    "menu",    "nav",      "ol",         "p",       "pre",       "section", "table",
                          "ul",      "li",      "dd",       "dt",         "listing", "plaintext", "summary"});
}

// Walks the markup once without building a tree. It keeps the names of the elements a parser would
// have open at this point, and counts elements, text runs and text bytes on the way. Tags change
// the stack through StartTag and EndTag, and the first limit passed fills refused_, which ends the
// scan. It holds a view and a reference, so the markup and the limits must outlive it.
class Scanner {
public:
    Scanner(std::string_view html, const ShapeLimits& limits) : html_(html), limits_(limits) {}

    // Every branch moves at_ forward, which is what makes the loop end. Single use: the position,
    // stack and counts are not reset afterwards.
    std::string Run() {
        while (at_ < html_.size() && refused_.empty()) {
            if (html_[at_] != '<') {
                Text();
                continue;
            }
            if (Starts("<!--")) {
                // The search starts behind the four opening characters, so the opening dashes
                // cannot also serve as the closing ones.
                Skip("-->", 4);
            } else if (Starts("<!") || Starts("<?")) {
                Skip(">", 2);
            } else if (Starts("</") && at_ + 2 < html_.size() && std::isalpha(Byte(at_ + 2))) {
                at_ += 2;
                std::string name = Name();
                Skip(">", 0);
                EndTag(name);
            } else if (at_ + 1 < html_.size() && std::isalpha(Byte(at_ + 1))) {
                ++at_;
                std::string name = Name();
                Attributes();
                StartTag(name);
            } else {
                ++at_;  // a '<' that starts no tag is text
                inWord_ = false;
                Count(runs_, 1, limits_.maxTextRuns);
            }
        }
        return refused_;
    }

private:
    // The ctype functions are undefined for negative values, and bytes above 127 may be negative
    // as plain char.
    unsigned char Byte(size_t at) const { return static_cast<unsigned char>(html_[at]); }
    bool Starts(std::string_view text) const { return html_.substr(at_, text.size()) == text; }
    // Moves past the next `end`, searching from `from` characters ahead; when there is none, the
    // rest of the page is consumed.
    void Skip(std::string_view end, size_t from) {
        size_t found = html_.find(end, at_ + from);
        at_ = found == std::string_view::npos ? html_.size() : found + end.size();
    }
    std::string Name() {
        std::string name;
        while (at_ < html_.size() && !std::isspace(Byte(at_)) && html_[at_] != '/' && html_[at_] != '>')
            name.push_back(static_cast<char>(std::tolower(Byte(at_++))));
        return name;
    }
    // A '>' inside quotes does not end the tag: in <a title="x>y"> the tag ends at the second '>'.
    // Leaves at_ just behind the closing '>'.
    void Attributes() {
        char quote = 0;
        for (; at_ < html_.size(); ++at_) {
            char c = html_[at_];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                ++at_;
                return;
            }
        }
    }
    // Takes one byte per call. A new run starts at the page's start, after a tag, or where text
    // turns to white space or back, so "ab  cd" makes three runs: two words and the gap between
    // them.
    void Text() {
        if (++textBytes_ > limits_.maxTextBytes) refused_ = kTooLong;
        bool space = std::isspace(Byte(at_));
        if (at_ == 0 || !inWord_ || space != lastSpace_) Count(runs_, 1, limits_.maxTextRuns);
        inWord_ = true;
        lastSpace_ = space;
        ++at_;
    }
    // Reaching the cap exactly is allowed; only going past it refuses. The caller carries on, and
    // Run stops at its next turn.
    void Count(size_t& count, size_t add, size_t cap) {
        count += add;
        if (count > cap) refused_ = kTooLarge;
    }
    // The depth with the implied html and body.
    int Depth() const { return static_cast<int>(open_.size()) + 2; }
    // Elements that take no children are pushed too and popped straight after, so they are counted
    // and checked for depth like the rest. With maxDepth 64, the 63rd open element gives a depth
    // of 65 and is refused.
    void Push(const std::string& name) {
        open_.push_back(name);
        Count(elements_, 1, limits_.maxElements);
        if (Depth() > limits_.maxDepth) refused_ = kTooDeep;
    }
    // Pops up to and with the nearest open element named in `names`, unless one named in
    // `boundaries` comes first.
    void CloseNearest(std::initializer_list<std::string_view> names, std::initializer_list<std::string_view> boundaries,
                      bool scoped = false) {
        // Names are tested before boundaries, from the innermost element outwards. Everything
        // opened inside the match goes with it; without a match the stack stays as it is.
        for (size_t i = open_.size(); i-- > 0;) {
            if (IsOneOf(open_[i], names)) {
                open_.resize(i);
                return;
            }
            if (IsOneOf(open_[i], boundaries) || (scoped && IsScopeBoundary(open_[i]))) return;
        }
    }
    static bool IsScopeBoundary(std::string_view name) {
        return IsOneOf(name, {"table", "td", "th", "caption", "button", "object", "applet", "marquee", "template"});
    }
    void StartTag(const std::string& name) {
        inWord_ = false;
        // Depth() already adds these, so pushing them would count them twice. Their end tags then
        // find nothing to close in EndTag.
        if (IsOneOf(name, {"html", "head", "body"})) return;
        if (ClosesParagraph(name)) CloseNearest({"p"}, {}, true);
        // The list boundaries keep nested lists nested: in <ul><li><ul><li> the inner ul stops the
        // search and the outer item stays open, while in <ul><li>a<li>b the second item replaces
        // the first.
        if (name == "li") CloseNearest({"li"}, {"ul", "ol", "table", "td", "th", "caption", "button"});
        if (name == "dt" || name == "dd") CloseNearest({"dt", "dd"}, {"dl", "table", "td", "th", "caption"});
        if (name == "a") CloseNearest({"a"}, {}, true);
        // An optgroup ends the open option first and then the open optgroup, so the new group
        // becomes a sibling of the old one.
        if (name == "option" || name == "optgroup") CloseNearest({"option"}, {"select", "optgroup"});
        if (name == "optgroup") CloseNearest({"optgroup"}, {"select"});
        if (name == "td" || name == "th") CloseNearest({"td", "th"}, {"tr", "table"});
        if (name == "tr") CloseNearest({"tr"}, {"table", "tbody", "thead", "tfoot"});
        if (IsOneOf(name, {"tbody", "thead", "tfoot"})) CloseNearest({"tbody", "thead", "tfoot"}, {"table"});
        // A heading replaces another only when that one is the innermost open element, so
        // <h1>a<h2> does not nest.
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && !open_.empty() &&
            open_.back().size() == 2 && open_.back()[0] == 'h')
            open_.pop_back();
        // Rows and cells outside their parents get the parents a parser adds.
        const std::string top = open_.empty() ? "" : open_.back();
        // Must follow the closing steps above, since it looks at what they left on top. For
        // <table><td> the top is the table, so tbody and tr are pushed before the cell: four
        // elements at a depth of six, though the markup has two tags.
        if ((name == "td" || name == "th") && top != "tr") {
            if (!IsOneOf(top, {"tbody", "thead", "tfoot"})) Push("tbody");
            Push("tr");
        } else if (name == "tr" && !IsOneOf(top, {"tbody", "thead", "tfoot"})) {
            Push("tbody");
        }
        Push(name);
        if (IsVoid(name)) {
            open_.pop_back();
        } else if (IsRawText(name)) {
            // Popped before its content is read, because markup in there opens nothing. The end
            // tag is consumed below and never reaches EndTag.
            open_.pop_back();
            if (name == "plaintext") {
                at_ = html_.size();
                return;
            }
            // The content up to the element's own end tag, whatever its case.
            const std::string end = "</" + name;
            while (at_ < html_.size()) {
                size_t found = html_.find("</", at_);
                if (found == std::string_view::npos) {
                    at_ = html_.size();
                    break;
                }
                std::string candidate(html_.substr(found, end.size()));
                std::transform(candidate.begin(), candidate.end(), candidate.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                // Stepping past this "</" keeps a candidate that does not match from being found
                // again.
                at_ = found + 2;
                if (candidate == end) {
                    Skip(">", 0);
                    break;
                }
            }
            // The whole content counts as a single run, however many words it has.
            Count(runs_, 1, limits_.maxTextRuns);
        }
    }
    // Closes the nearest open element of that name with all that was opened inside it: </div>
    // after <div><p><b> drops all three. An end tag with no open match is ignored.
    void EndTag(const std::string& name) {
        inWord_ = false;
        for (size_t i = open_.size(); i-- > 0;) {
            if (open_[i] == name) {
                open_.resize(i);
                return;
            }
        }
    }

    std::string_view html_;
    const ShapeLimits& limits_;
    size_t at_ = 0;
    // Lower-case names of the open elements, outermost first, without html, head and body.
    std::vector<std::string> open_;
    size_t elements_ = 0;
    size_t runs_ = 0;
    size_t textBytes_ = 0;
    // True while text continues, white space included; tags and a stray '<' clear it. A comment
    // does not, so a word split by one stays a single run.
    bool inWord_ = false;
    bool lastSpace_ = false;
    std::string refused_;
};

}  // namespace

std::string CheckMarkup(std::string_view html, const ShapeLimits& limits) { return Scanner(html, limits).Run(); }

// Walks the parsed tree with its own stack rather than by recursion, so a deep tree cannot exhaust
// the call stack here. Having no document or no root counts as passing.
std::string CheckDocument(const litehtml::document::ptr& document, const ShapeLimits& limits) {
    if (!document || !document->root()) return {};
    struct Entry {
        litehtml::element::ptr element;
        int depth;
        int tables;
    };
    std::vector<Entry> pending{{document->root(), 1, 0}};
    uint64_t work = 0;
    while (!pending.empty()) {
        Entry entry = std::move(pending.back());
        pending.pop_back();
        const litehtml::style_display display = entry.element->get_display();
        // Raised in the popped copy only, so the element and its descendants see the new count but
        // its siblings do not.
        if (display == litehtml::display_table || display == litehtml::display_inline_table) ++entry.tables;
        if (entry.depth > limits.maxDepth) return kTooDeep;
        // Must come before the shift below, which it keeps small: at the default limit of 6, one
        // element adds at most 16 << 6 = 1024.
        if (entry.tables > limits.maxTableDepth) return kTooManyTables;
        // A table counts itself among its tables. Outside tables an element adds 16 and a word 1;
        // a cell inside two nested tables adds 64 and a word there 4. At the default cap, 5000
        // elements outside tables just pass.
        work += (display == litehtml::display_inline_text ? 1u : 16u) << entry.tables;
        if (work > limits.maxLayoutWork) return kTooLarge;
        const size_t count = entry.element->get_children_count();
        for (size_t i = 0; i < count; ++i)
            pending.push_back({entry.element->get_child(static_cast<int>(i)), entry.depth + 1, entry.tables});
    }
    return {};
}

}  // namespace plat::html
