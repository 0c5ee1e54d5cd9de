// yulecard in the browser: the functions the page calls. The driver file and
// the picture lie in /show of the page's virtual file system, which the show
// sees as its start directory C:\SHOW.
#include <emscripten.h>

#include <cstdint>
#include <span>
#include <string>

#include "assets/card_words.h"
#include "assets/picture_check.h"
#include "assets/write_whole_file.h"
#include "card_assets.h"
#include "greeting/particle_greeting.h"
#include "platform/machine.h"
#include "show/card.h"
#include "show/show_sequence.h"
#include "show/show_timeline.h"
#include "web_host.h"

namespace {

const std::string kPicturePath = hosts::ShowFile(hosts::kPictureFileName);
constexpr std::size_t kKeyNameBytes = 32;

hosts::WebHost g_host;
bool g_running = false;
bool g_restart = false;
bool g_stopped = false;  // the running show ends and does not start over
char g_key_name[kKeyNameBytes] = {};
std::string g_picture_reason;
show::Card g_card;  // the original card until the page hands over words of its own
std::string g_words_refusal;
std::string g_words_in_use;  // the WORDS.TXT g_card was read from, empty for the original
const std::string g_picture_advice(assets::PictureAdvice());

// The page's one machine, made at the first play, once the page's file system
// holds the show's files; every play powers it on afresh.
platform::Machine& PageMachine() {
  static platform::Machine machine(g_host, "/", hosts::kShowDir);
  return machine;
}

// A JSON string of ASCII text (the table's texts are).
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The facts the page goes by, from the show's own tables, as JSON.
std::string FactsJson() {
  std::string texts;
  for (const show::CardTextWords& text : show::kCardTexts) {
    texts += std::string(texts.empty() ? "" : ",") + "{\"key\":" + Quoted(text.key) +
             ",\"what\":" + Quoted(text.what) + ",\"original\":" + Quoted(text.original) +
             ",\"shown\":" + Quoted(greeting::OriginalAsShown(text.id)) + "}";
  }
  std::string phases;
  for (const show::PhaseStart& phase : show::kPhaseStarts) {
    phases += std::string(phases.empty() ? "" : ",") + "{\"name\":" + Quoted(phase.name) +
              ",\"ms\":" + std::to_string(phase.ms) + "}";
  }
  return "{\"texts\":[" + texts + "],\"phases\":[" + phases +
         "],\"showMs\":" + std::to_string(show::kShowLengthMs) +
         ",\"allLitMs\":" + std::to_string(show::kAllLitMs) + "}";
}

// A running show starts over, with the card as it now is.
void StartOverIfRunning() {
  if (!g_running || g_stopped) return;
  g_restart = true;
  PageMachine().RequestEnd(0);
}

}  // namespace

extern "C" {

// Plays the show on the page's machine and returns its exit code, or -1 when
// a show is already running. It blocks: the page calls it asynchronously, and
// it starts over while the page replaces the picture meanwhile.
EMSCRIPTEN_KEEPALIVE int yule_run() {
  if (g_running) return -1;
  hosts::WriteShowDriver();
  g_running = true;
  g_stopped = false;
  platform::Machine& machine = PageMachine();
  hosts::PageTrace trace;
  machine.observer = &trace;
  int code = 0;
  do {
    g_restart = false;
    g_host.BeginPlay();
    code = platform::RunProgram(machine, [] { show::PlayCard(g_card); });
  } while (g_restart);
  machine.observer = nullptr;
  g_running = false;
  return code;
}

// The next play runs ahead on a virtual clock to `ms` into the show and goes
// on in real time from there (a running show starts over so); the maker's
// preview jumps to a part of the show so. The card as sent plays from 0.
EMSCRIPTEN_KEEPALIVE void yule_jump(int ms) {
  g_host.RunAheadAtNextPlay(ms < 0 ? 0 : static_cast<std::uint32_t>(ms));
  StartOverIfRunning();
}

// Ends the running show through its exit chain, as the end of the show does.
EMSCRIPTEN_KEEPALIVE void yule_stop() {
  if (!g_running) return;
  g_stopped = true;
  g_restart = false;
  PageMachine().RequestEnd(0);
}

// Where the page writes the name of a key (UTF-8, as its key events name it)
// before it calls yule_key.
EMSCRIPTEN_KEEPALIVE char* yule_key_name() {
  return g_key_name;
}

// Hands the key named in yule_key_name() to the running show; 1 when taken.
EMSCRIPTEN_KEEPALIVE int yule_key(int modifiers) {
  g_key_name[kKeyNameBytes - 1] = '\0';
  if (!g_running) return 0;
  return hosts::TakeKey(PageMachine().keyboard, g_key_name, modifiers) ? 1 : 0;
}

// How the show would draw the given bytes as its picture: 0 as meant, 1 whole
// or in part but with the snow and the bulbs off it, 2 as noise or not at all
// (the page refuses those). yule_picture_reason() then says why.
EMSCRIPTEN_KEEPALIVE int yule_check_picture(const std::uint8_t* bytes, int size) {
  const assets::PictureCheck check =
      assets::CheckPicture(std::span(bytes, size < 0 ? 0 : static_cast<std::size_t>(size)));
  g_picture_reason = check.reason;
  switch (check.verdict) {
    case assets::PictureVerdict::kGood:
      return 0;
    case assets::PictureVerdict::kNotAsMeant:
      return 1;
    case assets::PictureVerdict::kRefused:
      break;
  }
  return 2;
}

// The last checked picture's reason (UTF-8, empty for a good one).
EMSCRIPTEN_KEEPALIVE const char* yule_picture_reason() {
  return g_picture_reason.c_str();
}

// One sentence on how to save a picture the show draws as meant.
EMSCRIPTEN_KEEPALIVE const char* yule_picture_advice() {
  return g_picture_advice.c_str();
}

// Makes the given bytes the show's SAPIN640.BMP; a running show starts over
// with it. The show reads it by its own rules. 0 on success, 1 when the file
// could not be written (the old picture may then be gone too).
EMSCRIPTEN_KEEPALIVE int yule_use_picture(const std::uint8_t* bytes, int size) {
  if (size < 0) return 1;
  // Through C's files: a stream would first set up the C++ locale, a few
  // milliseconds of the page's start.
  int failure = 0;
  if (!assets::WriteBytes(kPicturePath, std::span(bytes, static_cast<std::size_t>(size)),
                          failure)) {
    return 1;
  }
  StartOverIfRunning();
  return 0;
}

// Takes a card's words, the contents of a WORDS.TXT (UTF-8, composed to NFC by
// the page), for every play from now on; a running show starts over with
// them. 0 when taken; 1 when refused, with yule_words_refusal() saying why,
// and the card keeps the words it had.
EMSCRIPTEN_KEEPALIVE int yule_use_words(const char* words, int length) {
  // By length: a NUL in the words is a character to refuse, not their end.
  const std::string_view given(words ? words : "", words && length > 0 ? length : 0);
  show::Card card;
  g_words_refusal = assets::ReadCardWords(given, assets::kWordsFileName, card);
  if (!g_words_refusal.empty()) return 1;
  g_card = card;
  g_words_in_use = given;
  StartOverIfRunning();
  return 0;
}

// The card's texts in order (each with its key, what it is, and the
// original's text as stored and as shown), where each phase of the show
// starts, the show's length without a key and the moment all bulbs are lit,
// in ms: {"texts":[{"key":...}],"phases":[{"name":...,"ms":...}],"showMs":...}.
EMSCRIPTEN_KEEPALIVE const char* yule_facts() {
  static const std::string facts = FactsJson();
  return facts.c_str();
}

// The last refusal of yule_use_words (UTF-8).
EMSCRIPTEN_KEEPALIVE const char* yule_words_refusal() {
  return g_words_refusal.c_str();
}

// The WORDS.TXT text the card in use was read from (UTF-8), empty for the
// original card; the page takes the card away with it.
EMSCRIPTEN_KEEPALIVE const char* yule_words_in_use() {
  return g_words_in_use.c_str();
}

}  // extern "C"
