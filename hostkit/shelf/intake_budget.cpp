#include "hostkit/shelf/intake_budget.h"

#include <mutex>

namespace qel {

struct IntakeBudget::State {
  std::mutex mutex;
  int64_t most = 0;
  int64_t taken = 0;
};

IntakeBudget::Ticket::~Ticket() {
  std::lock_guard lock(state_->mutex);
  state_->taken -= amount_;
}

IntakeBudget::IntakeBudget(int64_t most) : state_(std::make_shared<State>()) { state_->most = most; }

std::shared_ptr<const IntakeBudget::Ticket> IntakeBudget::take(int64_t amount) {
  std::lock_guard lock(state_->mutex);
  if (amount < 0 || amount > state_->most - state_->taken) return nullptr;
  state_->taken += amount;
  return std::make_shared<const Ticket>(state_, amount);
}

int64_t IntakeBudget::taken() const {
  std::lock_guard lock(state_->mutex);
  return state_->taken;
}

}  // namespace qel
