#include "devio/terminal/pcm.h"

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "devio/program/threads.h"
#include "devio/terminal/wave.h"

namespace devio::term {
namespace {

// The few calls of libasound's PCM interface used here, as its header
// declares them; the library is found at run time.
struct Alsa {
  using pcm_t = void;
  int (*open)(pcm_t** pcm, const char* name, int stream, int mode);
  int (*nonblock)(pcm_t* pcm, int nonblock);
  int (*set_params)(pcm_t* pcm, int format, int access, unsigned channels, unsigned rate, int soft_resample,
                    unsigned latency_us);
  int (*get_params)(pcm_t* pcm, unsigned long* buffer_size, unsigned long* period_size);
  long (*writei)(pcm_t* pcm, const void* buffer, unsigned long frames);
  int (*recover)(pcm_t* pcm, int err, int silent);
  int (*prepare)(pcm_t* pcm);
  int (*drop)(pcm_t* pcm);
  int (*close)(pcm_t* pcm);
  using error_handler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
  int (*set_error_handler)(error_handler handler);
};

constexpr int stream_playback = 0;
constexpr int open_nonblock = 1;
constexpr int format_s16 = std::endian::native == std::endian::little ? 2 : 3;  // S16_LE, S16_BE
constexpr int access_rw_interleaved = 3;

constexpr unsigned rate = PcmPlayer::rate;
// Asked of the device: how far the sound may trail the program's clock.
constexpr unsigned latency_us = 10000;
// How long the device stays running after the sound ends, so that the next
// tone of a burst starts without preparing it again.
constexpr double linger = 0.1;

// ALSA's own messages would land on the program's screen.
void quiet(const char*, int, const char*, int, const char*, ...) {}

template <class F>
bool find(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(::dlsym(lib, name));
  return f != nullptr;
}

std::optional<Alsa> load() {
  void* lib = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return std::nullopt;
  Alsa a{};
  if (find(lib, "snd_pcm_open", a.open) && find(lib, "snd_pcm_nonblock", a.nonblock) &&
      find(lib, "snd_pcm_set_params", a.set_params) && find(lib, "snd_pcm_get_params", a.get_params) &&
      find(lib, "snd_pcm_writei", a.writei) && find(lib, "snd_pcm_recover", a.recover) &&
      find(lib, "snd_pcm_prepare", a.prepare) && find(lib, "snd_pcm_drop", a.drop) &&
      find(lib, "snd_pcm_close", a.close) && find(lib, "snd_lib_error_set_handler", a.set_error_handler)) {
    return a;
  }
  ::dlclose(lib);
  return std::nullopt;
}

class AlsaDevice : public PcmDevice {
 public:
  AlsaDevice(const Alsa& alsa, Alsa::pcm_t* pcm) : alsa_(alsa), pcm_(pcm) {}
  ~AlsaDevice() override { alsa_.close(pcm_); }
  bool prepare() override { return alsa_.prepare(pcm_) >= 0; }
  long write(const std::int16_t* samples, std::size_t n) override { return alsa_.writei(pcm_, samples, n); }
  bool recover(int err) override { return alsa_.recover(pcm_, err, 1) >= 0; }
  void drop() override { alsa_.drop(pcm_); }

 private:
  Alsa alsa_;
  Alsa::pcm_t* pcm_;
};

}  // namespace

// What the program's thread and the player's thread share; the player's
// thread holds it too, so a device that hangs cannot outlive it.
struct PcmPlayer::Shared {
  std::unique_ptr<PcmDevice> device;
  std::function<double()> clock;
  double ahead;  // seconds of sound written before it is heard
  std::size_t block;

  std::mutex m;
  std::condition_variable wake;
  std::deque<Tone> queued;
  bool stop = false;
  bool quit = false;
  bool done = false;
  std::condition_variable finished;

  void run();
  bool write(const std::int16_t* samples, std::size_t n, double& origin, std::int64_t first);
};

// Writes the block of samples from `first` on; after an underrun the sound
// goes on from now.
bool PcmPlayer::Shared::write(const std::int16_t* samples, std::size_t n, double& origin, std::int64_t first) {
  while (n > 0) {
    long w = device->write(samples, n);
    if (w >= 0) {
      samples += w;
      first += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w == -EINTR) continue;
    if (!device->recover(static_cast<int>(w))) return false;
    origin = clock() - static_cast<double>(first) / rate;
  }
  return true;
}

void PcmPlayer::Shared::run() {
  Wave wave(rate);
  std::vector<std::int16_t> samples(block);
  bool running = false;
  double origin = 0;  // clock time of the wave's sample 0
  std::int64_t heard_until = 0;
  std::unique_lock lock(m);
  for (;;) {
    if (!running) {
      wake.wait(lock, [&] { return quit || !queued.empty(); });
      stop = false;
      if (quit) break;
      // A tone due later starts the device shortly before it.
      double wait = queued.front().start - ahead - clock();
      if (wait > 0) {
        wake.wait_for(lock, std::chrono::duration<double>(wait));
        continue;
      }
      lock.unlock();
      bool ready = device->prepare();
      lock.lock();
      if (!ready) break;
      running = true;
      origin = clock();
      wave = Wave(rate);
      heard_until = 0;
    }
    if (stop || quit) wave.stop();
    stop = false;
    for (const Tone& t : queued) wave.add(t.hz, t.start - origin, t.duration);
    queued.clear();
    bool quitting = quit;
    lock.unlock();

    if (!wave.quiet()) heard_until = wave.sound_end();
    double now = clock();
    double lead = origin + static_cast<double>(wave.position()) / rate - now;
    // Stops the device once the sound written has been heard.
    double after = quitting ? static_cast<double>(block) / rate : ahead + linger;
    if (wave.quiet() && now >= origin + static_cast<double>(heard_until) / rate + after) {
      device->drop();
      running = false;
      lock.lock();
      if (quitting) break;
      continue;
    }
    if (lead > ahead) {
      // The device takes samples faster than they are heard (or does not
      // play at all): keep to the clock.
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(lead - ahead, 0.005)));
    } else {
      std::int64_t first = wave.position();
      wave.render(samples.data(), samples.size());
      if (!write(samples.data(), samples.size(), origin, first)) {
        lock.lock();
        break;
      }
    }
    lock.lock();
  }
  // The device is never touched with the lock held: the program's thread
  // takes it to queue a tone.
  lock.unlock();
  if (running) device->drop();
  device.reset();
  lock.lock();
  done = true;
  finished.notify_all();
}

std::unique_ptr<PcmPlayer> PcmPlayer::open(std::function<double()> clock) {
  static std::optional<Alsa> alsa = load();
  if (!alsa) return nullptr;
  alsa->set_error_handler(quiet);
  Alsa::pcm_t* pcm = nullptr;
  if (alsa->open(&pcm, "default", stream_playback, open_nonblock) < 0) return nullptr;
  unsigned long buffer = 0, period = 0;
  if (alsa->nonblock(pcm, 0) < 0 ||
      alsa->set_params(pcm, format_s16, access_rw_interleaved, 1, rate, 1, latency_us) < 0 ||
      alsa->get_params(pcm, &buffer, &period) < 0 || buffer == 0 || period == 0) {
    alsa->close(pcm);
    return nullptr;
  }
  return open(std::make_unique<AlsaDevice>(*alsa, pcm), buffer, period, std::move(clock));
}

std::unique_ptr<PcmPlayer> PcmPlayer::open(std::unique_ptr<PcmDevice> device, std::size_t buffer, std::size_t period,
                                           std::function<double()> clock) {
  auto s = std::make_shared<Shared>();
  s->device = std::move(device);
  s->clock = std::move(clock);
  s->block = std::clamp<std::size_t>(period, 64, 4096);
  // The device's buffer plus a block: a device that blocks when full paces
  // the writing itself, one that never blocks is paced by the clock.
  s->ahead = static_cast<double>(buffer + s->block) / rate;
  return std::unique_ptr<PcmPlayer>(new PcmPlayer(std::move(s)));
}

PcmPlayer::PcmPlayer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
  // The program's thread takes the signals, as it did before there was a player.
  thread_ = detail::quiet_thread([s = shared_] { s->run(); }, "sound");
}

void PcmPlayer::finish() {
  std::lock_guard lock(shared_->m);
  shared_->quit = true;
  shared_->wake.notify_all();
}

PcmPlayer::~PcmPlayer() {
  finish();
  {
    std::unique_lock lock(shared_->m);
    // A device that hangs is left to the thread, which ends with the process.
    if (!shared_->finished.wait_for(lock, std::chrono::seconds(1), [&] { return shared_->done; })) {
      lock.unlock();
      thread_.detach();
      return;
    }
  }
  thread_.join();
}

void PcmPlayer::play(const Tone& tone) {
  std::lock_guard lock(shared_->m);
  if (shared_->done) return;  // the device failed
  shared_->queued.push_back(tone);
  shared_->wake.notify_all();
}

void PcmPlayer::silence() {
  std::lock_guard lock(shared_->m);
  shared_->queued.clear();
  shared_->stop = true;
  shared_->wake.notify_all();
}

}  // namespace devio::term
