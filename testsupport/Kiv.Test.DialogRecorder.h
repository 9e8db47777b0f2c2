// A dialog presentation that records what would be shown and answers with a given button, and
// an object that installs it for its lifetime.
#pragma once

#include "lib/core/Kiv.UI.Dialogs.h"

#include <string>
#include <vector>

namespace kiv::testing {

class TRecordingPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  TModalResult Execute(TDialogContent& pContent) override {
    std::string text;
    for (const TDialogTextPart& part : pContent.Text) text += part.Text;
    Shown.push_back(pContent.Title + "|" + text);
    return Answer;
  }
  std::vector<std::string> Shown;
  TModalResult Answer = mrOk;
};

// Installs the recorder for the lifetime of the object.
class TDialogRecorder {
public:
  TDialogRecorder() : fPresentation(Make<TRecordingPresentation>()), fOld(TDialog::GetPresentation()) {
    TDialog::SetPresentation(fPresentation);
  }
  ~TDialogRecorder() { TDialog::SetPresentation(fOld); }
  TRecordingPresentation& operator*() const { return *fPresentation; }
  TRecordingPresentation* operator->() const { return fPresentation.Get(); }

private:
  Ref<TRecordingPresentation> fPresentation;
  Ref<IDialogPresentation> fOld;
};

} // namespace kiv::testing
