// The root classes of the program's objects. TObject is what a click handler
// receives as its Sender; a TComponent belongs to an owner, which destroys
// what it owns, newest first, when it is destroyed itself.
#pragma once

#include <vector>

namespace reader::platform {

class TObject {
 public:
  virtual ~TObject() = default;
};

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const noexcept { return owner_; }
  // Destroys every owned component, newest first.
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
};

}  // namespace reader::platform
