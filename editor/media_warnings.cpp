// The build's warnings about the rows' files, in the editor's words: the inspection
// clipshow-build prints in English, said in Spanish for the status line.
#include "editor/media_warnings.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "builder/build_warnings.h"
#include "files/files.h"

// Code page 437 in the texts: A0 á, A1 í, A2 ó, 82 é, A4 ñ.

namespace {

// What a file is, as "es ..." goes on.
const char* kindWords(MediaKind kind) {
  switch (kind) {
    case MediaKind::Voc: return "un sonido VOC";
    case MediaKind::Fli: return "una animaci\xA2n FLI";
    case MediaKind::Flc: return "una animaci\xA2n FLC";
    case MediaKind::Wav: return "un WAV";
    case MediaKind::Avi:
      return "un v\xA1"
             "deo AVI";
    case MediaKind::Mp3: return "un MP3";
    case MediaKind::Ogg: return "un Ogg";
    case MediaKind::Flac: return "un FLAC";
    case MediaKind::Mp4:
      return "un v\xA1"
             "deo MP4";
    case MediaKind::Matroska:
      return "un v\xA1"
             "deo MKV o WebM";
    case MediaKind::Png: return "una imagen PNG";
    case MediaKind::Gif: return "una imagen GIF";
    case MediaKind::Jpeg: return "una imagen JPEG";
    case MediaKind::Bmp: return "una imagen BMP";
    case MediaKind::DosProgram: return "un programa";
    case MediaKind::Text: return "un texto";
    case MediaKind::Missing:
    case MediaKind::Empty:
    case MediaKind::Unknown: break;
  }
  return nullptr;
}

// Seconds to the tenth, with the decimal comma: "5,8 s".
std::string seconds(double value) {
  const long tenths = std::lround(value * 10);
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " s";
}

// What a warning says, and what to do or what follows, which the line leaves out where it
// has no room.
struct Words {
  std::string what;
  std::string more;
};

const char* const Convert = "use clipshow-convert";

// A file that is not what its row plays: what it is, and the way out where there is one.
Words notWhatTheRowPlays(const MediaFacts& facts, bool sound) {
  const char* expected = sound ? "VOC" : "FLI";
  if (facts.kind == MediaKind::Empty) return {"est\xA0 vac\xA1o", ""};
  const char* is = kindWords(facts.kind);
  if (!is) return {std::string("no es un ") + expected, ""};
  if (sound ? mediaKindIsSound(facts.kind) : mediaKindIsPicture(facts.kind))
    return {std::string("es ") + is, Convert};
  return {std::string("es ") + is + ", no un " + expected, ""};
}

Words skippedBlocks(const VocInfo& voc) {
  const char* kinds[3];
  int n = 0;
  if (voc.stereoBlocks) kinds[n++] = "est\x82reo";
  if (voc.pcm16Blocks) kinds[n++] = "16 bits";
  if (voc.packedBlocks) kinds[n++] = "ADPCM";
  std::string what = "no se oyen " + seconds(voc.skippedSeconds) + " en ";
  for (int i = 0; i < n; ++i) {
    if (i > 0) what += i == n - 1 ? " y " : ", ";
    what += kinds[i];
  }
  return {what, Convert};
}

Words spanish(const RowWarning& w) {
  const MediaFacts& f = w.facts;
  switch (w.kind) {
    case MediaProblem::Unreadable: return {"no se puede leer", ""};
    case MediaProblem::NotVoc: return notWhatTheRowPlays(f, true);
    case MediaProblem::NotFli: return notWhatTheRowPlays(f, false);
    case MediaProblem::Flc: return {"es un FLC", Convert};
    case MediaProblem::DamagedVoc: return {"su cabecera VOC no es la usual de 26 bytes", ""};
    case MediaProblem::SoundCut:
      return {"suena solo " + seconds(f.voc.heardSeconds) + " de sus " + seconds(f.voc.seconds),
              "use clipshow-convert --fit"};
    case MediaProblem::SoundBlocksSkipped: return skippedBlocks(f.voc);
    case MediaProblem::NoSound: return {"no se oye: no tiene sonido de 8 bits mono", ""};
    case MediaProblem::FrameTooLarge:
      return {"su fotograma " + std::to_string(f.fli.firstFrameTooLarge + 1) + " pasa de 65.535 bytes",
              "la animaci\xA2n se para ah\xA1"};
    case MediaProblem::DamagedFli:
      return {
          "est\xA0 da\xA4"
          "ado en el fotograma " +
              std::to_string(f.fli.framesFound + 1) + " de " + std::to_string(f.fli.headerFrames),
          "ah\xA1 se para"};
    case MediaProblem::WrongSize:
      return {"mide " + std::to_string(f.fli.width) + "x" + std::to_string(f.fli.height) + ", no 320x200",
              "se ve mal"};
  }
  return {w.text, ""};
}

}  // namespace

int mediaWarnings(const ScriptTable& table, int* row, char* what, char* more, size_t size) {
  int count = 0;
  for (const RowWarning& w : presentationWarnings(table, rowFilePath)) {
    // The build fails on such a file and says so itself.
    if (w.kind == MediaProblem::Unreadable) continue;
    if (count++ == 0) {
      const Words words = spanish(w);
      *row = w.row;
      std::snprintf(what, size, "%s", words.what.c_str());
      std::snprintf(more, size, "%s", words.more.c_str());
    }
  }
  return count;
}
