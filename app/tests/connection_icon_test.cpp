/*
 * Exercises CSettings::GetConnectionEntryIcon: which picture and colour it gives for an entry, and
 * what it stores in the loaded flag. The fixture registers three hotspot providers, writes logo
 * files, and hands the settings a resource manager plus a callback that names the connection in
 * use. Tests steer that callback through the fixture's own fields, so the settings see a change at
 * the next call. Stock pictures are compared by pointer with numbered resource slots, while
 * provider logos, which come from files, are checked by size and pixel colour.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/settings.h"
#include "app/tests/settings_fixture.h"
#include "platform/fs/device_path.h"
#include "platform/ui/tests/ui_fixture.h"
#include "platform/ui/ui.h"
#include "ui/resource_manager.h"

namespace {

using namespace settings_test;

// Logo names such as "hot.gif" are appended straight to this folder, so the trailing separator has
// to stay.
constexpr WStringView kData = u"\\Program Files\\Velmo\\WISPr\\";
// Red and blue, so that a single pixel tells which of a provider's two logo files was loaded.
constexpr wnd::COLORREF kLogoColour = wnd::RGB(200, 0, 0), kConnectedLogoColour = wnd::RGB(0, 0, 200);

// Writes a one-colour PNG logo at a device path.
void WriteLogo(WStringView devicePath, wnd::COLORREF colour) {
    const std::string path = plat::fs::ToRealPath(devicePath);
    // Folders that already exist are no error here, so several logos can be written to the same
    // place.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    wnd::HBITMAP bitmap = wnd::CreateBitmap(8, 8);
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    // FillRect paints into whatever bitmap is selected in the DC. The previous object is kept so
    // it can be put back afterwards.
    wnd::HGDIOBJ old = wnd::SelectObject(dc, bitmap);
    wnd::RECT all{0, 0, 8, 8};
    wnd::HBRUSH brush = wnd::CreateSolidBrush(colour);
    wnd::FillRect(dc, &all, brush);
    wnd::DeleteObject(brush);
    // The bitmap has to leave the DC before the DC is deleted; by GDI's rules a bitmap that is
    // still selected cannot be freed.
    wnd::SelectObject(dc, old);
    wnd::DeleteDC(dc);
    // The data is PNG even where the name ends in .gif, so the tests rely on a loader that does
    // not go by the extension.
    ASSERT_TRUE(wnd::SaveBitmapPng(bitmap, path));
    wnd::DeleteObject(bitmap);
}

TWISPrProvider Provider(uint16_t id, WString logo, WString connectedLogo) {
    TWISPrProvider p;
    p.id = id;
    // The name ends in the last digit of the id: 77 gives "Provider 7", with "P77*" as its SSID
    // list.
    p.name = u"Provider " + WString(1, WChar(u'0' + id % 10));
    p.ssids = "P" + std::to_string(id) + "*";
    p.logo = std::move(logo);
    p.connectedLogo = std::move(connectedLogo);
    return p;
}

// SetUp builds the resource manager before the settings, and TearDown releases them in the
// opposite order.
class ConnectionIconTest : public velmo::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        resources_ = std::make_unique<ui::CResourceManager>(0, 1.0);
        ASSERT_TRUE(resources_->Load());
        settings_ = std::make_unique<CSettings>(TestServices());
        settings_->Load(u"\\Program Files\\Velmo\\");
        // Provider 77 has both logos on disk, 78 names a file that is never written, and 79 points
        // one level above the logo folder.
        settings_->HotspotProviders().Add(Provider(77, u"hot.gif", u"hotc.gif"));
        settings_->HotspotProviders().Add(Provider(78, u"missing.gif", u""));
        settings_->HotspotProviders().Add(Provider(79, u"..\\outside.gif", u"..\\outside.gif"));
        WriteLogo(WString(kData) + u"hot.gif", kLogoColour);
        WriteLogo(WString(kData) + u"hotc.gif", kConnectedLogoColour);
        // This file really exists, so when provider 79 gets no logo the reason is the file's
        // location and not its absence.
        WriteLogo(u"\\Program Files\\Velmo\\outside.gif", kLogoColour);
        ConnectionIconSources sources;
        sources.resources = resources_.get();
        // The lambda reads the fixture's fields at call time. When it returns false, name and kind
        // are left untouched.
        sources.currentConnection = [this](WString& name, int32_t& kind) {
            if (!connected_) return false;
            name = currentName_;
            kind = currentKind_;
            return true;
        };
        settings_->SetConnectionIconSources(std::move(sources));
    }
    void TearDown() override {
        // The settings were given a raw pointer to the resource manager, so they go first. Both
        // are reset here because the members' own destructors would run only after
        // UiTest::TearDown.
        settings_.reset();
        resources_.reset();
        UiTest::TearDown();
    }
    void Connect(WString name, int32_t kind) {
        connected_ = true;
        currentName_ = std::move(name);
        currentKind_ = kind;
    }
    // Declared ahead of the other members, so it is destroyed after them.
    velmo::test::TempRoot root_;
    std::unique_ptr<ui::CResourceManager> resources_;
    std::unique_ptr<CSettings> settings_;
    bool connected_ = false;
    WString currentName_;
    int32_t currentKind_ = 0;
};

// Pictures from the resource manager by kind and by whether the entry is the connection in use.
TEST_F(ConnectionIconTest, KindImagesFollowTheConnectionInUse) {
    // Cellular, ActiveSync and Wi-Fi each use a pair of neighbouring slots, the higher one for the
    // connection in use: 71 becomes 72. WiMAX is expected at 69 even while in use, and kinds 2 and
    // 5 get neither picture nor colour.
    const struct {
        int32_t kind;
        uint16_t provider;
        bool current;
        int slot;  // -1: no image
        uint32_t colour;
    } cases[] = {
        {CONNECTION_CELLULAR, NO_PROVIDER, false, 71, 0xFFFFFF},
        {CONNECTION_CELLULAR, NO_PROVIDER, true, 72, 0xFFFFFF},
        {CONNECTION_ACTIVESYNC, NO_PROVIDER, false, 73, 0xFFFFFF},
        {CONNECTION_ACTIVESYNC, NO_PROVIDER, true, 74, 0xFFFFFF},
        {CONNECTION_WIFI, NO_PROVIDER, false, 69, 0xFFFFFF},
        {CONNECTION_WIFI, NO_PROVIDER, true, 70, 0xFFFFFF},
        {CONNECTION_WIFI_SCANNED, 78, false, 69, 0xFFFFFF},  // its logo file is missing
        {CONNECTION_WIFI_SCANNED, 79, false, 69, 0xFFFFFF},  // its logo lies outside the data folder
        {CONNECTION_WIMAX, NO_PROVIDER, true, 69, 0xFFFFFF},
        {2, NO_PROVIDER, false, -1, 0},
        {5, NO_PROVIDER, true, -1, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        // An earlier row may have left a connection behind.
        connected_ = false;
        if (c.current) Connect(u"Entry", c.kind);
        // Starts with a dummy pointer and colour 1, so the rows that expect null and 0 prove that
        // both fields are overwritten. The pointer is only compared here.
        TConnectionIcon icon{reinterpret_cast<ui::ImageHolder*>(1), 1};
        bool loaded = true;
        settings_->GetConnectionEntryIcon(icon, u"Entry", c.kind, loaded, c.provider);
        EXPECT_EQ(icon.image, c.slot < 0 ? nullptr : resources_->Image(c.slot));
        EXPECT_EQ(icon.colour, c.colour);
        // Falling back from an unusable logo to the stock picture also counts as not loaded.
        EXPECT_FALSE(loaded);
    }
}

TEST_F(ConnectionIconTest, CurrentNeedsTheSameNameAndKindWhileConnected) {
    TConnectionIcon icon;
    bool loaded = false;
    Connect(u"Entry", CONNECTION_WIFI);
    // Same name but another kind: the plain cellular picture.
    settings_->GetConnectionEntryIcon(icon, u"Entry", CONNECTION_CELLULAR, loaded, NO_PROVIDER);
    EXPECT_EQ(icon.image, resources_->Image(71));
    // Names are compared with case, so "entry" is not "Entry".
    settings_->GetConnectionEntryIcon(icon, u"entry", CONNECTION_WIFI, loaded, NO_PROVIDER);
    EXPECT_EQ(icon.image, resources_->Image(69));
    settings_->GetConnectionEntryIcon(icon, u"Entry", CONNECTION_WIFI, loaded, NO_PROVIDER);
    EXPECT_EQ(icon.image, resources_->Image(70));
    // Name and kind still match; only the missing connection brings back slot 69.
    connected_ = false;
    settings_->GetConnectionEntryIcon(icon, u"Entry", CONNECTION_WIFI, loaded, NO_PROVIDER);
    EXPECT_EQ(icon.image, resources_->Image(69));
}

TEST_F(ConnectionIconTest, ProviderLogosAreLoadedAtTheConnectedWiFiSizeAndKept) {
    // Both logos are expected at the size of slot 70, whatever the 8 by 8 pixels of the source
    // files.
    const wnd::SIZE size = resources_->ImageSize(70);
    ASSERT_GT(size.cx, 0);
    for (bool current : {false, true}) {
        SCOPED_TRACE(current);
        connected_ = false;
        if (current) Connect(u"Provider 7", CONNECTION_WIFI_SCANNED);
        TConnectionIcon icon;
        bool loaded = false;
        settings_->GetConnectionEntryIcon(icon, u"Provider 7", CONNECTION_WIFI_SCANNED, loaded, 77);
        ASSERT_NE(icon.image, nullptr);
        EXPECT_TRUE(loaded);
        EXPECT_EQ(icon.colour, 0xB48654u);
        wnd::SIZE got;
        ASSERT_TRUE(wnd::GetBitmapSize(icon.image->bitmap, &got));
        EXPECT_EQ(got.cx, size.cx);
        EXPECT_EQ(got.cy, size.cy);
        // The mask drops the top byte, leaving the three colour bytes. The logo has one colour
        // throughout, so its centre keeps that colour after scaling.
        EXPECT_EQ(wnd::GetBitmapPixel(icon.image->bitmap, got.cx / 2, got.cy / 2) & 0xFFFFFF,
                  current ? kConnectedLogoColour : kLogoColour);
        // Drawn again: the same logo, not a new one for the caller to free.
        TConnectionIcon again;
        settings_->GetConnectionEntryIcon(again, u"Provider 7", CONNECTION_WIFI_SCANNED, loaded, 77);
        EXPECT_EQ(again.image, icon.image);
    }
}

TEST_F(ConnectionIconTest, WithoutAResourceManagerThereAreNoPictures) {
    // Empty sources replace both the resource manager and the callback. Provider 77's logo file is
    // still on disk, yet no picture is expected.
    settings_->SetConnectionIconSources({});
    TConnectionIcon icon;
    bool loaded = true;
    settings_->GetConnectionEntryIcon(icon, u"Provider 7", CONNECTION_WIFI_SCANNED, loaded, 77);
    EXPECT_EQ(icon.image, nullptr);
    EXPECT_FALSE(loaded);
    settings_->GetConnectionEntryIcon(icon, u"x", CONNECTION_CELLULAR, loaded, NO_PROVIDER);
    EXPECT_EQ(icon.image, nullptr);
    // The colour is still set to white when there is no picture to go with it.
    EXPECT_EQ(icon.colour, 0xFFFFFFu);
}

}  // namespace
