// kvMessageMailbox: messages raised where no dialog may be shown (a host's state call on
// its processing thread or a thread of its own), held until the GUI thread delivers them.
// Posting takes no lock and never waits; it allocates, as the state calls already do.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kvDialogService.h"

namespace glimmerax {

// As the owner of a message, the mailbox is its own service: ShowMessage posts the request
// (its completion is dropped: nobody waits on a posted message) and inputs are cancelled.
class TMessageMailbox final : public IDialogOwner, public IDialogService {
 public:
  // Beyond this many undelivered messages, further ones are dropped: a host that loads
  // broken states over and over without ever idling must not grow the mailbox forever.
  static constexpr int32_t kCapacity = 64;

  TMessageMailbox() = default;
  ~TMessageMailbox() override;
  TMessageMailbox(const TMessageMailbox&) = delete;
  TMessageMailbox& operator=(const TMessageMailbox&) = delete;

  // [any] Many threads may post at once.
  void Post(const TMessageDialogRequest& request);
  // [GUI] Everything posted so far, oldest first. Only one thread takes.
  std::vector<TMessageDialogRequest> TakeAll();

  IDialogService* DialogService() noexcept override { return this; }
  void ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone onDone) override;
  void InputText(const TInputTextRequest& request, TInputTextDone onDone) override;
  void InputNumber(const TInputNumberRequest& request, TInputNumberDone onDone) override;

 private:
  struct TNode {
    TMessageDialogRequest Request;
    TNode* Next = nullptr;
  };
  // A stack, newest first: taking it whole with one exchange leaves no node that a
  // producer could still be linking to, so no ABA can arise.
  std::atomic<TNode*> head_{nullptr};
  std::atomic<int32_t> count_{0};
};

}  // namespace glimmerax
