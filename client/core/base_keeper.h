// The base keeper owns the connection's mirror of the current base, reads
// it from the server when first needed and again when the server reports
// that the base switched, knows whether a base is available and why not,
// and answers the questions the menus, savers and dialogs ask about it.
// The collections part keeps the list of known bases and opens or creates
// a base.
#pragma once

#include <memory>
#include <string>

#include "client/core/client_model.h"
#include "client/core/conn.h"

namespace sorvane::client {

class TBaseKeeperImpl : public TBaseKeeper {
 public:
  explicit TBaseKeeperImpl(TConn& conn);
  ~TBaseKeeperImpl() override;

  TFind* finds() override { return FFinds; }
  TClientBaseStatus BaseState() override { return FBaseState; }
  std::u16string PluginsPath() override { return FPluginsPath; }
  TIconsHolder* icons() override { return &base->icons(); }
  void Init() override;
  bool HasBase() override;
  bool GetBaseIfHas(TCatList*& b) override;
  bool GetBase(TCatList*& b) override;
  bool GetOrAskBase(TCatList*& b) override;
  std::u16string SaveRoot() override;
  void FillCat(TCat* cat) override;
  void OnBaseSwitched() override;
  void ChangeLang() override;
  TCat* AddCat(const TJSONData* jsCatData) override;
  std::u16string GetCatTitle(int32_t CatId) override;
  int32_t GetOrCreateFolder(int32_t ParentId, std::u16string_view name) override;
  TCat* GetCurCat() override;
  int32_t GetDefCatId(std::u16string& CatTitle) override;
  std::u16string GetSaveHint() override;
  bool IsCurCatFav() override;
  bool IsItThumbItem() override;
  std::string GetCatGallery(int32_t CatId) override;

 private:
  void Read(bool ask);
  void ReadTree(bool ask);

  TConn& conn;
  std::unique_ptr<TCatList> base;
  TClientBaseStatus FBaseState = TClientBaseStatus::cbsNoInit;
  std::u16string FPluginsPath;
  TFind* FFinds = nullptr;
};

// True for a category that is neither 1, 3 nor 5 and not an automatic one.
bool IsOrdinaryCat(const TCat* cat);

class TCollsWorksImpl : public TCollsWorks {
 public:
  void Init(TConn& conn) override;
  void ReadData() override;
  std::u16string PathToBaseId(std::u16string_view path) override;
  bool OpenBase(std::u16string_view folder, platform::WindowHandle wnd) override;
  bool NewBase(std::u16string_view folder, platform::WindowHandle wnd) override;

 private:
  TConn* conn = nullptr;
};

}  // namespace sorvane::client
