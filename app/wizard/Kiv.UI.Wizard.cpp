/*
 * Guides a user through scenarios on a stack of cards: the first card offers the scenarios, the
 * last one says that all is done, and the step cards stand between them. Choosing a scenario
 * inserts its steps right after the current card; a step with sub-elements offers further
 * scenarios, whose steps are inserted the same way. A change of card leads to CardActivated, which
 * sets buttons and header, runs the step's event and drops the branch taken when the user is back
 * at an earlier choice. Card stack, card-to-element map and step bar describe the same sequence
 * and must change together.
 */
#include "app/wizard/Kiv.UI.Wizard.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.DialogHeader.h"
#include "ui/controls/Kiv.UI.Panel.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "app/wizard/Kiv.UI.WizardStepIndicator.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

// Decides whether a step card gets its "Show me where" button, without calling the finder: the
// control itself may not exist yet when the card is built.
bool HasControl(const Ref<IWizardStep>& pStep) {
  return pStep && (pStep->GetControlToHighlight() || pStep->GetOnFindControlToHighlight());
}

// A finder takes precedence over the fixed control and is called anew each time, so it can return
// a control created after the step was defined. The result may be null. The step itself must not
// be null.
QWidget* StepControl(const Ref<IWizardStep>& pStep) {
  if (TFindControlFunction find = pStep->GetOnFindControlToHighlight()) return find();
  return pStep->GetControlToHighlight();
}

QLabel* WrappedLabel(const std::string& pText, QWidget* pParent) {
  auto* label = new QLabel(QString::fromStdString(pText), pParent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The index is the card's position in the stack. Since the scenario list is card 0, the first step
// reads "Step 1:" without any offset. A null element leaves the title empty.
std::string StepCaption(int pIndex, const Ref<IWizardElement>& pElement) {
  return FormatPlaceholderInt("Step {0}:", pIndex) + " " + (pElement ? pElement->GetTitle() : std::string());
}

} // namespace

TWizardElement::TWizardElement(std::string pTitle, std::string pDescription)
    : fTitle(std::move(pTitle)), fDescription(std::move(pDescription)) {}

TWizardScenario::TWizardScenario(std::string pTitle, std::string pDescription, std::string pImageName)
    : TWizardElement(std::move(pTitle), std::move(pDescription)), fImageName(std::move(pImageName)) {}

TWizardStep::TWizardStep(std::string pTitle, std::string pDescription, QWidget* pControlToHighlight,
                         TWizardStepEvent pOnExecute, TCheckProgressFunction pCheckInProgress)
    : TWizardElement(std::move(pTitle), std::move(pDescription)), fControl(pControlToHighlight),
      fOnExecute(std::move(pOnExecute)), fCheckInProgress(std::move(pCheckInProgress)) {}

// This overload takes a finder instead of a widget, for controls that cannot be named when the
// step is made; fControl is not set from an argument here.
TWizardStep::TWizardStep(std::string pTitle, std::string pDescription, TWizardStepEvent pOnExecute,
                         TFindControlFunction pOnFindControl, TCheckProgressFunction pCheckInProgress)
    : TWizardElement(std::move(pTitle), std::move(pDescription)), fOnFindControl(std::move(pOnFindControl)),
      fOnExecute(std::move(pOnExecute)), fCheckInProgress(std::move(pCheckInProgress)) {}

void TWizardStep::SetControlToHighlight(QWidget* pControl) { fControl = pControl; }

// The text is cleared first, so a caller that reuses its string never sees the message of an
// earlier check. A step without a check function counts as not in progress.
bool TWizardStep::CheckInProgress(std::string& pText) {
  pText.clear();
  return fCheckInProgress ? fCheckInProgress(pText) : false;
}

// Frames the step's control if it is on show, otherwise reveals the note that explains its
// absence. A control with zero width counts as not shown even if Qt calls it visible. Callers
// without a note pass null and then get no feedback for a missing control; an element that is not
// a step raises an exception.
void HighlightStepControl(const Ref<IWizardElement>& pElement, QWidget* pNote) {
  Ref<IWizardStep> step = Query<IWizardStep>(pElement);
  if (!step) throw EInvalidOperation("This action can only be used for elements that support IWizardStep");
  QWidget* control = StepControl(step);
  const bool shown = control && control->width() > 0 && control->isVisible();
  if (pNote) pNote->setVisible(!shown);
  if (shown) TControlHighlighter::HighlightControl(control, 3000);
}

TWizardForm::TWizardForm(QWidget* pHost) : TDockableForm(pHost), fHost(pHost) {
  setObjectName("WizardForm");
  setWindowTitle("Vastmere - First steps");
  // A tool window of the host, above it but not above the dialogs its steps open: those come on
  // top and take the input.
  setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  setModal(false);
  resize(ScaleByPPI(this, 500), ScaleByPPI(this, 625));
  setMinimumWidth(ScaleByPPI(this, 350));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  fHeader = new TDialogHeaderFrame(this);
  fHeader->setObjectName("HeaderFrame");
  fHeaderTitle = fHeader->HeaderTitleLabel();
  fHeaderDescription = fHeader->HeaderDescriptionLabel();
  fHeaderTitle->clear();
  fHeaderDescription->clear();
  layout->addWidget(fHeader);

  fStepsPanel = new QFrame(this);
  fStepsPanel->setObjectName("WizardStepsPanel");
  static_cast<QFrame*>(fStepsPanel)->setFrameShape(QFrame::StyledPanel);
  // Room for the step bar and, below it, the scroll bar that many steps bring.
  fStepsPanel->setFixedHeight(ScaleByPPI(this, 105) + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  auto* stepsLayout = new QVBoxLayout(fStepsPanel);
  stepsLayout->setContentsMargins(2, ScaleByPPI(this, 12), 2, 2);
  fStepScrollBox = new QScrollArea(fStepsPanel);
  fStepScrollBox->setObjectName("WizardStepScrollBox");
  fStepScrollBox->setFrameShape(QFrame::NoFrame);
  fStepScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area leaves the indicator at its own size, which auto-sizing sets, so that a long
  // row of steps overflows the viewport and can be scrolled instead of being squeezed into it.
  fStepScrollBox->setWidgetResizable(false);
  fIndicator = new TWizardStepIndicator;
  fIndicator->SetAutoSize(true);
  fStepScrollBox->setWidget(fIndicator);
  stepsLayout->addWidget(fStepScrollBox);
  fStepsPanel->hide();
  auto* stepsHolder = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(stepsHolder);
  holderLayout->setContentsMargins(6, 6, 6, 0);
  holderLayout->addWidget(fStepsPanel);
  layout->addWidget(stepsHolder);

  fCardPanel = new QStackedWidget(this);
  fCardPanel->setObjectName("CardPanel");
  auto* cardFrame = new QFrame(this);
  cardFrame->setFrameShape(QFrame::StyledPanel);
  auto* cardLayout = new QVBoxLayout(cardFrame);
  cardLayout->setContentsMargins(2, 2, 2, 2);
  cardLayout->addWidget(fCardPanel);
  auto* cardHolder = new QWidget(this);
  auto* cardHolderLayout = new QVBoxLayout(cardHolder);
  cardHolderLayout->setContentsMargins(6, 6, 6, 6);
  cardHolderLayout->addWidget(cardFrame);
  layout->addWidget(cardHolder, 1);

  fScenarioCard = new QWidget;
  fScenarioCard->setObjectName("ScenarioSelectionCard");
  auto* scenarioLayout = new QVBoxLayout(fScenarioCard);
  scenarioLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(fScenarioCard);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  fScenariosPanel = new QWidget;
  fScenariosPanel->setObjectName("ScenariosStackPanel");
  fScenariosLayout = new QVBoxLayout(fScenariosPanel);
  fScenariosLayout->setContentsMargins(12, 12, 12, 0);
  fScenariosLayout->setSpacing(9);
  fScenariosLayout->addStretch(1);
  scroll->setWidget(fScenariosPanel);
  scenarioLayout->addWidget(scroll);
  fCardPanel->addWidget(fScenarioCard);

  fAllDoneCard = new QWidget;
  fAllDoneCard->setObjectName("AllDoneCard");
  auto* doneLayout = new QVBoxLayout(fAllDoneCard);
  doneLayout->setContentsMargins(24, 37, 12, 0);
  auto* doneLabel = new QLabel("All Done!", fAllDoneCard);
  doneLabel->setObjectName("AllDoneLabel");
  QFont doneFont = doneLabel->font();
  doneFont.setPointSize(12);
  doneLabel->setFont(doneFont);
  doneLayout->addWidget(doneLabel);
  auto* backToStart = new QCommandLinkButton("Go Back to the start", fAllDoneCard);
  backToStart->setObjectName("BackToStartButton");
  connect(backToStart, &QPushButton::clicked, this, [this] { BackToStartButtonClick(); });
  doneLayout->addWidget(backToStart);
  doneLayout->addStretch(1);
  fCardPanel->addWidget(fAllDoneCard);
  // Connected after the two fixed cards are in the stack, so adding them does not call
  // CardActivated before the map is filled. The index is -1 when a stack has no current widget,
  // hence the test.
  connect(fCardPanel, &QStackedWidget::currentChanged, this, [this](int pIndex) {
    if (pIndex >= 0) CardActivated(fCardPanel->widget(pIndex));
  });

  auto* bottom = new QWidget(this);
  bottom->setObjectName("BottomPanel");
  auto* bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(9, 0, 9, 6);
  fShowAtStart = new QCheckBox("Show at application start", bottom);
  fShowAtStart->setObjectName("ShowAtStartCheckbox");
  fShowAtStart->setChecked(true);
  bottomLayout->addWidget(fShowAtStart);
  bottomLayout->addStretch(1);
  auto button = [this, bottom, bottomLayout](const char* pName, const char* pCaption) {
    auto* b = new QPushButton(pCaption, bottom);
    b->setObjectName(pName);
    b->setMinimumSize(ScaleByPPI(this, 75), ScaleByPPI(this, 26));
    // In a dialog, Qt lets Enter press an auto-default button; switching that off keeps Enter from
    // turning cards or closing the wizard by accident.
    b->setAutoDefault(false);
    bottomLayout->addWidget(b);
    return b;
  };
  fPrevious = button("PreviousButton", "Previous");
  fNext = button("NextButton", "Next");
  bottomLayout->addSpacing(ScaleByPPI(this, 21));
  fClose = button("CloseButton", "Close");
  connect(fPrevious, &QPushButton::clicked, this, [this] { PreviousButtonClick(); });
  connect(fNext, &QPushButton::clicked, this, [this] { NextButtonClick(); });
  connect(fClose, &QPushButton::clicked, this, [this] { close(); });
  layout->addWidget(bottom);

  // Brings a modal window to the front when it gains focus, since the wizard floats above the host
  // and could cover it. The wizard and the host's own window are left out. The new focus widget is
  // null when the application loses focus.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* pNow) {
    QWidget* window = pNow ? pNow->window() : nullptr;
    if (window && window != this && window != (fHost ? fHost->window() : nullptr) && window->isModal()) window->raise();
  });

  fCheckInProgressTimer = new QTimer(this);
  fCheckInProgressTimer->setInterval(500);
  connect(fCheckInProgressTimer, &QTimer::timeout, this, [this] { CheckInProgressTimerTimer(); });
  fCheckInProgressTimer->start();
}

TWizardForm::~TWizardForm() = default;

// Serves both the scenario list and the choices inside a step card; comparing the layout with
// fScenariosLayout tells which one, and with it font size, text room and insert position. An
// element that is not a scenario raises an exception, after the buttons before it have already
// been added.
void TWizardForm::AddScenarioButtons(QWidget* pPanel, QVBoxLayout* pLayout, const std::vector<Ref<IWizardElement>>& pElements) {
  for (const Ref<IWizardElement>& element : pElements) {
    Ref<IWizardScenario> scenario = Query<IWizardScenario>(element);
    if (!scenario) throw EInvalidCast("A wizard offers only scenarios as choices.");
    auto* b = new QToolButton(pPanel);
    b->setObjectName("ScenarioButton");
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = pPanel->font();
    // The choices inside a step card have less room than the scenario list.
    font.setPixelSize(ScaleByPPI(this, pLayout == fScenariosLayout ? 16 : 14));
    b->setFont(font);
    // A title too long for one line of the narrowest wizard goes on two, never elided.
    const QString title = QString::fromStdString(element->GetTitle());
    // The margin, icon and indent are taken off the minimum form width, not the current one, so
    // the break still fits after the user narrows the wizard. Unscaled, this leaves 350 - 90 = 260
    // for the scenario list and 350 - 130 = 220 for choices in a card.
    const int room = ScaleByPPI(this, 350) - ScaleByPPI(this, pLayout == fScenariosLayout ? 90 : 130);
    const QString text = QFontMetrics(font).horizontalAdvance(title) > room ? BreakAtMiddleBlank(title) : title;
    b->setText(text);
    b->setToolTip(title);
    // The height follows the number of lines but stays at least 42 units, which leaves room for
    // the 32 unit icon. With a line spacing of 20 and no scaling, one line gives max(42, 30) = 42
    // and two lines give max(42, 50) = 50.
    b->setFixedHeight(std::max(ScaleByPPI(this, 42), QFontMetrics(font).lineSpacing() * static_cast<int>(text.count('\n') + 1) +
                                                          ScaleByPPI(this, 10)));
    b->setIcon(QIcon::fromTheme(QString::fromStdString(scenario->GetImageName())));
    b->setIconSize(QSize(ScaleByPPI(this, 32), ScaleByPPI(this, 32)));
    b->setStyleSheet("QToolButton { text-align: left; }");
    // The element is captured by value, because the loop's reference into the vector would not
    // outlive this call.
    connect(b, &QToolButton::clicked, this, [this, element] { SetActiveScenario(element); });
    // Below the buttons made before it, above the closing stretch of the scenario list.
    const int at = pLayout == fScenariosLayout ? std::max(0, pLayout->count() - 1) : pLayout->count();
    pLayout->insertWidget(at, b);
  }
}

void TWizardForm::SetScenarios(const std::vector<Ref<IWizardElement>>& pScenarios) {
  fScenarios = pScenarios;
  AddScenarioButtons(fScenariosPanel, fScenariosLayout, pScenarios);
  // The scenario list is modelled as a step whose sub-elements are the scenarios. CardActivated
  // can thus treat card 0 like any other choice, and FindParentElement has one root from which the
  // whole tree can be searched.
  Ref<IWizardElement> root = Make<TWizardStep>("What would you like to do?", "", TWizardStepEvent{}, TFindControlFunction{});
  for (const Ref<IWizardElement>& scenario : pScenarios) root->AddSubElement(scenario);
  fCardMapper[fScenarioCard] = root;
  fCardMapper[fAllDoneCard] = Make<TWizardStep>("", "", nullptr);
  // Card 0 is already current, so the stack sends no change signal; the first header and button
  // state has to be set by a direct call, after the map is filled.
  CardActivated(fScenarioCard);
}

// The index counts layout items, so separators added earlier and the closing stretch count as well
// as the buttons. Values out of range are clamped to the ends.
void TWizardForm::AddScenarioSeparator(int pIndex) {
  auto* line = new QFrame(fScenariosPanel);
  line->setObjectName("ScenarioSeparator");
  line->setFrameShape(QFrame::HLine);
  line->setMaximumWidth(ScaleByPPI(this, 200));
  fScenariosLayout->insertWidget(std::clamp(pIndex, 0, fScenariosLayout->count()), line);
}

// Elements are compared by identity, not by title. Choosing the scenario that is already active
// does nothing, which keeps its steps from being inserted twice; it can be chosen again once
// CardActivated has reset the active scenario. Null just clears the selection.
void TWizardForm::SetActiveScenario(const Ref<IWizardElement>& pScenario) {
  if (pScenario.Get() == fActiveScenario.Get()) return;
  fActiveScenario = pScenario;
  if (fActiveScenario) ShowScenarioSteps();
}

void TWizardForm::ShowScenarioSteps() {
  std::vector<Ref<IWizardElement>> steps = fActiveScenario->GetSubElements();
  // Card index and step bar index differ by one because the scenario list has no place in the bar.
  // If a choice on card 2 is made, the new cards start at index 3, while the bar inserts the same
  // steps from index 2.
  const int active = fCardPanel->currentIndex();
  fIndicator->InsertSteps(steps, active);
  fStepsPanel->show();
  const int first = active + 1;
  for (size_t k = 0; k < steps.size(); ++k) AddStepCard(steps[k], first + static_cast<int>(k));
  UpdateStepLabels();
  // Setting the index that is already current sends no signal, so that case calls CardActivated
  // itself. The captions are updated before this, once the positions of the new cards are settled.
  if (fCardPanel->currentIndex() == first)
    CardActivated(fCardPanel->currentWidget());
  else
    fCardPanel->setCurrentIndex(first);
}

// Builds the card from what the step offers: description, locating button and choices appear just
// when the step has them, while the progress panel is always made and starts hidden. The caption
// stays empty here, because it depends on the position and is filled in by UpdateStepLabels.
void TWizardForm::AddStepCard(const Ref<IWizardElement>& pStep, int pIndex) {
  Ref<IWizardStep> step = Query<IWizardStep>(pStep);
  if (!step) throw EInvalidCast("A wizard scenario holds only steps.");
  auto* card = new QWidget;
  card->setObjectName("StepCard");
  auto* stack = new QVBoxLayout(card);
  stack->setContentsMargins(12, 12, 12, 0);
  QLabel* label = WrappedLabel({}, card);
  label->setObjectName("StepLabel");
  QFont font = label->font();
  font.setPixelSize(ScaleByPPI(this, 18));
  label->setFont(font);
  label->setContentsMargins(0, ScaleByPPI(this, 13), 0, 0);
  stack->addWidget(label);
  fStepLabels[card] = label;
  auto indented = [this](QWidget* pWidget, int pTop) {
    pWidget->setContentsMargins(ScaleByPPI(this, 38), ScaleByPPI(this, pTop), 0, 0);
    return pWidget;
  };
  if (!pStep->GetDescription().empty()) {
    QLabel* description = WrappedLabel(pStep->GetDescription(), card);
    description->setObjectName("DescriptionLabel");
    stack->addWidget(indented(description, 18));
  }
  auto* progress = new QWidget(card);
  // ShowProgress and IsProgressVisible find this panel, and ShowProgress the label in it, by
  // object name. Changing a name in one place alone would silently stop the progress display and
  // the automatic move to the next step.
  progress->setObjectName("ProgressPanel");
  auto* progressLayout = new QHBoxLayout(progress);
  progressLayout->setContentsMargins(ScaleByPPI(this, 38), ScaleByPPI(this, 9), 0, 0);
  auto* indicator = new QProgressBar(progress);
  indicator->setObjectName("ActivityIndicator");
  // An equal minimum and maximum of 0 makes Qt show a busy animation instead of a percentage.
  indicator->setRange(0, 0);
  indicator->setTextVisible(false);
  indicator->setFixedWidth(ScaleByPPI(this, 40));
  progressLayout->addWidget(indicator);
  QLabel* progressLabel = WrappedLabel({}, progress);
  progressLabel->setObjectName("ProgressLabel");
  progressLayout->addWidget(progressLabel, 1);
  progress->hide();
  stack->addWidget(progress);
  if (HasControl(step)) {
    auto* show = new QCommandLinkButton("Show me where", card);
    show->setObjectName("ShowMeWhereButton");
    stack->addWidget(indented(show, 12));
    auto* note = new QWidget(card);
    note->setObjectName("NotePanel");
    auto* noteLayout = new QHBoxLayout(note);
    noteLayout->setContentsMargins(ScaleByPPI(this, 50), ScaleByPPI(this, 6), 6, 0);
    auto* noteImage = new QLabel(note);
    noteImage->setPixmap(QIcon::fromTheme("dialog-information").pixmap(ScaleByPPI(this, 32)));
    noteLayout->addWidget(noteImage);
    noteLayout->addWidget(WrappedLabel("NOTE: The element is currently not visible. Make sure that you have completed all of the previous steps.", note), 1);
    note->hide();
    stack->addWidget(note);
    connect(show, &QPushButton::clicked, this, [pStep, note] { HighlightStepControl(pStep, note); });
  }
  if (!pStep->GetSubElements().empty()) {
    auto* choices = new QWidget(card);
    choices->setObjectName("ChoicePanel");
    auto* choiceLayout = new QVBoxLayout(choices);
    choiceLayout->setContentsMargins(ScaleByPPI(this, 30), ScaleByPPI(this, 12), 3, 3);
    choiceLayout->setSpacing(9);
    AddScenarioButtons(choices, choiceLayout, pStep->GetSubElements());
    stack->addWidget(choices);
  }
  stack->addStretch(1);
  // The caller passes an index after the current card, so the insertion does not move the current
  // card and the final card stays last.
  fCardPanel->insertWidget(pIndex, card);
  fCardMapper[card] = pStep;
}

// Gives null for an index outside the stack, since Qt then returns a null widget, which is not a
// key of the map.
Ref<IWizardElement> TWizardForm::ElementOfCard(int pIndex) const {
  auto found = fCardMapper.find(fCardPanel->widget(pIndex));
  return found == fCardMapper.end() ? nullptr : found->second;
}

// Walks the stack rather than the label map, so the captions come in the order of the cards. The
// two fixed cards have no entry and are skipped.
std::vector<std::string> TWizardForm::StepLabels() const {
  std::vector<std::string> labels;
  for (int i = 0; i < fCardPanel->count(); ++i)
    if (auto found = fStepLabels.find(fCardPanel->widget(i)); found != fStepLabels.end())
      labels.push_back(found->second->text().toStdString());
  return labels;
}

// Numbers are derived from the current stack positions and go stale with each insertion or
// removal, so this must run after the stack has changed and while the labelled cards are still in
// the map.
void TWizardForm::UpdateStepLabels() {
  for (auto& [card, label] : fStepLabels) label->setText(QString::fromStdString(StepCaption(fCardPanel->indexOf(card), fCardMapper[card])));
}

// Brings the form in line with the card that became current. The order matters: a return to an
// earlier choice first corrects the active scenario, which the header text below relies on.
void TWizardForm::CardActivated(QWidget* pCard) {
  const int index = fCardPanel->indexOf(pCard);
  fShowAtStart->setVisible(index == 0);
  fNext->setVisible(index != 0);
  fPrevious->setVisible(index != 0);
  fNext->setEnabled(index < fCardPanel->count() - 1);
  auto found = fCardMapper.find(pCard);
  if (found == fCardMapper.end()) return;
  Ref<IWizardElement> element = found->second;
  if (fActiveScenario && !element->GetSubElements().empty()) {
    // A choice: the user must choose before going on.
    fNext->setEnabled(false);
    // Scenario A has steps s1 and s2, and s2 offers X and Y. After choosing X, X is active; going
    // back to s2 finds that s2 is not inside X, so X's cards go and A becomes active again,
    // leaving Y or X free to choose. Back on card 0 the root has no parent, so the active scenario
    // becomes null.
    if (!IsElementOfScenario(element, fActiveScenario)) {
      RemoveScenarioCards();
      fActiveScenario = FindParentElement(element);
    }
  }
  // Card 1 sets the title to that of the chosen scenario, and later cards leave the title alone.
  // Once a nested scenario is active, its title goes into the description line; while both titles
  // are the same, that line is emptied to avoid repeating it.
  if (index == 1 && fActiveScenario) {
    fHeaderTitle->setText(QString::fromStdString(fActiveScenario->GetTitle()));
    fHeaderDescription->setText(QString::fromStdString(fActiveScenario->GetDescription()));
  } else if (index > 1) {
    const std::string title = fActiveScenario ? fActiveScenario->GetTitle() : std::string();
    fHeaderDescription->setText(SameText(title, fHeaderTitle->text().toStdString()) ? QString() : QString::fromStdString(title));
  }
  if (index == 0) {
    fStepsPanel->hide();
    fHeaderTitle->setText(QString::fromStdString(element->GetTitle()));
    fHeaderDescription->setText(QString::fromStdString(element->GetDescription()));
  } else {
    fStepsPanel->show();
    fIndicator->SetActiveStepIndex(index - 1);
    ScrollToActiveStep();
    if (Ref<IWizardStep> step = Query<IWizardStep>(element)) {
      // Runs on every activation, also when the user comes back with Previous, so an event has to
      // bear repetition. It comes before the highlight, so that a control it brings up can be
      // framed at once.
      if (TWizardStepEvent execute = step->GetOnExecute()) execute(step);
      if (HasControl(step)) HighlightStepControl(element, nullptr);
    }
  }
  // Centres a title without description again and measures the wrapped labels.
  fHeader->HeaderPanelResize();
}

// Searches the whole subtree by identity, through nested choices too. The scenario itself does not
// count as its own element.
bool TWizardForm::IsElementOfScenario(const Ref<IWizardElement>& pElement, const Ref<IWizardElement>& pScenario) const {
  for (const Ref<IWizardElement>& sub : pScenario->GetSubElements()) {
    if (sub.Get() == pElement.Get()) return true;
    if (!sub->GetSubElements().empty() && IsElementOfScenario(pElement, sub)) return true;
  }
  return false;
}

// Returns the node directly above the element: for a step its scenario, for a top-level scenario
// the root. The root itself, or an element that is not in the tree, gives null. The lambda is held
// in a std::function so that it can call itself.
Ref<IWizardElement> TWizardForm::FindParentElement(const Ref<IWizardElement>& pElement) const {
  std::function<Ref<IWizardElement>(const Ref<IWizardElement>&)> search = [&](const Ref<IWizardElement>& pNode) -> Ref<IWizardElement> {
    for (const Ref<IWizardElement>& sub : pNode->GetSubElements()) {
      if (sub.Get() == pElement.Get()) return pNode;
      if (!sub->GetSubElements().empty())
        if (Ref<IWizardElement> found = search(sub)) return found;
    }
    return nullptr;
  };
  auto root = fCardMapper.find(fScenarioCard);
  return root == fCardMapper.end() ? nullptr : search(root->second);
}

// Looks just behind the current card and at direct sub-elements of the active scenario. Cards are
// collected first and removed afterwards, because a removal shifts the indices the loop runs over.
void TWizardForm::RemoveScenarioCards() {
  if (!fActiveScenario) return;
  std::vector<Ref<IWizardElement>> subs = fActiveScenario->GetSubElements();
  std::vector<QWidget*> cards;
  for (int i = fCardPanel->currentIndex() + 1; i < fCardPanel->count(); ++i) {
    QWidget* card = fCardPanel->widget(i);
    auto found = fCardMapper.find(card);
    if (found == fCardMapper.end()) continue;
    if (std::any_of(subs.begin(), subs.end(), [&](const Ref<IWizardElement>& s) { return s.Get() == found->second.Get(); }))
      cards.push_back(card);
  }
  for (QWidget* card : cards) RemoveStepCard(card);
  UpdateStepLabels();
  fNext->setEnabled(false);
}

// The step bar needs the element, so it is told before the map entry is erased. Taking a widget
// out of the stack does not delete it; deleteLater waits for the event loop, as this can run
// inside a signal handler.
void TWizardForm::RemoveStepCard(QWidget* pCard) {
  fStepLabels.erase(pCard);
  if (auto found = fCardMapper.find(pCard); found != fCardMapper.end()) {
    fIndicator->RemoveStep(found->second);
    fCardMapper.erase(found);
  }
  fCardPanel->removeWidget(pCard);
  pCard->deleteLater();
}

void TWizardForm::ShowCard(int pIndex) {
  if (pIndex >= 0 && pIndex < fCardPanel->count()) fCardPanel->setCurrentIndex(pIndex);
}

void TWizardForm::NextButtonClick() { ShowCard(fCardPanel->currentIndex() + 1); }
void TWizardForm::PreviousButtonClick() { ShowCard(fCardPanel->currentIndex() - 1); }

void TWizardForm::BackToStartButtonClick() {
  // The frames "Show me where" left on any window go with the steps.
  for (QWidget* window : QApplication::topLevelWidgets()) TControlHighlighter::ClearAllHighlights(window);
  // Counting down keeps the remaining indices valid, and the bounds spare the scenario list at 0
  // and the final card at the end. Showing card 0 then lets CardActivated reset the active
  // scenario.
  for (int i = fCardPanel->count() - 2; i >= 1; --i) RemoveStepCard(fCardPanel->widget(i));
  ShowCard(0);
}

void TWizardForm::ShowProgress(bool pShow, const std::string& pText) {
  QWidget* card = fCardPanel->currentWidget();
  auto* panel = card ? card->findChild<QWidget*>("ProgressPanel") : nullptr;
  if (!panel) return;
  panel->setVisible(pShow);
  if (pShow)
    if (auto* label = panel->findChild<QLabel*>("ProgressLabel")) label->setText(QString::fromStdString(pText));
}

// Tests the panel's own hidden flag instead of isVisible, which would also be false while the
// whole wizard is hidden and would then lose track of a running step.
bool TWizardForm::IsProgressVisible() const {
  QWidget* card = fCardPanel->currentWidget();
  auto* panel = card ? card->findChild<QWidget*>("ProgressPanel") : nullptr;
  return panel && !panel->isHidden();
}

void TWizardForm::CheckInProgressTimerTimer() {
  bool inProgress = false;
  std::string text;
  if (auto found = fCardMapper.find(fCardPanel->currentWidget()); found != fCardMapper.end())
    if (Ref<IWizardStep> step = Query<IWizardStep>(found->second)) inProgress = step->CheckInProgress(text);
  if (inProgress) {
    ShowProgress(true, text);
    return;
  }
  // Must be read before the panel is hidden in the next line, because the panel's state is the
  // sole memory of the previous tick. Work that starts and ends between two ticks is therefore not
  // noticed and does not move the wizard on.
  const bool wasVisible = IsProgressVisible();
  ShowProgress(false, {});
  // Seen running at one tick and finished at the next: the step moves on by itself.
  if (wasVisible) NextButtonClick();
}

void TWizardForm::ScrollToActiveStep() {
  const int w = fIndicator->SlotWidth(), a = fIndicator->GetActiveStepIndex();
  QScrollBar* bar = fStepScrollBox->horizontalScrollBar();
  const int p = bar->value(), width = fStepScrollBox->viewport()->width();
  // Scrolling right leaves two more slots in view after the active one, scrolling left one slot
  // before it. With slots of 100, a viewport of 400 and value 0, step index 4 ends at 500, so the
  // bar goes to 500 - 400 + 200 = 300. Going back to index 2 starts at 200, below 300, and sets
  // 100. Qt limits the value to the bar's range.
  if ((a + 1) * w > width + p)
    bar->setValue((a + 1) * w - width + 2 * w);
  else if (a * w < p)
    bar->setValue(a * w - w);
}

void TWizardForm::DockBesideHost() {
  QWidget* host = fHost ? fHost->window() : nullptr;
  if (!host || !host->isVisible()) return;
  const QRect frame = host->frameGeometry();
  const QRect screen = host->screen() ? host->screen()->availableGeometry() : QRect();
  // Room for the title bar the window manager adds, so that the whole wizard stays on the screen.
  const int titleBar = frameGeometry().height() > height() ? frameGeometry().height() - height() : ScaleByPPI(this, 30);
  if (!screen.isNull() && height() + titleBar > screen.height()) resize(width(), std::max(minimumHeight(), screen.height() - titleBar));
  const int outer = frameGeometry().width() > width() ? frameGeometry().width() : width();
  // Beside the host where the screen has room; over the host's middle where it has not.
  int x = frame.right() + 1, y = frame.top();
  // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919, a host
  // ending at 1299 puts a 500 wide wizard at 1300, which fits. A host filling the screen gives
  // 1920, then -500 on the left, and finally 959 - 250 = 709 over the middle.
  if (!screen.isNull() && x + outer > screen.right() + 1) {
    x = frame.left() - outer;
    if (x < screen.left()) {
      x = frame.center().x() - outer / 2;
      y = frame.center().y() - (height() + titleBar) / 2;
    }
  }
  if (!screen.isNull()) {
    // The inner max keeps the upper bound from falling below the lower one when the wizard is
    // larger than the screen, as std::clamp requires; the top left corner then stays on the
    // screen.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - outer));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - height() - titleBar));
  }
  move(x, y);
}

void TWizardForm::showEvent(QShowEvent* pEvent) {
  if (!GetParentForm()) SetParentForm(fHost ? fHost->window() : nullptr);
  TDockableForm::showEvent(pEvent);
  // Without room beside the window it stands over the window's middle, whole on the screen.
  if (GetDockPosition() == TDockPosition::None) {
    DockBesideHost();
    return;
  }
  // Docked where a part of it would leave the screen, it narrows to the room there is.
  const QRect screenArea = screen() ? screen()->availableGeometry() : QRect();
  const QRect frame = frameGeometry();
  // The overhang on the worse side, zero or negative if the frame fits. A frame ending 100 pixels
  // beyond the screen narrows a 500 wide form to 400, but never below its minimum width. Dock is
  // called afterwards because the position depends on the new size.
  const int outside = std::max(frame.right() - screenArea.right(), screenArea.left() - frame.left());
  if (screenArea.isNull() || outside <= 0) return;
  resize(std::max(minimumWidth(), width() - outside), height());
  Dock();
}

} // namespace kiv
