/*
 * Checks the skin: images in numbered slots at a scale, strings by language block, the lookups
 * from presence and service kinds to slots, and images decoded from files. Language index and
 * scale are fixed when a CResourceManager is made, so each combination gets its own object. Slots
 * are read only after Load, while strings and image files work without it. The icon lookups are
 * compared by holder pointer with Image(slot), which proves the choice of slot and not the picture
 * in it.
 */
#include <gtest/gtest.h>

#include "platform/fs/files.h"
#include "platform/text/utf.h"
#include "platform/ui/gdi.h"
#include "resources/images.h"
#include "resources/string_ids.h"
#include "testing/support/temp_root.h"
#include "ui/resource_manager.h"

namespace ui {
namespace {

std::string Utf8(const WString& s) { return plat::Utf16ToUtf8(s); }

// Without a holder or a bitmap nothing is measured and the size stays as SIZE constructs it, so
// callers may pass the result of Image unchecked.
wnd::SIZE SizeOf(const ImageHolder* holder) {
    wnd::SIZE size;
    if (holder && holder->bitmap) wnd::GetBitmapSize(holder->bitmap, &size);
    return size;
}

TEST(ResourceManagerTest, LoadsEverySlotAtEachScale) {
    struct Case {
        double scale;
        int slot;
        int width, height;
    };
    // 0.75: a pair takes its low-resolution image at its own size (159: 12 x 12); a scaled single
    // image (id 49 in slot 52: 16 x 16) is drawn at 75 %; an unscaled single image keeps its size.
    // 2.0: the high-resolution image at twice its size.
    const Case cases[] = {{0.75, 5, 12, 12}, {0.75, 52, 12, 12}, {0.75, 49, 60, 48}, {1.0, 5, 16, 16},
                          {1.0, 52, 16, 16}, {2.0, 5, 32, 32},   {2.0, 52, 32, 32},  {2.0, 63, 240, 40}};
    for (double scale : {0.75, 1.0, 2.0}) {
        CResourceManager skin(0, scale);
        ASSERT_TRUE(skin.Load()) << scale;
        for (int slot = 0; slot < CResourceManager::kSlotCount; ++slot) {
            // The strip is put together by BuildServiceIconStrip, which this test does not call,
            // so its slot need not have a size after Load.
            if (slot == CResourceManager::kStripSlot) continue;
            EXPECT_GT(skin.ImageSize(slot).cx, 0) << "slot " << slot << " scale " << scale;
        }
        for (const Case& c : cases) {
            if (c.scale != scale) continue;
            EXPECT_EQ(skin.ImageSize(c.slot).cx, c.width) << "slot " << c.slot << " scale " << scale;
            EXPECT_EQ(skin.ImageSize(c.slot).cy, c.height) << "slot " << c.slot << " scale " << scale;
        }
        skin.Unload();
        // After Unload a slot gives null, not a holder without a bitmap, so images have to be
        // fetched again after the next Load.
        EXPECT_EQ(skin.Image(5), nullptr);
    }
    // A missing resource or undecodable bytes give no bitmap (and make Load fail).
    CResourceManager skin(0, 1.0);
    EXPECT_EQ(skin.LoadImageResource(9999, false), nullptr);
    // The bytes begin with a genuine GIF signature, so a check of the signature alone would not be
    // enough to refuse them.
    const char garbage[] = "GIF89a but not really";
    EXPECT_EQ(skin.CreateBitmapFromImageData(garbage, sizeof garbage, false, 0xFFFFFF), nullptr);
    // Slot 5 is a pair: 159 is its low-resolution image and 23 its high-resolution one, the disc
    // used again in the file test below.
    EXPECT_EQ(SkinResourceId(5, 0.75), 159u);
    EXPECT_EQ(SkinResourceId(5, 2.0), 23u);
    EXPECT_TRUE(IsScaledSlot(52));
    EXPECT_FALSE(IsScaledSlot(49));
}

TEST(ResourceManagerTest, StringsFollowTheLanguageBlock) {
    // Czech is block 9: its "Cancel" has the id 612 + 700 x 9.
    constexpr uint32_t kCzechCancel = res::kTextCancel + 700 * 9;
    constexpr uint32_t kNoSuchString = 99999;
    CResourceManager czech(9, 1.0);
    EXPECT_EQ(Utf8(czech.GetString(res::kTextCancel, true)), "Zrušit");
    EXPECT_EQ(Utf8(czech.GetString(res::kTextCancel, false)), "Cancel");
    // Passing true adds 700 times the language index to the id and false takes the id as it is, so
    // 612 with true and 6912 with false must meet at the same string.
    EXPECT_EQ(czech.GetString(kCzechCancel, false), czech.GetString(res::kTextCancel, true));
    EXPECT_TRUE(czech.GetString(kNoSuchString, true).empty());
    // A stored language index outside the 21 blocks shows English instead of blank texts.
    for (int bad : {21, -1, 999}) {
        CResourceManager skin(bad, 1.0);
        // The index itself is corrected, not just the one lookup, so every later string comes from
        // the base block too.
        EXPECT_EQ(skin.languageIndex, 0);
        EXPECT_EQ(Utf8(skin.GetString(res::kTextCancel, true)), "Cancel") << bad;
    }
    // Product name and the language names are read from the base block.
    EXPECT_EQ(Utf8(czech.GetString(res::kTextVelmo, false)), "velmo™");
    EXPECT_EQ(Utf8(czech.GetString(res::kText406, false)), "Ελληνικά");
}

TEST(ResourceManagerTest, IconLookups) {
    CResourceManager skin(0, 1.0);
    ASSERT_TRUE(skin.Load());
    struct Presence {
        int presence;
        bool marked;
        int slot;  // -1: none
    };
    // Where a presence is listed both ways, the marked icon lies five slots above the plain one
    // (15 and 20, 17 and 22), except for 7, which shows slot 14 either way. Values outside 1 to 7,
    // here 0 and 8, give null, so callers must allow for no icon.
    for (const Presence& p : {Presence{1, false, 15},
                              {1, true, 20},
                              {2, false, 16},
                              {3, true, 21},
                              {4, false, 17},
                              {4, true, 22},
                              {5, false, 18},
                              {5, true, 23},
                              {6, false, 14},
                              {6, true, 19},
                              {7, false, 14},
                              {7, true, 14},
                              {0, false, -1},
                              {8, true, -1}}) {
        EXPECT_EQ(skin.GetPresenceIcon(p.presence, p.marked), p.slot < 0 ? nullptr : skin.Image(p.slot))
            << p.presence << " " << p.marked;
    }
    struct Service {
        int kind, plain, alternate;
    };
    // Unlike presences, the unknown kinds 0 and 10 get the images of kind 1. Kind 3 has a plain
    // image of its own but shares the alternate 34 with kind 1.
    for (const Service& s : {Service{1, 33, 34},
                             {2, 37, 38},
                             {3, 47, 34},
                             {5, 35, 36},
                             {6, 39, 40},
                             {7, 43, 44},
                             {8, 45, 46},
                             {9, 41, 42},
                             {10, 33, 34},
                             {0, 33, 34}}) {
        EXPECT_EQ(skin.GetServiceImage(s.kind, false), skin.Image(s.plain)) << s.kind;
        EXPECT_EQ(skin.GetServiceImage(s.kind, true), skin.Image(s.alternate)) << s.kind;
    }
    ImageHolder fallback;
    // The slot cannot be computed from the kind: 1 to 4 give 52 to 55, but 5 and 6 skip a slot and
    // give 57 and 58. Any other kind tried here hands back the caller's own fallback pointer.
    for (auto [kind, slot] : {std::pair{1, 52}, {2, 53}, {3, 54}, {4, 55}, {5, 57}, {6, 58}})
        EXPECT_EQ(skin.GetTabIcon(&fallback, kind), skin.Image(slot)) << kind;
    EXPECT_EQ(skin.GetTabIcon(&fallback, 0), &fallback);
    EXPECT_EQ(skin.GetTabIcon(&fallback, 7), &fallback);
    // There is no fallback here: kinds 3 and 9 have no small icon and give null, which is why the
    // strip below leaves them out.
    for (auto [kind, slot] : {std::pair{1, 5}, {2, 6}, {5, 7}, {6, 8}, {7, 9}, {8, 10}, {3, -1}, {9, -1}})
        EXPECT_EQ(skin.GetServiceSmallIcon(kind), slot < 0 ? nullptr : skin.Image(slot)) << kind;
}

TEST(ResourceManagerTest, ServiceStripHoldsTheKindsWithIcons) {
    for (double scale : {0.75, 2.0}) {
        CResourceManager skin(0, scale);
        ASSERT_TRUE(skin.Load());
        // A cell is 20 pixels at scale 1.0, so 15 at 0.75 and 40 at 2.0.
        const int cell = static_cast<int>(20 * scale);
        // Kind 9 has no icon and is dropped, which leaves three cells, 45 or 120 pixels wide.
        // Positions count the kinds that remain, so 7 is found at 2 although it was passed fourth.
        skin.BuildServiceIconStrip({1, 2, 9, 7});
        EXPECT_EQ(skin.serviceList, (std::vector<uint32_t>{1, 2, 7}));
        EXPECT_EQ(SizeOf(skin.Image(4)).cx, 3 * cell);
        EXPECT_EQ(SizeOf(skin.Image(4)).cy, cell);
        // Kinds 3 and 10 are not in the list but are answered with cell 0, that of kind 1, whereas
        // 9 gives -1.
        EXPECT_EQ(skin.FindServiceInStrip(3), 0);
        EXPECT_EQ(skin.FindServiceInStrip(10), 0);
        EXPECT_EQ(skin.FindServiceInStrip(7), 2);
        EXPECT_EQ(skin.FindServiceInStrip(9), -1);
        // The middle of the first cell shows the kind-1 icon (not the white background).
        EXPECT_NE(wnd::GetBitmapPixel(skin.Image(4)->bitmap, cell / 2, cell / 2), 0xFFFFFFu);
        // Building again replaces the strip and does not append to it. Neither kind has an icon,
        // so the strip is empty, and kind 3 now gives -1 because there is no cell left to stand in
        // for it.
        skin.BuildServiceIconStrip({9, 3});
        EXPECT_TRUE(skin.serviceList.empty());
        EXPECT_EQ(SizeOf(skin.Image(4)).cx, 0);
        EXPECT_EQ(skin.FindServiceInStrip(3), -1);
    }
}

// Replaces any file already at the path. The file functions return 0 on success; a short write
// counts as failure, and the file is closed in both cases.
bool WriteDeviceFile(const WString& path, const void* data, size_t size) {
    plat::fs::Handle file = plat::fs::kInvalidHandle;
    if (plat::fs::OpenFile(path, plat::fs::Access::Write, plat::fs::Disposition::CreateAlways, file) != 0) return false;
    uint32_t written = 0;
    const bool ok = plat::fs::WriteFile(file, data, uint32_t(size), written) == 0 && written == size;
    plat::fs::CloseFile(file);
    return ok;
}

TEST(ResourceManagerTest, ImageFilesAreDrawnOverTheCacheColour) {
    velmo::test::TempRoot root;
    CResourceManager skin(0, 1.0);
    // Resource 23 is a disc with transparent corners.
    const auto png = res::FindImageResource(23);
    ASSERT_FALSE(png.empty());
    ASSERT_TRUE(WriteDeviceFile(u"\\disc.png", png.data(), png.size()));
    // The image is drawn at the size asked for, 32 x 24, even though the disc is then no longer
    // round.
    ImageHolder* image = skin.LoadImageFromFile(u"\\disc.png", {32, 24});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(SizeOf(image).cx, 32);
    EXPECT_EQ(SizeOf(image).cy, 24);
    // The transparent corner lets the cache colour through, while the centre at (16, 12) is
    // covered by the disc.
    EXPECT_EQ(wnd::GetBitmapPixel(image->bitmap, 0, 0), 0xB48654u);
    EXPECT_NE(wnd::GetBitmapPixel(image->bitmap, 16, 12), 0xB48654u);
    // The caller owns what LoadImageFromFile returns, both the bitmap and its holder. The bitmap
    // goes first because its handle is read from the holder.
    wnd::DeleteObject(image->bitmap);
    delete image;
    const char garbage[] = "not an image at all";
    ASSERT_TRUE(WriteDeviceFile(u"\\bad.png", garbage, sizeof garbage));
    EXPECT_EQ(skin.LoadImageFromFile(u"\\bad.png", {16, 16}), nullptr);
    EXPECT_EQ(skin.LoadImageFromFile(u"\\missing.png", {16, 16}), nullptr);
}

}  // namespace
}  // namespace ui
