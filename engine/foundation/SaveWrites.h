#pragma once
// Save files are written here, off the engine thread, one after another in the order they were
// asked for: a later save of a slot replaces an earlier one, never the reverse. Whoever reads or
// removes a save file (a load, the slot functions, the slot test, savedelete; the global
// variables' writer and remover) first waits for the writes queued before it, so it sees the
// finished file.
//
//   std::shared_ptr<const SaveWrite> write = PostSaveWrite([bytes] { return Store(bytes); });
//   ...                                  // later ticks, on the engine thread
//   if (write->Done()) Report(write->Succeeded());
//   WaitForSlotWrites();                 // before reading a slot
//   WaitForSaveWrites();                 // before the file access goes
//
// Threads: any may post and wait; the jobs run on the queue's one thread (at once on the
// caller's in a build without threads). A job must not post or wait itself.

#include <atomic>
#include <functional>
#include <memory>

namespace kmr {

class SaveWrite {
public:
    bool Done() const { return _state.load(std::memory_order_acquire) != kPending; }
    // False while pending, and for a write that failed.
    bool Succeeded() const { return _state.load(std::memory_order_acquire) == kSucceeded; }
    void Finish(bool ok) { _state.store(ok ? kSucceeded : kFailed, std::memory_order_release); }

private:
    static constexpr int kPending = 0;
    static constexpr int kSucceeded = 1;
    static constexpr int kFailed = 2;
    std::atomic<int> _state{kPending};
};

// Queues `job` (true when everything it wrote is stored) behind every write posted before it.
// `slotFiles`: it writes a save slot's files, which WaitForSlotWrites waits for.
std::shared_ptr<const SaveWrite> PostSaveWrite(std::function<bool()> job, bool slotFiles = true);
// Returns once every write posted so far has finished.
void WaitForSaveWrites();
// Returns once every slot write posted so far has finished (and the writes before them): what a
// reader of a slot waits for. Other writes posted later (the global variables a load stores
// before it reads) are not waited for.
void WaitForSlotWrites();
// Whether a posted write has not finished yet.
bool SaveWritesPending();

} // namespace kmr
