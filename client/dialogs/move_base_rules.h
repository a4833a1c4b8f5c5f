// The move-base dialog's decisions: which folders may be confirmed, what
// a folder picked with Change proposes, and what each outcome of a move
// tells the user.
#pragma once

#include <cstdint>
#include <string>

namespace sorvane::client {

// The outcomes of a move, as the server numbers them.
enum MoveBaseRes : int32_t {
  mbrOk,
  mbrFolder,
  mbrMove,
  mbrPath,
  mbrSize,
  mbrBusy,
  mbrNone,
  mbrExists,
};

// A typed folder may be confirmed when it has 3 characters or more and is
// not a folder below the current base (the base's own folder is allowed).
bool MoveBasePathPossible(std::u16string_view typed, std::u16string_view BaseRootNow);

// A picked folder that holds no base: the base goes into a "sorvane"
// folder inside it, unless it is one already.
std::u16string ProposeBaseFolder(std::u16string_view picked);

// The warning an outcome shows; empty for a move that went through. A
// move whose start or poll the server refused counts as mbrMove.
std::u16string MoveBaseResultText(int32_t res);
// The same for a move of the base at BaseRoot to target: the server
// answers a folder that holds the base, or lies inside it, as a path it
// cannot take; that is said as a folder the base cannot move to.
std::u16string MoveBaseResultText(int32_t res, std::u16string_view target,
                                  std::u16string_view BaseRoot);

}  // namespace sorvane::client
