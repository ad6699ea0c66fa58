// A network link between two programs on one machine, for benchmarks: a TCP
// forwarder on 127.0.0.1 that delays every byte by a one-way latency and
// limits each direction to a bit rate.
//
//   link_emulator --target PORT --rtt-ms N --rate-mbit R [--port P] [--buffer-kib K]
//
// Prints "listening on 127.0.0.1:PORT" once it accepts connections, then
// forwards each connection to 127.0.0.1:target until SIGINT or SIGTERM.
//
// Each direction models one link: a chunk read from the sender leaves when the
// link is free (after the chunks before it), takes size * 8 / rate to leave,
// and arrives one latency (half the round trip) later. The sender is read only
// while the bytes on the way and waiting stay within the link's
// bandwidth-delay product plus a router buffer, so TCP feels back-pressure as
// it would on a real link.
#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

struct LinkModel {
  Clock::duration oneWay{};
  double bitsPerSecond = 0;  // 0: no rate limit
  size_t bufferBytes = 128 * 1024;

  size_t QueueCap() const {
    const double seconds = std::chrono::duration<double>(oneWay).count() * 2;
    return static_cast<size_t>(bitsPerSecond / 8 * seconds) + bufferBytes;
  }
  Clock::duration SendTime(size_t bytes) const {
    if (bitsPerSecond <= 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes * 8.0 / bitsPerSecond));
  }
};

// One direction of one connection: a reader thread puts timed chunks in a
// bounded queue, a writer thread hands each to the receiver at its time.
class Direction {
 public:
  Direction(tcp::socket& from, tcp::socket& to, const LinkModel& link) : from_(from), to_(to), link_(link) {}

  void Run() {
    std::thread writer([this] { WriteLoop(); });
    ReadLoop();
    writer.join();
  }

 private:
  struct Chunk {
    std::vector<char> bytes;  // empty: the sender has finished
    Clock::time_point arrival;
  };

  void ReadLoop() {
    const size_t cap = link_.QueueCap();
    const size_t chunkMax = std::clamp<size_t>(cap / 8, 1024, 16384);
    Clock::time_point linkFree = Clock::now();
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queued_ + chunkMax <= cap || failed_; });
        if (failed_) break;
      }
      std::vector<char> bytes(chunkMax);
      asio::error_code ec;
      const size_t n = from_.read_some(asio::buffer(bytes), ec);
      if (ec || n == 0) break;
      bytes.resize(n);
      const Clock::time_point departure = std::max(Clock::now(), linkFree);
      linkFree = departure + link_.SendTime(n);
      Push(Chunk{std::move(bytes), linkFree + link_.oneWay});
    }
    Push(Chunk{{}, std::max(Clock::now(), linkFree) + link_.oneWay});
  }

  void Push(Chunk chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_ += chunk.bytes.size();
    queue_.push_back(std::move(chunk));
    changed_.notify_all();
  }

  void WriteLoop() {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty(); });
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      std::this_thread::sleep_until(chunk.arrival);
      asio::error_code ec;
      if (chunk.bytes.empty()) {
        to_.shutdown(tcp::socket::shutdown_send, ec);
        return;
      }
      asio::write(to_, asio::buffer(chunk.bytes), ec);
      std::lock_guard<std::mutex> lock(mutex_);
      queued_ -= chunk.bytes.size();
      if (ec) {
        failed_ = true;  // the receiver is gone: stop reading the sender
        from_.shutdown(tcp::socket::shutdown_both, ec);
      }
      changed_.notify_all();
    }
  }

  tcp::socket& from_;
  tcp::socket& to_;
  const LinkModel& link_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> queue_;
  size_t queued_ = 0;
  bool failed_ = false;
};

void Forward(tcp::socket client, int targetPort, const LinkModel& link) {
  asio::io_context io;
  tcp::socket server(io);
  asio::error_code ec;
  server.connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(targetPort)), ec);
  if (ec) return;
  client.set_option(tcp::no_delay(true), ec);
  server.set_option(tcp::no_delay(true), ec);
  Direction up(client, server, link);
  Direction down(server, client, link);
  std::thread upThread([&] { up.Run(); });
  down.Run();
  upThread.join();
}

struct Options {
  int port = 0;
  int targetPort = 0;
  double rttMs = 0;
  double rateMbit = 0;
  size_t bufferKib = 128;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--port") o->port = std::atoi(value);
    else if (name == "--target") o->targetPort = std::atoi(value);
    else if (name == "--rtt-ms") o->rttMs = std::atof(value);
    else if (name == "--rate-mbit") o->rateMbit = std::atof(value);
    else if (name == "--buffer-kib") o->bufferKib = static_cast<size_t>(std::atol(value));
    else return false;
  }
  return argc % 2 == 1 && o->targetPort > 0 && o->rttMs >= 0 && o->rateMbit >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::cerr << "usage: link_emulator --target PORT --rtt-ms N --rate-mbit R [--port P] [--buffer-kib K]\n";
    return 2;
  }
  LinkModel link;
  link.oneWay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(options.rttMs / 2));
  link.bitsPerSecond = options.rateMbit * 1e6;
  link.bufferBytes = options.bufferKib * 1024;

  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(options.port)));
  std::cout << "listening on 127.0.0.1:" << acceptor.local_endpoint().port() << std::endl;
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const asio::error_code&, int) { std::_Exit(0); });
  std::thread signalThread([&] { io.run(); });
  for (;;) {
    tcp::socket client(io);
    asio::error_code ec;
    acceptor.accept(client, ec);
    if (ec) continue;
    std::thread(Forward, std::move(client), options.targetPort, std::cref(link)).detach();
  }
}
