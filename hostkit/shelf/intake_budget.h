#pragma once

#include <cstdint>
#include <memory>

namespace qel {

// A bound on what waits for slow work (pictures to read, uploads to store):
// an amount is taken before the work is queued and comes back when the
// ticket for it is dropped, whether the work ran or its queue went away.
// Any thread.
class IntakeBudget {
 public:
  struct State;

  // Holds its amount until destroyed. Shared, so that work queued as a
  // copyable function can carry it.
  class Ticket {
   public:
    Ticket(std::shared_ptr<State> state, int64_t amount) : state_(std::move(state)), amount_(amount) {}
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    std::shared_ptr<State> state_;
    int64_t amount_;
  };

  explicit IntakeBudget(int64_t most);

  // A ticket for `amount` when that still fits beside what is taken; null
  // otherwise, so an amount above the whole bound never fits.
  std::shared_ptr<const Ticket> take(int64_t amount);
  // What the tickets alive now hold.
  int64_t taken() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qel
