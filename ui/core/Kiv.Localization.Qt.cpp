/*
 * Puts the texts of a QObject tree into the current language, working from source texts kept on
 * the objects as dynamic properties. A walk first offers an object to the registered translators;
 * if none takes it, its text properties and tab titles are translated and its children are walked
 * in turn. The list of translators is shared by all callers and guarded by a mutex.
 */
#include "ui/core/Kiv.Localization.Qt.h"

#include "lib/core/Kiv.Localization.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QVariant>

#include <mutex>
#include <string>
#include <vector>

namespace kiv {

namespace {

struct TRegistration {
  TQtTranslation::TClassTest Test;
  TQtTranslation::TClassTranslator Handler;
};

std::mutex gLock;
std::vector<TRegistration>& Registrations() {
  static std::vector<TRegistration> registrations;
  return registrations;
}

// The properties that hold texts users read; edit contents are data and stay untouched.
constexpr const char* TextProperties[] = {"windowTitle", "text",      "title",           "toolTip",
                                          "statusTip",   "whatsThis", "placeholderText", "iconText"};

QByteArray SourceKey(const char* pPropertyName) { return QByteArray("kivSource_") + pPropertyName; }

QString TranslatedOf(const QString& pSource) {
  if (pSource.isEmpty()) return pSource;
  return QString::fromStdString(TLocalization::Translate(pSource.toStdString()));
}

// Translates from the kept source text, keeping it on first sight.
void TranslateProperty(QObject* pObject, const char* pPropertyName) {
  // An object without this property gives an invalid variant, and a property of the same name may
  // hold another type; both are passed over.
  QVariant current = pObject->property(pPropertyName);
  if (!current.isValid() || current.typeId() != QMetaType::QString) return;
  QByteArray key = SourceKey(pPropertyName);
  QVariant source = pObject->property(key.constData());
  if (!source.isValid()) {
    source = current;
    pObject->setProperty(key.constData(), source);
  }
  QString translated = TranslatedOf(source.toString());
  if (translated != current.toString()) pObject->setProperty(pPropertyName, translated);
}

void TranslateTabs(QTabWidget* pTabs) {
  QStringList sources = pTabs->property("kivSource_tabTexts").toStringList();
  // On the first visit the property is missing and the list empty, so the present tab titles
  // become the sources. A changed tab count, such as 3 kept and 4 present, takes them anew, which
  // keeps sources[i] in range below.
  if (sources.size() != pTabs->count()) {
    sources.clear();
    for (int i = 0; i < pTabs->count(); ++i) sources << pTabs->tabText(i);
    pTabs->setProperty("kivSource_tabTexts", sources);
  }
  for (int i = 0; i < pTabs->count(); ++i) pTabs->setTabText(i, TranslatedOf(sources[i]));
}

// The last registered match is found under the lock, but its handler is copied out and called
// after release, so a handler may itself translate or register without blocking on the mutex. The
// test does run under the lock and must not call back into these functions. A match with an empty
// handler returns false and leaves the object to the generic walk.
bool RunClassTranslator(QObject* pObject) {
  TQtTranslation::TClassTranslator handler;
  {
    std::lock_guard g(gLock);
    auto& registrations = Registrations();
    for (auto it = registrations.rbegin(); it != registrations.rend(); ++it)
      if (it->Test(pObject)) {
        handler = it->Handler;
        break;
      }
  }
  if (!handler) return false;
  handler(pObject);
  return true;
}

// Follows QObject ownership, so an action merely added to a widget is reached through its owner,
// not through that widget.
void Walk(QObject* pObject) {
  if (!pObject || RunClassTranslator(pObject)) return;
  bool isEdit = qobject_cast<QLineEdit*>(pObject) || qobject_cast<QTextEdit*>(pObject) || qobject_cast<QPlainTextEdit*>(pObject) ||
                qobject_cast<QComboBox*>(pObject);
  const bool isAction = qobject_cast<QAction*>(pObject) != nullptr;
  for (const char* name : TextProperties) {
    // The text of an edit is the user's data.
    if (isEdit && std::string_view(name) == "text") continue;
    // An action's icon text follows its text; kept apart it would stay in the first language.
    if (isAction && std::string_view(name) == "iconText") continue;
    TranslateProperty(pObject, name);
  }
  if (auto* tabs = qobject_cast<QTabWidget*>(pObject)) TranslateTabs(tabs);
  for (QObject* child : pObject->children()) Walk(child);
}

} // namespace

void TQtTranslation::TranslateComponent(QObject* pComponent) { Walk(pComponent); }

void TQtTranslation::ReTranslateComponent(QObject* pComponent) { Walk(pComponent); }

void TQtTranslation::TranslateStringProperty(QObject* pObject, const char* pPropertyName) {
  if (pObject) TranslateProperty(pObject, pPropertyName);
}

void TQtTranslation::RegisterClassTranslator(TClassTest pIsOfClass, TClassTranslator pHandler) {
  std::lock_guard g(gLock);
  Registrations().push_back({std::move(pIsOfClass), std::move(pHandler)});
}

void TQtTranslation::ClearClassTranslators() {
  std::lock_guard g(gLock);
  Registrations().clear();
}

} // namespace kiv
