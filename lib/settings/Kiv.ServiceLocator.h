// The process-wide dependency container. Implementations of the program's service interfaces are
// registered by functions that main calls in a fixed order; callers then obtain them by interface
// type and, optionally, a name suffix. A named registration is found under the interface's type
// name followed directly by the suffix ("IExportMaster" + "csv" = "IExportMastercsv"), so callers
// that know a suffix (an extension, a column family, a protocol prefix) find the implementation.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.TypeNames.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace kiv {

// Raised for a service or name that has no registration, and for constructor arguments that the
// registration does not take.
KIV_DECLARE_EXCEPTION(EResolveException, Exception)

namespace detail {
// Texts are passed on as std::string whatever form the caller wrote them in, so that a literal
// finds a registration declared with std::string.
template <class T>
using TResolveArg = std::conditional_t<std::is_convertible_v<const std::decay_t<T>&, std::string_view> &&
                                           !std::is_same_v<std::decay_t<T>, std::nullptr_t>,
                                       std::string, std::decay_t<T>>;

struct TServiceEntry;
} // namespace detail

// The handle RegisterType gives back, through which the caller sets the lifetime.
class TServiceRegistration {
public:
  explicit TServiceRegistration(std::shared_ptr<detail::TServiceEntry> pEntry) : fEntry(std::move(pEntry)) {}
  // One instance, made on the first resolution (with that resolution's arguments) and kept until
  // ReleaseSingletonObject. Every object here is reference-counted, so the instance is counted
  // whichever form the registering unit asks for.
  TServiceRegistration& AsSingleton();
  // A new instance on every resolution (the default).
  TServiceRegistration& AsTransient();
  const std::string& Name() const;

private:
  std::shared_ptr<detail::TServiceEntry> fEntry;
};

class TKivGlobalContainer {
public:
  TKivGlobalContainer() = delete;

  using TFactory = std::function<Ref<IInterface>(const void* pArguments)>;

  // TImplementation is registered for TService, as its default with an empty suffix, else under
  // TService's type name + pNameSuffix. TArgs are the constructor arguments a resolution passes
  // (none by default). A later registration under the same name replaces the earlier one, so a
  // user-interface form of a service can take the place of its headless default.
  template <class TService, class TImplementation, class... TArgs>
  static TServiceRegistration RegisterType(std::string_view pNameSuffix = {}) {
    static_assert(std::is_base_of_v<IInterface, TService>, "services are interfaces");
    static_assert(std::is_base_of_v<TService, TImplementation>, "the implementation must implement the service");
    static_assert(!std::is_abstract_v<TImplementation>, "the implementation must be a concrete class");
    static_assert(std::is_constructible_v<TImplementation, const TArgs&...>,
                  "the implementation must take the declared constructor arguments");
    using TTuple = std::tuple<TArgs...>;
    TFactory factory = [](const void* pArguments) -> Ref<IInterface> {
      const auto& args = *static_cast<const TTuple*>(pArguments);
      Ref<TImplementation> object = std::apply([](const TArgs&... a) { return Make<TImplementation>(a...); }, args);
      return Ref<IInterface>(static_cast<TService*>(object.Get()));
    };
    return Register(typeid(TService), ServiceName<TService>(pNameSuffix), typeid(TTuple), std::move(factory));
  }

  // Marks the end of the start-up registrations; main calls it once before the first resolution.
  static void Build();
  static bool IsBuilt();

  // The registration of TService (default, or named by the suffix) made with the arguments.
  // Raises EResolveException with "Service not found: %s" when there is none.
  template <class TService, class... Args>
  static Ref<TService> Resolve(std::string_view pNameSuffix = {}, Args&&... pArguments) {
    Ref<TService> result;
    if (!TryResolve<TService>(result, pNameSuffix, std::forward<Args>(pArguments)...))
      throw EResolveException("Service not found: " + ServiceName<TService>(pNameSuffix));
    return result;
  }

  // False when nothing is registered under the name; failures of the constructor pass through.
  template <class TService, class... Args>
  static bool TryResolve(Ref<TService>& pService, std::string_view pNameSuffix = {}, Args&&... pArguments) {
    using TTuple = std::tuple<detail::TResolveArg<Args>...>;
    TTuple args(std::forward<Args>(pArguments)...);
    Ref<IInterface> object;
    if (!ResolveObject(typeid(TService), ServiceName<TService>(pNameSuffix), typeid(TTuple), &args, object))
      return false;
    pService = Ref<TService>(dynamic_cast<TService*>(object.Get()));
    return static_cast<bool>(pService);
  }

  template <class TService>
  static bool IsRegistered(std::string_view pNameSuffix = {}) {
    return HasRegistration(typeid(TService), ServiceName<TService>(pNameSuffix));
  }
  // Forgets the registration (and its instance); tests put a process back as they found it.
  template <class TService>
  static void Unregister(std::string_view pNameSuffix = {}) {
    RemoveRegistration(typeid(TService), ServiceName<TService>(pNameSuffix));
  }

  // Gives a singleton instance back; the next resolution makes a new one.
  static void ReleaseSingletonObject(const Ref<IInterface>& pObject);

  // Accepts a procedure and never runs it: a registering function names its implementation
  // classes here so that they stay referenced from the start-up code.
  template <class F>
  static void KeepRTTIInformationFromProcedure(F&& pMethod) noexcept {
    (void)pMethod;
  }

  template <class TService>
  static std::string ServiceName(std::string_view pNameSuffix) {
    return std::string(TypeName<TService>()) + std::string(pNameSuffix);
  }

private:
  static TServiceRegistration Register(std::type_index pService, std::string pName, std::type_index pArguments,
                                       TFactory pFactory);
  static bool ResolveObject(std::type_index pService, const std::string& pName, std::type_index pArguments,
                            const void* pArgumentValues, Ref<IInterface>& pObject);
  static bool HasRegistration(std::type_index pService, const std::string& pName);
  static void RemoveRegistration(std::type_index pService, const std::string& pName);
};

} // namespace kiv
