/*
 * Keeps an owner's list and its components' back pointers in step, whichever side is destroyed
 * first.
 */
#include "TComponent.h"

#include <algorithm>

namespace reader::platform {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) {
    auto& siblings = owner_->owned_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

void TComponent::DestroyComponents() {
  while (!owned_.empty()) {
    TComponent* newest = owned_.back();
    owned_.pop_back();
    // With no owner, the destructor skips the search for an entry already popped.
    newest->owner_ = nullptr;
    delete newest;
  }
}

}  // namespace reader::platform
