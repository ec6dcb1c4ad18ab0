#include "cancel.hpp"

namespace tessaro {

bool ask_cancel_hook(Cancel& cancel) {
  if (cancel.stopped) {
    cancel.budget = 0;  // keep every later poll on this path
    return true;
  }
  cancel.budget = kCancelBudget;
  if (cancel.hook && cancel.hook(cancel.context)) {
    cancel.stopped = true;
    cancel.budget = 0;
  }
  return cancel.stopped;
}

}  // namespace tessaro
