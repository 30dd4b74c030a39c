#pragma once
// A page's shape is checked before it is laid out: litehtml walks the tree recursively and lays
// nested tables out again at every level, so a page nested thousands deep overflows the stack and
// tables nested a few dozen deep take hours. The markup is scanned before it is parsed; the parsed
// tree, with its styles (which may make any element a table), is checked before layout.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <litehtml/litehtml.h>

namespace plat::html {

struct ShapeLimits {
    int maxDepth = 64;                // elements nested in one another, the implied html and body included
    int maxTableDepth = 6;            // tables nested in one another
    size_t maxElements = 3000;        // elements written in the markup
    size_t maxTextRuns = 20000;       // words and the spaces between them
    size_t maxTextBytes = 64u << 10;  // the text itself, outside tags
    // Layout work: an element counts 16, a word or a space 1, each doubled for every table around it.
    uint64_t maxLayoutWork = 80000;
};

// Why a page is refused; empty when it may be laid out.
std::string CheckMarkup(std::string_view html, const ShapeLimits& limits);
std::string CheckDocument(const litehtml::document::ptr& document, const ShapeLimits& limits);

}  // namespace plat::html
