// Translation of windows and their widgets: every user-visible text property of an object and of
// everything it owns goes through the current catalogue. The English text is kept on the object,
// so translating again after a language switch starts from the source text.
#pragma once

#include <functional>

class QObject;

namespace kiv {

class TQtTranslation {
public:
  TQtTranslation() = delete;

  using TClassTranslator = std::function<void(QObject* pSender)>;
  using TClassTest = std::function<bool(const QObject* pObject)>;

  // The object and all it owns: window titles, texts, titles, tool tips, status tips, "what's
  // this", place holders, tab texts and the texts of actions.
  static void TranslateComponent(QObject* pComponent);
  static void ReTranslateComponent(QObject* pComponent);
  // One text property; nothing when the object has none of that name.
  static void TranslateStringProperty(QObject* pObject, const char* pPropertyName);
  // Objects the test accepts are translated by the handler instead of the generic walk (their
  // children too are left to it). The last registration that accepts an object wins.
  static void RegisterClassTranslator(TClassTest pIsOfClass, TClassTranslator pHandler);
  template <class T>
  static void RegisterClassTranslator(TClassTranslator pHandler) {
    RegisterClassTranslator([](const QObject* o) { return dynamic_cast<const T*>(o) != nullptr; }, std::move(pHandler));
  }
  static void ClearClassTranslators();
};

} // namespace kiv
