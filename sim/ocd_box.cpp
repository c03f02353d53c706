/*
 * Collects incoming characters into commands, records each one, and then either applies a queued
 * fault or lets the monitor's state decide the answer. A command cut off at the end of one receive
 * call stays pending for the next.
 */
#include "sim/ocd_box.h"

#include <string_view>

namespace kv::sim {

namespace {
constexpr std::string_view kPrompt = "\r\n-";
constexpr std::string_view kWhat = "?\r\n";
constexpr std::string_view kGarbage = "#*#*#*#*#*#*\r\n";
constexpr std::string_view kTargets = "RCMKL";
}  // namespace

void OcdBox::answerNext(const std::string& command, Fault fault, std::size_t count) {
  faults_[command].insert(faults_[command].end(), count, fault);
}

void OcdBox::receive(std::string_view bytes, Replies& replies) {
  for (const char c : bytes) {
    pending_.push_back(c);
    // "~" counts as a command only as the first character; later in a line it is ordinary text.
    if (c != '\n' && pending_ != "~") continue;
    std::string command;
    command.swap(pending_);
    commands_.push_back(command);
    auto fault = faults_.find(command);
    if (fault != faults_.end() && !fault->second.empty()) {
      const Fault f = fault->second.front();
      // Each arrival uses up one fault, oldest first. The command is recorded but never reaches
      // answer(), so the box's state stays as it was.
      fault->second.erase(fault->second.begin());
      if (f == Fault::garbage) replies.emplace_back(kGarbage);
      continue;
    }
    replies.push_back(answer(command));
  }
}

std::string OcdBox::answer(const std::string& command) {
  if (command == "~") {
    monitor_ = false;
    return std::string(kPrompt);
  }
  if (command == "debug\n") {
    monitor_ = true;
    return std::string(kPrompt);
  }
  if (!monitor_) return std::string(kWhat);
  // The fourth character needs no check: receive ends such a command only at a line feed.
  if (command.size() == 4 && command.starts_with("C ") && kTargets.find(command[2]) != std::string_view::npos) {
    connected_ = command[2];
    running_ = false;
    return std::string(kPrompt);
  }
  if (command == "Q\n") {
    connected_ = 0;
    return std::string(kPrompt);
  }
  if (command == "X 00\n" && connected_ == 'M') return std::string(kPrompt);
  if (command == "G\n" && connected_ != 0) {
    running_ = true;
    return std::string(kPrompt);
  }
  return std::string(kWhat);
}

}  // namespace kv::sim
