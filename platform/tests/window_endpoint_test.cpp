/*
 * Exercises the message-name ids and the window endpoints over real sockets, within one process
 * and across a fork. The fixture holds a temporary home for each test; the tests create endpoints,
 * post to their handles and read back what arrives. They also look at the socket files directly,
 * because asking through IsWindow or PostMessage removes a stale file and so changes what is being
 * checked.
 */
#include "platform/window_endpoint.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <set>

#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

using testing::TempHome;

// Looks only at the directory entry and never contacts the socket, so unlike IsWindow it can see a
// stale endpoint without removing it.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Leaves an endpoint file that nobody reads, as a crashed program does.
WindowHandle MakeStaleEndpoint(WindowHandle window) {
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = WindowEndpointPath(window);
  std::strcpy(address.sun_path, path.c_str());
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Closing a bound Unix socket does not delete its file, which is what makes the endpoint stale.
  // The bind needs the endpoint folder to be there, so a test calls this after a successful
  // Create.
  close(fd);
  return window;
}

// The home is a member, so each test gets a fresh one, and it outlives the endpoints declared in
// the test body, which unlink their files first.
class WindowEndpointTest : public ::testing::Test {
 protected:
  TempHome home_;
};

TEST(RegisterWindowMessageTest, FixedIdsPerName) {
  const char* system_names[] = {
      "AB87B01D-0139-440B-998A-2FB69475A081", "3EDA99D3-7395-426D-BEB3-D154E6647675",
      "F21FB29A-5868-465E-B186-BA4D25AAECC0", "BA34581E-2304-427C-AD03-E50AFA20CF4E"};
  std::set<uint32_t> ids;
  for (const char* name : system_names) {
    uint32_t id = RegisterWindowMessage(name);
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    ids.insert(id);
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    EXPECT_EQ(RegisterWindowMessage(lower), id);  // letter case does not count
  }
  // The set drops duplicates, so four entries mean four distinct ids.
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(RegisterWindowMessage(std::u16string_view(u"SomeName")),
            RegisterWindowMessage(std::string_view("somename")));

  // No other name takes a system name's id, and the id depends on the name
  // alone (so another process computes the same).
  for (int i = 0; i < 20000; ++i) {
    // With 4 of 16384 ids reserved, about five of these 20000 names would be expected to hash onto
    // a system id first, so the loop is long enough to exercise the probing too.
    std::string name = "name" + std::to_string(i);
    uint32_t id = RegisterWindowMessage(name);
    EXPECT_EQ(ids.count(id), 0u) << name;
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
  }
  EXPECT_EQ(RegisterWindowMessage("name42"), RegisterWindowMessage("NAME42"));
}

TEST_F(WindowEndpointTest, PostsToAnotherProcessAndForgetsItWhenItEnds) {
  int handle_pipe[2], result_pipe[2];
  ASSERT_EQ(pipe(handle_pipe), 0);
  ASSERT_EQ(pipe(result_pipe), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child creates the endpoint after the fork, so the parent holds no copy of the socket. A
  // copy there would keep it bound after the child ends, and it would not turn stale. Each exit
  // code names the step that failed.
  if (child == 0) {
    WindowEndpoint endpoint;
    if (!endpoint.Create()) _exit(1);
    WindowHandle window = endpoint.handle();
    if (write(handle_pipe[1], &window, sizeof window) != sizeof window) _exit(2);
    WindowMessage message;
    if (!endpoint.Receive(&message, 10000)) _exit(3);
    if (write(result_pipe[1], &message, sizeof message) != sizeof message) _exit(4);
    // Ends without closing the endpoint: its file stays behind, stale.
    _exit(0);
  }
  // With the parent's write ends closed, the reads below return end of file instead of blocking
  // forever if the child exits early.
  close(handle_pipe[1]);
  close(result_pipe[1]);
  WindowHandle window = 0;
  ASSERT_EQ(read(handle_pipe[0], &window, sizeof window), static_cast<ssize_t>(sizeof window));
  ASSERT_NE(window, 0u);
  // This check connects without sending, so the child's single Receive still gets the message
  // posted below.
  EXPECT_TRUE(IsWindow(window));

  const uint32_t changes = RegisterWindowMessage("AB87B01D-0139-440B-998A-2FB69475A081");
  // The values fill all 64 bits and include a negative number, so a truncated field or a lost sign
  // would show.
  ASSERT_TRUE(PostMessage(window, changes, 0x1122334455667788ull, -42));
  WindowMessage received;
  ASSERT_EQ(read(result_pipe[0], &received, sizeof received),
            static_cast<ssize_t>(sizeof received));
  EXPECT_EQ(received.message, changes);
  EXPECT_EQ(received.wparam, 0x1122334455667788ull);
  EXPECT_EQ(received.lparam, -42);

  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string path = WindowEndpointPath(window);
  // This has to come before IsWindow, which removes the file as a side effect. The child has been
  // waited for, so its socket is closed by now.
  EXPECT_TRUE(Exists(path));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(Exists(path));  // the stale endpoint was removed
  EXPECT_FALSE(PostMessage(window, changes));
  close(handle_pipe[0]);
  close(result_pipe[0]);
}

TEST_F(WindowEndpointTest, EndpointFileIsPrivate) {
  WindowEndpoint endpoint;
  ASSERT_TRUE(endpoint.Create());
  struct stat info;
  ASSERT_EQ(lstat(WindowEndpointPath(endpoint.handle()).c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(WindowEndpointFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Close resets the handle to 0, so it is copied first to ask about the old window afterwards.
  WindowHandle window = endpoint.handle();
  endpoint.Close();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(Exists(WindowEndpointPath(window)));
}

TEST_F(WindowEndpointTest, ReceiveWaitsAndPollsAndTimesOut) {
  WindowEndpoint endpoint;
  ASSERT_TRUE(endpoint.Create());
  WindowMessage message;
  EXPECT_FALSE(endpoint.Receive(&message, 0));
  EXPECT_FALSE(endpoint.Receive(&message, 20));

  pollfd entry{endpoint.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&entry, 1, 0), 0);
  // Both messages are queued before either is read, which shows that they come out in the order
  // they were posted.
  ASSERT_TRUE(PostMessage(endpoint.handle(), 0xC001, 1, 2));
  ASSERT_TRUE(PostMessage(endpoint.handle(), 0xC002, 3, 4));
  EXPECT_EQ(poll(&entry, 1, 1000), 1);
  ASSERT_TRUE(endpoint.Receive(&message, 1000));
  EXPECT_EQ(message.message, 0xC001u);
  ASSERT_TRUE(endpoint.Receive(&message, 1000));
  EXPECT_EQ(message.message, 0xC002u);
  EXPECT_EQ(message.wparam, 3u);
  EXPECT_EQ(message.lparam, 4);

  // A datagram that is not a message is dropped, not delivered.
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, WindowEndpointPath(endpoint.handle()).c_str());
  // Four bytes are not the 24 of a message, so Receive discards them, keeps waiting and ends with
  // the time-out.
  ASSERT_EQ(sendto(fd, "junk", 4, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 4);
  close(fd);
  EXPECT_FALSE(endpoint.Receive(&message, 20));
}

TEST_F(WindowEndpointTest, BroadcastReachesEveryLiveWindowAndRemovesStaleOnes) {
  WindowEndpoint first, second, sender;
  ASSERT_TRUE(first.Create());
  ASSERT_TRUE(second.Create());
  ASSERT_TRUE(sender.Create());
  WindowHandle stale = MakeStaleEndpoint(0x0badf00d);
  ASSERT_TRUE(Exists(WindowEndpointPath(stale)));
  TempHome::WriteFile(WindowEndpointFolder() + "/not-a-window", "");

  // Two of the four handles in the folder count: the sender is excepted and the stale one refuses
  // the message. The file not-a-window does not parse as a handle, so it is neither contacted nor
  // removed.
  EXPECT_EQ(BroadcastMessage(0xC123, 7, 8, sender.handle()), 2);
  WindowMessage message;
  EXPECT_TRUE(first.Receive(&message, 1000));
  EXPECT_EQ(message.message, 0xC123u);
  EXPECT_TRUE(second.Receive(&message, 1000));
  EXPECT_FALSE(sender.Receive(&message, 0));
  EXPECT_FALSE(Exists(WindowEndpointPath(stale)));
  EXPECT_TRUE(Exists(WindowEndpointFolder() + "/not-a-window"));
}

TEST_F(WindowEndpointTest, NothingWorksWithoutAPrivateRuntimeFolder) {
  mkdir((home_.root() + "/run/Varnholt").c_str(), 0755);
  // The mode given to mkdir is reduced by the umask; chmod makes it exactly 0755, which is open to
  // others and must be refused.
  chmod((home_.root() + "/run/Varnholt").c_str(), 0755);
  WindowEndpoint endpoint;
  EXPECT_FALSE(endpoint.Create());
  EXPECT_EQ(endpoint.handle(), 0u);
  EXPECT_FALSE(PostMessage(0x12345678, 0xC000));
  EXPECT_EQ(BroadcastMessage(0xC000), 0);
}

}  // namespace
}  // namespace sorvane::platform
