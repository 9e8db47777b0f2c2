// The index behind the "Find option" boxes: what a user can do or set in a window (its actions
// and its labelled controls: check boxes, radio buttons, tab pages, labels with a buddy), and the
// entries that match a typed text.
//
// Matching: the query, lower-cased, must occur in a field as one substring (no words, no
// wildcards, no trimming). The first pass tests caption, then category; when it finds fewer than
// three visible entries, a second pass over all entries tests hint, caption and category and its
// result replaces the first one. Every matching entry is updated before its visibility is asked;
// invisible entries are never listed, disabled ones are. The result keeps registration order.
#pragma once

#include <QKeySequence>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QWidget;

namespace kiv {

class IActionSearcherItem {
public:
  virtual ~IActionSearcherItem() = default;
  virtual void Execute() = 0;
  // Refreshes the entry's state before it is shown.
  virtual void Update() = 0;
  virtual void SetChecked(bool pValue) = 0;
  virtual bool GetEnabled() = 0;
  virtual bool GetVisible() = 0;
  virtual std::string GetCategory() = 0;
  virtual std::string GetCaption() = 0;
  virtual std::string GetHint() = 0;
  virtual QKeySequence GetShortCut() = 0;
  virtual bool GetChecked() = 0;
  // Whether the entry's group starts expanded.
  virtual bool GetExpandedByDefault() = 0;
};
using TActionSearcherItemPtr = std::shared_ptr<IActionSearcherItem>;
using TActionSearcherItems = std::vector<TActionSearcherItemPtr>;

class TBaseActionSearcherItem : public IActionSearcherItem {
public:
  void SetChecked(bool pValue) override { fChecked = pValue; }
  bool GetChecked() override { return fChecked; }
  bool GetExpandedByDefault() override { return true; }

private:
  bool fChecked = false;
};

// An action: caption with its shortcut, the category it is given, the hint of its status tip
// (its tooltip when it has none).
class TActionItem : public TBaseActionSearcherItem {
public:
  // pUpdate (optional) refreshes the action's state. An entry of a command's menu names that
  // command as pOwner: it is offered only while the command is visible and enabled.
  TActionItem(QAction* pAction, std::string pCategory, std::function<void()> pUpdate = {}, QAction* pOwner = nullptr);
  void Execute() override;
  void Update() override;
  void SetChecked(bool pValue) override;
  bool GetEnabled() override;
  bool GetVisible() override;
  std::string GetCategory() override { return fCategory; }
  std::string GetCaption() override;
  std::string GetHint() override;
  QKeySequence GetShortCut() override;
  bool GetChecked() override;
  QAction* Action() const { return fAction; }

private:
  QPointer<QAction> fAction;
  QPointer<QAction> fOwner;
  std::string fCategory;
  std::function<void()> fUpdate;
};

// What a control entry does when chosen; the target may be null.
using TExecuteItemProcedure = std::function<void(QWidget* pTarget)>;

// A labelled control; caption and category are taken once, at construction.
class TControlItem : public TBaseActionSearcherItem {
public:
  // ENotImplemented "Unsupported TControl type given." for a control IsSupported refuses.
  TControlItem(QWidget* pControl, TExecuteItemProcedure pProc);
  // A check box, a radio button, a tab page, a label with a buddy.
  static bool IsSupported(const QWidget* pControl);
  // The control's own caption without access keys and without one trailing ":".
  static std::string CaptionOf(const QWidget* pControl);

  void Execute() override;
  void Update() override {}
  bool GetEnabled() override { return true; }
  bool GetVisible() override;
  std::string GetCategory() override { return fCategory; }
  std::string GetCaption() override { return fCaption; }
  std::string GetHint() override;
  QKeySequence GetShortCut() override { return {}; }
  QWidget* Control() const { return fControl; }

private:
  QPointer<QWidget> fControl;
  TExecuteItemProcedure fProc;
  std::string fCaption;
  std::string fCategory;
};

class TActionSearcher {
public:
  // An action without a handler of its own can still be indexed; pCategory is stripped of access keys.
  void RegisterAction(QAction* pAction, const std::string& pCategory, std::function<void()> pUpdate = {},
                      QAction* pOwner = nullptr);
  // The labelled controls of a window, depth first from the window itself; the children of a
  // container hidden on purpose are left out, those of a tab page that is not shown are not.
  void RegisterControls(QWidget* pForm, const TExecuteItemProcedure& pProc);
  void RegisterItem(TActionSearcherItemPtr pItem) { fItems.push_back(std::move(pItem)); }
  const TActionSearcherItems& Items() const { return fItems; }

  TActionSearcherItems GetMatchingItems(const std::string& pQuery) const;
  // Whether pField contains pQuery, both lower-cased; an empty field never holds a non-empty query.
  static bool TextMatches(const std::string& pField, const std::string& pQuery);

private:
  TActionSearcherItems fItems;
};

} // namespace kiv
