// Window messages between processes. A window handle is a 32-bit id; the
// window is the Unix datagram socket "<runtime>/wnd/<8 hex digits>" (mode
// 0600, inside the private runtime folder), read by the thread that owns
// the window. Only the same user can reach it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::platform {

using WindowHandle = uint32_t;  // 0 is no window

// One posted message, as it travels (24 bytes, host byte order).
struct WindowMessage {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
};

// The id of a registered message name: the same in every program for the
// same name (letter case ignored), in 0xC000-0xFFFF. Derived from the name
// alone: a hash picks the id; the names the system registers have fixed,
// distinct ids, and any other name that lands on one of those is moved on
// by a fixed probe sequence. Thread-safe; never 0.
uint32_t RegisterWindowMessage(std::string_view name);
uint32_t RegisterWindowMessage(std::u16string_view name);

// The folder of the endpoints, "<runtime>/wnd"; empty when the runtime
// folder is refused.
std::string WindowEndpointFolder();

// The socket path of a window; empty when the runtime folder is refused.
std::string WindowEndpointPath(WindowHandle window);

// Sends {message, wparam, lparam} to the window without waiting. True when
// the message was queued; false when the window does not exist, its queue
// is full or the send failed. A stale endpoint (nobody reads it) is removed.
bool PostMessage(WindowHandle window, uint32_t message, uint64_t wparam = 0, int64_t lparam = 0);

// True while the window's endpoint accepts messages. A stale endpoint is
// removed and gives false.
bool IsWindow(WindowHandle window);

// Posts the message to every window in the endpoint folder (except
// `except`, when not 0). Stale endpoints are removed. Returns the number of
// windows that took the message.
int BroadcastMessage(uint32_t message, uint64_t wparam = 0, int64_t lparam = 0,
                     WindowHandle except = 0);

// The receiving side of one window: creates the endpoint and removes it on
// destruction. Read it from one thread. Not copyable; movable.
class WindowEndpoint {
 public:
  WindowEndpoint() = default;
  ~WindowEndpoint();
  WindowEndpoint(const WindowEndpoint&) = delete;
  WindowEndpoint& operator=(const WindowEndpoint&) = delete;
  WindowEndpoint(WindowEndpoint&& other) noexcept;
  WindowEndpoint& operator=(WindowEndpoint&& other) noexcept;

  // Creates the endpoint with a fresh random id. True on success; false
  // when the runtime folder is refused or the socket cannot be made.
  // Closes an endpoint created before.
  bool Create();

  // Removes the endpoint; IsWindow of its handle is false afterwards.
  void Close();

  // The window handle; 0 when not created.
  WindowHandle handle() const { return handle_; }

  // The socket, for a poll loop (readable when a message waits); -1 when
  // not created.
  int fd() const { return fd_; }

  // Waits up to timeout_ms (negative: forever, 0: just look) for one
  // message. True with *message filled; false on time-out or error.
  // Datagrams that are not messages are dropped.
  bool Receive(WindowMessage* message, int timeout_ms);

 private:
  int fd_ = -1;
  WindowHandle handle_ = 0;
  std::string path_;
};

}  // namespace sorvane::platform
