// What a sound or animation file holds, read from its bytes without playing it: its kind by
// content (whatever its name says), and for VOC and FLI files what the player and our
// voice driver will make of it. The build's warnings and the editor's status line both
// come from here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class MediaKind {
  Missing,  // the file cannot be opened or read
  Empty,
  Voc,
  Fli,
  Flc,  // Autodesk Animator Pro's later format, which the player refuses
  Wav,
  Avi,
  Mp3,
  Ogg,
  Flac,
  Mp4,       // MP4, MOV and their kin (an ISO media file)
  Matroska,  // MKV and WebM
  Png,
  Gif,
  Jpeg,
  Bmp,
  DosProgram,
  Text,
  Unknown,
};

// "a WAV file", "an FLI animation"...: what a file is, for messages.
const char* mediaKindText(MediaKind kind);
// Whether clipshow-convert can make a VOC (sounds) or an FLI (pictures, videos) of it.
bool mediaKindIsSound(MediaKind kind);
bool mediaKindIsPicture(MediaKind kind);

// The kind from the first bytes of a file (at least the first 512 of it, when it has them).
MediaKind mediaKindOf(const uint8_t* bytes, size_t size);

// Sound blocks of a VOC file by what our voice driver does with them.
struct VocInfo {
  bool headerValid = false;  // the signature, and the version check word agrees
  uint16_t dataOffset = 0;   // where the header says the blocks begin
  uint32_t fileBytes = 0;
  uint32_t firstRate = 0;     // samples a second of the first sound played, 0 when none
  double seconds = 0;         // what the driver plays of the whole file, silences included
  double heardSeconds = 0;    // of that, what lies within the bytes the player loads
  double skippedSeconds = 0;  // sound in blocks the driver passes over
  uint32_t pcm8MonoBlocks = 0;
  uint32_t stereoBlocks = 0;
  uint32_t pcm16Blocks = 0;
  uint32_t packedBlocks = 0;  // ADPCM (4, 2.6 and 2 bits) and other codes than PCM
  bool endless = false;       // a repeat loop that never ends
  bool terminated = false;    // an end block before the data runs out
  bool truncated = false;     // a block's length reaches past the end of the file
  bool cut() const { return fileBytes > playerSoundBytes; }
  static constexpr uint32_t playerSoundBytes = 64000;  // what the player loads of one sound
};

// A VOC file's blocks read as the driver reads them.
VocInfo inspectVoc(const uint8_t* bytes, size_t size);

struct FliInfo {
  uint16_t magic = 0;
  uint16_t headerFrames = 0;  // frames stated in the header, the ring frame not counted
  uint16_t width = 0, height = 0;
  uint16_t speed = 0;           // in 1/70 s (FLI); FLC stores milliseconds
  uint32_t framesFound = 0;     // frame records whose header reads right, the ring included
  uint32_t largestFrame = 0;    // bytes of the largest frame record
  int firstFrameTooLarge = -1;  // 0-based frame whose body the player cannot hold
  uint32_t framesTooLarge = 0;
  int firstDamagedFrame = -1;      // where the player stops: a wrong frame header or a short read
  bool shorterThanStated = false;  // fewer frames than the header says
  double seconds() const { return headerFrames * double(speed) / 70.0; }
  static constexpr uint32_t playerFrameBody = 65535;  // the largest frame body the player holds
};

FliInfo inspectFli(const uint8_t* bytes, size_t size);

// What a row of a presentation will do wrong with its file, by kind.
enum class MediaProblem {
  Unreadable,          // missing or unreadable
  NotVoc,              // another kind of file where a sound is expected
  NotFli,              // another kind of file where an animation is expected
  Flc,                 // an FLC where an FLI is expected
  DamagedVoc,          // a VOC header that is wrong, or blocks that do not start where it is loaded
  SoundCut,            // longer than the player loads
  SoundBlocksSkipped,  // stereo, 16-bit or packed blocks the driver passes over
  NoSound,             // a VOC with nothing the driver plays
  FrameTooLarge,       // an FLI frame the player cannot hold
  DamagedFli,          // a frame header that is wrong, or fewer frames than stated
  WrongSize,           // stored at another size than 320x200, shown as if it were
};

// What the checks read of a file, for saying a warning in other words than its text's.
struct MediaFacts {
  MediaKind kind = MediaKind::Unknown;  // by content
  VocInfo voc;                          // when the file is a VOC
  FliInfo fli;                          // when the file is an FLI
};

struct MediaWarning {
  MediaProblem problem;
  std::string text;  // one English sentence, without the file's name
  MediaFacts facts;
};

// Every way the file at `path` will not play as the user expects, as a sound (`sound`
// true) or as an animation. Empty when it will play as it is.
std::vector<MediaWarning> checkMediaFile(const std::string& path, bool sound);
std::vector<MediaWarning> checkMediaBytes(const std::vector<uint8_t>& bytes, bool sound);
