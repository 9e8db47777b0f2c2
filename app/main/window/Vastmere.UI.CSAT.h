// The satisfaction-survey prompt: once the program has been used a few times and the main window
// has sat idle for a while, the user is asked whether to take a short survey; only a yes opens
// the survey page in the browser, and the next question comes half a year later. Nothing is
// asked, and nothing goes over the network, while the survey's site is not configured.
#pragma once

#include "lib/core/Kiv.DateTime.h"

#include <cstdint>
#include <functional>
#include <string>

class QObject;

namespace kiv {

class TCSAT {
public:
  TCSAT() = delete;

  // Watches the application for idleness and user activity while the owner (the main window)
  // lives.
  static void Install(QObject& pOwner);

  // One idle moment of the application (the window's idle timer calls it).
  static void Idle();
  // A mouse click, wheel turn or released key restarts the idle measurement.
  static void NonIdle();

  // Asks the question and opens the survey page on a yes; true when it was opened.
  static bool ShowSurvey();
  // Where the program shows the survey page itself (its web view dialog); empty: the browser.
  static void SetSurveyViewer(std::function<bool(const std::string& pUrl)> pViewer);
  // The survey page for the current language and version; empty without a survey site.
  static std::string SurveyAddress();

  // The earliest moment of the next question; a first call schedules it 30 days ahead.
  static TDateTime GetNextDisplay();
  static void SetNextDisplay(TDateTime pValue);

  // Tests: the tick source (milliseconds) and a reset of the idle measurement.
  static void SetTickSource(std::function<uint64_t()> pSource);
  static void Reset();
};

} // namespace kiv
