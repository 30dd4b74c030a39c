// The page's shape: a scan of the markup that follows how a parser nests elements closely enough
// to bound the tree it builds, and a check of the parsed tree itself.
#include "platform/html/page_shape.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <vector>

namespace plat::html {

namespace {

const char* const kTooDeep = "it is nested too deeply";
const char* const kTooManyTables = "its tables are nested too deeply";
const char* const kTooLarge = "it has too many parts";
const char* const kTooLong = "its text is too long";

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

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

class Scanner {
public:
    Scanner(std::string_view html, const ShapeLimits& limits) : m_html(html), m_limits(limits) {}

    std::string Run() {
        while (m_at < m_html.size() && m_refused.empty()) {
            if (m_html[m_at] != '<') {
                Text();
                continue;
            }
            if (Starts("<!--")) {
                Skip("-->", 4);
            } else if (Starts("<!") || Starts("<?")) {
                Skip(">", 2);
            } else if (Starts("</") && m_at + 2 < m_html.size() && std::isalpha(Byte(m_at + 2))) {
                m_at += 2;
                std::string name = Name();
                Skip(">", 0);
                EndTag(name);
            } else if (m_at + 1 < m_html.size() && std::isalpha(Byte(m_at + 1))) {
                ++m_at;
                std::string name = Name();
                Attributes();
                StartTag(name);
            } else {
                ++m_at;  // a '<' that starts no tag is text
                m_inWord = false;
                Count(m_runs, 1, m_limits.maxTextRuns);
            }
        }
        return m_refused;
    }

private:
    unsigned char Byte(size_t at) const { return static_cast<unsigned char>(m_html[at]); }
    bool Starts(std::string_view text) const { return m_html.substr(m_at, text.size()) == text; }
    void Skip(std::string_view end, size_t from) {
        size_t found = m_html.find(end, m_at + from);
        m_at = found == std::string_view::npos ? m_html.size() : found + end.size();
    }
    std::string Name() {
        std::string name;
        while (m_at < m_html.size() && !std::isspace(Byte(m_at)) && m_html[m_at] != '/' && m_html[m_at] != '>')
            name.push_back(static_cast<char>(std::tolower(Byte(m_at++))));
        return name;
    }
    void Attributes() {
        char quote = 0;
        for (; m_at < m_html.size(); ++m_at) {
            char c = m_html[m_at];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                ++m_at;
                return;
            }
        }
    }
    void Text() {
        if (++m_textBytes > m_limits.maxTextBytes) m_refused = kTooLong;
        bool space = std::isspace(Byte(m_at));
        if (m_at == 0 || !m_inWord || space != m_lastSpace) Count(m_runs, 1, m_limits.maxTextRuns);
        m_inWord = true;
        m_lastSpace = space;
        ++m_at;
    }
    void Count(size_t& count, size_t add, size_t cap) {
        count += add;
        if (count > cap) m_refused = kTooLarge;
    }
    // The depth with the implied html and body.
    int Depth() const { return static_cast<int>(m_open.size()) + 2; }
    void Push(const std::string& name) {
        m_open.push_back(name);
        Count(m_elements, 1, m_limits.maxElements);
        if (Depth() > m_limits.maxDepth) m_refused = kTooDeep;
    }
    // Pops up to and with the nearest open element named in `names`, unless one named in
    // `boundaries` comes first.
    void CloseNearest(std::initializer_list<std::string_view> names, std::initializer_list<std::string_view> boundaries,
                      bool scoped = false) {
        for (size_t i = m_open.size(); i-- > 0;) {
            if (IsOneOf(m_open[i], names)) {
                m_open.resize(i);
                return;
            }
            if (IsOneOf(m_open[i], boundaries) || (scoped && IsScopeBoundary(m_open[i]))) return;
        }
    }
    static bool IsScopeBoundary(std::string_view name) {
        return IsOneOf(name, {"table", "td", "th", "caption", "button", "object", "applet", "marquee", "template"});
    }
    void StartTag(const std::string& name) {
        m_inWord = false;
        if (IsOneOf(name, {"html", "head", "body"})) return;
        if (ClosesParagraph(name)) CloseNearest({"p"}, {}, true);
        if (name == "li") CloseNearest({"li"}, {"ul", "ol", "table", "td", "th", "caption", "button"});
        if (name == "dt" || name == "dd") CloseNearest({"dt", "dd"}, {"dl", "table", "td", "th", "caption"});
        if (name == "a") CloseNearest({"a"}, {}, true);
        if (name == "option" || name == "optgroup") CloseNearest({"option"}, {"select", "optgroup"});
        if (name == "optgroup") CloseNearest({"optgroup"}, {"select"});
        if (name == "td" || name == "th") CloseNearest({"td", "th"}, {"tr", "table"});
        if (name == "tr") CloseNearest({"tr"}, {"table", "tbody", "thead", "tfoot"});
        if (IsOneOf(name, {"tbody", "thead", "tfoot"})) CloseNearest({"tbody", "thead", "tfoot"}, {"table"});
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && !m_open.empty() &&
            m_open.back().size() == 2 && m_open.back()[0] == 'h')
            m_open.pop_back();
        // Rows and cells outside their parents get the parents a parser adds.
        const std::string top = m_open.empty() ? "" : m_open.back();
        if ((name == "td" || name == "th") && top != "tr") {
            if (!IsOneOf(top, {"tbody", "thead", "tfoot"})) Push("tbody");
            Push("tr");
        } else if (name == "tr" && !IsOneOf(top, {"tbody", "thead", "tfoot"})) {
            Push("tbody");
        }
        Push(name);
        if (IsVoid(name)) {
            m_open.pop_back();
        } else if (IsRawText(name)) {
            m_open.pop_back();
            if (name == "plaintext") {
                m_at = m_html.size();
                return;
            }
            // The content up to the element's own end tag, whatever its case.
            const std::string end = "</" + name;
            while (m_at < m_html.size()) {
                size_t found = m_html.find("</", m_at);
                if (found == std::string_view::npos) {
                    m_at = m_html.size();
                    break;
                }
                std::string candidate(m_html.substr(found, end.size()));
                std::transform(candidate.begin(), candidate.end(), candidate.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                m_at = found + 2;
                if (candidate == end) {
                    Skip(">", 0);
                    break;
                }
            }
            Count(m_runs, 1, m_limits.maxTextRuns);
        }
    }
    void EndTag(const std::string& name) {
        m_inWord = false;
        for (size_t i = m_open.size(); i-- > 0;) {
            if (m_open[i] == name) {
                m_open.resize(i);
                return;
            }
        }
    }

    std::string_view m_html;
    const ShapeLimits& m_limits;
    size_t m_at = 0;
    std::vector<std::string> m_open;
    size_t m_elements = 0;
    size_t m_runs = 0;
    size_t m_textBytes = 0;
    bool m_inWord = false;
    bool m_lastSpace = false;
    std::string m_refused;
};

}  // namespace

std::string CheckMarkup(std::string_view html, const ShapeLimits& limits) { return Scanner(html, limits).Run(); }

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
        if (display == litehtml::display_table || display == litehtml::display_inline_table) ++entry.tables;
        if (entry.depth > limits.maxDepth) return kTooDeep;
        if (entry.tables > limits.maxTableDepth) return kTooManyTables;
        work += (display == litehtml::display_inline_text ? 1u : 16u) << entry.tables;
        if (work > limits.maxLayoutWork) return kTooLarge;
        const size_t count = entry.element->get_children_count();
        for (size_t i = 0; i < count; ++i)
            pending.push_back({entry.element->get_child(static_cast<int>(i)), entry.depth + 1, entry.tables});
    }
    return {};
}

}  // namespace plat::html
