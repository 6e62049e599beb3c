#include "ui/map_commands.h"

#include "map/map_files.h"
#include "settings/settings.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace shrinko2::ui {

namespace {

// Shows notices[from...] as message boxes. A question among them was answered by the policy the
// command passed (or by the user before): it is not shown again. The save's boxes belong to the
// main window, but for the plain notes about single sounds (no icon), which never had an owner.
void showNotices(const std::vector<Notice>& notices, std::size_t from, bool ownedByMainWindow) {
  for (std::size_t i = from; i < notices.size(); ++i) {
    const Notice& notice = notices[i];
    if (notice.question) continue;
    const DialogOwner owner =
        ownedByMainWindow && notice.icon != MessageIcon::None ? DialogOwner::MainWindow : DialogOwner::None;
    desktop().showMessage(Message{notice.text, notice.caption, notice.icon, MessageButtons::Ok, owner});
  }
}

// The index just past the question `id` among `notices` (all of them when it is not there): a call
// made again with the user's answer repeats everything up to it, which the user has seen.
std::size_t pastQuestion(const std::vector<Notice>& notices, QuestionId id) {
  for (std::size_t i = 0; i < notices.size(); ++i)
    if (notices[i].question == id) return i + 1;
  return notices.size();
}

// Puts the question the outcome stopped at (its last notice) to the user.
bool ask(const Notice& question, DialogOwner owner) {
  return desktop().askYesNo(Question{*question.question, question.text, question.caption, question.icon, owner});
}

// True when a save got past the checks of its target (not the opened map, not an existing file
// the user keeps): the folder it went to is remembered.
bool reachedTarget(SaveResult result) {
  switch (result) {
    case SaveResult::Saved:
    case SaveResult::BuildFailed:
    case SaveResult::ReadFailed:
    case SaveResult::WriteFailed:
    case SaveResult::CheckFailed: return true;
    default: return false;
  }
}

}  // namespace

OpenFileRequest openMapRequest(const Settings& settings) {
  OpenFileRequest request;
  request.filters = {{"Starcraft Scenarios (*.scm;*.scx)", "*.scm;*.scx"}, {"Raw Scenario (*.chk)", "*.chk"}};
  request.initialFilter = 0;
  request.initialDir = settings.StartDir;
  request.owner = DialogOwner::None;
  return request;
}

bool openMapCommand(Session& session) {
  std::optional<OpenFileAnswer> chosen = desktop().chooseFileToOpen(openMapRequest(session.settings));
  if (!chosen || chosen->path.empty()) {
    desktop().showMessage(Message{"Could not open file!", "Error", MessageIcon::None, MessageButtons::Ok,
                                  DialogOwner::None});
    return false;  // the map that was open stays open
  }
  // The filter the user picked decides how the file is read, not its name.
  const MapKind how = chosen->filter == 0 ? MapKind::Archive : MapKind::BareScenario;
  session.map.reset();
  if (session.settings.SaveLastDir) session.settings.StartDir = folderOf(chosen->path);
  OpenOutcome outcome = openMap(chosen->path, how, UnknownFiles::Ask, session.settings, session.choices);
  showNotices(outcome.notices, 0, false);
  if (outcome.mustAsk) {
    const bool drop = ask(outcome.notices.back(), DialogOwner::None);
    const QuestionId question = *outcome.mustAsk;
    outcome = openMap(chosen->path, how, drop ? UnknownFiles::Drop : UnknownFiles::Refuse, session.settings,
                      session.choices);
    showNotices(outcome.notices, pastQuestion(outcome.notices, question), false);
  }
  session.map = std::move(outcome.map);
  return outcome.opened;
}

SaveOutcome saveMapCommand(Session& session, const GameData& data, const SaveOverrides& overrides) {
  if (!session.map) {
    // Nothing open: the check refuses, as it does any map without a scenario version.
    OpenMap none;
    SaveCheck refused = checkSave(none, session.choices, overrides, NoBuild::Refuse);
    showNotices(refused.outcome.notices, 0, true);
    return refused.outcome;
  }
  OpenMap& map = *session.map;
  const Choices& choices = session.choices;
  SaveCheck check = checkSave(map, choices, overrides, NoBuild::Ask);
  showNotices(check.outcome.notices, 0, true);
  if (check.outcome.mustAsk) {
    const bool keep = ask(check.outcome.notices.back(), DialogOwner::MainWindow);
    const QuestionId question = *check.outcome.mustAsk;
    check = checkSave(map, choices, overrides, keep ? NoBuild::KeepScenario : NoBuild::Refuse);
    showNotices(check.outcome.notices, pastQuestion(check.outcome.notices, question), true);
  }
  if (!check.ready) return check.outcome;

  // Step 4: the output path.
  SaveFileRequest request;
  request.filters = {{"Starcraft Scenarios (*.scm;*.scx)", "*.scm;*.scx"}};
  request.initialFilter = 0;
  request.initialDir = session.settings.StartDir;
  request.owner = DialogOwner::MainWindow;
  std::optional<std::string> chosen = desktop().chooseFileToSave(request);
  if (!chosen || chosen->empty()) {
    SaveOutcome cancelled = check.outcome;
    cancelled.result = SaveResult::Cancelled;
    return cancelled;
  }

  const std::size_t shown = check.outcome.notices.size();
  SaveOutcome outcome = saveMap(data, map, choices, check, *chosen, overrides, ExistingTarget::Ask);
  showNotices(outcome.notices, shown, true);
  if (outcome.mustAsk) {
    const bool replace = ask(outcome.notices.back(), DialogOwner::MainWindow);
    const QuestionId question = *outcome.mustAsk;
    outcome = saveMap(data, map, choices, check, *chosen, overrides,
                      replace ? ExistingTarget::Replace : ExistingTarget::Keep);
    showNotices(outcome.notices, pastQuestion(outcome.notices, question), true);
  }
  if (session.settings.SaveLastDir && reachedTarget(outcome.result))
    session.settings.StartDir = folderOf(outcome.path);
  return outcome;
}

}  // namespace shrinko2::ui
