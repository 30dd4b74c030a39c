/*
 * Checks soft key bars, menus and dialogs by walking their base ids through the language blocks
 * and comparing what the lookups return with the string table. Block l of a resource is found at
 * base + kLanguageStep * l, the same sum the strings use. One test also pins the byte layout of an
 * encoded bar. The tests share no state of their own and can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/text/utf.h"
#include "resources/language.h"
#include "resources/layouts.h"
#include "resources/strings.h"

namespace res {
namespace {

TEST(LayoutsTest, SourcesParse) {
    const auto errors = LayoutErrors();
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(SoftKeyBarIds().size(), 22u);
    EXPECT_EQ(MenuIds().size(), 11u);
}

TEST(LayoutsTest, EveryBarExistsInEveryBlockWithItsOwnMenuAndTexts) {
    const StringTable& strings = StringTable::Client();
    const auto menus = MenuIds();
    for (uint16_t base : SoftKeyBarIds()) {
        for (int l = 0; l < kLanguageCount; ++l) {
            const uint32_t id = base + kLanguageStep * l;
            const auto bar = FindSoftKeyBar(id);
            ASSERT_TRUE(bar) << id;
            ASSERT_EQ(bar->buttons.size(), 2u);
            // A 4-byte header plus two buttons of 14 bytes each.
            EXPECT_EQ(EncodeSoftKeyBar(*bar).size(), 32u);
            for (const auto& button : bar->buttons) {
                EXPECT_NE(strings.Find(button.stringId), nullptr) << "bar " << id << " string " << button.stringId;
                // Recovers the language block from the string id: 2703 gives 2403 / 700 = 3. A bar
                // must not borrow a text from another language.
                EXPECT_EQ((button.stringId - 300) / kLanguageStep, static_cast<uint32_t>(l)) << id;
                // A drop-down button carries popup 0, and the menu it needs is the one named by
                // the bar, so that menu has to exist in the same block.
                if (button.style == kStyleDropDown) {
                    EXPECT_EQ(button.popup, 0);
                    EXPECT_TRUE(FindMenu(bar->menuId)) << "bar " << id << " menu " << bar->menuId;
                }
            }
        }
    }
    // Bars without a menu of their own keep the id they name.
    EXPECT_EQ(FindSoftKeyBar(507 + 700)->menuId, 1207);
    EXPECT_FALSE(FindMenu(1207));
    EXPECT_FALSE(FindSoftKeyBar(501));
    // Block 21 is one past the last, since indexes run from 0 to 20.
    EXPECT_FALSE(FindSoftKeyBar(511 + 700 * 21));
}

TEST(LayoutsTest, BarRecordRoundTrips) {
    // The chat bar of language 3.
    const auto bar = FindSoftKeyBar(511 + 2100);
    ASSERT_TRUE(bar);
    // Numbers are stored low byte first: 0x33, 0x0A is 0x0A33 = 2611, which is 511 + 2100, and
    // 0xBE, 0x0A is 2750.
    const auto bytes = EncodeSoftKeyBar(*bar);
    const std::vector<uint8_t> expected = {
        0x33, 0x0A, 2,   0,                                               // menu 2611, 2 buttons
        0xFE, 0xFF, 111, 0, 4, 0, 0x10, 0, 0xBE, 0x0A, 0, 0, 0xFF, 0xFF,  // 111 "Send" (2750)
        0xFE, 0xFF, 97,  0, 4, 0, 0x18, 0, 0x8F, 0x0A, 0, 0, 0,    0};    // 97 "Options" (2703), popup 0
    EXPECT_EQ(bytes, expected);
    const auto decoded = DecodeSoftKeyBar(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->menuId, 2611);
    EXPECT_EQ(decoded->buttons[1].stringId, 2703);
    // The header announces two buttons but a single byte follows, so decoding must fail rather
    // than return a partial bar.
    EXPECT_FALSE(DecodeSoftKeyBar({0, 0, 2, 0, 1}));
}

// Visits a parent before its submenu, depth first, so lists collected from two menus of the same
// shape line up item by item.
void ForEachItem(const std::vector<MenuItem>& items, const std::function<void(const MenuItem&)>& fn) {
    for (const auto& item : items) {
        fn(item);
        ForEachItem(item.items, fn);
    }
}

TEST(LayoutsTest, EveryMenuExistsInEveryBlockWithTexts) {
    for (uint32_t base : MenuIds()) {
        const auto english = FindMenu(base);
        ASSERT_TRUE(english);
        for (int l = 0; l < kLanguageCount; ++l) {
            const auto menu = FindMenu(base + kLanguageStep * l);
            ASSERT_TRUE(menu) << base << " " << l;
            ASSERT_EQ(menu->items.size(), 1u);
            std::vector<uint16_t> commands, englishCommands;
            ForEachItem(menu->items, [&](const MenuItem& item) {
                commands.push_back(item.command);
                // Separators and items with string id 0 have no text to look up.
                if (!item.separator && item.stringId) {
                    EXPECT_FALSE(item.text.empty()) << base << " " << l << " " << item.stringId;
                }
            });
            ForEachItem(english->items, [&](const MenuItem& item) { englishCommands.push_back(item.command); });
            // Command ids do not shift with the language, unlike string ids, and their order must
            // match too.
            EXPECT_EQ(commands, englishCommands) << base;
        }
    }
    // Menu 500: "Menu" popup with the "Call" submenu first and "Exit" last.
    const auto menu = FindMenu(500);
    ASSERT_TRUE(menu);
    const MenuItem& popup = menu->items[0];
    EXPECT_EQ(plat::Utf16ToUtf8(popup.text), "Menu");
    ASSERT_TRUE(popup.items[0].popup);
    EXPECT_EQ(plat::Utf16ToUtf8(popup.items[0].text), "Call");
    EXPECT_EQ(popup.items[0].items.size(), 4u);
    EXPECT_EQ(popup.items.back().command, 94);
    EXPECT_EQ(plat::Utf16ToUtf8(FindMenu(500 + 700 * 3)->items[0].items.back().text), "Beenden");
}

TEST(LayoutsTest, DialogTemplatesExistInEveryBlock) {
    for (int l = 0; l < kLanguageCount; ++l) {
        // For these two dialogs the caption's base string id equals the dialog's base id.
        for (uint32_t base : {867u, 868u}) {
            const auto dialog = FindDialog(base + kLanguageStep * l);
            ASSERT_TRUE(dialog) << base << " " << l;
            EXPECT_EQ(dialog->caption, StringTable::Client().Localised(base, l));
            EXPECT_FALSE(dialog->caption.empty());
            EXPECT_EQ(dialog->cx, 105);
            EXPECT_EQ(dialog->cy, 42);
        }
        const auto about = FindDialog(16 + kLanguageStep * l);
        ASSERT_TRUE(about);
        EXPECT_EQ(plat::Utf16ToUtf8(about->caption), "velmo™");
        // Must stop the test on a mismatch, because controls[5] is read next.
        ASSERT_EQ(about->controls.size(), 6u);
        // The control id stays 546 in every block; only its text moves with the language.
        EXPECT_EQ(about->controls[5].id, 546);
        EXPECT_EQ(about->controls[5].text, StringTable::Client().Localised(866, l));
    }
}

}  // namespace
}  // namespace res
