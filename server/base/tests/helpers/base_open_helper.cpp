// Opens the default base of the registry setting "base" the way the server
// does, for the test of two servers on one base folder.
// Usage: base_open_helper
// Exit status: the published TBaseStatus after the opening (1 open, 2 busy,
// 3 none); 10 + that status when the published id does not fit it.
#include "common/server_state.h"
#include "server/base/base_manager.h"

int main() {
  using namespace sorvane;
  TCollectionsList collections;
  TAnotherBases another_bases(&collections);
  TBaseManager manager(nullptr, &collections, &another_bases);
  manager.DefferedLoading();
  TPublishedBase published = GetBaseStatus();
  bool id_fits = (published.Status == bsOk) == !published.BaseId.empty();
  return (id_fits ? 0 : 10) + static_cast<int>(published.Status);
}
