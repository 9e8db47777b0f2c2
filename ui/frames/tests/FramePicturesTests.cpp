// Pictures of the media, mail and file-age frames as the user sees them (run under Xvfb by
// docs/screenshot-option-frames.sh), and the order Tab walks their fields in.
#include "ui/frames/tests/FramesTestSupport.h"
#include "model/Kiv.FileAge.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/frames/Kiv.UI.FileAgeEditor.h"
#include "ui/frames/Kiv.UI.MailFrame.h"
#include "ui/frames/Kiv.UI.MediaOptions.Frame.h"

#include <QGuiApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

using namespace kiv;
using namespace kiv::frames_test;

namespace {

// Fixes the base constructor's arguments, so that Make can build the options without passing any.
class TPictureOptions : public TKIVVedoZaredGlobalOptions {
public:
  TPictureOptions()
      : TKIVVedoZaredGlobalOptions(nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, false)) {}
};

// The window's fields in Tab order, from its first.
std::string TabOrder(QWidget& pWindow) {
  // Qt's focus chain is a ring, so the walk ends when it comes round to the first widget. The
  // count of 80 bounds it in any case.
  std::string out;
  QWidget* first = pWindow.nextInFocusChain();
  QWidget* w = first;
  for (int i = 0; i < 80 && w; ++i) {
    // The mask looks at the Tab bit alone, so a field with strong or wheel focus passes and one
    // that takes focus only by click does not. Widgets without an object name are left out of the
    // list.
    if (w->focusPolicy() & Qt::TabFocus && w->isVisible() && w->isEnabled() && !w->objectName().isEmpty())
      out += w->objectName().toStdString() + " ";
    w = w->nextInFocusChain();
    if (w == first) break;
  }
  return out;
}

// The window has to be shown before TabOrder runs, because TabOrder skips whatever is not visible.
void Picture(QWidget& pWindow, const char* pFile, int pWidth, int pHeight) {
  pWindow.resize(pWidth, pHeight);
  pWindow.show();
  // The condition never holds, so this waits out the full 400 milliseconds and gives layout and
  // painting time to finish before the grab.
  PumpUntil([] { return false; }, std::chrono::milliseconds(400));
  std::cerr << pFile << ": " << TabOrder(pWindow) << "\n";
  if (const char* dir = std::getenv("KIV_SCREENSHOT_DIR")) pWindow.grab().save(QString(dir) + "/" + pFile);
}

TEST(FramePictures, Pictures) {
  if (!std::getenv("KIV_SCREENSHOT_DIR") || QGuiApplication::platformName() != "xcb")
    GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  auto options = Make<TPictureOptions>();
  // The frame alone in a window of the size a dialog would give it.
  auto show = [](QWidget* pFrame, const char* pTitle, const char* pFile, int pWidth, int pHeight, bool pScroll) {
    // The window lives on the stack and its layout or scroll area takes the frame as a child, so
    // the frame is deleted when this lambda returns. Each call therefore needs a newly made frame.
    QWidget window;
    window.setWindowTitle(pTitle);
    auto* layout = new QVBoxLayout(&window);
    if (pScroll) {
      auto* scroll = new QScrollArea;
      scroll->setWidgetResizable(true);
      scroll->setWidget(pFrame);
      layout->addWidget(scroll);
    } else {
      layout->addWidget(pFrame);
    }
    Picture(window, pFile, pWidth, pHeight);
  };
  auto media = [&](TMediaType pMedia) {
    auto* frame = new TMediaOptionsFrame;
    frame->SetMediaType(pMedia);
    frame->SetExpertMode(true);
    frame->ApplyOptionsToFrame(options.Get());
    return frame;
  };
  show(media(TMediaType::cmHTML), "Customize report - HTML", "option-frames-media-html.png", 640, 700, true);
  show(media(TMediaType::cmCSV), "Customize report - CSV", "option-frames-media-csv.png", 640, 520, false);
  auto* mail = new TEmailFrame;
  mail->SetSMTPTransportSettings(options->GetMailTransportSettings());
  mail->SetMail(options->GetMail());
  mail->SetUseSmtp(true);
  show(mail, "E-mail settings", "option-frames-mail.png", 640, 600, false);
  show(new TFileAgesEditor(nullptr, Ref<IFileAges>(TFileAges::ConstructDefault().Get())), "Age of files",
       "option-frames-file-ages.png", 420, 320, false);
}

} // namespace
