// A target that sends back every piece it receives, unchanged.
#pragma once

#include "sim/target_model.h"

namespace kv::sim {

class EchoModel : public TargetModel {
 public:
  void receive(std::string_view bytes, Replies& replies) override { replies.emplace_back(bytes); }
};

}  // namespace kv::sim
