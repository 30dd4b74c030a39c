#pragma once
// The font files behind every HFONT: a chain of TrueType files tried in order for each character.
//
// The default chain is DejaVu Sans (Latin, Greek, Cyrillic and the symbols the texts use) and then
// WenQuanYi Micro Hei (Chinese), from Debian's fonts-dejavu-core and fonts-wqy-microhei. Every face
// name maps to this chain; FW_BOLD picks the bold files (or synthesises bold where there is none).
#include <string>
#include <vector>

namespace wnd {

struct FontFiles {
    std::string regular;
    std::string bold;  // empty: the regular file drawn bold
};

// Replaces the chain (before any font is created). False when a regular file cannot be opened.
bool SetFontChain(const std::vector<FontFiles>& chain);
// The chain in use (the default one, with the files found on this machine).
std::vector<FontFiles> GetFontChain();
// Index in the chain of the first font that has a glyph for the character, or -1 when none has.
int FontForCharacter(char32_t c);

}  // namespace wnd
