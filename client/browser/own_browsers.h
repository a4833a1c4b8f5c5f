// The browsers of the library's own windows (the main window, the print
// form, the batch loader) in a process that is no browser host: sorvane,
// zqls and zqed load the library and call one entry point, and nothing has
// set up the engine for them. Held by such an entry point for its call
// (after its application object): it makes the process's browser
// environment and attaches the library's classes to it, as zqweb does at
// its start, so the page cache and the own scheme work in those windows as
// in zqweb. In a host that made its own environment it does nothing.
#pragma once

#include <memory>

namespace sorvane::platform::browser {
class TBrowserEnvironment;
}

namespace sorvane::client {

class TOwnBrowsers {
 public:
  TOwnBrowsers();
  ~TOwnBrowsers();
  TOwnBrowsers(const TOwnBrowsers&) = delete;
  TOwnBrowsers& operator=(const TOwnBrowsers&) = delete;

  // Whether browsers can be made now.
  bool available() const;

 private:
  std::unique_ptr<platform::browser::TBrowserEnvironment> environment_;
};

}  // namespace sorvane::client
