#include "client/list_sync_prefs.h"

namespace tavrin::client::ListSyncPrefs {

void answer(Answer answer, platform::Defaults& defaults) {
  defaults.set(asked, true);
  defaults.set(on, answer != Answer::none);
  defaults.set(secrets, answer == Answer::all);
}

bool wasAsked(const platform::Defaults& defaults) { return defaults.isTrue(asked); }

bool isOn(const platform::Defaults& defaults) { return defaults.isTrue(asked) && defaults.isTrue(on); }

bool sharesSecrets(const platform::Defaults& defaults) { return isOn(defaults) && defaults.isTrue(secrets); }

bool cloudAvailable(const platform::CloudIdentity* identity, const KeyValueCloud& cloud) {
  if (identity && identity->hasIdentity()) return true;
  return !cloud.keys().empty();
}

}  // namespace tavrin::client::ListSyncPrefs
