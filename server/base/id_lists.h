// Owning lists of objects kept sorted by a 32-bit id for binary search, and
// the variant that hands out new ids (always the smallest one not in use).
// Categories and items are found through these by the ids every request names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace sorvane {

// The searches behind the lists, over ids sorted ascending.
//
// Binary search for id: true and its first position when present; false and
// the position where it would be inserted when absent. Id 0 gives false and
// leaves index untouched.
bool FindIdPosition(const std::vector<uint32_t>& ids, uint32_t id, int& index);
// The smallest id from 1 up that is not in ids (sorted, unique, positive).
uint32_t SmallestFreeId(const std::vector<uint32_t>& ids);
// Capacity growth: doubling (4 from 0), and the gentler step of the id-giving
// list (a quarter above 64, 16 from 9 to 64, 4 up to 8).
size_t DoubledCapacity(size_t capacity);
size_t DataListCapacity(size_t capacity);

// An owning list of objects sorted by id; enumeration runs in id order.
// Ids are expected to be unique; a duplicate is inserted next to the existing
// one, so users keep ids unique themselves.
template <typename T>
class TObjectIntIdList {
 public:
  // Walks the list in id order; Current is valid after MoveNext gave true.
  class TEnumerator {
   public:
    explicit TEnumerator(const TObjectIntIdList& list) : FList(&list) {}
    bool MoveNext() { return ++FIndex < FList->Count(); }
    T* Current() const { return FList->GetObject(FIndex); }

   private:
    const TObjectIntIdList* FList;
    int FIndex = -1;
  };

  // Range-for support: yields the objects (T*) in id order.
  class iterator {
   public:
    iterator(const TObjectIntIdList* list, int index) : list_(list), index_(index) {}
    T* operator*() const { return list_->GetObject(index_); }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const TObjectIntIdList* list_;
    int index_;
  };

  TObjectIntIdList() = default;
  TObjectIntIdList(const TObjectIntIdList&) = delete;
  TObjectIntIdList& operator=(const TObjectIntIdList&) = delete;
  virtual ~TObjectIntIdList() = default;

  // Adds obj under id at its sorted place and returns the position; id 0
  // gives -1 and adds nothing (obj is freed).
  int AddObject(uint32_t id, std::unique_ptr<T> obj) {
    if (id == 0) return -1;
    int index = 0;
    FindIdPosition(FIds, id, index);
    if (FIds.size() >= FCapacity) {
      Grow();
      if (FCapacity <= FIds.size()) FCapacity = FIds.size() + 1;
      FIds.reserve(FCapacity);
      FObjects.reserve(FCapacity);
    }
    FIds.insert(FIds.begin() + index, id);
    FObjects.insert(FObjects.begin() + index, std::move(obj));
    return index;
  }

  // True and the position when present, else false and the insert position.
  bool Find(uint32_t id, int& index) const { return FindIdPosition(FIds, id, index); }

  // True and the object when present; false and nullptr otherwise.
  bool GetById(uint32_t id, T*& obj) const {
    int index = 0;
    obj = nullptr;
    if (!Find(id, index)) return false;
    obj = FObjects[static_cast<size_t>(index)].get();
    return true;
  }

  // Frees the object at index and closes the gap; the capacity stays.
  void Delete(int index) {
    if (index < 0 || index >= Count()) return;
    FIds.erase(FIds.begin() + index);
    FObjects.erase(FObjects.begin() + index);
  }

  void DeleteId(uint32_t id) {
    int index = 0;
    if (Find(id, index)) Delete(index);
  }

  // Frees every object and releases the arrays.
  virtual void Clear() {
    std::vector<uint32_t>().swap(FIds);
    std::vector<std::unique_ptr<T>>().swap(FObjects);
    FCapacity = 0;
  }

  // Access by position; a position out of range gives 0 or nullptr.
  uint32_t GetId(int index) const { return InRange(index) ? FIds[static_cast<size_t>(index)] : 0; }
  T* GetObject(int index) const {
    return InRange(index) ? FObjects[static_cast<size_t>(index)].get() : nullptr;
  }
  // Replaces (and frees) the object at index; ignored out of range.
  void PutObject(int index, std::unique_ptr<T> obj) {
    if (InRange(index)) FObjects[static_cast<size_t>(index)] = std::move(obj);
  }

  int Count() const { return static_cast<int>(FIds.size()); }
  size_t Capacity() const { return FCapacity; }

  TEnumerator GetEnumerator() const { return TEnumerator(*this); }
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, Count()); }

 protected:
  // Raises FCapacity when the arrays are full.
  virtual void Grow() { FCapacity = DoubledCapacity(FCapacity); }

  std::vector<uint32_t> FIds;
  std::vector<std::unique_ptr<T>> FObjects;
  size_t FCapacity = 0;

 private:
  bool InRange(int index) const { return index >= 0 && index < Count(); }
};

// The id-sorted owning list that also hands out new ids.
template <typename T>
class TDataIdList : public TObjectIntIdList<T> {
 public:
  // The smallest id from 1 up that is not in the list.
  uint32_t NewId() const { return SmallestFreeId(this->FIds); }

 protected:
  void Grow() override { this->FCapacity = DataListCapacity(this->FCapacity); }
};

}  // namespace sorvane
