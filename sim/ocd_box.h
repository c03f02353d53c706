// A simulated on-chip-debug programmer box: it takes text commands ending
// with a line feed, and the escape "~" alone, and answers each with a line
// end and its prompt "-". "debug\n" enters its debug monitor; "C x\n"
// connects to the target of letter x (R, C, M, K, L); "X 00\n" resets the
// connected M51 target; "G\n" starts the target; "Q\n" drops the connection;
// "~" leaves the monitor. Anything else, or a connection out of the monitor,
// answers "?" without a prompt.
//
// Faults act on the next arrival of a chosen command: no answer at all, or a
// line of garbage with no prompt in it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "sim/target_model.h"

namespace kv::sim {

class OcdBox : public TargetModel {
 public:
  enum class Fault { silence, garbage };

  void receive(std::string_view bytes, Replies& replies) override;

  // The next `count` arrivals of `command` (its text as sent, "C R\n", "~")
  // get the fault's answer.
  void answerNext(const std::string& command, Fault fault, std::size_t count = 1);

  // Every command taken, in order, each as sent.
  [[nodiscard]] const std::vector<std::string>& commands() const { return commands_; }
  [[nodiscard]] bool inMonitor() const { return monitor_; }
  // The letter of the connected target, 0 for none.
  [[nodiscard]] char connected() const { return connected_; }
  // "G\n" has started the connected target.
  [[nodiscard]] bool targetRunning() const { return running_; }

 private:
  std::string answer(const std::string& command);

  std::string pending_;
  std::vector<std::string> commands_;
  std::map<std::string, std::vector<Fault>> faults_;
  bool monitor_ = false;
  char connected_ = 0;
  bool running_ = false;
};

}  // namespace kv::sim
