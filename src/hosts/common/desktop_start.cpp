// The desktop programs' one start of the show.
#include "hosts/common/desktop_start.h"

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/card_for.h"
#include "hosts/common/picture_notice.h"
#include "hosts/common/start_dir.h"

namespace hosts {

std::optional<DesktopStart> StartDesktop(const char* program, const cli::Common& common,
                                         BlockedCalls calls) {
  const StartPlace place = ChooseStartPlace(common.dir);
  // Refused words stop the show before it plays, as a bad command line does.
  std::string refusal;
  std::vector<std::string> folds;
  const std::optional<show::Card> card = CardFor(place, common, refusal, &folds);
  if (!card) {
    std::fprintf(stderr, "%s: %s\n", program, refusal.c_str());
    return std::nullopt;
  }
  for (const std::string& fold : folds) std::fprintf(stderr, "%s: %s\n", program, fold.c_str());
  if (const std::string notice = PictureNotice(place); !notice.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, notice.c_str());
  }
  CatchSignals(calls);
  return DesktopStart{place, *card};
}

}  // namespace hosts
