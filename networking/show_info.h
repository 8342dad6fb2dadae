#pragma once
// Who a show belongs to, as the show server describes it. An empty show id means no
// show (a cancelled download answers one).

#include <string>

#include "core/product_type.h"

namespace qarn {

struct ShowInfo {
  std::string customerName;
  std::string showName;
  // The show's id on the server.
  std::string showId;
  qarn::core::ProductType productType = qarn::core::ProductType::None;

  bool Empty() const { return showId.empty(); }
};

}  // namespace qarn
