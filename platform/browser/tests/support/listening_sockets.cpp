/*
 * Finds listening TCP sockets by joining two views of /proc on the socket inode: the kernel's
 * tables give the inodes in LISTEN state with their addresses, and the fd links of each process in
 * the tree give the inodes it holds. Processes may come and go while this is read, so whatever
 * can't be opened or parsed is skipped and no error is raised.
 */
#include "support/listening_sockets.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace sorvane::platform::browser::testing {

namespace {

std::vector<pid_t> AllPids() {
  std::vector<pid_t> pids;
  DIR* folder = opendir("/proc");
  if (!folder) return pids;
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long pid = strtol(entry->d_name, &end, 10);
    // Names such as "self" parse to 0 and are dropped; the check on end also drops names that only
    // begin with digits.
    if (pid > 0 && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(folder);
  return pids;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold blanks: the fields go on after the
  // last ')'.
  const size_t close = stat.rfind(')');
  // A process that ended since the listing leaves an empty text, so its parent is -1. For "42 (a)
  // b) S 7" the last ')' leaves " S 7", which gives 7.
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

// Socket inode -> local address of the sockets in LISTEN state.
std::map<std::string, std::string> ListeningInodes() {
  std::map<std::string, std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state == "0A") inodes[inode] = local;
    }
  }
  return inodes;
}

std::string SocketInode(const std::string& link) {
  // "socket:[12345]"
  if (link.rfind("socket:[", 0) != 0 || link.back() != ']') return {};
  // The prefix takes 8 characters and the ']' one more: "socket:[12345]" has 14, so 5 remain.
  return link.substr(8, link.size() - 9);
}

std::string ReadLink(const std::string& path) {
  char buffer[256];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::vector<pid_t> ProcessTree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const pid_t pid : AllPids()) children[ParentOf(pid)].push_back(pid);
  std::vector<pid_t> tree{root};
  // The list grows while it is walked, which takes in grandchildren too; an index stays valid when
  // push_back moves the elements.
  for (size_t i = 0; i < tree.size(); ++i)
    for (const pid_t child : children[tree[i]]) tree.push_back(child);
  return tree;
}

std::vector<std::string> ListeningTcpSockets(pid_t root, int except_fd) {
  const auto listening = ListeningInodes();
  std::string except_inode;
  if (except_fd >= 0)
    except_inode =
        SocketInode(ReadLink("/proc/" + std::to_string(root) + "/fd/" + std::to_string(except_fd)));
  std::vector<std::string> found;
  std::set<std::string> seen;
  for (const pid_t pid : ProcessTree(root)) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (!fds) continue;
    while (const dirent* entry = readdir(fds)) {
      const std::string inode = SocketInode(ReadLink(folder + "/" + entry->d_name));
      // A socket inherited over a fork has the same inode in both processes, so it is reported
      // once, under the process that comes first in the tree, and the excepted one is left out in
      // children as well. Files that aren't sockets give an empty inode.
      if (inode.empty() || inode == except_inode || !seen.insert(inode).second) continue;
      const auto hit = listening.find(inode);
      if (hit != listening.end())
        found.push_back("pid " + std::to_string(pid) + ": " + hit->second);
    }
    closedir(fds);
  }
  return found;
}

}  // namespace sorvane::platform::browser::testing
