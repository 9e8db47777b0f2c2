/*
 * Checks the shared icon resources: which image list a size or a widget gets, how an icon's dark
 * variant joins the collection, and which captions addresses receive. The tests work on one
 * instance that lives across them, so images added by one are still there for the next, and the
 * collection's count is compared with an earlier reading, not with a fixed number.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "shell/namespace/Kiv.Shell.Controls.Types.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.SharedResources.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kiv {
namespace {

TEST(SharedResources, SizeBucketsAndTheSingleton) {
  auto& r = TKivResources::Instance();
  struct Case {
    int Size, Bucket;
  };
  // A size is rounded up to the next of 16, 24, 32, 48 and 64, so 33 gives 48; anything above 64
  // is held at 64.
  for (Case c : {Case{1, 16}, Case{16, 16}, Case{20, 24}, Case{24, 24}, Case{32, 32}, Case{33, 48}, Case{49, 64},
                 Case{256, 64}})
    EXPECT_EQ(r.GetImageListForSize(c.Size)->Width(), c.Bucket) << c.Size;
  EXPECT_EQ(r.GetImageListForSize(20), r.GetImageListForSize(24));
  // The instance exists by now, and constructing a second one must throw.
  EXPECT_THROW(TKivResources(), EInvalidOperation);
}

TEST(SharedResources, ListsPerProgramFormAndPerOtherControl) {
  auto& r = TKivResources::Instance();
  TKIVForm form;
  auto* a = new QWidget(&form);
  auto* b = new QWidget(&form);
  EXPECT_EQ(r.GetVirtualImageList(a), r.GetVirtualImageList(b));
  EXPECT_NE(r.GetVirtualImageList(a), r.GetVirtualImageListLarge(a));
  // The large list is 32 pixels at 96 dpi and grows with the form's resolution, for example to 40
  // at 120 dpi.
  EXPECT_EQ(r.GetVirtualImageListLarge(a)->Width(), 32 * form.logicalDpiX() / 96);
  QWidget plain;
  auto* c = new QWidget(&plain);
  TKivImageList* first = r.GetVirtualImageList(c);
  EXPECT_NE(first, r.GetVirtualImageList(c)) << "a window that is no program form gets a new list each time";
  // The new list is a child of the control that asked, so Qt deletes it along with that control.
  EXPECT_EQ(first->parent(), c);
}

TEST(SharedResources, DarkVariantsAreMadeOnceEach) {
  auto& r = TKivResources::Instance();
  int folder = r.IndexOf("folder");
  ASSERT_GE(folder, 0);
  EXPECT_EQ(r.IndexOf("folder"), folder);
  EXPECT_EQ(r.IndexOf("no-such-icon-anywhere"), -1);
  QPalette saved = QApplication::palette();
  QPalette light = saved;
  light.setColor(QPalette::Window, Qt::white);
  QApplication::setPalette(light);
  EXPECT_EQ(r.GetIndexForCurrentTheme(folder), folder);
  QPalette dark = saved;
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  QApplication::setPalette(dark);
  // The first request under a dark window colour may add the variant, so the count is read only
  // after it.
  int variant = r.GetIndexForCurrentTheme(folder);
  EXPECT_NE(variant, folder);
  int count = r.ImageCollection().Count();
  EXPECT_EQ(r.GetIndexForCurrentTheme(folder), variant);
  EXPECT_EQ(r.ImageCollection().Count(), count) << "asking again adds nothing";
  // The palette belongs to the whole application; left dark, it would change the icons later tests
  // get.
  QApplication::setPalette(saved);
}

TEST(SharedResources, CustomCaptionsOfAddresses) {
  auto& r = TKivResources::Instance();
  // Another test may have put its own handler in place since the resources registered theirs.
  TGlobalCustomIconHandler::SetOnGetCustomIconForPath(
      [&r](void* pSender, const std::string& pPath, TCustomizeIconEventArgs& pArgs) {
        r.GetCustomIconForPath(pSender, pPath, pArgs);
      });
  // HasCustomization must come first: GetCustomization takes no address and returns what the
  // preceding query found. The caption is the last folder of the path despite the trailing slash,
  // or the host as typed when there is no path.
  ASSERT_TRUE(TGlobalCustomIconHandler::HasCustomization(nullptr, "https://contoso.sharepoint.com/sites/Team/Docs/"));
  EXPECT_EQ(TGlobalCustomIconHandler::GetCustomization().fCaption, "Docs");
  ASSERT_TRUE(TGlobalCustomIconHandler::HasCustomization(nullptr, "https://Contoso.SharePoint.com"));
  EXPECT_EQ(TGlobalCustomIconHandler::GetCustomization().fCaption, "Contoso.SharePoint.com");
  // The host decides; the same name inside the path does not count.
  EXPECT_FALSE(TGlobalCustomIconHandler::HasCustomization(nullptr, "https://example.org/sharepoint.com"));
}

} // namespace
} // namespace kiv
