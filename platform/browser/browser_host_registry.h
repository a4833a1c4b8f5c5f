// zqweb's side of the host seam: what the library registers while it
// attaches (its class factories and the handlers of the host's schemes),
// kept for the host's lifetime. Qt-free; used on the main thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/browser/host_registry.h"

namespace sorvane::platform::browser {

class TBrowserHostRegistry : public THostRegistry {
 public:
  // host_name: what HostName() answers; schemes: the schemes the host
  // declared to its engine (only those can get a handler).
  TBrowserHostRegistry(std::string host_name, std::set<std::string> schemes);

  std::string HostName() const override { return host_name_; }
  void RegisterClassFactory(TClassFactory factory) override;
  bool RegisterSchemeHandler(const std::string& scheme,
                             std::shared_ptr<TSchemeHandler> handler) override;
  void UnregisterAll() override;

  // The factories in the order they were first registered.
  std::vector<const TClassFactory*> Factories() const;
  // The factory of a class id (letter case ignored); null when none.
  const TClassFactory* Factory(const std::string& clsid) const;
  // The handler of a scheme (letter case ignored); null when none.
  std::shared_ptr<TSchemeHandler> SchemeHandler(const std::string& scheme) const;

 private:
  std::string host_name_;
  std::set<std::string> schemes_;
  std::vector<TClassFactory> factories_;
  std::map<std::string, std::shared_ptr<TSchemeHandler>> handlers_;
};

}  // namespace sorvane::platform::browser
