#include "tests/support/qemu_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void sleepSeconds(double s) {
  timespec t{time_t(s), long((s - double(time_t(s))) * 1e9)};
  nanosleep(&t, nullptr);
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& errors) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A program run to its end; its exit code, -1 when it could not run.
int run(const std::vector<std::string>& args, const fs::path& errors) {
  pid_t pid = spawn(args, errors);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The partition's place in the disk image, as mtools takes it.
constexpr uint32_t PartitionStart = 63;
constexpr uint32_t DiskSectors = 65536;  // 32 MiB
std::string partition(const fs::path& disk) { return disk.string() + "@@" + std::to_string(PartitionStart * 512); }

// A 32 MiB disk with one FAT16 partition from sector 63, as DOS's FDISK would make it on a
// disk of 16 heads and 63 sectors a track.
bool makeDisk(const fs::path& disk, const fs::path& errors) {
  Bytes mbr(512, 0);
  uint8_t* entry = mbr.data() + 0x1BE;
  uint32_t count = DiskSectors - PartitionStart;
  uint32_t last = DiskSectors - 1, cylinder = last / (16 * 63), head = last / 63 % 16, sector = last % 63 + 1;
  const uint8_t fields[16] = {0x80,
                              1,
                              1,
                              0,  // from head 1, sector 1, cylinder 0
                              0x0E,  // FAT16 addressed by LBA
                              uint8_t(head),
                              uint8_t(sector | (cylinder >> 8) << 6),
                              uint8_t(cylinder),
                              uint8_t(PartitionStart),
                              0,
                              0,
                              0,
                              uint8_t(count),
                              uint8_t(count >> 8),
                              uint8_t(count >> 16),
                              uint8_t(count >> 24)};
  std::memcpy(entry, fields, 16);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  {
    std::ofstream out(disk, std::ios::binary);
    out.write(reinterpret_cast<const char*>(mbr.data()), 512);
    out.seekp(std::streamoff(DiskSectors) * 512 - 1);
    out.put(0);
  }
  return run({"mkfs.fat", "-F", "16", "-n", "CLIPSHOW", "--offset", std::to_string(PartitionStart), "-h",
              std::to_string(PartitionStart), disk.string(), std::to_string(count / 2)},
             errors) == 0;
}

// QEXIT.COM: out 1 to port F4h, which QEMU's isa-debug-exit takes as its end (exit code 3).
const Bytes QuitProgram = {0xB0, 0x01,   // mov al, 1
                           0xE6, 0xF4,   // out 0F4h, al
                           0xEB, 0xFE};  // jmp $
// QMARK.COM: its command tail, then a line feed, to port E9h, QEMU's debug console.
const Bytes MarkProgram = {0xBE, 0x81, 0x00,        // mov si, 81h
                           0x8A, 0x0E, 0x80, 0x00,  // mov cl, [80h]
                           0x32, 0xED,              // xor ch, ch
                           0xE3, 0x05,              // jcxz done
                           0xAC,                    // next: lodsb
                           0xE6, 0xE9,              // out 0E9h, al
                           0xE2, 0xFB,              // loop next
                           0xB0, 0x0A,              // done: mov al, 0Ah
                           0xE6, 0xE9,              // out 0E9h, al
                           0xB8, 0x00, 0x4C,        // mov ax, 4C00h
                           0xCD, 0x21};             // int 21h

// The batch file the boot runs: marks around each command with its exit code.
std::string autoexec(const QemuOptions& options) {
  // QMARK and QEXIT are found from any folder.
  std::string bat = "@ECHO OFF\r\nC:\r\nCD \\\r\nPATH C:\\;A:\\\r\n";
  if (!options.blaster.empty()) bat += "SET BLASTER=" + options.blaster + "\r\n";
  bat += "QMARK BOOTED\r\n";
  for (size_t i = 0; i < options.commands.size(); ++i) {
    std::string n = std::to_string(i + 1);
    // The shell's own SET and CD, and a change of drive, change this shell's state; they
    // are not redirected.
    const std::string& command = options.commands[i];
    const bool drive = command.size() == 2 && command[1] == ':';
    if (command.rfind("SET ", 0) == 0 || command.rfind("CD ", 0) == 0 || drive) {
      bat += options.commands[i] + "\r\n";
      continue;
    }
    bat += "QMARK START " + n + "\r\n";
    bat += options.commands[i] + " > " + options.outputFolder + "OUT" + n + ".TXT\r\n";
    // Highest first: IF ERRORLEVEL n is true for n and above.
    for (int code = 9; code >= 0; --code)
      bat += "IF ERRORLEVEL " + std::to_string(code) + " IF NOT ERRORLEVEL " + std::to_string(code + 1) +
             " QMARK EXIT " + n + " " + std::to_string(code) + "\r\n";
  }
  bat += "QMARK DONE\r\nQEXIT\r\n";
  return bat;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line still being written
    std::string line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    while (!line.empty() && line.front() == ' ') line.erase(line.begin());
    out.push_back(line);
    at = end + 1;
  }
  return out;
}

int connectMonitor(const fs::path& socketPath, double until) {
  while (now() < until) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    sleepSeconds(0.05);
  }
  return -1;
}

// The monitor's text up to its next prompt.
std::string readToPrompt(int fd, double seconds) {
  std::string text;
  double until = now() + seconds;
  while (now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, size_t(got));
    if (text.size() >= 7 && text.compare(text.size() - 7, 7, "(qemu) ") == 0) break;
  }
  return text;
}

bool exitedWithin(pid_t pid, double until, int& status) {
  while (now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    sleepSeconds(0.05);
  }
  return false;
}

void kill9(pid_t pid) {
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
}

bool readPpm(const fs::path& path, QemuScreen& screen) {
  std::string data = readFile(path);
  size_t at = 0;
  std::string fields[4];
  for (std::string& field : fields) {
    while (at < data.size() && std::isspace(uint8_t(data[at]))) ++at;
    while (at < data.size() && !std::isspace(uint8_t(data[at]))) field += data[at++];
  }
  if (fields[0] != "P6" || fields[3] != "255") return false;
  ++at;
  screen.width = uint32_t(std::stoul(fields[1]));
  screen.height = uint32_t(std::stoul(fields[2]));
  size_t bytes = size_t(screen.width) * screen.height * 3;
  if (data.size() < at + bytes) return false;
  screen.rgb.assign(data.begin() + long(at), data.begin() + long(at + bytes));
  return true;
}

}  // namespace

std::string QemuSession::monitor(const std::string& command) {
  std::string line = command + "\n";
  if (write(monitorFd, line.data(), line.size()) != ssize_t(line.size())) return "";
  std::string reply = readToPrompt(monitorFd, 20);
  if (log) *log += reply;
  return reply;
}

void QemuSession::sendKey(const std::string& key) { monitor("sendkey " + key); }

Bytes QemuSession::memory(uint32_t address, uint32_t count) {
  const std::string reply = monitor("xp /" + std::to_string(count) + "bx " + std::to_string(address));
  // Lines of "ADDRESS: 0x41 0x07 ..."; the echoed command has no colon.
  Bytes bytes;
  size_t at = 0;
  while (at < reply.size()) {
    size_t end = reply.find('\n', at);
    if (end == std::string::npos) end = reply.size();
    const std::string line = reply.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    for (size_t x = line.find("0x", colon); x != std::string::npos; x = line.find("0x", x + 2))
      bytes.push_back(uint8_t(std::stoul(line.substr(x + 2, 2), nullptr, 16)));
  }
  if (bytes.size() > count) bytes.resize(count);
  return bytes;
}

std::string QemuSession::textRow(int row) {
  const Bytes cells = memory(0xB8000 + uint32_t(row) * 160, 160);
  std::string text;
  for (size_t i = 0; i < cells.size(); i += 2) text += char(cells[i]);
  return text;
}

QemuScreen QemuSession::screendump() {
  QemuScreen screen;
  fs::path file = folder / ("dump" + std::to_string(dumps++) + ".ppm");
  monitor("screendump " + file.string());
  readPpm(file, screen);
  // CLIPSHOW_QEMU_KEEP=DIR keeps every screendump there, to look at.
  if (const char* keep = std::getenv("CLIPSHOW_QEMU_KEEP"))
    fs::copy_file(file, fs::path(keep) / file.filename(), fs::copy_options::overwrite_existing);
  fs::remove(file);
  return screen;
}

std::vector<std::string> QemuSession::marks() { return lines(readFile(console)); }

bool QemuSession::waitForMark(const std::string& prefix, double seconds) {
  double until = now() + seconds;
  do {
    for (const std::string& line : marks())
      if (!prefix.empty() && line.rfind(prefix, 0) == 0) return true;
    if (!running()) return false;
    sleepSeconds(0.02);
  } while (now() < until);
  return false;
}

void QemuSession::pause(double seconds) { sleepSeconds(seconds); }

double QemuSession::elapsed() const { return now() - startedAt; }

bool QemuSession::running() { return pid > 0 && kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

fs::path freedosImage() {
#ifdef CLIPSHOW_FREEDOS_IMAGE
  return CLIPSHOW_FREEDOS_IMAGE;
#else
  return "../shared/freedos/freedos-boot-1440k.img";
#endif
}

fs::path findQemu() { return findOnPath("qemu-system-i386"); }

std::string qemuMissing() {
  if (findQemu().empty()) return "qemu-system-i386 (apt-get install qemu-system-x86)";
  if (findOnPath("mcopy").empty()) return "mcopy (apt-get install mtools)";
  if (findOnPath("mkfs.fat").empty() && !fs::exists("/usr/sbin/mkfs.fat") && !fs::exists("/sbin/mkfs.fat"))
    return "mkfs.fat (apt-get install dosfstools)";
  if (!fs::exists(freedosImage())) return "the FreeDOS floppy at " + freedosImage().string();
  return "";
}

QemuResult runInQemu(const QemuOptions& options) {
  QemuResult result;
  TempFolder temp;
  const fs::path errors = temp.path / "tools.log";
  const fs::path disk = temp.path / "hd.img";
  if (!makeDisk(disk, errors)) {
    result.log = "could not make the disk: " + readText(errors);
    return result;
  }
  std::vector<std::pair<std::string, Bytes>> files = options.files;
  files.push_back({"QEXIT.COM", QuitProgram});
  files.push_back({"QMARK.COM", MarkProgram});
  for (const auto& [name, bytes] : files) {
    fs::path local = temp.path / "put";
    writeBytes(local, bytes);
    std::string target = name;
    std::replace(target.begin(), target.end(), '\\', '/');
    // Each folder on the way; one made already is passed over (-D s).
    for (size_t slash = target.find('/'); slash != std::string::npos; slash = target.find('/', slash + 1))
      run({"mmd", "-D", "s", "-i", partition(disk), "::" + target.substr(0, slash)}, errors);
    if (run({"mcopy", "-o", "-i", partition(disk), local.string(), "::" + target}, errors) != 0) {
      result.log = "could not put " + name + " on the disk: " + readText(errors);
      return result;
    }
  }
  const fs::path pristine = temp.path / "hd-pristine.img";
  fs::copy_file(disk, pristine);
  const fs::path batch = temp.path / "AUTOEXEC.BAT";
  writeText(batch, autoexec(options));
  const fs::path pristineB = temp.path / "fdb-pristine.img";
  if (!options.floppyB.empty()) fs::copy_file(options.floppyB, pristineB);

  for (int boot = 1; boot <= 2; ++boot) {
    result.boots = boot;
    const fs::path floppy = temp.path / "fd.img";
    fs::copy_file(freedosImage(), floppy, fs::copy_options::overwrite_existing);
    fs::copy_file(pristine, disk, fs::copy_options::overwrite_existing);
    if (!options.floppyB.empty()) fs::copy_file(pristineB, options.floppyB, fs::copy_options::overwrite_existing);
    if (run({"mcopy", "-o", "-i", floppy.string(), batch.string(), "::AUTOEXEC.BAT"}, errors) != 0) {
      result.log = "could not write AUTOEXEC.BAT: " + readText(errors);
      return result;
    }
    QemuSession session;
    session.folder = temp.path;
    session.console = temp.path / "console.txt";
    session.log = &result.log;
    fs::remove(session.console);
    const fs::path monitorPath = temp.path / "monitor.sock";
    const fs::path wav = temp.path / "sound.wav";
    fs::remove(monitorPath);
    fs::remove(wav);
    std::vector<std::string> args = {findQemu().string(),
                                     "-M",
                                     "pc",
                                     "-m",
                                     "16",
                                     "-display",
                                     "none",
                                     "-vga",
                                     options.vga,
                                     "-drive",
                                     "file=" + floppy.string() + ",if=floppy,format=raw,index=0",
                                     "-drive",
                                     "file=" + disk.string() + ",if=ide,format=raw,index=0",
                                     "-boot",
                                     "a",
                                     "-monitor",
                                     "unix:" + monitorPath.string() + ",server,nowait",
                                     "-rtc",
                                     "base=utc",
                                     "-nic",
                                     "none",
                                     "-no-reboot",
                                     "-debugcon",
                                     "file:" + session.console.string(),
                                     "-device",
                                     "isa-debug-exit,iobase=0xf4,iosize=0x04"};
    if (!options.floppyB.empty())
      args.insert(args.end(), {"-drive", "file=" + options.floppyB.string() + ",if=floppy,format=raw,index=1"});
    if (options.sound) {
      args.insert(args.end(), {"-audiodev", "wav,id=snd,path=" + wav.string(), "-device", "sb16,audiodev=snd"});
    } else {
      args.insert(args.end(), {"-audiodev", "none,id=snd"});
    }
    const fs::path qemuLog = temp.path / "qemu.log";
    double start = now();
    session.pid = spawn(args, qemuLog);
    if (session.pid < 0) {
      result.log = "qemu-system-i386 could not be run";
      return result;
    }
    session.monitorFd = connectMonitor(monitorPath, start + 10);
    if (session.monitorFd >= 0) readToPrompt(session.monitorFd, 10);
    bool booted = session.monitorFd >= 0 && session.waitForMark("BOOTED", options.bootLimitSeconds);
    if (!booted) {
      kill9(session.pid);
      if (session.monitorFd >= 0) close(session.monitorFd);
      result.log += "boot " + std::to_string(boot) + " did not reach the commands in " +
                    std::to_string(options.bootLimitSeconds) + " s\n" + readText(qemuLog);
      continue;
    }
    result.started = true;
    session.startedAt = now();
    session.limitSeconds = options.runLimitSeconds;
    if (options.during) options.during(session);
    int status = 0;
    bool ended = exitedWithin(session.pid, session.startedAt + options.runLimitSeconds, status);
    result.seconds = now() - session.startedAt;
    if (!ended) {
      kill9(session.pid);
      result.timedOut = true;
    }
    close(session.monitorFd);
    result.log += readText(qemuLog);
    result.marks = session.marks();
    result.wav = readBytes(wav);
    break;
  }
  if (!result.started) {
    result.timedOut = true;
    return result;
  }

  // C:'s files, read back by mtools.
  const fs::path back = temp.path / "back";
  fs::create_directories(back);
  run({"mcopy", "-s", "-n", "-i", partition(disk), "::*", back.string() + "/"}, errors);
  for (const auto& entry : fs::recursive_directory_iterator(back)) {
    if (!entry.is_regular_file()) continue;
    std::string name = fs::relative(entry.path(), back).string();
    for (char& ch : name) ch = ch == '/' ? '\\' : char(std::toupper(uint8_t(ch)));
    result.files.push_back({name, readBytes(entry.path())});
  }
  result.commands.resize(options.commands.size());
  for (size_t i = 0; i < options.commands.size(); ++i) {
    std::string n = std::to_string(i + 1);
    // The first mark: QMARK's own exit code 0 is what the next IF ERRORLEVEL sees.
    for (const std::string& line : result.marks)
      if (!result.commands[i].finished && line.rfind("EXIT " + n + " ", 0) == 0) {
        result.commands[i].finished = true;
        result.commands[i].exitCode = std::stoi(line.substr(line.rfind(' ') + 1));
      }
    for (const auto& [name, bytes] : result.files)
      if (name == "OUT" + n + ".TXT" || name.ends_with("\\OUT" + n + ".TXT"))
        result.commands[i].output.assign(bytes.begin(), bytes.end());
  }
  return result;
}

QemuWave readQemuWave(const Bytes& wav) {
  QemuWave w;
  auto u32 = [&](size_t at) { return uint32_t(wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | wav[at + 3] << 24); };
  auto u16 = [&](size_t at) { return uint16_t(wav[at] | wav[at + 1] << 8); };
  if (wav.size() < 44 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
    return w;
  size_t at = 12;
  int bits = 0;
  while (at + 8 <= wav.size()) {
    uint32_t size = u32(at + 4);
    if (std::memcmp(wav.data() + at, "fmt ", 4) == 0 && at + 24 <= wav.size()) {
      w.channels = u16(at + 10);
      w.rate = int(u32(at + 12));
      bits = u16(at + 22);
    } else if (std::memcmp(wav.data() + at, "data", 4) == 0) {
      // QEMU fills the sizes in at its exit; a killed run leaves them 0: take what is there.
      size_t end = size == 0 ? wav.size() : std::min(wav.size(), at + 8 + size);
      for (size_t i = at + 8; bits == 16 && i + 1 < end; i += 2) w.samples.push_back(int16_t(u16(i)));
      for (size_t i = at + 8; bits == 8 && i < end; ++i) w.samples.push_back(int16_t((wav[i] - 128) << 8));
      w.read = bits == 8 || bits == 16;
      return w;
    }
    at += 8 + size + (size & 1);
  }
  return w;
}
