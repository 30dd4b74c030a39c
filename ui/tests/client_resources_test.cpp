/*
 * Installs the client's resources and reads strings, raw data, menus and dialogs back through the
 * window system, including two lookups that must find nothing.
 */
#include <gtest/gtest.h>

#include "platform/text/utf.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "ui/client_resources.h"

namespace ui {
namespace {

TEST(ClientResourcesTest, WindowSystemReadsEveryBlock) {
    wnd::HINSTANCE instance = InstallClientResources();
    EXPECT_EQ(wnd::GetDefaultResources(), instance);
    // Each language's ids sit 700 above the previous one's, so string 612 in language 3 has id 612
    // + 2100 = 2712.
    EXPECT_EQ(plat::Utf16ToUtf8(wnd::LoadString(nullptr, 612 + 700 * 3)), "Abbrechen");
    // The chat bar of language 3 and its menu.
    const auto* bar = instance->GetRcData(511 + 2100);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->size(), 32u);
    // The menu id is stored low byte first: 2611 is 0x0A33, so the bytes are 0x33 and 0x0A.
    EXPECT_EQ((*bar)[0] | (*bar)[1] << 8, 2611);
    const wnd::MenuTemplate* menu = instance->GetMenu(2611);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 1u);
    EXPECT_TRUE(menu->items[0].flags & wnd::MF_POPUP);
    EXPECT_EQ(menu->items[0].items.back().id, 110u);
    EXPECT_EQ(plat::Utf16ToUtf8(menu->items[0].items.back().text), "Schließen");
    EXPECT_EQ(instance->GetMenu(507 + 2100), nullptr);  // a bar that names a missing menu
    const wnd::DialogTemplate* dialog = instance->GetDialog(868 + 700 * 11);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(plat::Utf16ToUtf8(dialog->caption), "Εισαγωγή αριθμού");
    EXPECT_EQ(instance->GetDialog(869), nullptr);
}

}  // namespace
}  // namespace ui
