// The system calls that change the files the programs keep, in one place, so
// that a test can fail any one of them or cut the power at it. Unused, each
// call costs one atomic load on top of the system call.
//
// A plan counts the calls on paths under one folder (opens that create or
// truncate, writes, fsyncs, truncations, renames, new folders) from 1 and,
// at the call it names, either fails that call (EIO) or cuts the power:
// every byte not fsynced since is dropped (a file's content goes back to
// what it held at its last fsync) and every create, new folder and rename
// that no fsync of its folder followed is undone. Removals are taken as
// durable.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace sorvane::platform {

int SysOpen(const char* path, int flags, unsigned mode = 0);
// mkostemp(pattern, O_CLOEXEC).
int SysMakeTemp(char* pattern);
ssize_t SysWrite(int fd, const void* data, size_t size);
ssize_t SysWriteAt(int fd, const void* data, size_t size, off_t at);
int SysTruncate(int fd, off_t size);
int SysFsync(int fd);
int SysRename(const char* from, const char* to);
int SysMakeFolder(const char* path, unsigned mode);

struct TFaultPlan {
  enum class TKind {
    kCount,  // fails nothing: only counts (and logs)
    kFail,   // fails call number at, once
    kCut,    // cuts the power at call number at, before it runs
  };
  TKind kind = TKind::kCount;
  int64_t at = 0;
  // Only calls on paths under this folder count; empty: every call.
  std::string under;
  // When not empty, every counted call is appended to this file as a line
  // "<number> <call> <path>", and the cut as "cut <number>".
  std::string log;
  // After a cut: end the process (exit status kCutExitStatus), as a power
  // cut would; otherwise every later call fails with EIO until the plan
  // stops (for tests inside one process).
  bool exit_at_cut = false;
};

constexpr int kCutExitStatus = 86;

// Starts a plan for the whole process, replacing any other; false when its
// log can't be opened.
bool StartFaultPlan(const TFaultPlan& plan);
// Stops the plan; the files stay as they are.
void StopFaultPlan();
// How many calls the plan counted so far (0 without one).
int64_t FaultPlanCount();
// Cuts the power now under a plan of kind kCut, as if its call came.
void CutPowerNow();

// The plan named by the environment variable SORVANE_FILE_FAULTS, read once
// at the start of a program: "count:0:<folder>", "fail:<n>:<folder>" or
// "cut:<n>:<folder>" (the folder may be empty), with the log in
// SORVANE_FILE_FAULTS_LOG. A cut ends the program. Nothing without it.
void StartFaultPlanFromEnvironment();

}  // namespace sorvane::platform
