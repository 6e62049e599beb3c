// What the open and the save have to tell the user, as values: the caller shows them (a message
// box, a line on standard error, a line of the web page) in the order they come. The core never
// shows anything itself and never waits for an answer.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace shrinko2 {

enum class MessageIcon { None, Error, Warning, Information };

// The Yes/No questions the open and the save meet. Each is answered by a policy argument of the
// call; a caller that asks the user passes "ask", and the outcome then ends at the question.
enum class QuestionId {
  KeepScenario,      // no rebuild exists for the chosen game type and compatibility: keep the scenario as it is?
  DropUnknownFiles,  // the archive holds files no name reaches: open the map without them?
  ReplaceExisting,   // the chosen save target exists: replace it?
};

struct Notice {
  std::string text;  // may hold line feeds; shown as they are
  std::string caption;
  MessageIcon icon = MessageIcon::None;
  // Set when the notice is a Yes/No question; `answer` is what the caller's policy answered
  // (meaningless while the outcome still waits for the answer: see mustAsk of the outcomes).
  std::optional<QuestionId> question;
  bool answer = false;
};

// A notice that is no question.
inline Notice notice(std::string text, std::string caption, MessageIcon icon = MessageIcon::None) {
  Notice n;
  n.text = std::move(text);
  n.caption = std::move(caption);
  n.icon = icon;
  return n;
}

}  // namespace shrinko2
