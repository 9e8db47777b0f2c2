// A picture of the move options frame as the task editor will show it, taken under Xvfb by
// docs/screenshot-pattern-editor.sh.
#include "testsupport/Kiv.Test.Wait.h"
#include "fileops/dialogs/Kiv.UI.MoveOptionsFrame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kiv {
namespace {

// Produces a PNG and asserts nothing about it; outside a screenshot run it is skipped, so an
// ordinary test run needs no X server.
TEST(MoveOptionsPictures, Picture) {
  // Both conditions are needed: the variable is the output folder used in the last line, and the
  // platform check keeps other Qt platforms out.
  if (!std::getenv("KIV_SCREENSHOT_DIR") || QGuiApplication::platformName() != "xcb")
    GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  QWidget window;
  window.setWindowTitle("File Operation");
  auto* layout = new QVBoxLayout(&window);
  auto* frame = new TMoveOptionsFrame;
  TFileOperationOptions record;
  record.OperationType = TFileOperationType::MoveOperation;
  record.Destination = "/srv/archive";
  record.Flags = {TFileOperationFlag::DeleteEmptyFolders, TFileOperationFlag::PreserveTimestamps};
  record.CreateLogFile = true;
  record.LogFileName = "/var/log/moves.csv";
  frame->Apply(record);
  frame->NoOperationRadioButton()->show();
  // Adding the frame to the layout makes the window its parent, so the window on the stack deletes
  // it.
  layout->addWidget(frame);
  window.resize(560, 640);
  window.show();
  // The event loop has to run for a while so that the window is laid out and painted before it is
  // grabbed.
  test::PumpFor(std::chrono::milliseconds(500));
  window.grab().save(QString(std::getenv("KIV_SCREENSHOT_DIR")) + "/move-options-frame.png");
}

} // namespace
} // namespace kiv
