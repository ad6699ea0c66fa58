// Throughput of the transport over loopback beside raw TCP on the same
// machine, and peak memory of client and server. Run bench/transport_bench.sh,
// which starts "transport_bench serve" and then "transport_bench client PORT".
//   serve             the server end plus a raw TCP sink/source; prints
//                     "listening on ADDR:PORT RAWPORT"
//   client PORT RAWPORT [MiB]   measures up and down (default 1024 MiB)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Tcp.h"
#include "server/MethodTable.h"
#include "server/ServerTransport.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"

namespace {

// Buffer size for drains and raw transfers, matching the client's BufferKBSize of 512.
constexpr size_t kChunk = 512 * 1024;

// Peak resident set size in KiB (Linux), -1 elsewhere.
long PeakRssKiB() {
  // Reads the VmHWM line; stol skips the spaces after the label and stops before "kB". Returns -1
  // when the file or line is absent.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// size bytes of zeros, produced on the fly.
class ZeroStream : public TStream {
 public:
  explicit ZeroStream(int64_t size) : left_(size) {}
  // Returns 0 once size bytes have been produced, which ends Drain.
  int64_t Read(void* buffer, int64_t count) override {
    int64_t n = std::min(count, left_);
    std::memset(buffer, 0, static_cast<size_t>(n));
    left_ -= n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, SeekOrigin) override { return -1; }

 private:
  int64_t left_;
};

// Stops at the first Read that returns 0 or less; the total is what Bench.Upload reports back.
int64_t Drain(TStream& s) {
  std::vector<char> buf(kChunk);
  int64_t total = 0;
  for (int64_t n; (n = s.Read(buf.data(), static_cast<int64_t>(buf.size()))) > 0;) total += n;
  return total;
}

// Parameter indexes here are the ones the client uses: Upload takes stream 0 and returns a count
// at 1, Download takes a size at 0 and returns a stream at 1, and PeakRss returns at 0.
void RegisterBenchMethods(MethodTable& t) {
  t.Register("Bench.Upload", {{"S", ParamKind::Stream, Dir::In}, {"", ParamKind::Int64, Dir::Result}},
             [](MethodCall& c) { c.SetInt64(1, Drain(c.InStream(0))); });
  t.Register("Bench.Download", {{"Size", ParamKind::Int64, Dir::In}, {"", ParamKind::Stream, Dir::Result}},
             [](MethodCall& c) { c.SetStream(1, std::make_unique<ZeroStream>(c.Int64(0))); });
  t.Register("Bench.PeakRss", {{"", ParamKind::Int64, Dir::Result}},
             [](MethodCall& c) { c.SetInt64(0, PeakRssKiB()); });
}

// Raw TCP peer: the first 9 bytes say 'U' or 'D' and a size; it then sinks
// or sends that many bytes and answers one byte.
void ServeRaw(std::unique_ptr<platform::TcpChannel> peer) {
  // Any exception from the peer ends this connection silently.
  try {
    // Byte 0 is the direction; bytes 1 to 8 hold the size in host byte order, since both ends run
    // on one machine.
    char head[9];
    // ReadSome may return fewer bytes, so it loops until all 9 are in.
    size_t got = 0;
    while (got < sizeof head) got += peer->ReadSome(head + got, sizeof head - got);
    int64_t size;
    std::memcpy(&size, head + 1, 8);
    std::vector<char> buf(kChunk);
    if (head[0] == 'U') {
      // The one-byte answer lets the client stop its clock only after every byte has been sunk.
      for (int64_t left = size; left > 0;) left -= static_cast<int64_t>(peer->ReadSome(buf.data(), buf.size()));
      peer->WriteAll("k", 1);
    } else {
      // Any direction other than 'U' is served as a download of zero-filled buffer bytes.
      for (int64_t left = size; left > 0;) {
        size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
        peer->WriteAll(buf.data(), n);
        left -= static_cast<int64_t>(n);
      }
    }
  } catch (const std::exception&) {
  }
}

// Both listeners take port 0 so the system picks free ports. The printed line tells the script
// both ports, and the flush makes it reach a piped stdout at once.
int Serve() {
  MethodTable table;
  RegisterBenchMethods(table);
  ServerOptions options;
  options.address = "127.0.0.1";
  options.port = 0;
  ServerTransport server(table, options);
  platform::TcpAcceptor raw;
  std::string error;
  if (!server.Listen(&error) || !raw.Listen("127.0.0.1", 0, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The raw acceptor runs on its own thread while server.Run blocks this one; it is stopped and
  // joined after Run returns.
  std::thread rawThread([&] { raw.Run([](std::unique_ptr<platform::TcpChannel> p) { ServeRaw(std::move(p)); }, false); });
  std::printf("listening on 127.0.0.1:%d %d\n", server.Port(), raw.LocalPort());
  std::fflush(stdout);
  server.Run(true);
  raw.Stop();
  rawThread.join();
  return 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The clock starts after Connect, so connection setup is not timed. E.g. 1024 MiB in 2 s gives 512
// MiB/s.
double RawMiBs(int rawPort, char direction, int64_t size) {
  platform::TcpChannel c;
  c.Connect("127.0.0.1", rawPort, false);
  char head[9] = {direction};
  std::memcpy(head + 1, &size, 8);
  auto start = std::chrono::steady_clock::now();
  c.WriteAll(head, sizeof head);
  std::vector<char> buf(kChunk);
  if (direction == 'U') {
    for (int64_t left = size; left > 0;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
      c.WriteAll(buf.data(), n);
      left -= static_cast<int64_t>(n);
    }
    c.ReadSome(buf.data(), 1);
  } else {
    for (int64_t left = size; left > 0;) left -= static_cast<int64_t>(c.ReadSome(buf.data(), buf.size()));
  }
  return static_cast<double>(size) / (1 << 20) / Seconds(start);
}

// 1024 MiB is 1,073,741,824 bytes. Commands are prepared before any timing, and each raw run comes
// just before its transport run.
int Client(int port, int rawPort, int64_t mib) {
  const int64_t size = mib << 20;
  auto conn = RemoteConnection::Open({{"DriverName", "Skylark"},
                                      {"HostName", "127.0.0.1"},
                                      {"Port", std::to_string(port)},
                                      {"BufferKBSize", "512"}});
  auto command = [&](const char* name) {
    auto cmd = conn->CreateCommand();
    cmd->SetCommandType("Skylark.ServerMethod");
    cmd->SetText(name);
    cmd->Prepare();
    return cmd;
  };
  auto up = command("Bench.Upload");
  auto down = command("Bench.Download");
  auto rss = command("Bench.PeakRss");

  double rawUp = RawMiBs(rawPort, 'U', size);
  ZeroStream source(size);
  auto start = std::chrono::steady_clock::now();
  up->Parameter(0).SetStream(&source, false);
  up->Execute();
  // The upload rate uses the count the server reports back, not the size sent.
  double upMiBs = static_cast<double>(up->Parameter(1).GetInt64()) / (1 << 20) / Seconds(start);

  double rawDown = RawMiBs(rawPort, 'D', size);
  start = std::chrono::steady_clock::now();
  down->Parameter(0).SetInt64(size);
  down->Execute();
  // Draining the returned stream is part of the timed download.
  std::unique_ptr<TStream> result = down->Parameter(1).TakeStream();
  int64_t got = Drain(*result);
  double downMiBs = static_cast<double>(got) / (1 << 20) / Seconds(start);

  rss->Execute();
  long serverRss = static_cast<long>(rss->Parameter(0).GetInt64());
  std::printf("stream of %lld MiB over 127.0.0.1, 512 KiB buffers\n", static_cast<long long>(mib));
  std::printf("  up:   transport %8.1f MiB/s   raw TCP %8.1f MiB/s   %5.1f%%\n", upMiBs, rawUp, 100 * upMiBs / rawUp);
  std::printf("  down: transport %8.1f MiB/s   raw TCP %8.1f MiB/s   %5.1f%%\n", downMiBs, rawDown,
              100 * downMiBs / rawDown);
  std::printf("  peak RSS: client %.1f MiB, server %.1f MiB\n", PeakRssKiB() / 1024.0, serverRss / 1024.0);
  // Exits 0 only if the download delivered every requested byte.
  return got == size ? 0 : 1;
}

}  // namespace

// An exception, such as a bad number from stoi, prints its message and returns 1; any other
// arguments return 2.
int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::string(argv[1]) == "serve") return Serve();
    if (argc >= 4 && std::string(argv[1]) == "client") {
      return Client(std::stoi(argv[2]), std::stoi(argv[3]), argc >= 5 ? std::stoll(argv[4]) : 1024);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transport_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: transport_bench serve | transport_bench client PORT RAWPORT [MiB]\n");
  return 2;
}
