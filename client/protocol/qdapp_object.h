// The C++ side of the interface a client's protocol objects implement: the
// factory a client passes in TClientFuncs makes one object per request, and
// the layer asks it whether it serves the request itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/protocol/qdappint.h"

namespace sorvane::protocol {

// Answer flags of Start.
inline constexpr uint32_t kServedHere = 1;
inline constexpr uint32_t kAbortRequest = 2;

struct TQDAPPRequest {
  std::u16string url;
  std::u16string headers;  // "Name: value" lines
  std::string method;
  std::string body;
};

// The answer of an object that serves its request.
struct TQDAPPAnswer {
  std::string mime;
  std::string body;
};

class IQDAPP {
 public:
  virtual ~IQDAPP() = default;
  // Decides; answer_flags gets kServedHere, kAbortRequest or 0.
  virtual int32_t Start(const TQDAPPRequest& request, uint32_t& answer_flags) = 0;
  // The whole answer of a served request; false when it is empty (the
  // request is then aborted).
  virtual bool Read(TQDAPPAnswer& answer) = 0;
};

}  // namespace sorvane::protocol

// Defined in C++ only; C callers pass null factories.
struct TQDAPPFactory {
  virtual ~TQDAPPFactory() = default;
  virtual std::unique_ptr<sorvane::protocol::IQDAPP> CreateInstance() = 0;
};
