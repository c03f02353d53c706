// A serial target whose answers are scripted: each frame it takes (framed as
// the boot loaders frame them) gets the next scripted answer, exactly as
// written, or none once the script has run out. It keeps every frame, for
// tests that check the frames to the character.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sim/serial_frames.h"
#include "sim/target_model.h"

namespace kv::sim {

class ScriptedSerialTarget : public TargetModel {
 public:
  // The sync text and the start command without checksum, as in the file.
  explicit ScriptedSerialTarget(std::string syncText = "U", std::string bareRecordPrefix = ":02000005")
      : framer_(std::move(syncText), std::move(bareRecordPrefix)) {}

  void receive(std::string_view bytes, Replies& replies) override {
    for (std::string& frame : framer_.take(bytes)) {
      frames_.push_back(std::move(frame));
      if (script_.empty()) continue;
      if (!script_.front().empty()) replies.push_back(script_.front());
      script_.pop_front();
    }
  }

  // The answer to the next frame; an empty text answers nothing.
  void answer(std::string text) { script_.push_back(std::move(text)); }
  [[nodiscard]] const std::vector<std::string>& frames() const { return frames_; }

 private:
  SerialFrames framer_;
  std::deque<std::string> script_;
  std::vector<std::string> frames_;
};

}  // namespace kv::sim
