/*
 * Holds the class factories and scheme handlers registered with the host and finds them again by
 * class id or scheme. Ids and scheme names are compared in lower case, so spelling differences in
 * case never make two entries. Factories stay in a vector to keep their order; handlers sit in a
 * map under the lowered scheme.
 */
#include "platform/browser/browser_host_registry.h"

#include <algorithm>
#include <cctype>

namespace sorvane::platform::browser {

namespace {

std::string Lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

TBrowserHostRegistry::TBrowserHostRegistry(std::string host_name, std::set<std::string> schemes)
    : host_name_(std::move(host_name)) {
  for (const std::string& scheme : schemes) schemes_.insert(Lower(scheme));
}

void TBrowserHostRegistry::RegisterClassFactory(TClassFactory factory) {
  const std::string key = Lower(factory.clsid);
  const auto same = std::find_if(factories_.begin(), factories_.end(),
                                 [&](const TClassFactory& f) { return Lower(f.clsid) == key; });
  // A repeated class id replaces the factory in its old place, so the order of first registration
  // holds.
  if (same != factories_.end())
    *same = std::move(factory);
  else
    factories_.push_back(std::move(factory));
}

bool TBrowserHostRegistry::RegisterSchemeHandler(const std::string& scheme,
                                                 std::shared_ptr<TSchemeHandler> handler) {
  const std::string key = Lower(scheme);
  // A null handler or undeclared scheme changes nothing; an earlier handler stays.
  if (!handler || schemes_.count(key) == 0) return false;
  handlers_[key] = std::move(handler);
  return true;
}

void TBrowserHostRegistry::UnregisterAll() {
  factories_.clear();
  handlers_.clear();
}

std::vector<const TClassFactory*> TBrowserHostRegistry::Factories() const {
  std::vector<const TClassFactory*> all;
  // The pointers go into factories_, so a later registration or UnregisterAll can leave them
  // dangling.
  for (const TClassFactory& factory : factories_) all.push_back(&factory);
  return all;
}

const TClassFactory* TBrowserHostRegistry::Factory(const std::string& clsid) const {
  const std::string key = Lower(clsid);
  for (const TClassFactory& factory : factories_)
    if (Lower(factory.clsid) == key) return &factory;
  return nullptr;
}

std::shared_ptr<TSchemeHandler> TBrowserHostRegistry::SchemeHandler(
    const std::string& scheme) const {
  const auto found = handlers_.find(Lower(scheme));
  return found == handlers_.end() ? nullptr : found->second;
}

}  // namespace sorvane::platform::browser
